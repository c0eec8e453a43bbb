// The sky box: one cube-map image drawn around the camera behind the scene, in a render view's
// main pass and in its reflection pass. A switch and a texture, set by the program action
// "SKYBOX_SET".
// Depends on: render (state cache, transforms, built-in programs, render views), objects (image
// resources), core/gamelog.
#pragma once

struct RenderView;

// Seamless cube-map filtering on (the render-target set-up).
void SkyboxEnableSeamless();
// The texture of a cube-map image resource becomes the sky box texture. 0; -1 when the name is
// no image resource or not a cube map (logged; the previous texture stays).
int SkyboxSetTexture(const char* image);
// The switch. 0.
int SkyboxEnable(int on);
int SkyboxIsEnabled();
unsigned int SkyboxTexture();
// Draws the sky box for a view (reflection non-zero: its reflection pass). The reflection flag
// unchanged when nothing is drawn (no view, switch off), else 0.
int SkyboxDraw(RenderView* view, int reflection);
