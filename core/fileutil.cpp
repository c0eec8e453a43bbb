/*
 * Reads, writes and copies whole files, picks lines out of text files, and walks, makes and
 * empties folders over the POSIX file calls. A replacing save goes through a FileAtomic: it is
 * opened on a temporary file beside the target, written any number of times, then either
 * committed, which flushes and renames it over the target, or aborted, which deletes it. FileSave,
 * FileCopy and the non-append form of FileWriteString are built on that sequence, while appends
 * write straight to the file. The table of system calls, the step hook and the counter for
 * temporary names are process-wide atomics shared by saves on all threads.
 */
#include "core/fileutil.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>

#include "core/strcopy.h"

// ---- Small helpers ---------------------------------------------------------------------------

static void* AllocWith(AllocFn alloc, size_t size) { return alloc ? alloc(size) : malloc(size); }

// Memory must go back through the partner of the function that gave it: a null FreeFn means free,
// just as a null AllocFn means malloc.
static void FreeWith(FreeFn fn, void* ptr) {
  if (fn) {
    fn(ptr);
  } else {
    free(ptr);
  }
}

// Read may return less than asked for, so it is repeated until count bytes are in or the file
// ends. A result below count therefore means end of file, and -1 a real error, since an
// interrupted call is simply repeated.
ssize_t FileReadFull(int fd, void* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = read(fd, static_cast<char*>(buffer) + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

// ---- The file calls of saves -----------------------------------------------------------------

static int SysOpen(const char* path, int flags, mode_t mode) { return open(path, flags, mode); }

// The entries are matched to the members of FileSysCalls by position, so both must keep the same
// order. Open is wrapped because it is variadic and does not fit a pointer type with a fixed mode
// argument.
static const FileSysCalls kSystemCalls = {SysOpen, write,  fsync, close,
                                          rename,  unlink, mkdir, fchmod};
static std::atomic<const FileSysCalls*> gCalls{&kSystemCalls};

// Hands out the system's own table whatever is installed, so a replacement table can forward to
// it.
const FileSysCalls* FileSystemCalls() { return &kSystemCalls; }
// Null puts the system's table back. Only the pointer is kept, so an installed table must outlive
// its use; as Calls() loads it afresh each time, a change also reaches a save that is already
// under way.
void FileSetSysCalls(const FileSysCalls* calls) { gCalls.store(calls ? calls : &kSystemCalls); }
static const FileSysCalls& Calls() { return *gCalls.load(); }

// Counterpart of FileReadFull for writing: a short write goes on from where it stopped. On -1 part
// of the data may already be in the file.
static int WriteFull(int fd, const void* data, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = Calls().write(fd, static_cast<const char*>(data) + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}

// ---- Crash-safe replacement ------------------------------------------------------------------

static std::atomic<FileSaveStepHook> gSaveStepHook{nullptr};
// Shared by all threads, so two saves of the same target within this process get different
// temporary names; the process id in the name keeps other processes apart.
static std::atomic<unsigned> gTempCounter{0};

void FileSetSaveStepHook(FileSaveStepHook hook) { gSaveStepHook.store(hook); }

static void SaveStep(int step, const char* path) {
  // The hook is loaded once into a local, so resetting it from another thread between the test and
  // the call cannot lead to a call through null.
  FileSaveStepHook hook = gSaveStepHook.load();
  if (hook) hook(step, path);
}

// The folder that holds path ("." for a bare name); false when it does not fit.
static bool ParentFolder(const char* path, char* folder, size_t size) {
  const char* slash = strrchr(path, '/');
  if (!slash) {
    snprintf(folder, size, ".");
    return true;
  }
  // For a file directly under the root, such as "/a", the slash itself is the folder, so one
  // character is kept; "/a/b" gives two, "/a".
  size_t n = slash == path ? 1 : static_cast<size_t>(slash - path);
  if (n >= size) return false;
  memcpy(folder, path, n);
  folder[n] = 0;
  return true;
}

// Flushes the folder that holds path, so that a new name in it (a rename, a created folder)
// survives a power cut.
static void SyncParentFolder(const char* path) {
  // Best effort: no outcome reaches the caller, because the new name is already in place by the
  // time this runs.
  char folder[512];
  if (!ParentFolder(path, folder, sizeof folder)) return;
  int fd = Calls().open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return;
  Calls().fsync(fd);
  Calls().close(fd);
}

int FileAtomicOpenMode(FileAtomic* f, const char* path, int mode) {
  if (!f) return -1;
  // Set before the arguments are checked, so that after any failed open a write or commit returns
  // -1 and an abort does nothing.
  f->fd = -1;
  if (!path || !*path || strlen(path) >= FILEUTIL_PATH_MAX) return -1;
  strcpy(f->path, path);
  // A replaced file that was kept closer than the mode stays so (a key file only its owner may
  // read); no file gets more than the mode, whatever it had before, and its owner can always read
  // back what was saved.
  struct stat st;
  if (stat(path, &st) == 0 && S_ISREG(st.st_mode)) {
    // Example with mode 0644: a target at 0640 stays 0640, one at 0600 stays 0600, and one at 0444
    // becomes 0644 because the owner's read and write bits are added back.
    mode = (mode & static_cast<int>(st.st_mode & 0777)) | 0600;
  }
  // A name of its own in the same folder, so concurrent writers never share a temporary file.
  // It is made for its owner alone, so the umask cannot open it to others before its mode is set.
  for (int attempt = 0; attempt < 16; attempt++) {
    snprintf(f->temp, sizeof f->temp, "%s.tmp%d.%u", path, static_cast<int>(getpid()),
             gTempCounter.fetch_add(1));
    // O_EXCL makes the open fail if the name is taken, for instance by a leftover of an ended
    // process that had the same id. Only that case is worth another attempt, with the next counter
    // value; any other error ends the loop.
    f->fd = Calls().open(f->temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (f->fd >= 0) break;
    if (errno != EEXIST) break;
  }
  if (f->fd < 0) return -2;
  // Set on the open descriptor while the file is still empty, so the data is not readable under a
  // wider mode at any moment.
  if (Calls().fchmod(f->fd, static_cast<mode_t>(mode & 0777)) != 0) {
    FileAtomicAbort(f);
    return -2;
  }
  SaveStep(FILESAVE_STEP_CREATED, path);
  return 0;
}

int FileAtomicOpen(FileAtomic* f, const char* path) {
  return FileAtomicOpenMode(f, path, FILE_MODE_DATA);
}

// May be called repeatedly, each call continuing after the last. Null data is accepted with length
// 0. A failure leaves the temporary file open, so the caller still has to abort.
int FileAtomicWrite(FileAtomic* f, const void* data, size_t length) {
  if (!f || f->fd < 0 || (!data && length)) return -1;
  return WriteFull(f->fd, data, length) == 0 ? 0 : -1;
}

// Does nothing once the descriptor is -1, so it may follow a commit or another abort. The target
// is not touched.
void FileAtomicAbort(FileAtomic* f) {
  if (!f || f->fd < 0) return;
  Calls().close(f->fd);
  f->fd = -1;
  Calls().unlink(f->temp);
}

int FileAtomicCommit(FileAtomic* f) {
  if (!f || f->fd < 0) return -1;
  SaveStep(FILESAVE_STEP_WRITTEN, f->path);
  // The data has to reach the disk before the rename. In the other order a power cut could leave
  // the target's name on a file whose contents were not yet written.
  if (Calls().fsync(f->fd) != 0) {
    FileAtomicAbort(f);
    return -1;
  }
  SaveStep(FILESAVE_STEP_SYNCED, f->path);
  int closed = Calls().close(f->fd);
  // Cleared whether or not close succeeded: the descriptor must not be closed a second time, as
  // its number may already belong to another file.
  f->fd = -1;
  // Some file systems report a failed write only at close, so an error here counts as a failed
  // save and the old target stays.
  if (closed != 0) {
    Calls().unlink(f->temp);
    return -1;
  }
  // Rename swaps the file in one step: a reader opening the path gets the whole old file or the
  // whole new one. The separate code -2 lets FileSave tell this failure from a failed write.
  if (Calls().rename(f->temp, f->path) != 0) {
    Calls().unlink(f->temp);
    return -2;
  }
  SaveStep(FILESAVE_STEP_RENAMED, f->path);
  SyncParentFolder(f->path);
  SaveStep(FILESAVE_STEP_DONE, f->path);
  return 0;
}

// The process id of a temporary file's name "<file>.tmp<pid>.<n>", or 0 when it is not one.
static pid_t TempOwner(const char* name) {
  const char* tmp = strstr(name, ".tmp");
  // Goes through each ".tmp" in the name, because the file's own name may contain one. In
  // "x.tmp.tmp7.0" the first has no digits after it and is passed over; the second gives process
  // 7.
  for (; tmp; tmp = strstr(tmp + 1, ".tmp")) {
    const char* p = tmp + 4;
    long pid = 0;
    const char* digits = p;
    while (*p >= '0' && *p <= '9' && pid < INT_MAX / 10) pid = pid * 10 + (*p++ - '0');
    // The digit loop stops before the number can overflow an int. Digits left over from a longer
    // number then stand where the dot is expected, and the name is not taken for a temporary one.
    if (p == digits || *p != '.') continue;
    const char* counter = ++p;
    while (*p >= '0' && *p <= '9') p++;
    // The counter must have a digit and end the name, so "a.tmp12.3" belongs to process 12 while
    // "a.tmp12.3.bak" is an ordinary file.
    if (p != counter && *p == 0 && pid > 0) return static_cast<pid_t>(pid);
  }
  return 0;
}

// Takes over fd: closedir closes it along with the stream, and it is closed by hand only when
// fdopendir fails. Returns the number removed, including that of sub-folders.
static int RemoveStaleIn(int fd, int recursive) {
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return -1;
  }
  int removed = 0;
  const pid_t self = getpid();
  struct dirent* entry;
  while ((entry = readdir(dir)) != nullptr) {
    const char* name = entry->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    struct stat st;
    // Entries are examined without following links, so a symbolic link is neither a folder nor a
    // regular file here and is left alone.
    if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (!recursive) continue;
      // O_NOFOLLOW is still needed after the check above, as the entry may have been replaced by a
      // link in between.
      int child = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0) {
        int n = RemoveStaleIn(child, recursive);
        if (n > 0) removed += n;
      }
      continue;
    }
    if (!S_ISREG(st.st_mode)) continue;
    // Signal 0 delivers nothing and only asks whether the process exists. Success or EPERM means
    // it does, so the file stays; if the id has since passed to an unrelated process, the file
    // stays until that one ends too.
    const pid_t owner = TempOwner(name);
    // A save of a live process (this one included) may still be writing it.
    if (owner == 0 || owner == self || kill(owner, 0) == 0 || errno == EPERM) continue;
    if (unlinkat(dirfd(dir), name, 0) == 0) removed++;
  }
  closedir(dir);
  return removed;
}

// Judges the form of the name alone; whether the owning process still lives plays no part.
int FileIsTempName(const char* name) { return name && TempOwner(name) != 0 ? 1 : 0; }

int FileRemoveStaleTemps(const char* folder, int recursive) {
  if (!folder || !*folder) return -1;
  int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  return RemoveStaleIn(fd, recursive);
}

// ---- Whole files -----------------------------------------------------------------------------

int FileLoad(const char* path, void** buffer, int* length, AllocFn alloc, FreeFn freeFn,
             int twoZeros) {
  // With *buffer null, a buffer of the file's size is allocated and becomes the caller's. With
  // *buffer set, *length says how many bytes to read, and twoZeros needs room for two more behind
  // them.
  if (!path || !buffer || !length) return -1;
  if (*buffer && *length < 0) return -1;
  bool allocated = false;
  int extra = twoZeros ? 2 : 0;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  // The braces after this line enclose the variables initialised there, since C++ forbids a goto
  // that jumps past an initialisation into its scope.
  if (fd < 0) goto missing;
  {
    struct stat st;
    // A folder or an empty file is reported like a missing one, with -2.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || st.st_size <= 0) {
      close(fd);
      goto missing;
    }
    if (!*buffer) {
      // Leaves room for the two closing zeros, so that the length reported with them still fits an
      // int.
      if (st.st_size > INT_MAX - 2) {
        close(fd);
        *length = 0;
        return -3;
      }
      *length = static_cast<int>(st.st_size);
      *buffer = AllocWith(alloc, static_cast<size_t>(*length) + extra);
      if (!*buffer) {
        close(fd);
        *length = 0;
        return -3;
      }
      allocated = true;
    }
    int wanted = *length;
    ssize_t got = FileReadFull(fd, *buffer, static_cast<size_t>(wanted));
    close(fd);
    // A caller's length above the file's size ends here with -5, while a smaller one reads just
    // the beginning. Only a buffer allocated here is released; the caller's own stays with it,
    // partly overwritten.
    if (got != wanted) {
      if (allocated) {
        FreeWith(freeFn, *buffer);
        *buffer = nullptr;
        *length = 0;
      }
      return -5;
    }
    // The zeros end the text for 8-bit and 16-bit characters alike and are counted in the length:
    // a file of 10 bytes reports 12.
    if (twoZeros) {
      static_cast<char*>(*buffer)[wanted] = 0;
      static_cast<char*>(*buffer)[wanted + 1] = 0;
      *length = wanted + 2;
    }
    return 0;
  }
missing:
  // With the caller's own buffer, *length keeps the caller's value.
  if (!*buffer) *length = 0;
  return -2;
}

