#include "io/inputinit.h"

#include <SDL.h>
#include <stdlib.h>
#include <time.h>

#include "core/frameclock.h"
#include "core/gamelog.h"
#include "stores/audit.h"
#include "stores/sys.h"
#include "io/io_spinner.h"
#include "io/io_umc.h"
#include "io/io_vio.h"
#include "io/io_vio2.h"
#include "io/iodevices_lib.h"
#include "io/iolib.h"
#include "io/usbdev.h"
#include "io/inputloop.h"
#include "io/usbreset.h"
#include "lightgun/tracking.h"
#include "stores/iohealth.h"

// ---- Recovery hooks of the connection manager ------------------------------------------------

static int CmgrReset() { return UsbResetRequest("CMGR"); }
static int CmgrPending() { return UsbResetPending(); }
static int CmgrReboot() {
  SysRebootRequest(226, 2, "CMGR");
  return 0;
}

static int WatchdogFired() {
  InputGetContext()->watchdogEvents++;
  return 0;
}

static uint64_t ClockHook(void*) { return SysClockMs(); }

// ---- Host hooks of the light-gun library -----------------------------------------------------

static int IrtrackBulkReset() { return UsbResetRequest("irtrack"); }
static int IrtrackSystemReset() {
  SysRebootRequest(226, 1, "Irtrack");
  return 0;
}

// The light-gun library's host hooks: USB and system resets, and its scan settings.
static void IrtrackHooksHandOver() {
  irt_systemSetBulkResetCallback(IrtrackBulkReset);
  irt_systemSetBusyCallback(UsbResetPending);
  irt_systemSetSystemResetCallback(IrtrackSystemReset);
  irt_systemSetScan(1, 1);
}

// ---- Connection bookkeeping ------------------------------------------------------------------

// The board's or spinner's block of "io_connections", through the one change test (the telemetry
// poll may have booked the same change already); saved when it changed. The game's callback
// runs in any case.
static int BookConnection(AudConnBlock IoConnectionsAudit::*block, bool lost,
                          InputGameCallback game) {
  auto* audit = static_cast<IoConnectionsAudit*>(Aud_GetRecord("io_connections"));
  if (audit && IoConnTrack(&(audit->*block), lost ? 0 : 1)) Aud_Save("io_connections");
  return game ? game() : 0;
}

int InputVioDisconnected() {
  return BookConnection(&IoConnectionsAudit::board, true, InputGetContext()->vioDisconnect);
}
int InputVioConnected() {
  return BookConnection(&IoConnectionsAudit::board, false, InputGetContext()->vioConnect);
}
int InputSpinnerDisconnected() {
  return BookConnection(&IoConnectionsAudit::spinner, true, InputGetContext()->spinnerDisconnect);
}
int InputSpinnerConnected() {
  return BookConnection(&IoConnectionsAudit::spinner, false, InputGetContext()->spinnerConnect);
}

static int BookUmc(int connected) {
  auto* audit = static_cast<IoUmcConnAudit*>(Aud_GetRecord("io_umc_conn"));
  if (audit && IoConnTrack(&audit->umc, connected)) Aud_Save("io_umc_conn");
  return 0;
}
int InputUmcDisconnected() { return BookUmc(0); }
int InputUmcConnected() { return BookUmc(1); }

// ---- Host callbacks --------------------------------------------------------------------------

void InputSetVio2ConfigFunc(InputVio2ConfigFn fn) { InputGetContext()->vio2Config = fn; }
void InputSetVioDisconnectCallback(InputGameCallback fn) { InputGetContext()->vioDisconnect = fn; }
void InputSetVioConnectCallback(InputGameCallback fn) { InputGetContext()->vioConnect = fn; }
void InputSetSpinnerDisconnectCallback(InputGameCallback fn) {
  InputGetContext()->spinnerDisconnect = fn;
}
void InputSetSpinnerConnectCallback(InputGameCallback fn) {
  InputGetContext()->spinnerConnect = fn;
}
void InputSetVioReconnectInterval(int ms) { io_vio_reconnect_interval_set(ms); }
void InputSetSpinnerReconnectInterval(int ms) { io_spinner_reconnect_interval_set(ms); }

int io_aux_is_connected() { return 0; }

// ---- Start and stop --------------------------------------------------------------------------

