// What scenes need around the object and resource modules in tests: the record types and state
// machines of the data set (so that scene programs load and run), the triggers, and the scene
// manager, started and stopped together, and a frame of the objects on a steady clock.
#pragma once
#include "tests/support/fileaccess_roots.h"

namespace scenefix {

// Copies the record-type headers into the roots and starts the typed records, the state
// machines (with the program actions' rows), the triggers and the scene manager (gtest
// assertions on failure).
void StartScenes(const testenv::DataRoots& roots);
// Stops what StartScenes started, the object tree and the loaded programs.
void StopScenes();
// One frame of 16 ms on every frame clock: the triggers dispatched, the objects updated (their
// programs stepped), the killed ones freed. Nothing is drawn.
void StepFrame();

}  // namespace scenefix
