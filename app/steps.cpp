/*
 * Routes each named step and each label through a replaceable function pointer kept in file-level
 * state, with a built-in path for when none is installed.
 */
#include "app/steps.h"

#include "render/video.h"

static StepInterposer gInterposer;

void StepSetInterposer(StepInterposer interposer) { gInterposer = interposer; }

int StepCall(const char* name, StepFn fn) {
  if (gInterposer) return gInterposer(name, fn);
  return fn ? fn() : 0;
}

static StepLabelSink gLabelSink;

void StepSetLabelSink(StepLabelSink sink) { gLabelSink = sink; }

void StepShowLabel(const char* label) {
  if (gLabelSink) {
    gLabelSink(label);
  } else {
    VidShowInitStep(label);
  }
}
