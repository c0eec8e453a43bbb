/*
 * Moves typed records and key/value tables between files and memory. A load fetches the bytes,
 * takes text or XML from the path and 8-bit or UTF-16 from the first two bytes, then hands
 * terminated text to an RTDT reader. A save first renders the record to bytes, then writes them. A
 * background save packs a small head and a copy of the record into one block, and the writer calls
 * back into the same render function, so both routes render alike. Types are found by name in
 * gRTDTParser, which has to be filled before these calls.
 */
#include "datatypes/recordfile.h"

#include <string.h>

#include "core/alloc.h"
#include "core/fileaccess.h"
#include "core/filelookup.h"
#include "core/fileutil.h"
#include "core/gamelog.h"
#include "core/hashtable.h"
#include "core/strcopy.h"
#include "core/strutil.h"
#include "core/savequeue.h"
#include "datatypes/rtdtcore.h"
#include "datatypes/rtdttext.h"
#include "datatypes/rtdtxml.h"

// The match is case-sensitive and covers the whole path: "a.xml.bak" counts as XML, "A.XML" as
// text.
static bool IsXmlPath(const char* path) { return strstr(path, ".xml") != nullptr; }

// ---------------------------------------------------------------------------------------------
// Reading

// over: the record is read as it is (the members the file gives no value keep theirs), else
// zeroed first.
static int ReadRecord(const char* typeName, void* record, uint32_t recordSize, const void* data,
                      int length, int xml, bool over) {
  if (!typeName || !record || !data || length < 0) return -1;
  const RTDataType* type = RTDT_FindType(&gRTDTParser, typeName);
  // Has to come before the reader calls: they are not told recordSize, so a 64-byte type read into
  // a 32-byte record would be written past its end. A record larger than its type is accepted.
  if (!type || type->size > recordSize) {
    GameLog("FileAccess_ReadRecord(): type '%s' has %u bytes, the record %u: not read\n", typeName,
            type ? type->size : 0u, recordSize);
    return FILEACCESS_RECORD_TOO_SMALL;
  }
  const unsigned char* bytes = (const unsigned char*)data;
  // The first two bytes are joined low byte first whatever the host's byte order, so FF FE gives
  // 0xFEFF. Shorter input is taken as 8-bit text.
  if (length >= 2 && IsUtf16Bom((uint16_t)(bytes[0] | (bytes[1] << 8)))) {
    // Everything after the mark; the reader needs a terminating unit after the last one.
    const int units = (length - 2) / 2;
    // An odd last byte is dropped: a length of 7 gives (7 - 2) / 2 = 2 units and a block of 6
    // bytes, the last two for the terminator.
    unsigned char* utf = (unsigned char*)MemAllocFileAccess((size_t)units * 2 + 2);
    if (!utf) return -3;
    memcpy(utf, bytes + 2, (size_t)units * 2);
    utf[units * 2] = 0;
    utf[units * 2 + 1] = 0;
    wchar_t* wide = nullptr;
    int wideSize = 0;
    int rc = StrUtf16ToWide(utf, units * 2 + 2, &wide, &wideSize, MemAllocFileAccess, MemFree);
    // Released before rc is looked at, so the failure path needs no release of its own.
    MemFree(utf);
    if (rc != 0) return -4;
    if (over) {
      rc = xml ? RTDT_ReadWideXMLOver(&gRTDTParser, typeName, record, wide)
               : RTDT_ReadWideTextOver(&gRTDTParser, typeName, record, wide);
    } else {
      rc = xml ? RTDT_ReadWideXML(&gRTDTParser, typeName, record, wide)
               : RTDT_ReadWideText(&gRTDTParser, typeName, record, wide, nullptr, nullptr);
    }
    MemFree(wide);
    return rc;
  }
  // 8-bit text: the readers need it terminated.
  char* text = (char*)MemAllocFileAccess((size_t)length + 1);
  if (!text) return -3;
  memcpy(text, data, (size_t)length);
  text[length] = 0;
  int rc;
  if (over) {
    rc = xml ? RTDT_ReadXMLOver(&gRTDTParser, typeName, record, text)
             : RTDT_ReadTextOver(&gRTDTParser, typeName, record, text);
  } else {
    rc = xml ? RTDT_ReadXML(&gRTDTParser, typeName, record, text)
             : RTDT_ReadText(&gRTDTParser, typeName, record, text, nullptr, nullptr);
  }
  MemFree(text);
  return rc;
}

