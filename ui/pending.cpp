// Placeholders for the text, GUI and menu services until they land (see ui/pending.h).
#include "ui/pending.h"

#include "core/gamelog.h"

