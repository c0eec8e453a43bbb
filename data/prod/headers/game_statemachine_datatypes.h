// Params types of the game's own state-machine actions.
//
// Read after game_rtdt_datatypes.h; the game's action params join this file as its actions
// are built.
