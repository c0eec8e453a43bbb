// The non-blocking pack loader's requests and their states.
#include "objects/nbload.h"

#include <ctype.h>
#include <sched.h>
#include <string.h>
#include <sys/stat.h>

#include "core/alloc.h"
#include "core/filelookup.h"
#include "core/gamelog.h"
#include "core/strcopy.h"
#include "core/thread.h"
#include "io/iolib.h"
#include "objects/respack_layout.h"
#include "objects/restype.h"

using namespace packfmt;

namespace {
// Head of the circular request list, in order of arrival. NBLoadStep works on the first request
// that is neither finished nor released, so a later pack starts only when the earlier ones have
// ended or have been freed.
IListNode gRequests;
uint32_t gIdCounter;
int DeviceMaskTest(uint32_t bits) { return io_device_mask_test(bits); }
NBLoadBoard gBoard = {DeviceMaskTest, io_watchdog_kick, io_output_update};

// The cast holds because node is the first member of NBLoadReq; keep it there.
NBLoadReq* ReqOf(IListNode* n) { return reinterpret_cast<NBLoadReq*>(n); }

// A zeroed head has a null next, which marks a list not yet set up, so the public calls also work
// before NBLoadInit.
void EnsureList() {
  if (!gRequests.next) IListInit(&gRequests);
}

void CloseFile(NBLoadReq* r) {
  if (r->fileOpen) {
    AsyncFileClose(&r->file);
    r->fileOpen = 0;
  }
}

// Frees what the current chunk still owns. StateBind clears group once the group is listed, so
// chunks already handed over stay loaded when a later one fails.
void DropChunk(NBLoadReq* r) {
  if (r->tempBlock) {
    MemFree(r->tempBlock);
    r->tempBlock = nullptr;
  }
  if (r->group) {
    ResFreeNow(r->group);
    r->group = nullptr;
  }
}

// The state is set and the callback pointer cleared before the call, so the callback runs once and
// may itself finish or release this request. The request must outlive the call, because progress
// is written afterwards; the callback of a loaded pack therefore still reads 99.
void Finish(NBLoadReq* r) {
  r->state = NBLOAD_S_FINISHED;
  if (NBLoadCallback cb = r->callback) {
    r->callback = nullptr;
    cb(r);
  }
  r->progress = 100;
}

// Counts every failure, also those past the kept texts: after 10 failures the count is 10 and the
// texts are those of the first 8.
int gFailures;
char gFailed[NBLOAD_FAILURES_KEPT][NBLOAD_FAILURE_SIZE];

void NoteFailure(const NBLoadReq* r, const char* what) {
  if (gFailures < NBLOAD_FAILURES_KEPT) {
    char file[NBLOAD_NAME_SIZE + 8];
    snprintf(file, sizeof file, "%s.t6", r->name);
    char* out = gFailed[gFailures];
    const int size = static_cast<int>(sizeof gFailed[0]);
    // snprintf returns the length the full text would have had, so a result of 320 or more means
    // it was cut. The dots and their terminator then take bytes 316 to 319.
    if (snprintf(out, size, "%s: %s", r->path[0] ? r->path : file, what) >= size) {
      memcpy(out + size - 4, "...", 4);  // cut short: marked so
    }
  }
  gFailures++;
}

// Ends the request with a failure code; what says why, for the list of packs that did not load
// (null: from the code).
void Fail(NBLoadReq* r, int code, const char* what = nullptr) {
  char text[64];
  if (!what) {
    if (code == NBLOAD_ERR_FORMAT) {
      what = "damaged (its records do not bind)";
    } else if (code == NBLOAD_ERR_ALLOC) {
      // The path is filled once a file has been found, so an empty one here means that the search
      // itself failed.
      what = "no memory to load it";
    } else if (!r->path[0]) {
      what = "missing";
    } else {
      snprintf(text, sizeof text, "cannot be read (error %d)", code);
      what = text;
    }
  }
  NoteFailure(r, what);
  // Chunk, file, status and error are all settled before the callback, which may therefore read
  // the final result.
  DropChunk(r);
  CloseFile(r);
  r->status = NBLOAD_FAILED;
  r->error = code;
  r->progress = 100;
  r->state = NBLOAD_S_FINISHED;
  if (NBLoadCallback cb = r->callback) {
    r->callback = nullptr;
    cb(r);
  }
}

void FailFormat(NBLoadReq* r, const char* what) {
  GameLog("NBLoad: pack '%s' offset %lld: %s\n", r->name, static_cast<long long>(r->readBytes),
          what);
  char text[96];
  snprintf(text, sizeof text, "damaged at byte %lld (%s)", static_cast<long long>(r->readBytes),
           what);
  Fail(r, NBLOAD_ERR_FORMAT, text);
}

// Starts a read of length bytes and waits in state 1 for it.
void Read(NBLoadReq* r, void* buffer, int length, int next) {
  const int rc = AsyncFileRead(&r->file, buffer, length);
  if (rc != 0) {
    Fail(r, rc);
    return;
  }
  r->nextState = next;
  r->state = NBLOAD_S_WAIT;
}

// A pack that is already loaded ends here without touching the file. This also serves a second
// request for the same name, whose turn comes after the first has ended.
void StateStart(NBLoadReq* r) {
  ResNode* existing = nullptr;
  if (ResGetByName(r->name, RESSUB_GROUP, &existing) == 0) {
    // A pack leaves one group for each chunk kept, all under the pack's name, so the new scene
    // bits go to every group of that name from the first one found up to the list head (type 0).
    for (IListNode* n = &existing->lnk; n->type != 0; n = n->next) {
      if (n->sub == RESSUB_GROUP && strcmp(ResFromNode(n)->name, existing->name) == 0) {
        ResFromNode(n)->sceneMask |= r->sceneMask;
      }
    }
    r->status = NBLOAD_LOADED;
    r->progress = 99;
    Finish(r);
    return;
  }
  char file[NBLOAD_NAME_SIZE + 8];
  char path[FILEUTIL_PATH_MAX];
  snprintf(file, sizeof file, "%s.t6", r->name);
  int rc = FileAccess_FindFile("T6", nullptr, file, path, sizeof path);
  // Only the result -2 leads on to the .t5 file; any other failure of the .t6 search ends the
  // request.
  if (rc == -2) {
    snprintf(file, sizeof file, "%s.t5", r->name);
    rc = FileAccess_FindFile("T5", nullptr, file, path, sizeof path);
  }
  if (rc != 0) {
    Fail(r, rc);
    return;
  }
  StrCopyN(r->path, path, sizeof r->path);
  rc = AsyncFileOpen(&r->file, path, "rb");
  if (rc != 0) {
    Fail(r, rc);
    return;
  }
  r->fileOpen = 1;
  // The open is waited for like a read: StateWait goes on to the header state when it is done.
  r->nextState = NBLOAD_S_HEADER;
  r->progress = 1;
  r->state = NBLOAD_S_WAIT;
}

void StateWait(NBLoadReq* r) {
  const int st = AsyncFileState(&r->file);
  if (st == ASYNCFILE_RUNNING) return;
  if (st == ASYNCFILE_DONE) {
    // A next state of HEADER means that the open has just ended, so there are no bytes to count
    // and the file size is taken instead.
    if (r->nextState == NBLOAD_S_HEADER) {
      struct stat info;
      if (r->file.stream && fstat(fileno(r->file.stream), &info) == 0) r->fileBytes = info.st_size;
    } else {
      r->readBytes += AsyncFileCount(&r->file);
    }
    r->state = r->nextState;
    return;
  }
  // A chunk-header read that moved nothing after a whole chunk is the file's clean end; any
  // other failed or short read is a read error.
  if (r->chunks > 0 && r->nextState == NBLOAD_S_CHECK_CHUNK &&
      AsyncFileError(&r->file) == ASYNCFILE_READ_FAILED && AsyncFileCount(&r->file) == 0) {
    r->cleanEnd = 1;
    r->state = NBLOAD_S_FILE_ENDED;
    return;
  }
  Fail(r, AsyncFileError(&r->file));
}

// Checks the chunk header, then makes the group and the memory its payload is read into. The group
// is kept unlisted and in r->group until binding succeeds, so each failure on the way frees it
// through Fail.
void StateCheckChunk(NBLoadReq* r) {
  const uint8_t* h = r->chunkHeader;
  if (GetU32(h + kChunkMagic) != kMagic) {
    FailFormat(r, "chunk magic");
    return;
  }
  char kind[kChunkKindSize + 1] = {0};
  memcpy(kind, h + kChunkKind, kChunkKindSize);
  r->payloadSize = GetU32(h + kChunkPayloadSize);
  r->keptSize = GetU16(h + kChunkKeptSize);
  // The payload and its trailer must fit in what the file still holds.
  const int64_t left = r->fileBytes - r->readBytes;
  // readBytes already includes this chunk header. In a file of 1000 bytes the first chunk has 128
  // + 20 = 148 bytes behind it, so payload and trailer may take 852. The 64-bit sum keeps a huge
  // payload size from wrapping round and passing.
  if (static_cast<int64_t>(r->payloadSize) + kTrailerSize > left) {
    FailFormat(r, "chunk payload larger than the file");
    return;
  }
  const bool tmp = StrCaseCompare(kind, "tmp") == 0;
  const bool wave = StrCaseCompare(kind, "wave") == 0;
  r->separatePayload = tmp || wave;
  r->compacting = tmp;
  // Three layouts: a "tmp" chunk has room for keptSize bytes behind the node and reads its payload
  // into a temporary block; a "wave" chunk has the bare node and a separate block that the group
  // owns; any other kind has the payload itself directly behind the node.
  size_t groupSize = sizeof(ResNode);
  if (tmp) groupSize += r->keptSize;
  if (!tmp && !wave) groupSize += r->payloadSize;
  ResNode* group = nullptr;
  ResCreate(&group, RESSUB_GROUP, groupSize,
            RES_CREATE_CHILDREN | RES_CREATE_UNLISTED | RES_CREATE_UNREGISTERED, r->name,
            r->sceneMask);
  if (!group) {
    Fail(r, NBLOAD_ERR_ALLOC);
    return;
  }
  r->group = group;
  const size_t slots = ResBinderSlots(tmp ? r->keptSize : r->payloadSize);
  group->block = MemAllocRes(slots * sizeof(ResSlot));
  if (!group->block) {
    Fail(r, NBLOAD_ERR_ALLOC);
    return;
  }
  if (r->separatePayload) {
    // At least one byte is asked for, so that a null result means a failed allocation and not an
    // empty payload.
    uint8_t* block = static_cast<uint8_t*>(MemAllocRes(r->payloadSize ? r->payloadSize : 1));
    if (!block) {
      Fail(r, NBLOAD_ERR_ALLOC);
      return;
    }
    r->payload = block;
    if (tmp) {
      r->tempBlock = block;
    } else {
      group->data = block;
      group->rflags |= RES_RFLAG_OWNS_DATA;
    }
  } else {
    r->payload = reinterpret_cast<uint8_t*>(group + 1);
  }
  // An empty payload needs no read; the trailer follows at once.
  if (r->payloadSize == 0) {
    r->state = NBLOAD_S_TRAILER;
    return;
  }
  Read(r, r->payload, static_cast<int>(r->payloadSize), NBLOAD_S_TRAILER);
}

// Binds one step a call. The call after the last step hands the group over, so a large chunk is
// spread over many frames.
void StateBind(NBLoadReq* r) {
  if (!r->binder.done) {
    if (ResBindStep(&r->binder) == RES_BIND_MALFORMED) Fail(r, NBLOAD_ERR_FORMAT);
    return;
  }
  r->chunks++;
  if (r->tempBlock) {
    MemFree(r->tempBlock);
    r->tempBlock = nullptr;
  }
  ResNode* group = r->group;
  IListNode* head = ResChildList(group);
  // A later chunk that bound nothing is dropped. The first chunk's group is kept even when empty,
  // so a pack with a complete chunk leaves a group of its name.
  if (r->chunks > 1 && head->next == head) {
    DropChunk(r);
    r->state = NBLOAD_S_CHUNK_HEADER;
    return;
  }
  // The group now belongs to the resource list. Clearing the pointer first keeps DropChunk from
  // freeing it later.
  r->group = nullptr;
  ResAddToList(group);
  ResRegister(group, 1);
  r->displayCheck = 0;
  r->binder.parent = head;  // kept for the display check
  // From here payload holds the listed group for the display check, not chunk data.
  r->payload = reinterpret_cast<uint8_t*>(group);
  r->state = NBLOAD_S_DISPLAY_CHECK;
}

// Runs one state. The path is open, file header, then for each chunk its header, payload, trailer,
// binding and display check, and round again; every read passes through the wait state. The loop
// is left in StateWait, at the clean end of the file, or by a failure.
void RunState(NBLoadReq* r) {
  switch (r->state) {
    case NBLOAD_S_START: StateStart(r); break;
    case NBLOAD_S_WAIT: StateWait(r); break;
    case NBLOAD_S_HEADER:
      r->progress = 2;
      Read(r, r->header, sizeof r->header, NBLOAD_S_CHECK_HEADER);
      break;
    case NBLOAD_S_CHECK_HEADER: {
      // The header bytes need not end in a zero, so they are copied and terminated before the
      // pattern match.
      char text[sizeof r->header + 1];
      memcpy(text, r->header, sizeof r->header);
      text[sizeof r->header] = 0;
      if (StrMatchPattern(kHeaderPattern, text) != 0) {
        FailFormat(r, "header text");
        break;
      }
      r->state = NBLOAD_S_CHUNK_HEADER;
      r->progress = 3;
      break;
    }
    case NBLOAD_S_CHUNK_HEADER:
      Read(r, r->chunkHeader, sizeof r->chunkHeader, NBLOAD_S_CHECK_CHUNK);
      break;
    case NBLOAD_S_CHECK_CHUNK: StateCheckChunk(r); break;
    case NBLOAD_S_TRAILER: Read(r, r->trailer, sizeof r->trailer, NBLOAD_S_CHECK_TRAILER); break;
    case NBLOAD_S_CHECK_TRAILER:
      if (GetU32(r->trailer) != kMagic) {
        FailFormat(r, "chunk trailer");
        break;
      }
      r->state = NBLOAD_S_SETUP_BIND;
      break;
    case NBLOAD_S_SETUP_BIND:
      ResBinderInit(&r->binder, r->payload, r->payloadSize, ResChildList(r->group),
                    static_cast<ResSlot*>(r->group->block),
                    r->compacting ? reinterpret_cast<uint8_t*>(r->group + 1) : nullptr, r->keptSize,
                    r->sceneMask, r->name);
      r->state = NBLOAD_S_BIND;
      break;
    case NBLOAD_S_BIND: StateBind(r); break;
    // Checks one display resource a step, counting from 1, until the check answers 0.
    case NBLOAD_S_DISPLAY_CHECK: {
      r->displayCheck++;
      ResNode* group = reinterpret_cast<ResNode*>(r->payload);
      if (ResCheckGLBeforeVboNth(group, r->displayCheck) == 0) r->state = NBLOAD_S_NEXT_CHUNK;
      break;
    }
    case NBLOAD_S_NEXT_CHUNK: r->state = NBLOAD_S_CHUNK_HEADER; break;
    case NBLOAD_S_FILE_ENDED:
      DropChunk(r);
      CloseFile(r);
      r->status = NBLOAD_LOADED;
      r->progress = 99;
      Finish(r);
      break;
    case NBLOAD_S_FINISHED:
      if (r->callback) Finish(r);
      r->progress = 100;
      break;
    default: break;
  }
}

void FreeReq(NBLoadReq* r) {
  IListUnlink(&r->node);
  DropChunk(r);
  CloseFile(r);
  MemFree(r);
}
}  // namespace

