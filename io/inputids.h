// The input ids the program names. Device inputs are the records that the I/O library fills from
// the boards (io_state, io/iolib.h); game inputs are the game's logical inputs (InputState,
// io/input.h), fed from device inputs by the input mappings. Below 331 an id means the same
// input on both sides; from 331 on one number means one thing on the device side and another on
// the game side (device input 332 is the first coin switch, game input 332 the first player's
// aim y), so every name says its side: IO_IN_ for device inputs, INPUT_ for game inputs.
//
// The road of a coin: the VIO board counts the pulses of switch channel 0 in a nibble counter;
// the board's report gives the count to device input IO_IN_COIN0 (332); the game's mapping feeds
// it to game input INPUT_COIN0 (383), whose handler plays the coin sound and whose presses the
// cash box books to money source 0 (coin slot 0).
// Depends on: nothing.
#pragma once

// ---- Device inputs -----------------------------------------------------------------------------

// The VIO board's 19 switch buttons, ids 332..350: board channels 0, 1, 2 give 332, 333, 334,
// channel 18 gives 335 and channels 3..17 give 336..350.
enum IoInputId {
  IO_IN_VIO_SWITCH_FIRST = 332,
  IO_IN_VIO_SWITCH_LAST = 350,
  IO_IN_COIN0 = 332,        // channel 0: the first coin switch
  IO_IN_COIN1 = 333,        // channel 1: the second coin switch
  IO_IN_COIN2 = 334,        // channel 2: the third coin switch
  IO_IN_TEST = 336,         // channel 3: the test button
  IO_IN_SERVICE = 337,      // channel 4: the service button
  IO_IN_VOLUME_UP = 338,    // channel 5: the volume-up (menu up) button
  IO_IN_VOLUME_DOWN = 339,  // channel 6: the volume-down (menu down) button
  IO_IN_START0 = 340,       // channel 7: the first start button
  IO_IN_START1 = 341,       // channel 8: the second start button
  IO_IN_SWITCH12 = 345,     // channels 12..17: the external switches
  IO_IN_SWITCH13 = 346,
  IO_IN_SWITCH14 = 347,
  IO_IN_SWITCH15 = 348,
  IO_IN_SWITCH16 = 349,
  IO_IN_SWITCH17 = 350,
  // The VIO2 board's 32 pins, ids 379..410 (a digital pin is a button).
  IO_IN_VIO2_PIN_FIRST = 379,
  IO_IN_VIO2_PIN_LAST = 410,
};

// ---- Game inputs -------------------------------------------------------------------------------

enum GameInputId {
  // The four players' groups of 3 axes and 8 buttons, INPUT_PLAYER_STRIDE ids apart: player p's
  // aim is INPUT_AIM_X + p x stride, its trigger k INPUT_TRIGGER + k + p x stride.
  INPUT_PLAYER_STRIDE = 11,
  INPUT_AIM_X = 331,
  INPUT_AIM_Y = 332,
  INPUT_TRIGGER = 334,  // trigger 0 fires, trigger 1 reloads, trigger 2 throws a grenade
  // The cabinet.
  INPUT_START0 = 375,
  INPUT_START1 = 376,
  INPUT_START2 = 377,
  INPUT_START3 = 378,
  INPUT_VOLUME_UP = 379,
  INPUT_VOLUME_DOWN = 380,
  INPUT_SERVICE = 381,
  INPUT_TEST = 382,
  INPUT_COIN0 = 383,  // coin slots 0..3: 383..386
  INPUT_COIN1 = 384,
  INPUT_COIN2 = 385,
  INPUT_COIN3 = 386,
  // Menu navigation.
  INPUT_NAV_UP = 387,
  INPUT_NAV_DOWN = 388,
  INPUT_NAV_SELECT = 389,
  INPUT_NAV_BACK = 390,
  INPUT_MENU_AIM_X0 = 391,
  INPUT_MENU_AIM_Y0 = 392,
  INPUT_MENU_AIM_X1 = 393,
  INPUT_MENU_AIM_Y1 = 394,
  INPUT_MENU_TRIGGER0 = 395,
  INPUT_MENU_TRIGGER1 = 396,
  INPUT_MENU_SCROLL = 410,  // the analog scroll axis
  // The keypad: digits 0..9 are 398..407.
  INPUT_KEYPAD_DIGIT0 = 398,
  INPUT_KEYPAD_STAR = 408,  // the delete key
  INPUT_KEYPAD_HASH = 409,
  // The external switches 0..5: 412..417.
  INPUT_EXT_SWITCH0 = 412,
  INPUT_EXT_SWITCH1 = 413,
  INPUT_EXT_SWITCH2 = 414,
  INPUT_EXT_SWITCH3 = 415,
  INPUT_EXT_SWITCH4 = 416,
  INPUT_EXT_SWITCH5 = 417,
};
