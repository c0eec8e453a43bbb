// Immediate drawing of debug text lines (with inline markup) over the screen.
#pragma once

int DbgTextBegin();
// Draws one line at (x, y) in a screen of the given size.
int DbgTextDraw(const char* text, int x, int y, int screenWidth, int screenHeight);
int DbgTextEnd();

int DbgTextReset(int flag);
// The debug-text font's texture (0 when none), deleted at shutdown.
unsigned DbgTextFontTexture();