// The caller ends the mapping with FileUnmap and the same length. A save that replaces the file by
// rename leaves the mapping on the old contents, but shortening the file in place makes access
// past its new end raise SIGBUS.
int FileMap(const char* path, const void** data, size_t* length, int readAhead) {
  if (!path || !data || !length) return -1;
  *data = nullptr;
  *length = 0;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -2;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
    close(fd);
    return -2;
  }
  const size_t size = static_cast<size_t>(st.st_size);
  void* p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);  // the mapping keeps the file
  if (p == MAP_FAILED) return -3;
  // Only a hint to start reading early; the mapping works the same if it is refused.
  if (readAhead) posix_madvise(p, size, POSIX_MADV_WILLNEED);
  *data = p;
  *length = size;
  return 0;
}

void FileUnmap(const void* data, size_t length) {
  if (data && length) munmap(const_cast<void*>(data), length);
}

// -2 means the temporary file could not be set up or renamed, -4 that writing, flushing or closing
// failed. In each case the previous file is still there. Empty data is refused.
int FileSave(const char* path, const void* data, int length) {
  if (!path || !data || length <= 0) return -1;
  FileAtomic f;
  if (FileAtomicOpen(&f, path) != 0) return -2;
  if (FileAtomicWrite(&f, data, static_cast<size_t>(length)) != 0) {
    FileAtomicAbort(&f);
    return -4;
  }
  int rc = FileAtomicCommit(&f);
  if (rc == -2) return -2;
  return rc == 0 ? 0 : -4;
}

