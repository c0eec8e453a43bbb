// Private to the light-gun library (and its tests and benchmarks): the gun link's connection
// record and the reader's steps.
//
// Slots are static: a slot is cleared and reused, never freed, so a getter that finds a
// connection never reads freed memory. Flags polled across threads are atomics; the spot
// buffers, spot count and sample number are guarded by the spot mutex, the buttons by the state
// mutex, every call on the chip by the device mutex (order: spot, then state).
#pragma once
#include <pthread.h>
#include <stdint.h>

#include <atomic>
#include <mutex>

#include "lightgun/ftdibus.h"
#include "lightgun/gunlink.h"
#include "lightgun/gunpacket.h"

enum { CMGR_GAP_HISTORY = 1024 };

// A thread of the library: started joinable, joined once before what it uses is released.
struct cmgr_thread {
  pthread_t handle = {};
  bool running = false;
};
// 0, or pthread_create's error number (the thread is then not running). name: the thread's name
// (the first 15 characters), null for none.
int cmgr_thread_start(cmgr_thread* t, void* (*entry)(void*), void* arg,
                      const pthread_attr_t* attr = nullptr, const char* name = nullptr);
// Joins a running thread; nothing for one that is not running.
void cmgr_thread_join(cmgr_thread* t);

struct cmgr_connection {
  std::atomic<int32_t> inUse{0};
  ftdibus_ctx* ftdi = nullptr;
  std::mutex deviceMutex;
  std::atomic<int32_t> baudType{0};
  std::atomic<int32_t> playerSlot{-1};
  int32_t threadId = 0;
  cmgr_thread reader;
  std::atomic<int32_t> stopRequest{0};
  std::atomic<int32_t> readerEnded{0};
  std::atomic<int32_t> monitor{0};
  std::atomic<uint32_t> passes{0};  // reader passes (tests wait on it)

  uint32_t goodPackets = 0;

  std::mutex spotMutex;
  cmgr_spot* spots = nullptr;  // corrected, CMGR_MAX_SPOTS
  cmgr_spot* rawSpots = nullptr;
  int32_t spotCount = 0;
  std::atomic<int32_t> sampleNumber{0};

  // The buttons, the link's health and the status words below (the reader writes them).
  std::mutex stateMutex;
  int32_t buttonCount[CMGR_BUTTONS] = {};
  int32_t buttonRaw[CMGR_BUTTONS] = {};
  int32_t buttonState[CMGR_BUTTONS] = {};

  uint32_t checksumErrors = 0;
  int32_t fpgaAlive = 0;
  uint32_t fpgaResets = 0;  // since the last good packet

  int32_t status[4] = {};
  uint8_t cameraBits = 0;
  uint8_t version = 0;
  uint16_t sValue = 0;
  int32_t gunCode = 0;

  int32_t lastG = 0, lastX = 0, lastX8 = 0, lastY = 0, lastQ = 0;
  int32_t lastCameraReset = 0, lastFpgaReset = 0, lastFtdiReset = 0, lastNodeReset = 0;
  int32_t lastGood = 0;
  int32_t holdTime[CMGR_BUTTONS] = {};
  int32_t manySpotsTime = 0;
  int32_t stuckBitsTime = 0;
  int32_t gaps[CMGR_GAP_HISTORY] = {};  // newest first

  uint32_t vendor = 0, product = 0;
  char manufacturer[CMGR_STRING] = {};
  char description[CMGR_STRING] = {};
  char serial[CMGR_STRING] = {};
  std::atomic<int32_t> firmwareUpdate{0};
  float usbSpeed = -1.0f;

  cmgr_framer framer = {};
};

// The reader's own state between passes.
struct cmgr_reader_state {
  int32_t started;
  int32_t lastPass;
  int32_t countdown;  // watchdog grace left, ms
  int32_t previousX;
  int32_t cameraResets;  // consecutive
  int32_t fpgaResetRun;  // consecutive, each within a day of the one before
  int32_t previousFpgaReset;
  int32_t buttonCountsBefore[CMGR_BUTTONS];
};

// Slot i of the table (0..31).
cmgr_connection* cmgr_slot(int i);
// Clears a connection's state to that of a free slot (player slot -1); buffers and context
// must be released first.
void cmgr_connection_clear(cmgr_connection* c);
// Allocates / frees the two spot buffers (under the spot mutex): 0, or -1 without memory.
int cmgr_spot_buffers_alloc(cmgr_connection* c);
void cmgr_spot_buffers_free(cmgr_connection* c);

// The reader's start (times, camera reset, grace), one pass (one byte read and fed, then the
// watchdogs) and end. A pass answers 0 to go on, 1 when the reader must end.
void cmgr_reader_begin(cmgr_connection* c, cmgr_reader_state* r);
int cmgr_reader_pass(cmgr_connection* c, cmgr_reader_state* r);
void cmgr_reader_finish(cmgr_connection* c, cmgr_reader_state* r);
// After a good 'X' packet at time now: the gap history (gaps over 100 ms).
void cmgr_gap_note(cmgr_connection* c, cmgr_reader_state* r, int32_t now);
