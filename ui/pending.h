// Services of the text, GUI and localisation subsystem that other folders call before that
// subsystem is built. Each is a placeholder in pending.cpp; the subsystem replaces this header
// and that file with its own modules.
#pragma once

// The current locale's date-order word ("LittleEndian", "MiddleEndian" or another); null while no
// locale is available.
const char* localizationGetDateOrder();