int FileLoadWrapped(const char* path, void** buffer, int* length, const char* prefix,
                    const char* suffix, AllocFn alloc, FreeFn freeFn, int twoZeros) {
  if (!path || !buffer || !length) return -1;
  int64_t size = FileSize(path);
  if (size <= 0) return -2;
  size_t pre = prefix ? strlen(prefix) : 0;
  size_t suf = suffix ? strlen(suffix) : 0;
  // The sum includes the two possible zeros, so the total reported below fits an int.
  if (size + pre + suf + 2 > static_cast<uint64_t>(INT_MAX)) return -3;
  size_t total = static_cast<size_t>(size) + pre + suf;
  char* out = static_cast<char*>(AllocWith(alloc, total + (twoZeros ? 2 : 0)));
  if (!out) return -3;
  // The inner pointer lies just behind the space for the prefix, so FileLoad fills this buffer
  // directly and allocates nothing. A file that shrank since its size was taken gives -5; one that
  // grew is cut at that size.
  void* inner = out + pre;
  int innerLength = static_cast<int>(size);
  int rc = FileLoad(path, &inner, &innerLength, alloc, freeFn, 0);
  if (rc != 0) {
    FreeWith(freeFn, out);
    *buffer = nullptr;
    *length = 0;
    return rc;
  }
  // The empty string stands in for a null prefix because memcpy must not be given a null pointer,
  // even for zero bytes.
  memcpy(out, prefix ? prefix : "", pre);
  memcpy(out + pre + size, suffix ? suffix : "", suf);
  if (twoZeros) {
    out[total] = 0;
    out[total + 1] = 0;
    total += 2;
  }
  *buffer = out;
  *length = static_cast<int>(total);
  return 0;
}

