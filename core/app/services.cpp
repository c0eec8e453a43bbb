/*
 * Connects the core modules to the I/O, operator, localisation and object code by filling their
 * service tables with function pointers, so that the core calls upward only through those tables.
 * AppBindServices does all the binding in one pass; the small static functions adapt calls whose
 * shape or result differs from what a table expects. A module that calls through its table before
 * this has run does not reach the functions bound here.
 */
#include "core/app/services.h"

#include "core/app/signals.h"
#include "core/datetime.h"
#include "core/filelookup.h"
#include "core/proc.h"
#include "core/sys.h"
#include "datatypes/programlist.h"
#include "io/cardreader.h"
#include "io/input.h"
#include "io/inputloop.h"
#include "io/iolib.h"
#include "lightgun/pending.h"
#include "objects/pending.h"
#include "operator/adjust.h"
#include "operator/audit.h"
#include "operator/pending.h"
#include "ui/localization.h"
#include "ui/pending.h"

static_assert(SYS_DEVICE_WATCHDOG == IO_DEV_WATCHDOG, "the board watchdog's device bit");

// The scheduler's input waits read the game's input state.
static uint32_t InputEvents(int32_t id) {
  const InputButton* button = InputGetButton(id);
  if (!button) return 0;
  // The bits combine: a button with pressed set and heldMs at 40 reports both PROC_INPUT_PRESSED
  // and PROC_INPUT_HELD, while an unknown id reports no events.
  uint32_t events = 0;
  if (button->pressed) events |= PROC_INPUT_PRESSED;
  if (button->released) events |= PROC_INPUT_RELEASED;
  if (button->heldMs) events |= PROC_INPUT_HELD;
  return events;
}

// A display object's lists are those of its model.
static const char* ObjectModelName(uint32_t id) {
  Obj* obj = ObjGetById(id);
  return obj ? ObjGetDispResName(obj) : nullptr;
}

static int DeviceMaskTest(uint32_t bits) { return io_device_mask_test(bits); }

void AppBindServices() {
  SysServices* sys = SysGetServices();
  // Must come before the assignments below, which then replace whatever defaults it put in the
  // same members.
  SysServicesDefault();
  sys->audGetRecord = Aud_GetRecord;
  sys->audSave = Aud_Save;
  sys->adjGetInt = Adj_GetInt;
  sys->adjSetInt = Adj_SetInt;
  sys->adjSave = Adj_Save;
  sys->deviceMaskTest = DeviceMaskTest;
  sys->watchdogKick = io_watchdog_kick;
  sys->telemetryUpdateAll = Telemetry_UpdateAll;
  sys->outputUpdate = io_output_update;
  sys->signalLayerInit = xSysInit;
  sys->signalLayerReset = xSysReset;
  sys->signalLayerShutdown = xSysShutdown;

  DateGetServices()->dateOrder = localizationGetDateOrder;
  *FileAccess_GetServices() = FileAccessServices{localizationGetLanguageName,
                                                 localizationGetLocaleCode};
  ProcGetServices()->inputEvents = InputEvents;
  ProgramListGetServices()->modelName = ObjectModelName;
  *InputGetServices() = InputServices{Aud_GetRecord, Aud_Save};
  io_services_get()->irt_reset_requested = irt_systemResetRequested;
  // The card test's texts come from the localisation once it offers them; until then the card
  // test shows its text keys.
  *CardReaderGetServices() = CardReaderServices{Aud_GetRecord, Aud_Save, SystemInfoSet, nullptr};
}
