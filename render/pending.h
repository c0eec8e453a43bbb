// Start-up steps of renderer modules not built yet. Each is a placeholder in pending.cpp; the
// module that builds one replaces it, and the last one removes this header and that file.
// Depends on: core/gamelog.
#pragma once

// Start-up steps: 0 or a negative code.
int FurInit();
int TerrainInit();