NBLoadBoard* NBLoadGetBoard() { return &gBoard; }

// The list head is reset without freeing anything, so call this while no requests are queued.
int NBLoadInit() {
  IListInit(&gRequests);
  gBoard = NBLoadBoard{DeviceMaskTest, io_watchdog_kick, io_output_update};
  gIdCounter = 0;
  gFailures = 0;
  return 0;
}

int NBLoadFailureCount() { return gFailures; }

const char* NBLoadFailure(int index) {
  return index >= 0 && index < gFailures && index < NBLOAD_FAILURES_KEPT ? gFailed[index] : nullptr;
}

int NBLoadRequest(const char* name, uint32_t sceneMask, NBLoadCallback callback, uint32_t* outId) {
  EnsureList();
  NBLoadReq* r = static_cast<NBLoadReq*>(MemCallocNBLoad(sizeof(NBLoadReq)));
  if (!r) return NBLOAD_NO_MEMORY;
  memset(r, 0, sizeof *r);
  r->node.type = 1;
  r->id = ++gIdCounter;
  // The name is stored in lower case and cut to 127 characters; a null name becomes an empty one.
  for (int i = 0; name && name[i] && i < NBLOAD_NAME_SIZE - 1; i++) {
    r->name[i] = static_cast<char>(tolower(static_cast<unsigned char>(name[i])));
  }
  r->sceneMask = sceneMask;
  r->callback = callback;
  IListAppend(&gRequests, &r->node);
  if (outId) *outId = r->id;
  return 0;
}

