#include "io/inputinit.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "lightgun/ftdibus.h"
#include "lightgun/ftdisim.h"
#include "lightgun/gunlink.h"
#include "stores/sys.h"
#include "io/iodevices_lib.h"
#include "io/io_spinner.h"
#include "io/io_vio.h"
#include "io/iolib.h"
#include "io/inputloop.h"
#include "io/usbdev.h"
#include "io/usbreset.h"
#include "lightgun/tracking.h"
#include "io/usbsim.h"
#include "stores/audit.h"
#include "stores/health.h"
#include "tests/support/eventually.h"
#include "tests/support/io_fakehost.h"
#include "tests/support/io_simdevice.h"
#include "tests/support/operator_data.h"
#include "tests/support/testenv.h"
#include "tests/support/vio_sim_fixture.h"

namespace {

int gGameDisconnects;

class InputInitTest : public iotest::VioSimTest {
 protected:
  void SetUp() override {
    VioSimTest::SetUp();
    audits = std::make_unique<opdata::AuditsOnDisk>();
    gGameDisconnects = 0;
    testenv::TruncateGameLog();
  }
  void TearDown() override {
    InputShutdown();
    io_device_mask_clear(0xffffffffu);
    iotest::RemoveFakeHost();
    audits.reset();
    VioSimTest::TearDown();
  }
  // Starts the layer over the simulated board with the test's log and sleeps.
  int Start(io_device_mask mask) {
    InputSetup(mask);
    int rc = InputInit();
    iotest::InstallFakeHost();
    io_vio_reconnect_interval_set(2000);
    board->Advance(100);
    Frame();
    return rc;
  }
  void Frame(uint32_t ms = 16) {
    board->Advance(ms);
    InputLoop();
  }
  IoConnectionsAudit* Connections() {
    return static_cast<IoConnectionsAudit*>(Aud_GetRecord("io_connections"));
  }
  std::unique_ptr<opdata::AuditsOnDisk> audits;
};

TEST_F(InputInitTest, RefusedBeforeSetup) {
  InputGetContext()->setUp = 0;
  EXPECT_EQ(-1, InputInit());
  EXPECT_NE(std::string::npos,
            testenv::ReadGameLog().find("InputInit(): InputSetup() was not called first!"));
  EXPECT_EQ(nullptr, io_cmgr_reset_hook_get());
}

TEST_F(InputInitTest, InstallsTheRecoveryHooksAndInvertsThePointerY) {
  InputAddHandler(375, 0, 1, 1, 0,
                  [](InputId, uint32_t, InputAxis*, InputButton*, intptr_t) { return 0; });
  InputSetup(IO_DEV_VIO);
  InputAddHandler(375, 0, 1, 1, 0,
                  [](InputId, uint32_t, InputAxis*, InputButton*, intptr_t) { return 0; });
  EXPECT_EQ(0, InputInit());
  EXPECT_EQ(0, InputGetContext()->handlerCount);  // every handler goes, kept ones too
  EXPECT_NE(0u, io_axis_get(325)->flags & INPUT_AXIS_INVERT);
  ASSERT_NE(nullptr, io_cmgr_reset_hook_get());
  ASSERT_NE(nullptr, io_cmgr_pending_hook_get());
  io_cmgr_reset_hook_get()();
  EXPECT_EQ(1, io_cmgr_pending_hook_get()());
  EXPECT_NE(std::string::npos, testenv::ReadGameLog().find("USB Reset: Reset Requested - CMGR"));
  EXPECT_EQ(0, io_cmgr_reboot_hook_get()());
  EXPECT_NE(std::string::npos,
            testenv::ReadGameLog().find("reboot request! Code=226, Force=2, Descr='CMGR'"));
  SysRebootCancel(226, 2, "CMGR");
  // Serve the request with a stand-in script so that no later test sees it pending.
  UsbResetSetSleep([](unsigned) {});
  UsbResetSetScript("/bin/true");
  EXPECT_EQ(1, UsbResetServe());
  UsbResetSetScript(nullptr);
  UsbResetSetSleep(nullptr);
  // What the layer handed the library ends with it: a later start of the library (a test of
  // the SDL device alone) finds neither its options nor its recovery hooks.
  EXPECT_EQ(1, io_options_test(IO_OPT_SDL_ALWAYS_CHANGED));
  InputShutdown();
  EXPECT_EQ(0, io_options_test(IO_OPT_HOST_OWNS_SDL | IO_OPT_SDL_ALWAYS_CHANGED));
  EXPECT_EQ(nullptr, io_cmgr_reset_hook_get());
  EXPECT_EQ(nullptr, io_cmgr_pending_hook_get());
  EXPECT_EQ(nullptr, io_cmgr_reboot_hook_get());
}

TEST_F(InputInitTest, UnplugAndReplugOfTheBoardAreBookedOnce) {
  InputSetVioDisconnectCallback(nullptr);
  ASSERT_EQ(0, Start(IO_DEV_VIO));
  InputSetVioDisconnectCallback([] { return ++gGameDisconnects, 0; });
  ASSERT_EQ(1, io_vio_is_connected());
  // The block's flag holds the state last seen (the game's telemetry poll sets it at start).
  Connections()->board.connected = 1;
  board->Unplug();
  // The read thread sees the board go; until it has, a frame still finds the link up and books
  // nothing, however much of the test's clock passes.
  ASSERT_TRUE(iotest::Eventually([] { return io_vio_is_connected() == 0; }));
  Frame(2000);
  Frame(2000);
  board->Plug();
  Frame(2000);
  Frame();
  ASSERT_EQ(1, io_vio_is_connected());
  IoConnectionsAudit* c = Connections();
  EXPECT_EQ(1, c->board.disconnects);
  EXPECT_EQ(1, c->board.reconnects);
  EXPECT_EQ(1, c->board.connected);
  EXPECT_NE(0, c->board.lastDisconnect);
  EXPECT_NE(0, c->board.lastReconnect);
  EXPECT_EQ(0, c->board.reconnectAttempts);  // written only by the card reader's hook
  EXPECT_EQ(1, gGameDisconnects);
  // Saved: the books survive a restart.
  Aud_Flush(nullptr);
  memset(c, 0, sizeof *c);
  ASSERT_EQ(0, Aud_Load("io_connections"));
  EXPECT_EQ(1, c->board.disconnects);
  EXPECT_EQ(1, c->board.reconnects);
}

// The light-gun library gets its host hooks from input start-up when the guns are in the device
// set, and gives them back at shutdown.
TEST_F(InputInitTest, TheLightGunsGetTheirHostHooksOnlyWhenInTheDeviceSet) {
  InputSetup(IO_DEV_VIO | IO_DEV_WATCHDOG | IO_DEV_SDL);
  ASSERT_EQ(0, InputInit());
  EXPECT_EQ(0, irt_systemBulkReset());
  EXPECT_EQ(0, irt_systemSystemReset());
  EXPECT_EQ(std::string::npos, testenv::ReadGameLog().find("Reset Requested - irtrack"));
  InputShutdown();

  // The library starts for real: on the simulated bus, its gun table in the test's folder.
  ftdibus_backend_select("simulated");
  ftdisim_clear();
  testenv::TempDir library;
  cmgr_guninfo_path_set((library.path() + "/guninfo.txt").c_str());
  InputSetup(IO_DEV_VIO | IO_DEV_IRGUNS);
  ASSERT_EQ(0, InputInit());
  EXPECT_EQ(1, irt_systemIsStarted());
  EXPECT_EQ(0, irt_systemBusResetBusy());
  irt_systemBulkReset();
  EXPECT_EQ(1, irt_systemBusResetBusy());
  EXPECT_NE(std::string::npos, testenv::ReadGameLog().find("USB Reset: Reset Requested - irtrack"));
  EXPECT_EQ(0, irt_systemSystemReset());
  EXPECT_NE(std::string::npos,
            testenv::ReadGameLog().find("reboot request! Code=226, Force=1, Descr='Irtrack'"));
  SysRebootCancel(226, 1, "Irtrack");
  UsbResetSetSleep([](unsigned) {});
  UsbResetSetScript("/bin/true");
  EXPECT_EQ(1, UsbResetServe());
  UsbResetSetScript(nullptr);
  UsbResetSetSleep(nullptr);
  InputShutdown();
  testenv::TruncateGameLog();
  EXPECT_EQ(0, irt_systemBulkReset());  // given back
  EXPECT_EQ(0, irt_systemSystemReset());
  EXPECT_EQ("", testenv::ReadGameLog());
  EXPECT_EQ(0, irt_systemIsStarted());  // stopped with the I/O library
  cmgr_quit();
  cmgr_guninfo_path_set(nullptr);
}

TEST_F(InputInitTest, SpinnerComingAndGoingIsBookedOnceEach) {
  iotest::SimPacketDevice spinner(0x1241, 0x1111, 4);
  ASSERT_EQ(0, Start(IO_DEV_VIO | IO_DEV_SPINNER));
  ASSERT_TRUE(iotest::Eventually([&] {
    Frame();
    return Connections()->spinner.reconnects == 1;
  }));
  EXPECT_EQ(1, Connections()->spinner.connected);
  usbsim_detach(spinner.slot());
  ASSERT_TRUE(iotest::Eventually([&] {
    Frame();
    return Connections()->spinner.disconnects == 1;
  }));
  for (int i = 0; i < 5; i++) Frame();
  EXPECT_EQ(1, Connections()->spinner.disconnects);
  EXPECT_EQ(0, Connections()->spinner.connected);
  EXPECT_EQ(1u, iotest::LogMatching("io_spinner_loop(): Spinner disconnected.").size());
  EXPECT_EQ(0, Connections()->board.disconnects);
}

// Start-up runs on the host's clock: a board missing at start is reported when the reconnection
// interval has passed on the clock the frames read, not at some time of another clock.
TEST_F(InputInitTest, MissingBoardIsReportedOneIntervalAfterStartOnTheHostsClock) {
  board->Unplug();
  io_vio_reconnect_interval_set(2000);
  InputSetup(IO_DEV_VIO);
  Connections()->board.connected = 1;  // the books of a run that had the board
  ASSERT_EQ(0, InputInit());
  clock.AdvanceMs(1000);
  InputLoop();
  EXPECT_EQ(0, Connections()->board.disconnects);
  clock.AdvanceMs(1000);
  InputLoop();
  EXPECT_EQ(1, Connections()->board.disconnects);
  EXPECT_NE(std::string::npos, testenv::ReadGameLog().find("VIO board disconnected."));
}

TEST_F(InputInitTest, UmcBookkeepingNeedsItsRecordAndSpinnerStillCallsTheGame) {
  InputSetup(IO_DEV_VIO);
  EXPECT_EQ(0, InputUmcConnected());
  EXPECT_EQ(0, InputUmcDisconnected());
  EXPECT_EQ(0, InputUmcDisconnected());  // a second report of the same loss counts nothing
  auto* umc = static_cast<IoUmcConnAudit*>(Aud_GetRecord("io_umc_conn"));
  EXPECT_EQ(1, umc->umc.disconnects);
  EXPECT_EQ(1, umc->umc.reconnects);
  EXPECT_EQ(0, umc->umc.connected);
  InputSetSpinnerConnectCallback([] { return 7; });
  EXPECT_EQ(7, InputSpinnerConnected());
  EXPECT_EQ(1, Connections()->spinner.reconnects);
  Aud_Reset();  // no audits: nothing counted, the game still hears of it
  EXPECT_EQ(7, InputSpinnerConnected());
  EXPECT_EQ(0, InputUmcConnected());
}

TEST_F(InputInitTest, Vio2NeedsItsConfigurationFunction) {
  InputSetup(IO_DEV_VIO);
  EXPECT_EQ(0, InputInit_Vio2());
  InputSetup(IO_DEV_VIO2);
  EXPECT_EQ(-1, InputInit_Vio2());
  EXPECT_NE(std::string::npos, testenv::ReadGameLog().find("Missing VIO2 configuration function!"));
  static int configured;  // a plain function pointer cannot capture; a repeated run starts at 0
  configured = 0;
  InputSetVio2ConfigFunc([] { configured++; });
  EXPECT_EQ(0, InputInit_Vio2());
  EXPECT_EQ(1, configured);
  EXPECT_EQ(0, io_aux_is_connected());
}

}  // namespace

namespace {

// The bus follows the build setting: the simulated bus in a development build, libusb on a
// cabinet.
TEST_F(InputInitTest, StartUpChoosesTheBusOfTheBuild) {
  usbdev_exit();
  const char* other = strcmp(ZQ_USB_BACKEND, "simulated") == 0 ? "libusb" : "simulated";
  ASSERT_EQ(0, usbdev_backend_select(other));
  InputSetup(0);
  EXPECT_EQ(0, InputInit());
  EXPECT_STREQ(ZQ_USB_BACKEND, usbdev_backend_name());
}

}  // namespace
