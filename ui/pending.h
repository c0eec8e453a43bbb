// Placeholders for text, GUI and menu services that other folders call before those parts are
// built: each is declared here and defined in pending.cpp, where it logs once that it is not
// available and answers the failure its callers expect. None is pending at present.
// Depends on: core/gamelog.
#pragma once