// Frees the released requests it meets on the way, then runs one state of the first unfinished
// one. The result is 1 even when that request is merely waiting for its file, so looping until 0
// would spin.
int NBLoadStep() {
  EnsureList();
  IListNode* n = gRequests.next;
  while (n != &gRequests) {
    NBLoadReq* r = ReqOf(n);
    // The next node is taken first because FreeReq frees the current one.
    n = n->next;
    if (r->state == NBLOAD_S_RELEASED) {
      FreeReq(r);
      continue;
    }
    if (r->state == NBLOAD_S_FINISHED) continue;
    RunState(r);
    return 1;
  }
  return 0;
}

int NBLoadFinishReq(NBLoadReq* r) {
  if (!r || r->state == NBLOAD_S_RELEASED) return 0;
  // Released is tested as well, because a callback run inside RunState may release the request.
  while (r->state != NBLOAD_S_FINISHED && r->state != NBLOAD_S_RELEASED) {
    if (gBoard.deviceMaskTest && gBoard.deviceMaskTest(NBLOAD_WATCHDOG_DEVICE)) {
      if (gBoard.watchdogKick) gBoard.watchdogKick(0, 0);
      if (gBoard.outputUpdate) gBoard.outputUpdate();
    }
    RunState(r);
    if (r->state == NBLOAD_S_WAIT) {
      // Most file jobs end within a few scheduler turns; sleep only for one that does not.
      for (int i = 0; i < 256 && AsyncFileState(&r->file) == ASYNCFILE_RUNNING; i++) sched_yield();
      if (AsyncFileState(&r->file) == ASYNCFILE_RUNNING) SleepMs(1);
    }
  }
  if (r->callback) Finish(r);
  return 0;
}

