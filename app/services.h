// The services tables of the lower layers, filled with the real functions of the layers above
// them. Every call that must go up (the system tick into the board, the telemetry and the signal
// layer, the input layer and the card reader into the system information, the program lists
// into the object system, the date texts and file lookups into the localisation, the scheduler
// into the type registry and the input state, the objects into the renderer, the text renderer
// and the GUI, the game audits into the game's cost and rules, the player cost into the game
// configuration, ...) is bound here, in one place, at the start of AppInit. Every member of
// every table is either bound here or left at the default its header names.
// Depends on: every layer.
#pragma once

// Fills every services table with the real functions. Tests call it to put the real ones back
// after installing fakes.
void AppBindServices();

// Groups of AppBindServices, for tests that start the renderer, the GUI or the text renderer
// without the whole program: the object tree's views and cameras (ObjRenderServices, all but the
// text cache), the display objects' GUI images and their text quads (ObjDispGuiServices).
void AppBindObjectRendering();
void AppBindGuiImages();
void AppBindTextObjects();
