// Services of the game title that the start-up calls before the jackpot page is built. Each is a
// placeholder in pending.cpp; the jackpot page replaces this header and that file.
// Depends on: core/gamelog.
#pragma once

// Start-up step: 0 or a negative code.
int JackpotModeInit();
// Non-zero while "JackpotModeProc" runs.
int JackpotModeProcRunning();