int NBLoadFinish(uint32_t id) { return NBLoadFinishReq(NBLoadGetReqById(id)); }
int NBLoadFinishByName(const char* name) { return NBLoadFinishReq(NBLoadGetReqByName(name)); }

// Leaves the list empty, so ids and request pointers held by callers are no longer valid. With
// dropCallbacks, requests not yet started are freed without loading, while those under way are
// still run to their end, without callbacks.
int NBLoadFinishAll(int dropCallbacks) {
  EnsureList();
  for (IListNode* n = gRequests.next; n != &gRequests; n = n->next) {
    NBLoadReq* r = ReqOf(n);
    if (r->state == NBLOAD_S_RELEASED) continue;
    if (dropCallbacks) {
      r->callback = nullptr;
      if (r->state == NBLOAD_S_START) continue;
    }
    NBLoadFinishReq(r);
  }
  while (gRequests.next != &gRequests) FreeReq(ReqOf(gRequests.next));
  return 0;
}

NBLoadReq* NBLoadGetReqById(uint32_t id) {
  EnsureList();
  for (IListNode* n = gRequests.next; n != &gRequests; n = n->next) {
    if (ReqOf(n)->id == id) return ReqOf(n);
  }
  return nullptr;
}

// Compares exactly with the stored lower-case name, so pass lower case: a request for "Pack" is
// found as "pack". Of several requests with one name the oldest is returned.
NBLoadReq* NBLoadGetReqByName(const char* name) {
  EnsureList();
  if (!name) return nullptr;
  for (IListNode* n = gRequests.next; n != &gRequests; n = n->next) {
    if (strcmp(ReqOf(n)->name, name) == 0) return ReqOf(n);
  }
  return nullptr;
}

