// A recording fake of the named steps of the start-up, frame and shutdown sequences: it notes
// every step's name (and every boot-screen label) and answers for the step instead of running
// it, unless the step is let through to its real function.
#pragma once
#include <stdint.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace testenv {

class StepRecorder {
 public:
  StepRecorder();  // installs itself as the step interposer and label sink
  ~StepRecorder();
  StepRecorder(const StepRecorder&) = delete;
  StepRecorder& operator=(const StepRecorder&) = delete;

  // The answer of a faked step (0 unless set).
  void Answer(const std::string& name, int result) { answers_[name] = result; }
  // The step runs its real function.
  void PassThrough(const std::string& name) { through_.insert(name); }
  // Runs before the step is answered (for example to make a request in the middle of a run).
  void OnCall(const std::string& name, std::function<void()> action) { actions_[name] = action; }

  std::vector<std::string> calls;
  std::vector<std::string> labels;
  int Count(const std::string& name) const;
  // Index of the first call of name, -1 when it was not called.
  int IndexOf(const std::string& name) const;

 private:
  static int Interpose(const char* name, int (*fn)());
  static void Label(const char* label);
  std::map<std::string, int> answers_;
  std::set<std::string> through_;
  std::map<std::string, std::function<void()>> actions_;
};

}  // namespace testenv