int FileAccess_ReadRecord(const char* typeName, void* record, uint32_t recordSize, const void* data,
                          int length, int xml) {
  return ReadRecord(typeName, record, recordSize, data, length, xml, false);
}

// Both load forms come through here. A failed load returns before the record is touched, so the
// caller's contents survive a file that cannot be loaded, even in the form that zeroes first.
static int LoadRecord(const char* category, const char* path, const char* typeName, void* record,
                      uint32_t recordSize, bool over) {
  if (!category || !path || !typeName || !record) return -1;
  void* data = nullptr;
  int length = 0;
  int rc = FileAccess_LoadPath(category, path, &data, &length, MemAllocFileAccess, MemFree, 0);
  if (rc != 0) return rc;
  rc = ReadRecord(typeName, record, recordSize, data, length, IsXmlPath(path), over);
  MemFree(data);
  return rc;
}

int FileAccess_LoadRecord(const char* category, const char* path, const char* typeName,
                          void* record, uint32_t recordSize) {
  return LoadRecord(category, path, typeName, record, recordSize, false);
}

int FileAccess_LoadRecordOver(const char* category, const char* path, const char* typeName,
                              void* record, uint32_t recordSize) {
  return LoadRecord(category, path, typeName, record, recordSize, true);
}

// ---------------------------------------------------------------------------------------------
// Saving

int FileAccess_RenderRecord(const char* typeName, const void* record, int utf16, int xml,
                            void** outBytes, int* outLength) {
  if (!typeName || !record || !outBytes || !outLength) return -1;
  *outBytes = nullptr;
  *outLength = 0;
  if (!utf16) {
    char* out = nullptr;
    int length = 0;
    const int rc =
        xml ? RTDT_WriteXML(&gRTDTParser, typeName, record, &out, &length)
            : RTDT_WriteText(&gRTDTParser, typeName, record, &out, &length, nullptr, nullptr);
    // A writer that reports success but yields no text still counts as a failure, with -1 in place
    // of -5, so the caller never gets 0 with an empty block.
    if (rc != 0 || !out || length <= 0) {
      CoreRTDT_FreeBlock(out);
      return rc != 0 ? -5 : -1;
    }
    // The writer's block has to go back through CoreRTDT_FreeBlock, while callers release theirs
    // with MemFree; the copy moves the text from one allocator to the other.
    void* copy = MemAllocFileSave((size_t)length);
    if (copy) memcpy(copy, out, (size_t)length);
    CoreRTDT_FreeBlock(out);
    if (!copy) return -3;
    *outBytes = copy;
    *outLength = length;  // the terminator included
    return 0;
  }
  wchar_t* out = nullptr;
  int length = 0;
  const int rc =
      xml ? RTDT_WriteWideXML(&gRTDTParser, typeName, record, &out, &length)
          : RTDT_WriteWideText(&gRTDTParser, typeName, record, &out, &length, nullptr, nullptr);
  if (rc != 0 || !out || length < 4) {
    CoreRTDT_FreeBlock(out);
    return -2;
  }
  // UTF-16: the mark, then every character (the terminator included), surrogate pairs for
  // characters beyond the first plane.
  uint16_t* units = nullptr;
  int unitBytes = 0;
  const int converted = StrWideToUtf16(out, length, &units, &unitBytes, MemAllocFileSave);
  CoreRTDT_FreeBlock(out);
  // The converter's own -4 becomes -3, the no-memory code here; its other failures become -4.
  if (converted != 0) return converted == -4 ? -3 : -4;
  // The converter leaves no room in front of the text, so a second block takes the mark and then
  // the units: 10 bytes of units make a block of 12.
  unsigned char* utf = (unsigned char*)MemAllocFileSave((size_t)unitBytes + 2);
  if (!utf) {
    MemFree(units);
    return -3;
  }
  // The same order ReadRecord tests for, so a file saved as UTF-16 is recognised as such when
  // loaded.
  utf[0] = 0xFF;
  utf[1] = 0xFE;
  memcpy(utf + 2, units, (size_t)unitBytes);
  MemFree(units);
  *outBytes = utf;
  *outLength = unitBytes + 2;
  return 0;
}

