// File and folder utilities over the POSIX file interface: whole-file load, save and read-only
// mapping, text lines, queries, directory handles and walks, folder creation and removal, copy
// and move.
// Every function reports through its result only; nothing is logged here.
// Depends on: core/alloc, core/strcopy.
#pragma once
#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/types.h>
#include <time.h>

#include "core/alloc.h"

enum { FILEUTIL_PATH_MAX = 256 };

// ---- Whole files ----------------------------------------------------------------------------

// Loads a file. With *buffer null the buffer is allocated (alloc, default malloc) to the file's
// size (+2 with twoZeros) and *length is set; otherwise exactly *length bytes are read into the
// caller's buffer. With twoZeros two zero bytes follow the data and are counted in *length.
// 0; -1 bad argument; -2 missing, empty or not openable; -3 no memory; -5 short read.
int FileLoad(const char* path, void** buffer, int* length, AllocFn alloc, FreeFn free,
             int twoZeros);
// Replaces the file with the data, crash-safe (see FileAtomic*): either the old or the new
// content is found after a crash, never a mix. 0; -1 bad argument; -2 cannot create; -4 short
// write (or the data could not be flushed to disk or put in place).
int FileSave(const char* path, const void* data, int length);
// Maps a whole regular file read-only: 0 with *data and *length (its size); -1 bad argument; -2
// missing, empty or not openable; -3 the mapping failed. With readAhead the system starts reading
// the file in the background; its pages are read as they are first touched otherwise. The file
// must not be cut short while mapped (replace it by rename, as FileSave does). FileUnmap ends
// the mapping.
int FileMap(const char* path, const void** data, size_t* length, int readAhead);
void FileUnmap(const void* data, size_t length);
// FileLoad into a new buffer holding prefix, the file's bytes and suffix (either may be null).
int FileLoadWrapped(const char* path, void** buffer, int* length, const char* prefix,
                    const char* suffix, AllocFn alloc, FreeFn free, int twoZeros);
// Reads up to count bytes from an open descriptor, retrying interrupted and partial reads; the
// bytes read (fewer only at the end of the file) or -1 on an error.
ssize_t FileReadFull(int fd, void* buffer, size_t count);
// Reads the whole file (fopen mode) into a new zeroed calloc buffer; -1 or 0.
int FileReadAll(const char* path, const char* mode, void** out, int* count);
// Exactly 4 bytes, little-endian.
int FileSaveInt(const char* path, int32_t value);
int FileLoadInt(const char* path, int32_t* value);
// Appends the text (append set) or replaces the file with it; 1 written, -1 cannot open.
int FileWriteString(const char* path, const char* text, int append);
// Opens a file to append to (a log), or with restart to start it empty. A new file is made
// FILE_MODE_DATA whatever the umask; a file that has a wider mode loses what is beyond it. The
// descriptor (close-on-exec), or -1 with errno set.
int FileOpenAppend(const char* path, int restart);

// ---- Crash-safe replacement ------------------------------------------------------------------
// The data goes to a new temporary file in the target's folder, is flushed to disk, renamed
// over the target, and the folder is flushed. Until the commit the old file stays untouched;
// an abort (or a failed step) removes the temporary file.
//
// The temporary file gets its mode before any byte is written, whatever the umask: FILE_MODE_DATA
// (owner read and write, group read) for saved data, FILE_MODE_KEY for files that only their
// owner may read. A replaced file whose mode was closer keeps its closer mode.
enum {
  FILE_MODE_DATA = 0640,
  FILE_MODE_KEY = 0600,
};
struct FileAtomic {
  int fd;
  char path[FILEUTIL_PATH_MAX];
  char temp[FILEUTIL_PATH_MAX + 32];
};
// 0, -1 bad argument or path too long, -2 the temporary file cannot be created.
int FileAtomicOpen(FileAtomic* f, const char* path);  // FILE_MODE_DATA
int FileAtomicOpenMode(FileAtomic* f, const char* path, int mode);
// 0, or -1 when not every byte could be written.
int FileAtomicWrite(FileAtomic* f, const void* data, size_t length);
// 0; -1 the data could not be flushed; -2 the rename failed. The temporary file is gone after.
int FileAtomicCommit(FileAtomic* f);
void FileAtomicAbort(FileAtomic* f);

// Removes the temporary files that crash-safe saves of other, ended processes left in the folder
// (and its sub-folders with recursive): names "<file>.tmp<pid>.<n>" whose process is gone. The
// number removed, or -1 when the folder cannot be read.
int FileRemoveStaleTemps(const char* folder, int recursive);
// 1 when a file name (without folders) has the form of a crash-safe save's temporary file,
// "<file>.tmp<pid>.<n>", whatever its process: such a file is never data. Else 0.
int FileIsTempName(const char* name);

// Steps of a crash-safe save, for the hook below.
enum {
  FILESAVE_STEP_CREATED = 1,  // the temporary file exists, empty
  FILESAVE_STEP_WRITTEN,      // every byte was written to it
  FILESAVE_STEP_SYNCED,       // its content is on disk
  FILESAVE_STEP_RENAMED,      // it replaced the target
  FILESAVE_STEP_DONE,         // the folder was flushed
};
// A function called after each step of every crash-safe save, or null (tests stop a writer
// there to check what a power cut would leave). Not for use in the game.
typedef void (*FileSaveStepHook)(int step, const char* path);
void FileSetSaveStepHook(FileSaveStepHook hook);

