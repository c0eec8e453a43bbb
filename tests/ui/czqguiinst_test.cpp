/*
 * Builds one screen from XML and checks the object tree that instantiating it yields. The fixture
 * supplies an image set and a layout, starts the GUI, installs the update function and makes an
 * empty parent; each test then instantiates "Screen" under that parent. Results are read by
 * casting generic objects to the type that their sub code implies, and through the lookup calls
 * that find items and parts by name. The XML has to be in place before Start(), and the update
 * function before the first instantiation.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "objects/dispres.h"
#include "objects/objdata.h"
#include "objects/objdispgui.h"
#include "objects/objgui.h"
#include "objects/objvel.h"
#include "tests/ui/czqgui_fixture.h"
#include "ui/czqguiinst.h"

using guifix::GuiTest;

namespace {

// Only the address matters: the first test compares it with the update pointer of the layout
// object.
int Tick(Obj*) { return 0; }

class InstanceTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    ImageSet("set.xml", guifix::kImageSet);
    // "Panel" is defined by its four dotted parts and then placed four times, with the undefined
    // "Missing" before the last placement. The first placement carries data and all-zero scales,
    // the second a scale of 2 and the third a fixed depth, so each differs in one respect that a
    // test reads back.
    Layout("screen.xml",
           "<body namespace=\"D\">"
           "<item name=\"Panel.bg\" res=\"solo\" width=\"100\" height=\"50\"/>"
           "<item name=\"Panel.icon\" res=\"btn\" width=\"10\" height=\"10\" col=\"0\" xpos=\"5\" "
           "color=\"0xFF0000FF\" blend=\"add\"/>"
           "<item name=\"Panel.caption\" type=\"text\" res=\"KEY\" width=\"80\"/>"
           "<item name=\"Panel.clip\" type=\"clip\" xpos=\"10\" ypos=\"20\" width=\"30\" "
           "height=\"5\"/>"
           "<layout name=\"Screen\" datatype=\"GuiData\" updatefunc=\"Tick\">"
           "<item name=\"Panel\" datatype=\"GuiData\" data.a=\"11\" yscale=\"0\" xscale=\"0\" "
           "zscale=\"0\"/>"
           "<item name=\"Panel\" xscale=\"2\"/><item name=\"Panel\" zpos=\"0.5\"/>"
           "<item name=\"Missing\"/><item name=\"Panel\"/></layout></body>");
    ASSERT_GE(Start(), 0);
    // The name has to equal the layout's updatefunc attribute, since that text is how the new
    // object gets its function pointer.
    ASSERT_EQ(0, czqgui_InstallUpdateFunc("Tick", Tick));
    parent = Folder("parent");
  }
  // Looks at direct children only and keeps sibling order, so an index in the result can be
  // compared with the order of the XML.
  static std::vector<Obj*> Children(Obj* obj, int sub) {
    std::vector<Obj*> out;
    for (Obj* c = ObjFirstChild(obj); c; c = ObjNextSibling(c)) {
      if (c->lnk.sub == sub) out.push_back(c);
    }
    return out;
  }
  // Callers dereference the result at once, so pass only objects that have a velocity child.
  static ObjVel* Vel(Obj* obj) {
    return reinterpret_cast<ObjVel*>(ObjFindChildBySub(obj, OBJSUB_VEL));
  }
  Obj* parent = nullptr;
};

TEST_F(InstanceTest, LayoutBecomesATreeOfItemsAndParts) {
  Obj* root = nullptr;
  ASSERT_EQ(0, czqgui_InstantiateLayout("Screen", nullptr, nullptr, 0, parent, &root));
  ASSERT_NE(nullptr, root);
  ObjCzqguiRes* gui = reinterpret_cast<ObjCzqguiRes*>(root);
  EXPECT_STREQ("Screen", gui->name);
  EXPECT_EQ(1u, gui->isLayout);
  EXPECT_EQ(&Tick, gui->update);
  // The layout names a datatype but sets no data field, and still gets a record.
  EXPECT_NE(nullptr, czqgui_GetItemData(root));

  std::vector<Obj*> items = Children(root, OBJSUB_CZQGUIRES);
  ASSERT_EQ(4u, items.size());  // the missing definition is skipped
  // Automatic depth grows by 0.1 for each item placed without a zpos. The third item's own 0.5 and
  // the missing one take no step, so the last item gets 0.2 and not 0.3 or 0.4.
  const float depths[] = {0.0f, 0.1f, 0.5f, 0.2f};
  for (size_t i = 0; i < items.size(); i++) {
    EXPECT_STREQ("Panel", reinterpret_cast<ObjCzqguiRes*>(items[i])->name);
    EXPECT_EQ(0u, reinterpret_cast<ObjCzqguiRes*>(items[i])->isLayout);
    EXPECT_TRUE(items[i]->state & OBJ_STATE_RELATIVE);
    EXPECT_FLOAT_EQ(depths[i], Vel(items[i])->position.z) << i;
  }
  // All-zero scale leaves the channel unscaled; a non-zero factor scales it.
  EXPECT_FALSE(Vel(items[0])->flags & OBJVEL_SCALE);
  EXPECT_TRUE(Vel(items[1])->flags & OBJVEL_SCALE);
  EXPECT_FLOAT_EQ(2, Vel(items[1])->scale.x);
  // The item's data record came from its "data." attributes.
  const int* data = static_cast<const int*>(czqgui_GetItemData(items[0]));
  ASSERT_NE(nullptr, data);
  // Reading the record as ints relies on field "a" lying at its start.
  EXPECT_EQ(11, data[0]);
  // This placement names no datatype, so it has no record at all, rather than a zeroed one.
  EXPECT_EQ(nullptr, czqgui_GetItemData(items[1]));

  // Parts: bg, icon, caption in order at depths 0, 0.01, 0.02; the clip part is a region.
  std::vector<Obj*> parts = Children(items[0], OBJSUB_DISPRES);
  ASSERT_EQ(3u, parts.size());
  const char* names[] = {"bg", "icon", "caption"};
  for (size_t i = 0; i < parts.size(); i++) {
    EXPECT_STREQ(names[i], reinterpret_cast<ObjDispRes*>(parts[i])->name);
    EXPECT_TRUE(parts[i]->state & OBJ_STATE_RELATIVE);
    EXPECT_FLOAT_EQ(0.01f * i, Vel(parts[i])->position.z);
  }
  ObjDispRes* bg = reinterpret_cast<ObjDispRes*>(parts[0]);
  ObjDispRes* icon = reinterpret_cast<ObjDispRes*>(parts[1]);
  // bg gives no col attribute and has the flag; icon, with col="0", lacks it.
  EXPECT_TRUE(bg->flags & DISPRES_HIT_MESH);
  EXPECT_FALSE(icon->flags & DISPRES_HIT_MESH);
  EXPECT_TRUE(bg->flags & DISPRES_IMAGE);
  EXPECT_TRUE(reinterpret_cast<ObjDispRes*>(parts[2])->flags & DISPRES_TEXT);
  EXPECT_FLOAT_EQ(5, Vel(parts[1])->position.x);
  // Green is zero in 0xFF0000FF whether alpha comes first or last, so this check does not settle
  // the byte order.
  EXPECT_FLOAT_EQ(0, icon->colour[1]);
  EXPECT_EQ(2, icon->draw.blend);
  std::vector<Obj*> clips = Children(items[0], OBJSUB_CLIP_REGION);
  ASSERT_EQ(1u, clips.size());
  ObjClipRegion* clip = reinterpret_cast<ObjClipRegion*>(clips[0]);
  // The region refers to its item by object id, not by pointer.
  EXPECT_EQ(items[0]->oid, clip->target);
  // Corner A is the given position. Width is added to x and height taken from y, as y points up:
  // (10 + 30, 20 - 5) gives corner B at (40, 15).
  EXPECT_FLOAT_EQ(10, clip->cornerA.x);
  EXPECT_FLOAT_EQ(20, clip->cornerA.y);
  EXPECT_FLOAT_EQ(40, clip->cornerB.x);
  EXPECT_FLOAT_EQ(15, clip->cornerB.y);

  // The quad's mesh is the image geometry: the point-in-mesh test sees it.
  Mat34 at;
  Mat34Compose(&at, nullptr, nullptr, nullptr);
  // The quad is 100 by 50 around its origin, so x runs from -50 to 50: 10 lies inside and 60
  // outside.
  Vec3 inside{10, 10, 0}, outside{60, 0, 0};
  EXPECT_EQ(1, ObjHitTestPoint(parts[0], &at, &inside));
  EXPECT_EQ(0, ObjHitTestPoint(parts[0], &at, &outside));
  // A layout object has no mesh to test, which is reported as -1 and kept apart from a miss, 0.
  EXPECT_EQ(-1, ObjHitTestPoint(root, &at, &inside));
}

TEST_F(InstanceTest, NamesPlacementAndMissingLayouts) {
  Obj* first = nullptr;
  Obj* named = nullptr;
  // The named instance is made first on purpose: the second one can then be the first child only
  // if CZQG_INST_FIRST puts it ahead.
  ASSERT_EQ(0, czqgui_InstantiateLayout("Screen", "Inst", nullptr, 0, parent, &named));
  ASSERT_EQ(0,
            czqgui_InstantiateLayout("Screen", nullptr, nullptr, CZQG_INST_FIRST, parent, &first));
  EXPECT_STREQ("Inst", reinterpret_cast<ObjCzqguiRes*>(named)->name);
  EXPECT_EQ(first, ObjFirstChild(parent));
  EXPECT_EQ(named, czqgui_FindLayoutObject(parent, "Inst"));
  // Starts as a non-null pointer, so the null check below proves that a failed call clears the
  // output.
  Obj* out = parent;
  EXPECT_EQ(-1, czqgui_InstantiateLayout("Nope", nullptr, nullptr, 0, parent, &out));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(-1, czqgui_InstantiateItem("D", "Nope", "x", nullptr, parent, &out));
  // Deleting the layout leaves the objects made from it alone.
  EXPECT_EQ(1, czqgui_DeleteLayout("Screen"));
  // "Screen" was the only layout placing "Panel", yet the part is still found, because the lookup
  // walks objects and not definitions.
  EXPECT_NE(nullptr, czqgui_FindSubItemObject(named, "Panel", "bg"));
}

TEST_F(InstanceTest, ItemOperationsFindPartsByName) {
  Obj* root = nullptr;
  ASSERT_EQ(0, czqgui_InstantiateLayout("Screen", nullptr, nullptr, 0, parent, &root));
  // Four items share this name. The state set through this item is later read from the icon found
  // separately, so both lookups have to settle on the same one.
  Obj* item = czqgui_FindLayoutObject(root, "Panel");
  Obj* icon = czqgui_FindSubItemObject(root, "Panel", "icon");
  ASSERT_NE(nullptr, icon);
  EXPECT_EQ(icon, czqgui_FindSubItemObject(item, "", "icon"));
  EXPECT_EQ(nullptr, czqgui_FindSubItemObject(root, "Nope", "icon"));
  EXPECT_EQ(nullptr, czqgui_FindSubItemObject(root, "Panel", nullptr));
  EXPECT_EQ(nullptr, czqgui_FindItemObject(nullptr, "icon"));

  EXPECT_EQ(0, czqgui_SetItemColor(root, "Panel", "icon", 0.25f, 0.5f, 0.75f));
  ObjDispRes* disp = reinterpret_cast<ObjDispRes*>(icon);
  EXPECT_FLOAT_EQ(0.5f, disp->colour[1]);
  EXPECT_EQ(-1, czqgui_SetItemAlpha(root, "Panel", "nope", 0.5f));
  EXPECT_EQ(0, czqgui_SetItemAlpha(root, "Panel", "icon", 0.5f));
  EXPECT_FLOAT_EQ(0.5f, disp->colour[3]);

  // States: "btn" has a hover state, "solo" only normal (it records state 0).
  EXPECT_EQ(0, czqgui_SetItemsState(item, 1));
  // The call succeeds although bg has no such state: each image part takes the state if it can,
  // and bg falls back to 0.
  EXPECT_EQ(1, ObjDispResGetGuiImage(icon)->state);
  EXPECT_EQ(0, ObjDispResGetGuiImage(czqgui_FindItemObject(item, "bg"))->state);
  // Changing state keeps the size given in the layout.
  EXPECT_EQ(10.0f, ObjDispResGetGuiImage(icon)->width);
  EXPECT_EQ(-1, czqgui_SetItemsState(nullptr, 1));
  // The caption is a text part, so it has no image to set.
  EXPECT_EQ(-1, ObjDispResSetGuiImage(czqgui_FindItemObject(item, "caption"), 0, 1, 1, 0));

  EXPECT_EQ(0, czqgui_SetAlphaTree(root, 0.25f));
  for (const char* part : {"bg", "icon", "caption"}) {
    ObjDispRes* d = reinterpret_cast<ObjDispRes*>(czqgui_FindSubItemObject(root, "Panel", part));
    EXPECT_FLOAT_EQ(0.25f, d->colour[3]) << part;
    // The icon began with blend 2, from "add"; setting alpha on the tree replaces that mode as
    // well.
    EXPECT_EQ(1, d->draw.blend) << part;
  }
  // A layout object is never the item aimed at.
  EXPECT_EQ(0, czqgui_IsAimedAt(root, 0, 1));
  EXPECT_EQ(0, czqgui_IsAimedAt(nullptr, 0, 1));
}

TEST_F(InstanceTest, SetItemTextSwapsWhatAPartShows) {
  Obj* root = nullptr;
  ASSERT_EQ(0, czqgui_InstantiateLayout("Screen", nullptr, nullptr, 0, parent, &root));
  // A text part takes the key; an image part the image, in its state, size and alignment.
  ASSERT_EQ(0, czqgui_SetItemText(root, "Panel", "caption", "OTHER"));
  EXPECT_STREQ("OTHER",
               ObjDispResGetTextRes(czqgui_FindSubItemObject(root, "Panel", "caption"))->name);
  Obj* icon = czqgui_FindSubItemObject(root, "Panel", "icon");
  // The state is set before the swap, so that the new image is asked for state 1 and has to fall
  // back.
  ASSERT_EQ(0, czqgui_SetItemsState(czqgui_FindLayoutObject(root, "Panel"), 1));
  ASSERT_EQ(0, czqgui_SetItemText(root, "Panel", "icon", "frame"));
  // Fetched after the swap, so that it describes the new image.
  const CzqguiImageGeometry* g = ObjDispResGetGuiImage(icon);
  EXPECT_STREQ("frame", g->image);
  EXPECT_STREQ("frame", reinterpret_cast<ObjDispRes*>(icon)->res->name);
  EXPECT_EQ(0, g->state);  // "frame" has no hover state
  EXPECT_EQ(36, g->vertexCount);
  // The width still comes from the layout's 10, not from the new image.
  EXPECT_FLOAT_EQ(10.0f, g->width);
  EXPECT_EQ(-1, czqgui_SetItemText(root, "Panel", "nope", "OTHER"));
}

}  // namespace
