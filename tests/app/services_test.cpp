// The top layer binds the lower layers' services to the real functions above them.
#include "app/services.h"

#include <gtest/gtest.h>

#include "core/datetime.h"
#include "core/filelookup.h"
#include "core/proc.h"
#include "stores/sys.h"
#include "datatypes/programlist.h"
#include "io/cardreader.h"
#include "io/input.h"
#include "io/inputloop.h"
#include "render/rendertarget.h"
#include "io/iolib.h"
#include "ui/localization.h"

namespace {

TEST(AppServices, EveryUpwardCallIsBound) {
  AppBindServices();
  const SysServices* sys = SysGetServices();
  EXPECT_TRUE(sys->audGetRecord && sys->audSave && sys->adjGetInt && sys->adjSetInt &&
              sys->adjSave && sys->deviceMaskTest && sys->watchdogKick && sys->telemetryUpdateAll &&
              sys->outputUpdate && sys->signalLayerInit && sys->signalLayerReset &&
              sys->signalLayerShutdown);
  EXPECT_NE(DateGetServices()->dateOrder, nullptr);
  EXPECT_TRUE(FileAccess_GetServices()->languageName && FileAccess_GetServices()->localeCode);
  EXPECT_NE(ProcGetServices()->inputEvents, nullptr);
  EXPECT_NE(ProgramListGetServices()->modelName, nullptr);
  EXPECT_TRUE(InputGetServices()->audGetRecord && InputGetServices()->audSave);
  const io_services* io = io_services_get();
  EXPECT_TRUE(io->irt_reset_requested && io->irt_set_bulk_reset_callback &&
              io->irt_set_busy_callback && io->irt_set_system_reset_callback && io->irt_set_scan);
  const LocalizationServices* loc = LocalizationGetServices();
  EXPECT_TRUE(loc->adjGetInt && loc->adjGetStamp && loc->adjSetInt && loc->adjSetMin &&
              loc->adjSetMax && loc->adjSetHidden && loc->adjSave);
  const CardReaderServices* card = CardReaderGetServices();
  EXPECT_TRUE(card->audGetRecord && card->audSave && card->systemInfoSet && card->textGet);
  const RenderTargetServices* targets = RenderTargetGetServices();
  EXPECT_TRUE(targets->imgFromTexture && targets->makeBlank);
}

TEST(AppServices, InputWaitsOfProcessesReadTheGamesInputState) {
  AppBindServices();
  const int32_t ids[] = {383, 384, 386};
  InputButton* coin = InputGetButton(384);
  InputButton* service = InputGetButton(386);
  ASSERT_TRUE(coin && service);
  ProcInputWait wait = {PROC_INPUT_PRESSED, 3, ids};
  EXPECT_EQ(ProcInputTest(&wait), 0);
  service->heldMs = 40;
  EXPECT_EQ(ProcInputTest(&wait), 0);  // held time is not asked for
  wait.mask |= PROC_INPUT_HELD;
  EXPECT_EQ(ProcInputTest(&wait), 386);
  coin->pressed = 1;
  EXPECT_EQ(ProcInputTest(&wait), 384);
  coin->pressed = 0;
  service->heldMs = 0;
}

}  // namespace
