// The one writer of operator data (adjustments, audits, record saves): the caller's thread copies
// what is to be saved and queues it; one background thread writes the queue in order, each copy
// crash-safe through the category's storage mode (a temporary file in the same folder, flushed,
// renamed over the old file, the folder flushed). No file is flushed on the caller's thread.
//
// Saves are written in the order they were queued, so saves of one path keep their order. A
// save queued while an earlier save of the same paths still waits replaces that one in its
// place in the queue: the newest state is the one written. Shutdown waits for the queue.
// Failed copies are logged; when saves begin to fail, and when they work again, standard error
// says so too (the game log may be in the folder that cannot be written).
// Depends on: core/filelookup (storage modes), core/fileutil, core/thread, core/gamelog.
#pragma once
#include <stdint.h>

enum {
  SAVEQUEUE_COPIES_MAX = 3,
  SAVEQUEUE_TIMED_OUT = -100,  // a wait ran out of time
  SAVEQUEUE_CLOSED = -101,     // saves are refused (SaveQueue_Close)
};

// Request flags.
enum {
  SAVEQUEUE_MAKE_FOLDER = 1,  // create the folders of each path (durable) before writing it
};

// Turns the queued payload into the file's bytes, on the writer thread: 0 with *out allocated
// with MemAllocFileSave (freed by the queue) and its length, or a negative code (nothing is
// written and the code becomes the save's result).
typedef int (*SaveRenderFn)(const void* payload, int length, void** out, int* outLength);
// Called on the writer thread once every copy of a save is written, with the save's result (0,
// or the code of the last copy that failed) and the queued payload. Saves that were replaced by
// a newer one are not written and get no call.
typedef void (*SaveDoneFn)(int result, const char* path, const void* payload, int length,
                           void* user);

struct SaveRequest {
  const char* category;                     // storage mode of the files
  const char* paths[SAVEQUEUE_COPIES_MAX];  // the copies, written in this order
  int pathCount;
  const void* payload;  // copied when the save is queued
  int payloadLength;
  SaveRenderFn render;  // null: the payload is the files' content
  SaveDoneFn done;      // may be null
  void* user;
  uint32_t flags;
};

// 0 queued; -1 bad request (null or empty category, paths or payload, a path too long).
// Should the writer thread fail to start, the save is written on the caller's thread (logged),
// so that nothing is lost; its result is returned then.
int SaveQueue_Submit(const SaveRequest* request);
// Waits until no save whose first path is path (every save for null) is queued or being
// written: the result of the last save of that path that was written (0 when none failed or
// none was queued; for null the last failure since the previous wait for all), or
// SAVEQUEUE_TIMED_OUT after timeoutMs (0 or less: no limit).
int SaveQueue_Flush(const char* path, int timeoutMs);
// With closed set, every later save is refused with SAVEQUEUE_CLOSED and nothing is queued (the
// factory reset, which removes the saved files, so that no save recreates one); 0 opens again.
void SaveQueue_Close(int closed);
// Saves queued or being written.
int SaveQueue_Pending();
// The same count without taking the queue's lock (async-signal-safe).
int SaveQueue_PendingUnlocked();
// Writes the queue, then stops and joins the writer thread: 0, or SAVEQUEUE_TIMED_OUT when the
// queue was not written within timeoutMs (each unfinished save is logged; the writer is left to
// finish and nothing it uses is released). A later save starts a writer again.
int SaveQueue_Shutdown(int timeoutMs);