int FileReadAll(const char* path, const char* mode, void** out, int* count) {
  if (!path || !mode || !out || !count) return -1;
  FILE* file = fopen(path, mode);
  if (!file) return -1;
  int64_t size = FileStreamSize(file);
  // The extra zeroed byte ends the contents as a string and gives an empty file a real buffer too.
  // It is not counted in *count, and the caller releases the buffer with free.
  void* buffer = calloc(1, static_cast<size_t>(size) + 1);
  if (!buffer) {
    fclose(file);
    return -1;
  }
  *count = static_cast<int>(fread(buffer, 1, static_cast<size_t>(size), file));
  *out = buffer;
  fclose(file);
  return 0;
}

int FileSaveInt(const char* path, int32_t value) {
  if (!path) return -1;
  uint32_t v = static_cast<uint32_t>(value);
  // Stored lowest byte first whatever the machine's byte order: 258 becomes 2, 1, 0, 0.
  uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                      static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  return FileSave(path, bytes, 4);
}

int FileLoadInt(const char* path, int32_t* value) {
  if (!path || !value) return -1;
  uint8_t bytes[4];
  void* buffer = bytes;
  int length = 4;
  // Asks for exactly four bytes into the local array. A shorter file gives -5 and leaves *value
  // unchanged; anything after the fourth byte is ignored.
  int rc = FileLoad(path, &buffer, &length, nullptr, nullptr, 0);
  if (rc != 0) return rc;
  *value = static_cast<int32_t>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
                                (static_cast<uint32_t>(bytes[3]) << 24));
  return 0;
}

int FileWriteString(const char* path, const char* text, int append) {
  if (!path || !text) return -1;
  // Replacing goes through a temporary file and accepts empty text, which leaves an empty file.
  // Appending writes in place, so a failure there can leave part of the text behind. Both return 1
  // on success, not 0.
  if (!append) {
    FileAtomic f;
    if (FileAtomicOpen(&f, path) != 0) return -1;
    if (FileAtomicWrite(&f, text, strlen(text)) != 0) {
      FileAtomicAbort(&f);
      return -1;
    }
    return FileAtomicCommit(&f) == 0 ? 1 : -1;
  }
  const int fd = FileOpenAppend(path, 0);
  if (fd < 0) return -1;
  const int rc = WriteFull(fd, text, strlen(text));
  close(fd);
  return rc == 0 ? 1 : -1;
}

