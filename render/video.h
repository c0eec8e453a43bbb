// The video layer's display queries.
#pragma once

// The size of the screen in pixels; 0, or -1 when no display is set up.
int VidGetScreenSize(int* width, int* height);
