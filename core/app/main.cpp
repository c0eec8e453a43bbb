// Program entry of the game.
#include "core/app/app.h"

int main(int argc, char** argv) { return AppMain(argc, argv); }