// An unknown request reads as failed, with outProgress left as it was.
int NBLoadReqStatus(NBLoadReq* r, float* outProgress) {
  if (!r) return NBLOAD_FAILED;
  if (outProgress) *outProgress = r->progress;
  return r->status;
}

int NBLoadGetStatus(uint32_t id, float* outProgress) {
  return NBLoadReqStatus(NBLoadGetReqById(id), outProgress);
}

int NBLoadGetStatusByName(const char* name, float* outProgress) {
  return NBLoadReqStatus(NBLoadGetReqByName(name), outProgress);
}

// Only marks the request; NBLoadStep or NBLoadFinishAll frees it later. That is why a callback may
// release its own request, which Finish still writes to. A second release answers
// NBLOAD_NOT_FINISHED.
int NBLoadReqRelease(NBLoadReq* r) {
  if (!r) return NBLOAD_UNKNOWN;
  if (r->state != NBLOAD_S_FINISHED) return NBLOAD_NOT_FINISHED;
  r->state = NBLOAD_S_RELEASED;
  return 0;
}

int NBLoadRelease(uint32_t id) { return NBLoadReqRelease(NBLoadGetReqById(id)); }
int NBLoadReleaseByName(const char* name) { return NBLoadReqRelease(NBLoadGetReqByName(name)); }
