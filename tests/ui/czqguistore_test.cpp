/*
 * Exercises the in-memory store of item definitions, layouts and update functions. Parts and items
 * are built as local values, handed to the store by pointer, and read back from its lists.
 * StoreTest starts the store for its tests; the last three tests use GuiTest directly, because
 * they need a file in place or a forced table failure before or after Start().
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "core/alloc.h"
#include "tests/support/testenv.h"
#include "tests/ui/czqgui_fixture.h"
#include "ui/czqguistore.h"

using guifix::GuiTest;

namespace {

// Defaults go in first, so that only the name and resource differ from a plain part. The copies
// are unbounded: both strings must fit their fields.
CzqguiItemPart Part(const char* name, const char* res) {
  CzqguiItemPart p;
  czqgui_DefaultPart(&p);
  strcpy(p.name, name);
  strcpy(p.res, res);
  return p;
}

// Name and namespace together identify the definition an item places, so tests can give two items
// the same name in different namespaces.
CzqguiItem Item(const char* name, const char* ns) {
  CzqguiItem it;
  czqgui_DefaultItem(&it);
  strcpy(it.name, name);
  strcpy(it.nameSpace, ns);
  return it;
}

// List data is untyped, so the list must really hold parts. The reference points into the list,
// and the index is not checked here.
const CzqguiItemPart& PartAt(List* parts, int i) {
  return *static_cast<const CzqguiItemPart*>(ListDataAt(parts, i));
}
// The cast drops const only because ListDataAt takes a mutable list; nothing is changed through
// it.
const CzqguiItem& ItemAt(const CzqguiLayout* l, int i) {
  return *static_cast<const CzqguiItem*>(ListDataAt(const_cast<List*>(&l->items), i));
}

class StoreTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    ASSERT_GE(Start(), 0);
  }
};

TEST_F(StoreTest, ItemDefinitionOperations) {
  // a and b share the name "bg" but not the resource, which lets a replacement be told from an
  // append.
  CzqguiItemPart a = Part("bg", "panel"), b = Part("bg", "button"), c = Part("label", "key");
  czqgui_ItemDefAddPart("N", "Button", &a);
  czqgui_ItemDefAddPart("N", "Button", &c);
  // Adding does not look for duplicates: the list is now bg, label, bg.
  czqgui_ItemDefAddPart("N", "Button", &a);
  // Put overwrites every part of that name in place and appends only a new name.
  czqgui_ItemDefPutPart("N", "Button", &b);
  // This pointer is used until the resource checks further down, so later changes to the
  // definition have to appear in this same list.
  List* parts = czqgui_GetItemDef("N", "Button");
  ASSERT_NE(nullptr, parts);
  ASSERT_EQ(3, parts->count);
  EXPECT_STREQ("button", PartAt(parts, 0).res);
  EXPECT_STREQ("key", PartAt(parts, 1).res);
  EXPECT_STREQ("button", PartAt(parts, 2).res);
  CzqguiItemPart d = Part("icon", "i");
  czqgui_ItemDefPutPart("N", "Button", &d);
  EXPECT_EQ(4, parts->count);

  // Namespaces are separate; the empty one has its own variants.
  EXPECT_EQ(nullptr, czqgui_GetItemDef("Button"));
  czqgui_ItemDefAddPart("Button", &a);
  EXPECT_EQ(1, czqgui_GetItemDef("", "Button")->count);

  // Copies: onto an existing target nothing changes; from nothing -1; from no parts -2.
  EXPECT_EQ(0, czqgui_CopyItemDef("N", "Button", "", "Button"));
  // One part, not four: success here means only that the target exists, not that anything was
  // copied.
  EXPECT_EQ(1, czqgui_GetItemDef("Button")->count);
  EXPECT_EQ(0, czqgui_CopyItemDef("N", "Button", "M", "Copy"));
  EXPECT_EQ(4, czqgui_GetItemDef("M", "Copy")->count);
  EXPECT_EQ(-1, czqgui_CopyItemDef("N", "Missing", "M", "Other"));
  // Makes a definition without parts, which is what separates the -2 case from the -1 of a missing
  // source.
  ASSERT_NE(nullptr, czqgui_GetOrCreateItemDef("N", "Empty"));
  EXPECT_EQ(-2, czqgui_CopyItemDef("N", "Empty", "M", "Other"));
  // Neither failed copy may leave an empty target behind.
  EXPECT_EQ(nullptr, czqgui_GetItemDef("M", "Other"));

  EXPECT_EQ(0, czqgui_SetItemDefRes("N", "Button", "label", "other"));
  EXPECT_STREQ("other", PartAt(parts, 1).res);
  // -2 means the definition exists but has no such part; -1 covers a missing definition and a null
  // resource.
  EXPECT_EQ(-2, czqgui_SetItemDefRes("N", "Button", "nope", "x"));
  EXPECT_EQ(-1, czqgui_SetItemDefRes("N", "Missing", "label", "x"));
  EXPECT_EQ(-1, czqgui_SetItemDefRes("N", "Button", "label", nullptr));

  EXPECT_EQ(1, czqgui_DeleteItemDef("M", "Copy"));
  // Deleting what is already gone returns 0, not an error code.
  EXPECT_EQ(0, czqgui_DeleteItemDef("M", "Copy"));
  EXPECT_EQ(nullptr, czqgui_GetItemDef("M", "Copy"));
}

TEST_F(StoreTest, LayoutOperationsCopyDataBlocks) {
  // Looking up an absent layout this way gives null; the first item added below brings "Page" into
  // being.
  EXPECT_EQ(nullptr, czqgui_GetLayout("Page", 0));
  EXPECT_EQ(0, czqgui_LayoutExists(nullptr));
  CzqguiItem it = Item("Button", "N");
  // The test allocates this block and also frees it, since adding the item does not take
  // ownership.
  int* block = static_cast<int*>(MemAllocCzqgui(8));
  block[0] = 7, block[1] = 8;
  it.data = block;
  it.dataLength = 8;
  czqgui_LayoutAddItem("Page", &it);
  block[0] = 99;  // the layout keeps its own copy
  MemFree(block);
  CzqguiLayout* page = czqgui_GetLayout("Page", 0);
  ASSERT_NE(nullptr, page);
  EXPECT_EQ(7, static_cast<int*>(ItemAt(page, 0).data)[0]);

  CzqguiItem other = Item("Button", "Other");
  other.position.x = 3;
  czqgui_LayoutPutItem("Page", &other);  // another namespace: appended
  other.position.x = 4;
  czqgui_LayoutPutItem("Page", &other);  // same name and namespace: replaced
  // Two items, not three: the second put matched on both name and namespace. The page pointer
  // obtained earlier is still good after the puts.
  ASSERT_EQ(2, page->items.count);
  EXPECT_FLOAT_EQ(4, ItemAt(page, 1).position.x);

  EXPECT_EQ(0, czqgui_CopyLayoutItems("Copy", "Page"));
  CzqguiLayout* copy = czqgui_GetLayout("Copy", 0);
  ASSERT_EQ(2, copy->items.count);
  // Different addresses with equal contents show a deep copy, so each layout can be deleted
  // without touching the other's data.
  EXPECT_NE(ItemAt(page, 0).data, ItemAt(copy, 0).data);
  EXPECT_EQ(7, static_cast<int*>(ItemAt(copy, 0).data)[0]);
  EXPECT_EQ(-1, czqgui_CopyLayoutItems(nullptr, "Page"));
  EXPECT_EQ(1, czqgui_DeleteLayout("Copy"));
  EXPECT_EQ(0, czqgui_DeleteLayout("Copy"));
}

// A definition another held layout still places stays when one layout goes; the last layout
// that places it takes it along.
TEST_F(StoreTest, DeletingALayoutKeepsDefinitionsOthersPlace) {
  CzqguiItemPart bg = Part("bg", "panel");
  czqgui_ItemDefAddPart("N", "Button", &bg);
  czqgui_ItemDefAddPart("N", "PageOnly", &bg);
  CzqguiItem button = Item("Button", "N"), own = Item("PageOnly", "N");
  czqgui_LayoutAddItem("A", &button);
  czqgui_LayoutAddItem("A", &own);
  // B places only "Button", so once A is gone nothing places "PageOnly".
  czqgui_LayoutAddItem("B", &button);
  EXPECT_EQ(1, czqgui_DeleteLayout("A"));
  EXPECT_NE(nullptr, czqgui_GetItemDef("N", "Button"));
  EXPECT_EQ(nullptr, czqgui_GetItemDef("N", "PageOnly"));
  EXPECT_EQ(1, czqgui_DeleteLayout("B"));
  EXPECT_EQ(nullptr, czqgui_GetItemDef("N", "Button"));
}

// Serves only as an address to install and compare; its body counts nothing.
int CountCalls(Obj*) { return 0; }

TEST_F(GuiTest, ReloadKeepsUpdateFunctionsAndRereadsFiles) {
  // Supplied before Start(), so the definition comes from a file and can be read again by the
  // reload.
  Layout("a.xml", "<body><item name=\"Btn.bg\" res=\"x\"/></body>");
  ASSERT_GE(Start(), 0);
  ASSERT_EQ(0, czqgui_InstallUpdateFunc("Count", CountCalls));
  // A null part is passed with the result unchecked; the real part added next is what creates
  // something to lose.
  czqgui_ItemDefAddPart("N", "Gone", nullptr);
  CzqguiItemPart p = Part("p", "r");
  czqgui_ItemDefAddPart("N", "Gone", &p);
  EXPECT_GE(czqgui_Reload(), 0);
  EXPECT_EQ(&CountCalls, czqgui_GetUpdateFunc("Count"));
  // "Gone" was added by calls alone, so rereading the files cannot bring it back.
  EXPECT_EQ(nullptr, czqgui_GetItemDef("N", "Gone"));
  // The body names no namespace, so the variant without one finds the item.
  EXPECT_NE(nullptr, czqgui_GetItemDef("Btn"));
  EXPECT_EQ(nullptr, czqgui_GetUpdateFunc(""));
}

TEST_F(GuiTest, TableCreationFailureIsLoggedAndStopsTheStart) {
  // The first argument picks the table, here 2 for gCZQG_Layouts and below 4 for gCZQG_Namespaces;
  // the second is the code its creation returns, which Start() passes on unchanged.
  czqgui_FailTableCreation(2, -3);
  EXPECT_EQ(-3, Start());
  EXPECT_NE(std::string::npos,
            testenv::ReadGameLog().find(
                "czqgui_Init(): Failed to create gCZQG_Layouts hash table! (error code: -3)\n"));
  // No later table was made: installing an update function fails.
  EXPECT_LT(czqgui_InstallUpdateFunc("f", CountCalls), 0);
  // Ends the forced failure, so that table 2 can be made again afterwards.
  czqgui_FailTableCreation(0, 0);
}

TEST_F(GuiTest, ReloadReportsATableItCannotMakeAgain) {
  ASSERT_GE(Start(), 0);
  // Emptied after the good start, so that the message can only come from the reload.
  testenv::TruncateGameLog();
  // Set after Start(), so the first creation succeeds and only the one inside the reload fails.
  czqgui_FailTableCreation(4, -2);
  EXPECT_EQ(-2, czqgui_Reload());
  EXPECT_NE(std::string::npos,
            testenv::ReadGameLog().find(
                "czqgui_Init(): Failed to create gCZQG_Namespaces hash table! (error code: -2)\n"));
  // The store stays usable: what cannot be made refuses, nothing crashes.
  CzqguiItemPart p = Part("p", "r");
  // A refused add returns 0, and the null lookup after it confirms that nothing was stored.
  EXPECT_EQ(0, czqgui_ItemDefAddPart("N", "X", &p));
  EXPECT_EQ(nullptr, czqgui_GetItemDef("N", "X"));
}

}  // namespace
