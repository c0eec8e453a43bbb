// Named steps: the start-up, frame and shutdown sequences call their steps through StepCall with
// the step's name, so that one interposer can watch and answer every step (tests install
// recording fakes; a null interposer calls the step itself).
// Depends on: render/video.
#pragma once

typedef int (*StepFn)();
typedef int (*StepInterposer)(const char* name, StepFn fn);

void StepSetInterposer(StepInterposer interposer);
int StepCall(const char* name, StepFn fn);

// Shows a step's label on the boot screen (VidShowInitStep), or hands it to the installed sink
// (tests record the labels); null restores the boot screen.
typedef void (*StepLabelSink)(const char* label);
void StepSetLabelSink(StepLabelSink sink);
void StepShowLabel(const char* label);
