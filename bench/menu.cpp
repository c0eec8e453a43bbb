// Scrolling-list menus over the data set's "Diag" screens:
//   PageDown200       one page down (9 steps) from the bottom row of the window of a 200-entry
//                     list: every step moves all 200 entries, sets their visibility and places
//                     the slider (the limit is 1 ms), against
//   PageDown200_Peer  the same 9 passes moving the 200 entry objects' velocity channels and
//                     setting the alpha of their display parts directly.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "app/services.h"
#include "bench/support/install_root.h"
#include "core/fileutil.h"
#include "core/mempool.h"
#include "core/strcopy.h"
#include "datatypes/rtdtcore.h"
#include "objects/dispres.h"
#include "objects/obj.h"
#include "objects/objgui.h"
#include "objects/objvel.h"
#include "ui/czqguiinst.h"
#include "ui/czqguistore.h"
#include "ui/menu.h"
#include "ui/menulist.h"
#include "ui/menuscreen.h"

namespace {

const int kEntries = 200;
std::once_flag gInit;

void Stop() {
  MenuShutdown();
  czqgui_Shutdown();
  CoreRTDT_Shutdown();
}

void Copy(const std::string& root, const std::string& rel) {
  std::ifstream in(std::string(ZQ_DATA_SET_DIR) + "/" + rel, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in) abort();
  const std::string to = root + "/data/" + rel;
  DirCreate(to.substr(0, to.rfind('/')).c_str(), 1);
  FileSave(to.c_str(), text.str().data(), static_cast<int>(text.str().size()));
}

// The data set's GUI and record types in the install folder; a root list of 200 entries.
void Setup() {
  std::call_once(gInit, [] {
    MMS_InitDefault();
    const std::string root = bench::InstallRoot(Stop);
    for (const char* rel :
         {"prod/czqgui/imagesets/diag.xml", "prod/czqgui/layouts/diag.xml",
          "prod/czqgui/layouts/diag_shared.xml", "prod/headers/core_rtdt_datatypes.h",
          "prod/headers/core_statemachines_datatypes.h"}) {
      Copy(root, rel);
    }
    ObjInit();
    ObjReset(0);
    AppBindGuiImages();
    if (CoreRTDT_Init() != 0 || czqgui_Init() < 0 || MenuInit() != 0) abort();
    MenuDef def{};
    StrCopyN(def.name, "Root", sizeof def.name);
    StrCopyN(def.typeName, MENU_TYPE_SCROLLING_LIST, sizeof def.typeName);
    StrCopyN(def.nameSpace, "Diag", sizeof def.nameSpace);
    MenuInstallMenu(&def, "");
    for (int i = 0; i < kEntries; i++) {
      def.sortValue = static_cast<uint32_t>(i);
      snprintf(def.name, sizeof def.name, "Entry%d", i);
      MenuInstallMenu(&def, "Root");
    }
    MenuComputeMetrics("Diag", MenuMetrics());
  });
}

// The root list opened afresh, its selection on the window's bottom row.
MenuStackEntry* Open() {
  MenuCloseAll();
  ObjFreeKilled();
  MenuPush(MenuFind("Root"));
  MenuStackEntry* e = MenuGetCurrent();
  const int visible = MenuGetMetrics()[MENU_M_VISIBLE];
  for (int i = 1; i < visible; i++) {
    MenuSetScrollState(MENU_SCROLL_DOWN);
    MenuScrollingListUpdate(e->menu);
  }
  return e;
}

void PageDown200(benchmark::State& state) {
  Setup();
  MenuStackEntry* e = Open();
  const int visible = MenuGetMetrics()[MENU_M_VISIBLE];
  for (auto _ : state) {
    if (e->selected + visible >= kEntries) {
      state.PauseTiming();
      e = Open();
      state.ResumeTiming();
    }
    MenuSetScrollState(MENU_SCROLL_PAGE_DOWN);
    MenuScrollingListUpdate(e->menu);
    benchmark::DoNotOptimize(e->selected);
  }
  MenuCloseAll();
  ObjFreeKilled();
}
BENCHMARK(PageDown200)->Unit(benchmark::kMicrosecond);

void PageDown200_Peer(benchmark::State& state) {
  Setup();
  MenuStackEntry* e = Open();
  Obj* screen = ObjGetById(e->layoutObject);
  std::vector<Obj*> entries;
  for (Obj* c = ObjFirstChild(screen); c; c = ObjNextSibling(c)) {
    if (czqgui_GetItemData(c)) entries.push_back(c);
  }
  const int visible = MenuGetMetrics()[MENU_M_VISIBLE];
  const float step = static_cast<float>(MenuGetMetrics()[MENU_M_ENTRY_HEIGHT]);
  float sign = 1.0f;
  int pages = 0;
  for (auto _ : state) {
    if (++pages * visible >= kEntries) {
      pages = 0;
      sign = -sign;
    }
    for (int s = 0; s < visible; s++) {
      for (Obj* o : entries) {
        ObjVel* v = reinterpret_cast<ObjVel*>(ObjFindChildBySub(o, OBJSUB_VEL));
        v->position.y += sign * step;
        ObjVelBuildMatrix(v);
        czqgui_SetAlphaTree(o, v->position.y > 0 ? 1.0f : 0.0f);
      }
    }
    benchmark::DoNotOptimize(entries.front());
  }
  MenuCloseAll();
  ObjFreeKilled();
}
BENCHMARK(PageDown200_Peer)->Unit(benchmark::kMicrosecond);

}  // namespace