int FileOpenAppend(const char* path, int restart) {
  if (!path || !*path) {
    errno = EINVAL;
    return -1;
  }
  const int mode = O_WRONLY | O_APPEND | O_CLOEXEC;
  // Made here: the mode is set before anything is written, whatever the umask. Otherwise the
  // file is opened as it is (a file removed meanwhile is made again).
  for (int attempt = 0; attempt < 2; attempt++) {
    // O_EXCL tells a file made by this call from one that was already there, which decides whether
    // the mode is set outright or merely narrowed.
    int fd = open(path, mode | O_CREAT | O_EXCL, FILE_MODE_DATA);
    if (fd >= 0) {
      fchmod(fd, FILE_MODE_DATA);
      return fd;
    }
    if (errno != EEXIST) return -1;
    fd = open(path, mode | (restart ? O_TRUNC : 0));
    if (fd >= 0) {
      struct stat st;
      // Only a file with permission bits beyond FILE_MODE_DATA is changed: the extra bits go and
      // the owner's read and write are ensured. One kept tighter is left as it is.
      if (fstat(fd, &st) == 0 && (st.st_mode & 0777 & ~static_cast<mode_t>(FILE_MODE_DATA))) {
        fchmod(fd, (st.st_mode & FILE_MODE_DATA) | 0600);
      }
      return fd;
    }
    if (errno != ENOENT) return -1;
  }
  return -1;
}

// ---- Text lines ------------------------------------------------------------------------------

static const char* SkipBlanks(const char* s) {
  while (*s == ' ' || *s == '\t') s++;
  return s;
}

int FileGetLine(const char* path, char* out, int size, int line, int trim) {
  if (!path || !out || size < 1) return -1;
  FILE* file = fopen(path, "r");
  if (!file) return -2;
  char buffer[FILEUTIL_PATH_MAX];
  int rc = -3;
  // Lines count from 1; a smaller number reads nothing and ends as not found, -3. The line feed
  // that fgets keeps is not stripped.
  for (int n = 1; line >= 1 && fgets(buffer, sizeof buffer, file); n++) {
    if (n == line) {
      StrCopyN(out, trim == 1 ? SkipBlanks(buffer) : buffer, size);
      rc = 0;
      break;
    }
  }
  fclose(file);
  return rc;
}

int FileGetLineValue(const char* path, char* out, int size, const char* prefix, int trim) {
  if (!path || !out || size < 1 || !prefix) return -1;
  FILE* file = fopen(path, "r");
  if (!file) return -2;
  char buffer[FILEUTIL_PATH_MAX];
  size_t n = strlen(prefix);
  int rc = -3;
  while (fgets(buffer, sizeof buffer, file)) {
    if (strncmp(buffer, prefix, n) == 0) {
      // With trim 1 only the value is handed back, otherwise the whole line. For the prefix
      // "port=" and the line "port= 80" that is "80" or "port= 80".
      StrCopyN(out, trim == 1 ? SkipBlanks(buffer + n) : buffer, size);
      rc = 0;
      break;
    }
  }
  fclose(file);
  return rc;
}

int FileFindLine(const char* path, char* out, int size, const char* pattern) {
  if (!path || !out || size < 1 || !pattern) return -1;
  FILE* file = fopen(path, "r");
  if (!file) return -2;
  char buffer[FILEUTIL_PATH_MAX];
  int rc = -3;
  while (fgets(buffer, sizeof buffer, file)) {
    // Unlike FileGetLineValue, the pattern may stand anywhere in the line, and the first line that
    // has it is returned whole.
    if (strstr(buffer, pattern)) {
      StrCopyN(out, buffer, size);
      rc = 0;
      break;
    }
  }
  fclose(file);
  return rc;
}

// Counts line feeds, so "a\nb" gives 1. A path takes precedence over the stream; a stream is
// counted from its beginning, and one already marked at its end gives 0.
int FileCountLines(FILE* stream, const char* path) {
  FILE* file = stream;
  long saved = 0;
  if (path) {
    file = fopen(path, "r");
    if (!file) return 0;
  } else {
    if (!file || feof(file)) return 0;
    saved = ftell(file);
    rewind(file);
  }
  int count = 0;
  int c;
  while ((c = getc(file)) != EOF) {
    if (c == '\n') count++;
  }
  if (path) {
    fclose(file);
  } else {
    // Counting ran the caller's stream to its end, so the end mark is cleared and the old position
    // restored for its next read.
    clearerr(file);
    fseek(file, saved, SEEK_SET);
  }
  return count;
}

// Stores where lines begin, from line number first, counted from 0 at the stream's current
// position. For "ab\ncd\n" with first 1 and count 2 that is 3 and 6, the last being the end of the
// file. Slots beyond the lines present are left unset and the result is still 0, so the caller
// should fill the array beforehand.
int FileLineOffsets(FILE* stream, const char* path, long* offsets, int count, int first) {
  if (!offsets || count <= 0) return -1;
  FILE* file = stream;
  if (path) {
    file = fopen(path, "r");
    if (!file) return -1;
  } else if (!file) {
    return -1;
  }
  long start = ftell(file);
  long position = start;
  int line = 0;
  int stored = 0;
  if (line >= first) offsets[stored++] = position;
  int c;
  while (stored < count && (c = getc(file)) != EOF) {
    position++;
    if (c == '\n') {
      line++;
      if (line >= first) offsets[stored++] = position;
    }
  }
  if (path) {
    fclose(file);
  } else {
    clearerr(file);
    fseek(file, start, SEEK_SET);
  }
  return 0;
}

