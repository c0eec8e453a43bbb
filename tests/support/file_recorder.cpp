/*
 * Hands core/fileutil a table of file calls that make the real call and append what succeeded to
 * the recorder's list. The static calls find their recorder through gRecorder, and its lock guards
 * both the list and the table of open descriptors. Durable later replays a copy of the list to
 * judge what a power cut would leave. ReadOnlyFolder uses the same FileSetSysCalls hook with a
 * table that refuses to make or rename anything under one folder.
 */
#include "tests/support/file_recorder.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "core/fileutil.h"

namespace testenv {

namespace {

std::atomic<FileRecorder*> gRecorder{nullptr};

// Works on the text alone: "a/b" gives "a", "a" gives "." and "/a" gives "/". The "." matches the
// name Rel gives the root, so a flush of the root is found as the parent of a top-level file.
std::string Parent(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// The recording calls: each passes on to the system's own and notes what it did.
struct FileRecorderCalls {
  static const FileSysCalls& Real() { return *FileSystemCalls(); }

  static std::string Rel(const FileRecorder& r, const char* path) {
    const std::string p = path;
    if (p == r.root_) return ".";
    // The slash is part of the comparison, so with root "/tmp/r" the path "/tmp/r2/x" is not taken
    // for one inside it. A path outside the root is kept whole.
    if (p.compare(0, r.root_.size() + 1, r.root_ + "/") == 0) return p.substr(r.root_.size() + 1);
    return p;
  }
  // The caller must hold the recorder's lock, which Note does not take itself.
  static void Note(FileRecorder& r, const char* op, const std::string& path,
                   const std::string& to = "", int mode = 0) {
    FileCall c;
    c.op = op;
    c.path = path;
    c.to = to;
    c.mode = mode;
    r.calls_.push_back(c);
  }
  static std::string PathOf(const FileRecorder& r, int fd) {
    for (const auto& o : r.open_) {
      if (o.first == fd) return o.second;
    }
    // A descriptor that was not opened through the recorder has no known path.
    return "?";
  }

  static int Open(const char* path, int flags, mode_t mode) {
    const int fd = Real().open(path, flags, mode);
    FileRecorder* r = gRecorder.load();
    if (fd >= 0 && r) {
      std::lock_guard<std::mutex> hold(r->lock_);
      // Descriptors opened without O_CREAT are kept too, so that the fsync of a folder opened for
      // reading can be recorded under its path.
      r->open_.emplace_back(fd, Rel(*r, path));
      if (flags & O_CREAT) Note(*r, "create", Rel(*r, path), "", static_cast<int>(mode));
    }
    return fd;
  }
  static ssize_t Write(int fd, const void* data, size_t count) {
    const ssize_t n = Real().write(fd, data, count);
    FileRecorder* r = gRecorder.load();
    // A short write counts as a write, since some bytes changed; a failed one leaves no trace in
    // the record.
    if (n > 0 && r) {
      std::lock_guard<std::mutex> hold(r->lock_);
      Note(*r, "write", PathOf(*r, fd));
    }
    return n;
  }
  static int Fsync(int fd) {
    const int rc = Real().fsync(fd);
    FileRecorder* r = gRecorder.load();
    if (rc == 0 && r) {
      std::lock_guard<std::mutex> hold(r->lock_);
      Note(*r, "fsync", PathOf(*r, fd));
    }
    return rc;
  }
  static int Close(int fd) {
    FileRecorder* r = gRecorder.load();
    if (r) {
      // The entry goes before the real close. Once closed, the number may be handed to an open on
      // another thread, and a late removal could then take away the new file's entry.
      std::lock_guard<std::mutex> hold(r->lock_);
      for (size_t i = 0; i < r->open_.size(); i++) {
        if (r->open_[i].first != fd) continue;
        Note(*r, "close", r->open_[i].second);
        r->open_.erase(r->open_.begin() + static_cast<long>(i));
        break;
      }
    }
    return Real().close(fd);
  }
  static int Rename(const char* from, const char* to) {
    const int rc = Real().rename(from, to);
    FileRecorder* r = gRecorder.load();
    if (rc == 0 && r) {
      std::lock_guard<std::mutex> hold(r->lock_);
      Note(*r, "rename", Rel(*r, from), Rel(*r, to));
    }
    return rc;
  }
  static int Unlink(const char* path) {
    const int rc = Real().unlink(path);
    FileRecorder* r = gRecorder.load();
    if (rc == 0 && r) {
      std::lock_guard<std::mutex> hold(r->lock_);
      Note(*r, "unlink", Rel(*r, path));
    }
    return rc;
  }
  static int Mkdir(const char* path, mode_t mode) {
    const int rc = Real().mkdir(path, mode);
    FileRecorder* r = gRecorder.load();
    if (rc == 0 && r) {
      std::lock_guard<std::mutex> hold(r->lock_);
      Note(*r, "mkdir", Rel(*r, path), "", static_cast<int>(mode));
    }
    return rc;
  }
  static int Fchmod(int fd, mode_t mode) {
    const int rc = Real().fchmod(fd, mode);
    FileRecorder* r = gRecorder.load();
    if (rc == 0 && r) {
      std::lock_guard<std::mutex> hold(r->lock_);
      Note(*r, "chmod", PathOf(*r, fd), "", static_cast<int>(mode));
    }
    return rc;
  }
};

static const FileSysCalls kRecording = {
    FileRecorderCalls::Open,  FileRecorderCalls::Write,  FileRecorderCalls::Fsync,
    FileRecorderCalls::Close, FileRecorderCalls::Rename, FileRecorderCalls::Unlink,
    FileRecorderCalls::Mkdir, FileRecorderCalls::Fchmod,
};

FileRecorder::FileRecorder(const std::string& root) : root_(root) {
  while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
  // The recorder is in place before the calls are redirected, and the destructor undoes this in
  // reverse. A call that finds gRecorder null still reaches the system but is not recorded.
  gRecorder.store(this);
  FileSetSysCalls(&kRecording);
}

FileRecorder::~FileRecorder() {
  FileSetSysCalls(nullptr);
  gRecorder.store(nullptr);
}

void FileRecorder::Mark(const std::string& what) {
  std::lock_guard<std::mutex> hold(lock_);
  FileRecorderCalls::Note(*this, "mark", what);
}

std::vector<FileCall> FileRecorder::Calls() const {
  std::lock_guard<std::mutex> hold(lock_);
  return calls_;
}

std::vector<std::string> FileRecorder::Lines() const {
  std::vector<std::string> out;
  // Calls returns a copy made under the lock, so the lines are built without holding up recording
  // threads.
  for (const FileCall& c : Calls())
    out.push_back(c.op + " " + c.path + (c.to.empty() ? "" : " " + c.to));
  return out;
}

size_t FileRecorder::MarkAt(const std::string& what) const {
  const std::vector<FileCall> calls = Calls();
  for (size_t i = 0; i < calls.size(); i++) {
    if (calls[i].op == "mark" && calls[i].path == what) return i;
  }
  return calls.size();
}

// Three things must hold: the folders above the file last, its name lasts and its bytes last. Take
// "create a.tmp", "write a.tmp", "fsync a.tmp", "rename a.tmp a", "fsync .". With count 5 the file
// a is durable; with count 4 the flush of the folder is cut off and the answer is false.
bool FileRecorder::Durable(const std::string& path, size_t count) const {
  std::vector<FileCall> calls = Calls();
  if (count < calls.size()) calls.resize(count);
  // Whether the folder was flushed somewhere in (after, count).
  auto flushedAfter = [&](const std::string& folder, size_t after) {
    for (size_t i = after + 1; i < calls.size(); i++) {
      if (calls[i].op == "fsync" && calls[i].path == folder) return true;
    }
    return false;
  };
  // A folder the record made is durable once the folder holding it was flushed after it was
  // made; one it did not make was there before.
  auto folderDurable = [&](const std::string& folder) {
    for (size_t i = 0; i < calls.size(); i++) {
      if (calls[i].op == "mkdir" && calls[i].path == folder) {
        return flushedAfter(Parent(folder), i);
      }
    }
    return true;
  };
  // Climbs from the file's folder to the root: for "adj/x/f" it checks "adj/x", then "adj". One
  // folder that would be lost takes everything below it along.
  for (std::string f = Parent(path); f != "." && f != "/"; f = Parent(f)) {
    if (!folderDurable(f)) return false;
  }
  // The last time the name appeared (a rename onto it, or the file made under it).
  size_t named = calls.size();
  // Writes are recorded under the name the file was opened with, so after a rename the bytes must
  // be looked up under the old name.
  std::string bytesOf;
  for (size_t i = 0; i < calls.size(); i++) {
    const FileCall& c = calls[i];
    if (c.op == "rename" && c.to == path) {
      named = i;
      bytesOf = c.path;
    } else if (c.op == "create" && c.path == path) {
      named = i;
      bytesOf = path;
    } else if ((c.op == "unlink" && c.path == path) || (c.op == "rename" && c.path == path)) {
      // Removing the file or renaming it away cancels the earlier appearance; calls.size() stands
      // for no name.
      named = calls.size();
    }
  }
  // A file whose name never appeared in the record also gets false, even if it was on the disk
  // before.
  if (named == calls.size() || !flushedAfter(Parent(path), named)) return false;
  // The file's bytes: flushed after the last write.
  size_t lastWrite = 0;
  bool wrote = false;
  for (size_t i = 0; i < calls.size(); i++) {
    if (calls[i].op == "write" && calls[i].path == bytesOf) {
      lastWrite = i;
      wrote = true;
    }
  }
  // A file that was made but never written has no bytes to flush, so its name alone decides.
  return !wrote || flushedAfter(bytesOf, lastWrite);
}

// ---- A read-only folder ---------------------------------------------------------------------

namespace {

std::string gReadOnly;

bool Under(const char* path) {
  // The character after the prefix must end the path or start a new part, so "/ro" covers "/ro"
  // and "/ro/x" but not "/rox".
  return path && strncmp(path, gReadOnly.c_str(), gReadOnly.size()) == 0 &&
         (path[gReadOnly.size()] == '/' || path[gReadOnly.size()] == 0);
}

int ReadOnlyOpen(const char* path, int flags, mode_t mode) {
  // Only opens with O_CREAT are refused, even when the file exists; other opens under the folder
  // go through.
  if ((flags & O_CREAT) && Under(path)) {
    errno = EROFS;
    return -1;
  }
  return FileSystemCalls()->open(path, flags, mode);
}
int ReadOnlyRename(const char* from, const char* to) {
  // Either end under the folder is enough, as a rename changes the folders on both sides.
  if (Under(from) || Under(to)) {
    errno = EROFS;
    return -1;
  }
  return FileSystemCalls()->rename(from, to);
}
int ReadOnlyMkdir(const char* path, mode_t mode) {
  if (Under(path)) {
    errno = EROFS;
    return -1;
  }
  return FileSystemCalls()->mkdir(path, mode);
}

const FileSysCalls kReadOnly = {ReadOnlyOpen,   write,  fsync,         close,
                                ReadOnlyRename, unlink, ReadOnlyMkdir, fchmod};

}  // namespace

ReadOnlyFolder::ReadOnlyFolder(const std::string& folder) {
  // The folder is set before the table that reads it is installed, and cleared only after that
  // table is gone.
  gReadOnly = folder;
  FileSetSysCalls(&kReadOnly);
}

ReadOnlyFolder::~ReadOnlyFolder() {
  FileSetSysCalls(nullptr);
  gReadOnly.clear();
}

}  // namespace testenv
