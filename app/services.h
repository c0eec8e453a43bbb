// The services tables of the lower layers, filled with the real functions of the layers above
// them. Every call that must go up (the system tick into the audits, the input layer into the
// audits, the program lists into the object system, the date texts and file lookups into the
// localisation, the localisation into the adjustments store, the scheduler into the input state,
// the I/O library into the light-gun link, the game audits into the game's cost and rules, the
// player cost into the game configuration)
// is bound here, in one place, at the start of AppInit.
// Depends on: every layer.
#pragma once

// Fills every services table with the real functions. Tests call it to put the real ones back
// after installing fakes.
void AppBindServices();