// ---- Queries ---------------------------------------------------------------------------------

int FileExists(const char* path) {
  if (!path) return 0;
  // The file is really opened, so one that may not be read counts as missing. O_NONBLOCK keeps the
  // open of a named pipe without a writer from waiting.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st;
  int ok = fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
  close(fd);
  return ok ? 1 : 0;
}

int FileCheckExists(const char* path) {
  if (!path) return -1;
  return FileExists(path) ? 0 : -2;
}

int64_t FileSize(const char* path) {
  struct stat st;
  if (!path || stat(path, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

int64_t FileModTime(const char* path) {
  struct stat st;
  if (!path || stat(path, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_mtime);
}

// A missing file has the time -1 and so counts as older than an existing one with an ordinary
// date. Times are in whole seconds: two changes within the same second compare as equal.
int FileCompareModTime(const char* a, const char* b) {
  int64_t ta = FileModTime(a);
  int64_t tb = FileModTime(b);
  if (ta < tb) return -1;
  return ta > tb ? 1 : 0;
}

// Finds the size by seeking to the end and puts the position back. A stream that cannot seek gives
// 0.
int64_t FileStreamSize(FILE* stream) {
  if (!stream) return 0;
  long saved = ftell(stream);
  fseek(stream, 0, SEEK_END);
  long size = ftell(stream);
  fseek(stream, saved, SEEK_SET);
  return size < 0 ? 0 : size;
}

// Both values are needed because the caller combines the bytes low byte first: FF FE on disk gives
// 0xFEFF, and FE FF gives 0xFFFE.
int IsUtf16Bom(uint16_t value) { return value == 0xFEFF || value == 0xFFFE; }

int FileHasUtf16Bom(const char* path) {
  if (!path) return -1;
  FILE* file = fopen(path, "rb");
  if (!file) return 0;
  unsigned char b[2];
  int rc = fread(b, 1, 2, file) == 2 && IsUtf16Bom(static_cast<uint16_t>(b[0] | (b[1] << 8)));
  fclose(file);
  return rc;
}

// ---- Folders ---------------------------------------------------------------------------------

int DirOpen(DirHandle* handle, const char* path) {
  if (!handle) return -1;
  if (!path || !*path) return -3;
  handle->dir = opendir(path);
  handle->entry = nullptr;
  handle->name[0] = 0;
  return handle->dir ? 0 : -2;
}

// The name lies in the handle and is overwritten by the next read. "." and ".." are handed out as
// well, and null stands for both the end and an error.
const char* DirRead(DirHandle* handle) {
  if (!handle || !handle->dir) return nullptr;
  handle->entry = readdir(handle->dir);
  if (!handle->entry) return nullptr;
  snprintf(handle->name, sizeof handle->name, "%s", handle->entry->d_name);
  return handle->name;
}

int DirClose(DirHandle* handle) {
  if (!handle) return -1;
  if (!handle->dir) return 0;
  int rc = closedir(handle->dir);
  handle->dir = nullptr;
  return rc;
}

int DirExists(const char* path) {
  if (!path) return 0;
  DIR* dir = opendir(path);
  if (!dir) return 0;
  closedir(dir);
  return 1;
}

// Returns an errno value, not a negative code. It makes and deletes a real temporary file, which
// also brings out a full or read-only file system that permission bits would not show.
int DirCheckWritable(const char* path) {
  if (!path || !*path) return EINVAL;
  char probe[FILEUTIL_PATH_MAX];
  if (snprintf(probe, sizeof probe, "%s/.writable", path) >= static_cast<int>(sizeof probe)) {
    return ENAMETOOLONG;
  }
  // The way every save begins: a new temporary file in the folder.
  FileAtomic f;
  // Cleared first, so a value left by an earlier call is not reported as the reason; a failure
  // that sets none becomes EIO.
  errno = 0;
  if (FileAtomicOpen(&f, probe) != 0) return errno ? errno : EIO;
  FileAtomicAbort(&f);
  return 0;
}

// One folder; *made tells whether this call made it (an existing one is fine).
static int MakeOne(const char* path, bool* made) {
  *made = false;
  if (Calls().mkdir(path, 0750) == 0) {
    *made = true;
    return 0;
  }
  // Making first and checking afterwards lets two processes create the same folder at once. A
  // plain file of that name is still an error.
  if (errno == EEXIST && DirExists(path)) return 0;
  return -1;
}

// Every missing folder on the way to path; with sync, the folder that holds each one made is
// flushed once it exists.
static int MakeFolders(const char* path, bool parents, bool sync) {
  if (!path || !*path) return -1;
  bool made = false;
  if (!parents) {
    if (MakeOne(path, &made) != 0) return -1;
    if (made && sync) SyncParentFolder(path);
    return 0;
  }
  size_t n = strlen(path);
  if (n > 511) return -1;
  char prefix[512];
  size_t start = 0;
  // The root, or a drive such as "C:/", is skipped because it cannot be made.
  if (path[0] == '/') {
    start = 1;
  } else if (n >= 3 && ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z')) &&
             path[1] == ':' && path[2] == '/') {
    start = 3;
  }
  for (size_t i = start; i <= n; i++) {
    // Each slash, and the end of the path, closes one prefix: "/a/b" makes "/a", then "/a/b". The
    // order matters, as each folder needs the one above it.
    if (i < n && path[i] != '/') continue;
    if (i < n && i > 0 && path[i - 1] == '/') continue;  // "a//b"
    memcpy(prefix, path, i);
    prefix[i] = 0;
    if (MakeOne(prefix, &made) != 0) return -2;
    if (made && sync) SyncParentFolder(prefix);
  }
  return 0;
}

int DirCreate(const char* path, int parents) { return MakeFolders(path, parents != 0, false); }

int DirCreateDurable(const char* path) { return MakeFolders(path, true, true); }

// Empties the folder open as fd (closed here) without following any symbolic link: every entry
// is examined with its own status, links and files are unlinked, folders emptied and removed.
static int EmptyFolderAt(int fd) {
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return -1;
  }
  int rc = 0;
  struct dirent* entry;
  while ((entry = readdir(dir)) != nullptr) {
    const char* name = entry->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    struct stat st;
    if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // A failure is remembered but the loop goes on, so one stubborn entry does not keep the rest
      // from being removed.
      rc = -1;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      int child = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0 || EmptyFolderAt(child) != 0) rc = -1;
      if (unlinkat(dirfd(dir), name, AT_REMOVEDIR) != 0) rc = -1;
    } else if (unlinkat(dirfd(dir), name, 0) != 0) {
      rc = -1;
    }
  }
  closedir(dir);
  return rc;
}

int DirRemove(const char* path) {
  if (!path || !*path) return -1;
  // O_NOFOLLOW refuses a path that is itself a symbolic link, so the folder it points to keeps its
  // contents.
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  // The result can be ignored: rmdir fails on a folder that still holds something, and that
  // decides the outcome.
  EmptyFolderAt(fd);
  return rmdir(path) == 0 ? 0 : -2;
}

static int NameListed(const char* name, const char* names, int count, int stride) {
  if (!names) return 0;
  for (int i = 0; i < count; i++) {
    // The names lie in one block, each zero-terminated in a slot of stride bytes.
    if (strcmp(name, names + static_cast<size_t>(i) * stride) == 0) return 1;
  }
  return 0;
}

static int WalkFolder(const char* path, int recursive, int reportFolders, DirWalkFn callback,
                      void* user, const char* names, int count, int stride) {
  DIR* dir = opendir(path);
  // A folder that cannot be opened adds nothing and does not stop the walk.
  if (!dir) return 0;
  int reported = 0;
  struct dirent* entry;
  char joined[FILEUTIL_PATH_MAX];
  while ((entry = readdir(dir)) != nullptr) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    int n = snprintf(joined, sizeof joined, "%s/%s", path, entry->d_name);
    if (n < 0 || n >= FILEUTIL_PATH_MAX) continue;
    // Failing this test does not prove a folder: a file that cannot be read lands here too. The
    // walk into it finds nothing, and it is reported only along with the folders.
    if (!FileExists(joined)) {
      // Listed names shut out folders, with everything below them; a readable file of the same
      // name is still reported.
      if (NameListed(entry->d_name, names, count, stride)) continue;
      if (recursive) {
        int sub =
            WalkFolder(joined, recursive, reportFolders, callback, user, names, count, stride);
        if (sub < 0) {
          closedir(dir);
          return sub;
        }
        reported += sub;
      }
      if (!reportFolders) continue;
    }
    int rc = callback ? callback(joined, user) : 0;
    // A negative result from the callback ends the walk at every level and becomes the walk's own
    // result. A folder's contents are reported before the folder itself.
    if (rc < 0) {
      closedir(dir);
      return rc;
    }
    reported++;
  }
  closedir(dir);
  return reported;
}

