// The record types of the effect presets checked against their declarations once the type
// registry is read.
// Depends on: datatypes/rtdtcore, effects/ssao, effects/tonemap, effects/water, render/meshdraw,
// render/postprocess, render/rendertarget.
#pragma once

// The layout check of every effect preset type: 0, or -1 after the logged lockup.
int EffectPresetsCheckMirrors();
// Adds that check to the registry's start-up checks and binds the renderer's seams to the
// effect presets (tone mapping, water, water plane, SSAO set-up).
void EffectPresetsRegister();