int FileAccess_SaveRecord(const char* category, const char* path, const char* typeName,
                          const void* record, int utf16) {
  if (!category || !path || !typeName || !record) return -1;
  void* bytes = nullptr;
  int length = 0;
  const int rc = FileAccess_RenderRecord(typeName, record, utf16, IsXmlPath(path), &bytes, &length);
  // Nothing has been written at this point, so a record that cannot be rendered leaves an existing
  // file as it was.
  if (rc != 0) return rc;
  const int written = FileAccess_SaveFile(category, path, bytes, length);
  MemFree(bytes);
  return written;
}

// ---------------------------------------------------------------------------------------------
// Background saves through the one writer. The queued payload is this head and the record.

namespace {
// Holds the type name by value and the record behind the head, because the caller's strings and
// record may be gone by the time the writer runs.
struct RecordPayload {
  char typeName[RTDT_NAME_MAX];
  int32_t utf16;
  int32_t xml;
  uint32_t recordSize;
  FileSaveCallback callback;
};
}  // namespace

// The offset has to match the one FileAccess_SaveRecordCopies copies the record to.
static const void* PayloadRecord(const void* payload) {
  return (const char*)payload + sizeof(RecordPayload);
}

static int RenderPayload(const void* payload, int length, void** out, int* outLength) {
  const RecordPayload* head = (const RecordPayload*)payload;
  // The head's length is tested first; without that the unsigned subtraction could wrap and let a
  // short payload pass. A record of 100 bytes needs a length of at least sizeof(RecordPayload) +
  // 100.
  if (length < (int)sizeof(RecordPayload) ||
      (uint32_t)length - sizeof(RecordPayload) < head->recordSize) {
    return -1;
  }
  return FileAccess_RenderRecord(head->typeName, PayloadRecord(payload), head->utf16, head->xml,
                                 out, outLength);
}

static void PayloadDone(int result, const char* path, const void* payload, int, void*) {
  const RecordPayload* head = (const RecordPayload*)payload;
  if (!head->callback) return;
  // The job lives on this stack frame and its typeName and record point into the payload, so a
  // callback that wants to keep them has to copy them before it returns.
  FileSaveJob job;
  job.state = FILESAVE_JOB_DONE;
  job.path = path;
  job.typeName = head->typeName;
  job.record = PayloadRecord(payload);
  job.result = result;
  job.utf16 = head->utf16;
  head->callback(&job);
}

