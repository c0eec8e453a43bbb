/*
 * Routes the program's steps and labels into the current recorder. The hooks are plain function
 * pointers, so they find it through gRecorder, and a recorder built later takes over from an
 * earlier one.
 */
#include "tests/support/steps_recorder.h"

#include <algorithm>

#include "app/steps.h"

namespace testenv {

static StepRecorder* gRecorder;

StepRecorder::StepRecorder() {
  gRecorder = this;
  StepSetInterposer(Interpose);
  StepSetLabelSink(Label);
}

StepRecorder::~StepRecorder() {
  // The hooks go first because Interpose and Label dereference gRecorder.
  StepSetInterposer(nullptr);
  StepSetLabelSink(nullptr);
  gRecorder = nullptr;
}

int StepRecorder::Interpose(const char* name, int (*fn)()) {
  StepRecorder* r = gRecorder;
  r->calls.push_back(name);
  auto action = r->actions_.find(name);
  // Runs before the lookups below, so an action can still change this call's answer or let it
  // through.
  if (action != r->actions_.end()) action->second();
  if (r->through_.count(name)) return fn ? fn() : 0;
  auto answer = r->answers_.find(name);
  return answer == r->answers_.end() ? 0 : answer->second;
}

void StepRecorder::Label(const char* label) { gRecorder->labels.push_back(label ? label : ""); }

int StepRecorder::Count(const std::string& name) const {
  return static_cast<int>(std::count(calls.begin(), calls.end(), name));
}

int StepRecorder::IndexOf(const std::string& name) const {
  auto it = std::find(calls.begin(), calls.end(), name);
  return it == calls.end() ? -1 : static_cast<int>(it - calls.begin());
}

}  // namespace testenv
