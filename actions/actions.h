// The program actions of the engine's general and scene tables, a module per family
// (actcontrol, acttrigger, actobject, actscene, actmedia, actrender), and their registration.
// The top layer calls ActionsRegister when it binds its services, before the resources'
// start-up builds the core action sets and before the game builds its own.
// Depends on: datatypes (the action tables, the type registry's start-up checks), the family
// modules.
#pragma once

// Adds the general rows (110) and the scene rows (25) to the action tables (an array added
// twice is kept once) and enters the params mirrors' layout check in the type registry's
// start-up. 0, or -1 when a table refused an array.
int ActionsRegister();
// The number of general and scene rows ActionsRegister adds.
int ActionsGeneralRowCount();
int ActionsSceneRowCount();
