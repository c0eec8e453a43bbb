// A recording file layer: while one is alive, the system calls of crash-safe saves and folder
// creation (core/fileutil.h, FileSysCalls) are made as usual and recorded in order, with every
// path made relative to a root folder. The record answers what a power cut at any point would
// leave under a strict model of the disk: a file's bytes are durable once the file was flushed
// after they were written, and a new name in a folder (a created file or folder, a rename) only
// once that folder was flushed after the name appeared.
#pragma once
#include <mutex>
#include <string>
#include <vector>

namespace testenv {

struct FileCall {
  // "mkdir", "create" (a file opened with O_CREAT), "chmod", "write", "fsync", "close",
  // "rename", "unlink", or "mark" (FileRecorder::Mark).
  std::string op;
  std::string path;  // relative to the root ("." for the root itself)
  std::string to;    // a rename's new name
  int mode = 0;      // the mode asked for by "mkdir", "create" and "chmod"
};

class FileRecorder {
 public:
  explicit FileRecorder(const std::string& root);
  ~FileRecorder();  // the system's own calls come back
  FileRecorder(const FileRecorder&) = delete;
  FileRecorder& operator=(const FileRecorder&) = delete;

  // A mark in the record (a save acknowledged, say); may be called on any thread.
  void Mark(const std::string& what);
  std::vector<FileCall> Calls() const;
  // The calls as one line each ("mkdir adj", "fsync .", "rename a.tmp1.2 a", "mark ack").
  std::vector<std::string> Lines() const;
  // Under the strict model, after the first `count` calls: whether the file at path (relative)
  // would be found after a power cut with exactly the bytes last written to it.
  bool Durable(const std::string& path, size_t count) const;
  // The index of the first mark of that text, or the number of calls when there is none.
  size_t MarkAt(const std::string& what) const;

 private:
  mutable std::mutex lock_;
  std::string root_;
  std::vector<FileCall> calls_;
  std::vector<std::pair<int, std::string>> open_;  // descriptor -> relative path
  friend struct FileRecorderCalls;
};

// While one is alive, crash-safe saves and folder creation under the folder fail as on a read-only
// file system (EROFS): no file or folder can be made there and nothing renamed. Elsewhere the
// calls go on as usual.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(const std::string& folder);
  ~ReadOnlyFolder();  // the system's own calls come back
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
};

}  // namespace testenv
