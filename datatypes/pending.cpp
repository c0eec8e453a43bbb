// Placeholders for the program modules until they are built: each logs once that it is not
// available and answers the failure its caller expects.
#include "datatypes/pending.h"

#include "core/gamelog.h"

int ProgramLoadAll(const char*, int, int) {
  GAMELOG_PENDING("ProgramLoadAll");
  return -1;
}