int InputInit() {
  InputContext* c = InputGetContext();
  if (!c->setUp) {
    GameLog("InputInit(): InputSetup() was not called first!\n");
    return -1;
  }
  int result = 0;
  int rc = SDL_EnableKeyRepeat(500, 30);
  if (rc != 0) {
    GameLog("InputInit(): SDL_EnableKeyRepeat FAILED (error code: %i)\n", rc);
    result = -2;
  }
  InputReset(1);
  io_options_set(IO_OPT_HOST_OWNS_SDL | IO_OPT_SDL_ALWAYS_CHANGED);
  io_cmgr_reset_hook_set(CmgrReset);
  io_cmgr_pending_hook_set(CmgrPending);
  io_cmgr_reboot_hook_set(CmgrReboot);
  // The build chooses the USB bus: libusb on a cabinet, the simulated bus in a development
  // build (no cabinet hardware).
  if (!usbdev_started() && usbdev_backend_select(ZQ_USB_BACKEND) != 0) {
    GameLog("InputInit(): unknown USB backend '%s'; keeping %s\n", ZQ_USB_BACKEND,
            usbdev_backend_name());
  }
  // The host's clock and log before the devices start: a device row takes its first times at
  // start-up (the board's reconnection interval, the first frame's length), and they must be on
  // the clock that later frames read.
  io_clock_hook_set(ClockHook, nullptr);
  io_log_hook_set(GameLog);
  io_init(c->mask, 1.0f, 1.0f, WatchdogFired);
  if (c->mask & IO_DEV_IRGUNS) IrtrackHooksHandOver();
  rc = io_input_flags_set(325, INPUT_AXIS_INVERT);
  if (rc < 0) {
    GameLog("InputInit(): Failed to set Invert Mouse Y (error code: %i)\n", rc);
    result = -3;
  }
  if (c->mask & IO_DEV_VIO) {
    io_vio_disconnect_cb_set(InputVioDisconnected);
    io_vio_connect_cb_set(InputVioConnected);
  }
  if (c->mask & IO_DEV_VIO2) {  // the VIO2 board books into the VIO board's section
    io_vio2_disconnect_cb_set(InputVioDisconnected);
    io_vio2_connect_cb_set(InputVioConnected);
  }
  if (c->mask & IO_DEV_SPINNER) {
    io_spinner_disconnect_cb_set(InputSpinnerDisconnected);
    io_spinner_connect_cb_set(InputSpinnerConnected);
  }
  if (c->mask & IO_DEV_UMC) {
    io_umc_disconnect_cb_set(InputUmcDisconnected);
    io_umc_connect_cb_set(InputUmcConnected);
  }
  return result;
}

int InputInit_Vio2() {
  InputContext* c = InputGetContext();
  if (!(c->mask & IO_DEV_VIO2)) return 0;
  if (!c->vio2Config) {
    GameLog("Missing VIO2 configuration function!\n");
    return -1;
  }
  c->vio2Config();
  for (int i = 0; i < 100 && !io_vio2_ready(); ++i) {
    io_vio2_loop(50);
    io_sleep_us(50 * 1000);
  }
  const char* firmware = io_vio2_firmware_text();
  if (firmware[0] != '\0') {
    InputServices* services = InputGetServices();
    if (services->systemInfoSet) services->systemInfoSet("SysInfoVio2Firmware", firmware);
  }
  return 0;
}

// Stops the library and takes back what InputInit handed it (its options end with it), so that
// a later start of the library finds none of this layer's hooks.
int InputShutdown() {
  const int rc = io_shutdown();
  io_cmgr_reset_hook_set(nullptr);
  io_cmgr_pending_hook_set(nullptr);
  io_cmgr_reboot_hook_set(nullptr);
  io_vio_connect_cb_set(nullptr);
  io_vio_disconnect_cb_set(nullptr);
  io_vio2_connect_cb_set(nullptr);
  io_vio2_disconnect_cb_set(nullptr);
  io_spinner_connect_cb_set(nullptr);
  io_spinner_disconnect_cb_set(nullptr);
  io_umc_connect_cb_set(nullptr);
  io_umc_disconnect_cb_set(nullptr);
  irt_systemSetBulkResetCallback(nullptr);
  irt_systemSetBusyCallback(nullptr);
  irt_systemSetSystemResetCallback(nullptr);
  io_clock_hook_set(nullptr, nullptr);
  io_log_hook_set(nullptr);
  return rc;
}