int DirWalk(const char* path, int recursive, int reportFolders, DirWalkFn callback, void* user) {
  if (!path) return 0;
  return WalkFolder(path, recursive, reportFolders, callback, user, nullptr, 0, 0);
}

int DirWalkExcept(const char* path, int recursive, int reportFolders, DirWalkFn callback,
                  void* user, const char* names, int count, int stride) {
  if (!path) return 0;
  return WalkFolder(path, recursive, reportFolders, callback, user, names, count, stride);
}

static int CountIfFolder(const char* path, void* user) {
  // The walk reports files as well when it reports folders, so each path is tested again here.
  if (DirExists(path)) ++*static_cast<int*>(user);
  return 0;
}

static int CountAny(const char*, void* user) {
  ++*static_cast<int*>(user);
  return 0;
}

int DirCountFolders(const char* path, int recursive) {
  int count = 0;
  DirWalk(path, recursive, 1, CountIfFolder, &count);
  return count;
}

int DirCountFiles(const char* path, int recursive) {
  int count = 0;
  DirWalk(path, recursive, 0, CountAny, &count);
  return count;
}

static int AddSize(const char* path, void* user) {
  int64_t size = FileSize(path);
  if (size > 0) *static_cast<int64_t*>(user) += size;
  return 0;
}

