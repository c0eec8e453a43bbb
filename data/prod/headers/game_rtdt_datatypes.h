// Record types of the game title (parameter presets and saved game data).
//
// This file is read first of all the headers: its types may use only the built-in types and
// the types declared above them here. The game's types join it as the game is built.