int FileAccess_SaveRecordCopies(const char* category, const char* const* paths, int count,
                                const char* typeName, const void* record, uint32_t recordSize,
                                int utf16, FileSaveCallback callback) {
  // The name length is checked because the head stores it in a fixed array; a shortened name would
  // not find its type again at render time. Of the paths, just the first is tested for null here.
  if (!category || !paths || count < 1 || count > SAVEQUEUE_COPIES_MAX || !paths[0] || !typeName ||
      !record || strlen(typeName) >= RTDT_NAME_MAX) {
    return -1;
  }
  const RTDataType* type = RTDT_FindType(&gRTDTParser, typeName);
  // A size of 0 also refuses the built-in "NULL" type, which has nothing to save.
  if (!type || type->size == 0) {
    GameLog("FileAccess_SaveRecordAsync(): type '%s' not registered, '%s' not saved\n", typeName,
            paths[0]);
    return -1;
  }
  if (type->size > recordSize) {
    GameLog(
        "FileAccess_SaveRecordAsync(): type '%s' has %u bytes, the record %u: '%s' not "
        "saved\n",
        typeName, type->size, recordSize, paths[0]);
    return -1;
  }
  // The caller's thread copies the record into the queued payload; nothing else happens here.
  const size_t size = sizeof(RecordPayload) + type->size;
  // Records up to 2048 bytes are packed on the stack; a larger one takes a heap block. Either way
  // the block ends with this call, so the code relies on SaveQueue_Submit no longer needing it
  // once it returns.
  char local[sizeof(RecordPayload) + 2048];
  char* payload = size <= sizeof local ? local : (char*)MemAllocFileSave(size);
  if (!payload) return -1;
  RecordPayload* head = (RecordPayload*)payload;
  memset(head, 0, sizeof *head);
  StrCopyN(head->typeName, typeName, sizeof head->typeName);
  head->utf16 = utf16;
  // The first path decides the form for the whole set: with "a.xml" and "b.dat" both files get
  // XML.
  head->xml = IsXmlPath(paths[0]);
  // The type's size is stored, not the caller's recordSize; bytes beyond the type are not saved.
  head->recordSize = type->size;
  head->callback = callback;
  memcpy(payload + sizeof(RecordPayload), record, type->size);
  SaveRequest request;
  memset(&request, 0, sizeof request);
  request.category = category;
  for (int i = 0; i < count; i++) request.paths[i] = paths[i];
  request.pathCount = count;
  request.payload = payload;
  request.payloadLength = (int)size;
  request.render = RenderPayload;
  request.done = PayloadDone;
  request.flags = count > 1 ? SAVEQUEUE_MAKE_FOLDER : 0;
  const int rc = SaveQueue_Submit(&request);
  if (payload != local) MemFree(payload);
  if (rc == -1) GameLog("FileAccess_SaveRecordAsync(): '%s' cannot be saved\n", paths[0]);
  // Any code other than -1 from the queue is reported as queued.
  return rc == -1 ? -1 : 0;
}

int FileAccess_SaveRecordAsync(const char* category, const char* path, const char* typeName,
                               const void* record, uint32_t recordSize, int utf16,
                               FileSaveCallback callback) {
  const char* paths[1] = {path};
  return FileAccess_SaveRecordCopies(category, paths, 1, typeName, record, recordSize, utf16,
                                     callback);
}

int FileAccess_WaitForSaves(int timeoutMs) {
  return SaveQueue_Flush(nullptr, timeoutMs) == SAVEQUEUE_TIMED_OUT ? -1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Key/value tables

int FileAccess_LoadHashTable(const char* category, const char* path, HashTable* table,
                             AllocFn alloc, FreeFn free) {
  if (!category || !path || !table) return -1;
  // The file's buffer has to return to the allocator it came from, so alloc and free must be
  // passed as a pair or both left null; the defaults match each other.
  FreeFn release = free ? free : MemFree;
  void* data = nullptr;
  int length = 0;
  const int rc = FileAccess_LoadPath(category, path, &data, &length,
                                     alloc ? alloc : MemAllocFileAccess, release, 1);
  if (rc != 0) return rc;
  const int n = HashTableParseText(table, (const char*)data, nullptr, "#", alloc, free);
  release(data);
  return n;
}

int FileAccess_SaveHashTable(const char* category, const char* path, HashTable* table) {
  if (!category || !path || !table) return -1;
  char* text = nullptr;
  int length = 0;
  const int rc = HashTableToText(table, &text, &length, nullptr);
  if (rc != 0 || !text) return rc != 0 ? rc : -1;
  // strlen keeps the terminator out of the file, unlike a record save, whose length counts it.
  const int written = FileAccess_SaveFile(category, path, text, (int)strlen(text));
  AllocatorFree(&table->allocator, text);
  return written;
}