int64_t DirSize(const char* path, int recursive) {
  int64_t total = 0;
  DirWalk(path, recursive, 0, AddSize, &total);
  return total;
}

// ---- Copy and move ---------------------------------------------------------------------------

int FileCopy(const char* source, const char* target) {
  if (!source || !target) return -1;
  FILE* in = fopen(source, "rb");
  if (!in) return -2;
  FileAtomic out;
  if (FileAtomicOpen(&out, target) != 0) {
    fclose(in);
    return -3;
  }
  char block[4096];
  int rc = 0;
  for (;;) {
    size_t n = fread(block, 1, sizeof block, in);
    if (n > 0 && FileAtomicWrite(&out, block, n) != 0) {
      rc = -4;
      break;
    }
    // A short block means either the end of the source or a read error, and only ferror tells them
    // apart. Without the check a half-read file would be committed as complete.
    if (n < sizeof block) {
      if (ferror(in)) rc = -5;
      break;
    }
  }
  fclose(in);
  if (rc != 0) {
    FileAtomicAbort(&out);
    return rc;
  }
  return FileAtomicCommit(&out) == 0 ? 0 : -4;
}

int FileMove(const char* source, const char* target) {
  if (!source || !target) return -1;
  if (rename(source, target) == 0) return 0;
  // Rename cannot cross file systems; only then is the file copied instead, and the source is
  // deleted only once the copy is committed. The result may then be one of FileCopy's codes.
  if (errno != EXDEV) return -1;
  int rc = FileCopy(source, target);
  if (rc == 0) unlink(source);
  return rc;
}

// ---- Lock files ------------------------------------------------------------------------------

int FileLockHold(const char* path, int* holder) {
  // Zero means the holder is unknown. On success the descriptor returned is the lock: it must stay
  // open for as long as the lock is wanted.
  if (holder) *holder = 0;
  if (!path || !*path) {
    errno = EINVAL;
    return -1;
  }
  // A lock file that cannot be written (a folder that cannot be written) still locks.
  bool writable = true;
  int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, FILE_MODE_DATA);
  if (fd < 0) {
    writable = false;
    fd = open(path, O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) return -1;
  // The lock belongs to the open descriptor, not to the file's existence, so a file left by an
  // ended process does not block anyone. LOCK_NB returns at once instead of waiting.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EWOULDBLOCK && holder) {
      char text[24] = "";
      // One byte less than the buffer is read, so the zeros it started with still end the text for
      // atoi.
      const ssize_t n = pread(fd, text, sizeof text - 1, 0);
      if (n > 0) *holder = atoi(text);
    }
    close(fd);
    // Close may change errno, so the lock's own error is put back for the caller.
    errno = error;
    return error == EWOULDBLOCK ? FILE_LOCK_HELD : -1;
  }
  if (writable) {
    char text[24];
    const int n = snprintf(text, sizeof text, "%d\n", static_cast<int>(getpid()));
    // Done only while holding the lock, so another holder's number is not overwritten. Emptying
    // the file first removes the digits of a longer earlier one.
    const bool named = ftruncate(fd, 0) == 0 && pwrite(fd, text, static_cast<size_t>(n), 0) == n;
    (void)named;  // the lock holds all the same; only the name of its holder would be missing
  }
  return fd;
}

// ---- One-number files ------------------------------------------------------------------------

void IntFileWrite(int value, const char* path) {
  if (!path || !*path) return;
  char text[16];
  snprintf(text, sizeof text, "%i", value);
  // Replaces the file in one step, so a concurrent IntFileRead finds the old number or the new
  // one, not a half-written one.
  FileWriteString(path, text, 0);
}

int IntFileRead(int* value, const char* path) {
  if (!value || !path || !*path) return -1;
  FILE* file = fopen(path, "r");
  if (!file) return 0;
  char text[32];
  size_t n = fread(text, 1, sizeof text - 1, file);
  fclose(file);
  text[n] = 0;
  char* end = nullptr;
  errno = 0;
  long number = strtol(text, &end, 10);
  // No digits, or a number outside int, counts as no number: the result is 0 and *value keeps what
  // it had, so a default set beforehand survives. Text after the digits is ignored, so "12abc"
  // gives 12.
  if (end == text || errno == ERANGE || number > INT_MAX || number < INT_MIN) return 0;
  *value = static_cast<int>(number);
  return 1;
}
