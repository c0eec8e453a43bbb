// The non-blocking pack loader: a request for a pack by name is advanced one state a step by the
// frame (file reads on one-shot worker threads), each chunk bound into a group resource one
// record a step; a request can also be run to its end at once, keeping the cabinet board's
// watchdog fed meanwhile. Callers poll the status by id and release the request.
// Depends on: core (pools, asynchronous files, data categories, the game log, sleeping),
// io/iolib (board watchdog and outputs), objects/res, objects/respack (the binder),
// objects/restype (the GL check of display resources).
#pragma once
#include <stdint.h>

#include "core/asyncfile.h"
#include "core/ilist.h"
#include "objects/respack.h"

enum { NBLOAD_PENDING = 0, NBLOAD_LOADED = 1, NBLOAD_FAILED = 2 };

enum {
  NBLOAD_OK = 0,
  NBLOAD_NOT_FINISHED = 3,
  NBLOAD_UNKNOWN = 2,
  NBLOAD_NO_MEMORY = 4,
  NBLOAD_ERR_FORMAT = -9197,
  NBLOAD_ERR_ALLOC = -9398,
  NBLOAD_NAME_SIZE = 128,
  NBLOAD_WATCHDOG_DEVICE = 0x100,
  NBLOAD_FAILURES_KEPT = 8,
  NBLOAD_FAILURE_SIZE = 320,
};

enum NBLoadState {
  NBLOAD_S_START = 0,
  NBLOAD_S_WAIT = 1,
  NBLOAD_S_HEADER = 2,
  NBLOAD_S_CHECK_HEADER = 3,
  NBLOAD_S_CHUNK_HEADER = 4,
  NBLOAD_S_CHECK_CHUNK = 5,
  NBLOAD_S_TRAILER = 6,
  NBLOAD_S_CHECK_TRAILER = 7,
  NBLOAD_S_SETUP_BIND = 8,
  NBLOAD_S_BIND = 9,
  NBLOAD_S_DISPLAY_CHECK = 10,
  NBLOAD_S_NEXT_CHUNK = 11,
  NBLOAD_S_FILE_ENDED = 12,
  NBLOAD_S_FINISHED = 13,
  NBLOAD_S_RELEASED = 14,
};

struct NBLoadReq;
typedef void (*NBLoadCallback)(NBLoadReq* req);

struct NBLoadReq {
  IListNode node;
  uint32_t id;
  char name[NBLOAD_NAME_SIZE];
  int status;
  int state;
  float progress;
  int error;
  NBLoadCallback callback;
  AsyncFile file;
  int fileOpen;
  char path[FILEUTIL_PATH_MAX];  // the pack's file once it was found
  int64_t fileBytes;             // the file's size, and how much of it has been read
  int64_t readBytes;
  int nextState;
  int cleanEnd;
  char header[128];
  uint8_t chunkHeader[20];
  uint8_t trailer[4];
  int separatePayload;
  int compacting;
  uint32_t payloadSize;
  uint32_t keptSize;
  int chunks;
  uint32_t sceneMask;
  ResNode* group;  // the current chunk's group until it is listed or freed
  uint8_t* payload;
  uint8_t* tempBlock;
  int displayCheck;
  ResBinder binder;
};

// The board calls of a blocking run; NBLoadInit points them at the I/O library (tests replace
// them with recorders).
struct NBLoadBoard {
  int (*deviceMaskTest)(uint32_t bits);
  int (*watchdogKick)(int timeout, int force);
  int (*outputUpdate)();
};
NBLoadBoard* NBLoadGetBoard();

int NBLoadInit();
// 0 queued, 4 no memory.
int NBLoadRequest(const char* name, uint32_t sceneMask, NBLoadCallback callback, uint32_t* outId);
// 1 after running a state of a request, 0 when none needed one.
int NBLoadStep();
int NBLoadFinish(uint32_t id);
int NBLoadFinishByName(const char* name);
int NBLoadFinishReq(NBLoadReq* req);
int NBLoadFinishAll(int dropCallbacks);
int NBLoadGetStatus(uint32_t id, float* outProgress);
int NBLoadGetStatusByName(const char* name, float* outProgress);
int NBLoadReqStatus(NBLoadReq* req, float* outProgress);
int NBLoadRelease(uint32_t id);
int NBLoadReleaseByName(const char* name);
int NBLoadReqRelease(NBLoadReq* req);
// The packs that failed to load (missing, damaged or unreadable) since NBLoadInit: how many, and
// the first NBLOAD_FAILURES_KEPT as "<file>: <what>" (null past them), for the boot screen.
int NBLoadFailureCount();
const char* NBLoadFailure(int index);
NBLoadReq* NBLoadGetReqById(uint32_t id);
NBLoadReq* NBLoadGetReqByName(const char* name);
