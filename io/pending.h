// Services of the card reader that other folders call before they
// are built. Each is a placeholder in pending.cpp; the modules that land replace their part of
// this header and that file.
// Depends on: core/gamelog, io/inputinit, io/inputloop, io/iolib.
#pragma once
#include <stdint.h>

#include "io/inputinit.h"
#include "io/inputloop.h"
#include "io/iolib.h"

// Card reader.
int CardReaderIsEnabled();
int CardReaderInit();
int CardReaderPoll();
int CardReaderConnect();
int CardReaderGetVersion(char* buffer, int size);
int CardReaderCancel();
int CardReaderDisconnect();
