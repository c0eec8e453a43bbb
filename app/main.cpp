// Program entry of the game. A termination request from the very start is noted (the frame loop
// then stops through the shutdown) instead of ending the process before its log exists.
#include "app/app.h"
#include "app/signals.h"
#include "core/sanitizer.h"

int main(int argc, char** argv) {
  SignalInstallStopHandlers();
  return AppMain(argc, argv);
}