// The system calls that crash-safe saves and folder creation make (opening, writing, flushing
// and closing the temporary file and the folders, renames, removals, new folders, modes) go
// through this table, so that a test can record their order and work out what a power cut at
// any point would leave. Not for use in the game.
struct FileSysCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*write)(int fd, const void* data, size_t count);
  int (*fsync)(int fd);
  int (*close)(int fd);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
  int (*mkdir)(const char* path, mode_t mode);
  int (*fchmod)(int fd, mode_t mode);
};
// The system's own calls; FileSetSysCalls(null) goes back to them. The table must outlive its use.
const FileSysCalls* FileSystemCalls();
void FileSetSysCalls(const FileSysCalls* calls);

// ---- Text lines ------------------------------------------------------------------------------

// Line n (from 1) of the file; with trim 1 leading blanks and tabs are skipped.
// 0; -1 bad argument; -2 cannot open; -3 the file has fewer lines.
int FileGetLine(const char* path, char* out, int size, int line, int trim);
// The first line beginning with prefix: with trim 1 the text after it (blanks skipped), else the
// whole line. 0, -1, -2, -3.
int FileGetLineValue(const char* path, char* out, int size, const char* prefix, int trim);
// The first line that contains the pattern. 0, -1, -2, -3.
int FileFindLine(const char* path, char* out, int size, const char* pattern);
// Number of line feeds (a stream is counted from its start and its position restored).
int FileCountLines(FILE* stream, const char* path);
// Offsets of up to count lines, from line `first` counted from the current position.
int FileLineOffsets(FILE* stream, const char* path, long* offsets, int count, int first);

// ---- Queries ---------------------------------------------------------------------------------

int FileExists(const char* path);       // 1 opens for reading and is not a folder, else 0
int FileCheckExists(const char* path);  // 0 exists, -2 does not, -1 null
int64_t FileSize(const char* path);     // bytes, -1 without status
int64_t FileModTime(const char* path);  // seconds, -1 without status
int FileCompareModTime(const char* a, const char* b);  // -1 a older, 1 newer, 0 equal
int64_t FileStreamSize(FILE* stream);
int IsUtf16Bom(uint16_t value);
int FileHasUtf16Bom(const char* path);

// ---- Folders ---------------------------------------------------------------------------------

struct DirHandle {
  DIR* dir;
  struct dirent* entry;
  char name[FILEUTIL_PATH_MAX];
};
int DirOpen(DirHandle* handle, const char* path);  // 0; -1 null handle; -3 no path; -2 cannot open
const char* DirRead(DirHandle* handle);            // next name or null
int DirClose(DirHandle* handle);
int DirExists(const char* path);
// Whether a new file can be made in the folder: 0 when a temporary one could be made (and was
// removed again), else the error number of the failure (EACCES, EROFS, ENOSPC, ...).
int DirCheckWritable(const char* path);
// One folder (0750, an existing one is fine) or, with parents, every missing folder on the way.
int DirCreate(const char* path, int parents);
// Every missing folder on the way, each made durable: the folder that holds it is flushed once
// it exists, so that a power cut cannot lose the folder of a file saved into it. For the folders
// of saved data (never on the frame thread). 0, -1 bad argument, -2 a folder cannot be made.
int DirCreateDurable(const char* path);
// Removes the folder and everything in it. Symbolic links are removed, never followed, and a
// path that is itself a link is refused. 0; -1 cannot open as a folder; negative on failure.
int DirRemove(const char* path);

typedef int (*DirWalkFn)(const char* path, void* user);
int DirWalk(const char* path, int recursive, int reportFolders, DirWalkFn callback, void* user);
int DirWalkExcept(const char* path, int recursive, int reportFolders, DirWalkFn callback,
                  void* user, const char* names, int count, int stride);
int DirCountFolders(const char* path, int recursive);
int DirCountFiles(const char* path, int recursive);
int64_t DirSize(const char* path, int recursive);

// ---- Copy and move ---------------------------------------------------------------------------

// 0; -1 bad argument; -2 cannot open source; -3 cannot create target; -4 write failed;
// -5 read failed. The target is replaced crash-safe: a failed copy leaves the old target.
int FileCopy(const char* source, const char* target);
int FileMove(const char* source, const char* target);

// ---- Lock files ------------------------------------------------------------------------------

// Takes the lock of a lock file (made FILE_MODE_DATA when missing) for the life of the process,
// or until the descriptor it answers is closed, and writes the process id into the file. The
// descriptor; FILE_LOCK_HELD when another process holds the lock (its id into *holder, 0 when
// the file does not name it); -1 when the file cannot be opened (errno set). Other programs take
// the same lock with flock(1).
enum { FILE_LOCK_HELD = -2 };
int FileLockHold(const char* path, int* holder);

// ---- One-number files ------------------------------------------------------------------------

// Writes the value as decimal text; nothing for an empty path or a file that cannot be made.
void IntFileWrite(int value, const char* path);
// Reads the decimal number at the start of the file: 1 read, 0 missing, empty or no number,
// -1 null argument or empty path.
int IntFileRead(int* value, const char* path);
