/*
 * Writes small layout and image set files, starts or reloads the GUI store over them, and inspects
 * the item definitions, layouts and images that result. The first tests cover what well-formed
 * files mean: the order of templates and attributes, overriding groups, imports between files. The
 * later ones feed it refused elements, endless imports, malformed text and seeded damage, and
 * require loading to end with a usable store. Three small lookups turn a missing definition,
 * layout or index into null or -1, so that tests can check for absence as well.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "core/hashtable.h"
#include "core/xmltree.h"
#include "tests/support/mutation.h"
#include "tests/support/testenv.h"
#include "tests/ui/czqgui_fixture.h"
#include "ui/czqguifile.h"
#include "ui/czqguiimage.h"

using guifix::GuiTest;

namespace {

// Parts are numbered in the order they were added to the definition. Null means that the
// definition is missing or has no more than i parts.
const CzqguiItemPart* PartOf(const char* ns, const char* def, int i) {
  List* parts = czqgui_GetItemDef(ns, def);
  return parts && i < parts->count ? static_cast<const CzqguiItemPart*>(ListDataAt(parts, i))
                                   : nullptr;
}
const CzqguiItem* ItemOf(const char* layout, int i) {
  CzqguiLayout* l = czqgui_GetLayout(layout, 0);
  return l && i < l->items.count ? static_cast<const CzqguiItem*>(ListDataAt(&l->items, i))
                                 : nullptr;
}
// Gives -1 for a layout that does not exist, which keeps it apart from an existing one without
// items.
int ItemCount(const char* layout) {
  CzqguiLayout* l = czqgui_GetLayout(layout, 0);
  return l ? l->items.count : -1;
}

TEST_F(GuiTest, TemplatesApplyInAttributeOrder) {
  // Attributes act from left to right, and a template is applied at the point where the template
  // attribute stands. "Btn.one" gets x 1 from A, then x 2 from B, and z 9 through B's own
  // template. In "Btn.three" the names are separated by a line break instead of a space.
  Layout("t.xml",
         "<body namespace=\"N\">"
         "<template name=\"A\" xpos=\"1\" ypos=\"1\"/>"
         "<template name=\"B\" xpos=\"2\" template=\"Later\"/>"
         "<template name=\"Later\" zpos=\"9\" namespace=\"ignored\"/>"
         "<item name=\"Btn.one\" template=\"A B\"/>"
         "<item name=\"Btn.two\" xpos=\"5\" template=\"A\"/>"
         "<item name=\"Btn.three\" template=\"B&#10;A\" xpos=\"7\"/>"
         "</body>");
  ASSERT_GE(Start(), 0);
  // The third part existing proves that the first two do, so the reads below cannot hit null. It
  // also shows that the namespace written on "Later" did not move the item out of N.
  ASSERT_NE(nullptr, PartOf("N", "Btn", 2));
  EXPECT_FLOAT_EQ(2, PartOf("N", "Btn", 0)->position.x);  // the later template wins
  EXPECT_FLOAT_EQ(9, PartOf("N", "Btn", 0)->position.z);  // a template naming a later one
  EXPECT_FLOAT_EQ(1, PartOf("N", "Btn", 1)->position.x);  // written before: overridden
  EXPECT_FLOAT_EQ(7, PartOf("N", "Btn", 2)->position.x);  // written after: wins
  EXPECT_STREQ("one", PartOf("N", "Btn", 0)->name);
}

TEST_F(GuiTest, PartAndItemAttributes) {
  Layout("a.xml",
         "<body>"
         "<item name=\"Def.p\" namespace=\"N\" type=\"text\" res=\"KEY\" col=\"0\" scroll=\"1\" "
         "scroll_speed=\"0.5\" scroll_pause=\"9\" color=\"0xFF800040\" xscale=\"2\" width=\"30\" "
         "height=\"abc\" shader=\"s1\" blend=\"add\" hjust=\"left\" vjust=\"bottom\" skel=\"1\"/>"
         "<item name=\"Def.q\" namespace=\"N\" type=\"bogus\" hjust=\"middle\"/>"
         "<layout name=\"L\" updatefunc=\"Up\" datatype=\"GuiData\" program=\"prog\">"
         "<item name=\"Def\" namespace=\"N\" data.a=\"5\" datatype=\"GuiData\" data.b=\"6\" "
         "data.=\"1\" ypos=\"-3\" updatefunc=\"F\"/>"
         "</layout></body>");
  ASSERT_GE(Start(), 0);
  const CzqguiItemPart* p = PartOf("N", "Def", 0);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(CZQG_PART_TEXT, p->kind);
  EXPECT_STREQ("KEY", p->res);
  EXPECT_EQ(0, p->col);
  EXPECT_EQ(1, p->scroll);
  EXPECT_FLOAT_EQ(0.5f, p->scrollSpeed);
  // Not given in the file: the default.
  EXPECT_FLOAT_EQ(5.0f, p->scrollBorder);
  EXPECT_EQ(9, p->scrollPause);
  EXPECT_FLOAT_EQ(1.0f, p->color[0]);
  // The colour is read as four bytes from the highest down, each divided by 255: FF gives 1, 80
  // gives 128/255 = 0.502, 00 gives 0 and 40 gives 64/255 = 0.251.
  EXPECT_NEAR(0.502f, p->color[1], 0.001f);
  EXPECT_FLOAT_EQ(0.0f, p->color[2]);
  EXPECT_NEAR(0.251f, p->color[3], 0.001f);
  EXPECT_FLOAT_EQ(2, p->scale.x);
  // Only xscale was written, so y keeps its default of 1.
  EXPECT_FLOAT_EQ(1, p->scale.y);
  EXPECT_FLOAT_EQ(30, p->width);
  // "abc" is no number and reads as 0; the part is kept.
  EXPECT_FLOAT_EQ(0, p->height);
  EXPECT_STREQ("s1", p->shader);
  EXPECT_EQ(2, p->blend);
  // Left is 0x2 and bottom 0x20. The two directions use separate bits and are combined.
  EXPECT_EQ(0x2 | 0x20, p->alignFlags);
  EXPECT_EQ(1, p->skel);
  const CzqguiItemPart* q = PartOf("N", "Def", 1);
  // An unknown type falls back to an image instead of dropping the part.
  EXPECT_EQ(CZQG_PART_IMAGE, q->kind);
  EXPECT_STREQ("shader0", q->shader);
  // Only hjust was written: "middle" sets 0x1, and the vertical direction adds no bit.
  EXPECT_EQ(0x1, q->alignFlags);

  CzqguiLayout* l = czqgui_GetLayout("L", 0);
  ASSERT_NE(nullptr, l);
  EXPECT_STREQ("Up", l->updateFunc);
  EXPECT_STREQ("GuiData", l->dataType);
  EXPECT_STREQ("prog", l->program);
  const CzqguiItem* it = ItemOf("L", 0);
  ASSERT_NE(nullptr, it);
  EXPECT_STREQ("N", it->nameSpace);
  EXPECT_FLOAT_EQ(-3, it->position.y);
  EXPECT_STREQ("F", it->updateFunc);
  // "data.a" came before the data type: ignored; "data.b" after it: a zeroed block, b set.
  ASSERT_EQ(12, it->dataLength);
  // Read as ints only after the length check above has ended the test on a missing or shorter
  // block. Index 1 is b, at offset 4; "data." without a field name changed neither value.
  const int* data = static_cast<const int*>(it->data);
  EXPECT_EQ(0, data[0]);
  EXPECT_EQ(6, data[1]);
}

TEST_F(GuiTest, GroupsOverrideAndEndAtNestedGroups) {
  // In F both "D.p" entries are kept. In G the override makes the second replace the first. A
  // layout inside a file-level group ends the reading of that group, so neither "Inside" nor the
  // "D.late" after it is taken. Within "Page" the override works on items in the same way.
  Layout("g.xml",
         "<body namespace=\"F\">"
         "<item name=\"D.p\" res=\"1\"/><item name=\"D.p\" res=\"2\"/>"
         "<czqgui namespace=\"G\" override=\"1\">"
         "<item name=\"D.p\" res=\"1\"/><item name=\"D.p\" res=\"2\"/>"
         "<layout name=\"Inside\"/><item name=\"D.late\" res=\"3\"/></czqgui>"
         "<layout name=\"Page\">"
         "<czqgui namespace=\"G\" override=\"1\">"
         "<item name=\"D\" xpos=\"1\"/><item name=\"D\" xpos=\"2\"/></czqgui>"
         "<item name=\"D\"/><item name=\"\"/></layout>"
         "</body>");
  ASSERT_GE(Start(), 0);
  EXPECT_EQ(2, czqgui_GetItemDef("F", "D")->count);
  // One part shows two things: "D.p" was replaced, and "D.late" was never added.
  ASSERT_EQ(1, czqgui_GetItemDef("G", "D")->count);
  EXPECT_STREQ("2", PartOf("G", "D", 0)->res);
  EXPECT_EQ(0, czqgui_LayoutExists("Inside"));
  // One item from the group after its override and one "D" after the group; the item with an empty
  // name is not added.
  ASSERT_EQ(2, ItemCount("Page"));
  EXPECT_FLOAT_EQ(2, ItemOf("Page", 0)->position.x);
  // The group's namespace ends with the group, so this item is back in the body's F.
  EXPECT_STREQ("F", ItemOf("Page", 1)->nameSpace);
}

TEST_F(GuiTest, ImportsMapNamespacesAndTakeOnlyTheirKind) {
  Layout("shared.xml",
         "<body><template name=\"Wide\" width=\"300\"/>"
         "<item name=\"Box.bg\" namespace=\"A\" res=\"panel\"/>"
         "<item name=\"Box.bg\" namespace=\"Z\" res=\"other\"/>"
         "<layout name=\"Source\"><item name=\"Box\" namespace=\"A\" xpos=\"4\"/>"
         "<item name=\"Box\" namespace=\"Z\"/></layout></body>");
  Layout("page.xml",
         "<body>"
         "<import type=\"item\" layoutLocation=\"shared.xml\" sourceNamespace=\"A\" "
         "targetNamespace=\"B\"/>"
         "<import type=\"template\" layoutLocation=\"shared.xml\"/>"
         "<import type=\"item\" layoutLocation=\"missing.xml\" sourceNamespace=\"A\" "
         "targetNamespace=\"B\"/>"
         "<layout name=\"Page\"><import type=\"layout:Source\" layoutLocation=\"shared.xml\">"
         "<map sourceNamespace=\"A\" targetNamespace=\"C\"/></import>"
         "<item name=\"Box\" namespace=\"B\" template=\"Wide\"/></layout>"
         "</body>");
  ASSERT_GE(Start(), 0);
  // Item import: A's entries under B, nothing of Z.
  ASSERT_NE(nullptr, PartOf("B", "Box", 0));
  EXPECT_STREQ("panel", PartOf("B", "Box", 0)->res);
  EXPECT_EQ(nullptr, czqgui_GetItemDef("B", "Z"));
  // Layout import: the mapped items of the file's layouts go into Page.
  ASSERT_EQ(2, ItemCount("Page"));
  // The map names only A, so of the two items in "Source" just the one from A arrives, renamed to
  // C. It comes before Page's own item because the import stands first.
  EXPECT_STREQ("C", ItemOf("Page", 0)->nameSpace);
  EXPECT_FLOAT_EQ(4, ItemOf("Page", 0)->position.x);
  // The width comes from "Wide", which page.xml has only through its template import.
  EXPECT_FLOAT_EQ(300, ItemOf("Page", 1)->width);
  // The shared file itself was also read at start-up (its own layout and entries).
  EXPECT_NE(nullptr, czqgui_GetItemDef("A", "Box"));
  // Importing copies: the source layout still has both of its items.
  EXPECT_EQ(2, ItemCount("Source"));
}

// The element readers' refusals, each against a small element.
TEST_F(GuiTest, ImportAndEntryRefusals) {
  // Started before lib.xml is written, so start-up does not read it. The cases that name lib.xml
  // are all refused, which leaves the first explicit load at the end of the test as the one that
  // really parses it.
  ASSERT_GE(Start(), 0);
  Layout("lib.xml", "<body><item name=\"X.p\" namespace=\"A\"/><template name=\"T\"/></body>");
  // A missing file counts differently by kind: a template import reports -2, while an item import
  // is passed over with 0. An item import without its two namespaces has its own code, -7.
  struct Case {
    const char* xml;
    int expected;
  } cases[] = {
      {"<import type=\"layout:P\" layoutLocation=\"lib.xml\" sourceNamespace=\"A\" "
       "targetNamespace=\"B\"/>",
       -2},  // not allowed at file level
      {"<import type=\"template\"/>", -1},
      {"<import type=\"template\" layoutLocation=\"missing.xml\"/>", -2},
      {"<import type=\"item\" layoutLocation=\"missing.xml\" sourceNamespace=\"A\" "
       "targetNamespace=\"B\"/>",
       0},
      {"<import type=\"item\" layoutLocation=\"lib.xml\"/>", -7},
      {"<import type=\"bogus\" layoutLocation=\"lib.xml\"/>", -2},
  };
  for (const Case& c : cases) {
    testenv::WriteFile(LayoutPath("case.xml"), c.xml);
    XmlTree tree{};
    std::string text = c.xml;
    ASSERT_EQ(1, XmlTreeParseMemory(text.c_str(), static_cast<int>(text.size()), &tree, nullptr,
                                    nullptr));
    // The mask permits template and item imports only, as at the top level of a file, so the
    // well-formed layout import in the first case is refused with the same -2 as an unknown type.
    EXPECT_EQ(c.expected, czqgui_ReadImport(XmlTreeRoot(&tree), nullptr,
                                            CZQG_ALLOW_TEMPLATE | CZQG_ALLOW_ITEM, nullptr))
        << c.xml;
    XmlTreeFree(&tree);
  }
  EXPECT_EQ(-2, czqgui_LoadLayoutFile("", nullptr));
  EXPECT_EQ(-1, czqgui_LoadLayoutFile(LayoutPath("nothing.xml").c_str(), nullptr));
  // A file parsed once is taken from the cache afterwards.
  EXPECT_GT(czqgui_LoadLayoutFile(LayoutPath("lib.xml").c_str(), nullptr), 0);
  EXPECT_EQ(0, czqgui_LoadLayoutFile(LayoutPath("lib.xml").c_str(), nullptr));
}

TEST_F(GuiTest, RootLayoutAloneDefinesThatLayout) {
  // There is no body around the layout, and its name is cut at the dot, so it is stored as "Solo".
  Layout("one.xml", "<layout name=\"Solo.dropped\"><item name=\"X\"/></layout>");
  ASSERT_GE(Start(), 0);
  EXPECT_EQ(1, ItemCount("Solo"));
}

// Imports that would never end: a file importing itself, directly or through another, and a
// template naming itself.
TEST_F(GuiTest, SelfImportsAndSelfNamingTemplatesEnd) {
  // Applying Loop to "D.p" meets Loop again and skips it, then applies Other, which sets y 4 and
  // whose own reference to Loop is skipped too. Loop's x 3 follows, so both values arrive although
  // the references form a circle.
  Layout("self.xml",
         "<body><import type=\"template\" layoutLocation=\"self.xml\"/>"
         "<template name=\"Loop\" template=\"Loop Other\" xpos=\"3\"/>"
         "<template name=\"Other\" template=\"Loop\" ypos=\"4\"/>"
         "<item name=\"D.p\" template=\"Loop\"/></body>");
  // ping.xml takes A from pong.xml, which in turn takes A from ping.xml. "Pong" must still end up
  // in B, and ping.xml's own entry in the empty namespace.
  Layout("ping.xml",
         "<body><import type=\"item\" layoutLocation=\"pong.xml\" sourceNamespace=\"A\" "
         "targetNamespace=\"B\"/><item name=\"Ping.p\"/></body>");
  Layout("pong.xml",
         "<body><import type=\"item\" layoutLocation=\"ping.xml\" sourceNamespace=\"A\" "
         "targetNamespace=\"A\"/><item name=\"Pong.p\" namespace=\"A\"/></body>");
  ASSERT_GE(Start(), 0);
  ASSERT_NE(nullptr, PartOf("", "D", 0));
  EXPECT_FLOAT_EQ(3, PartOf("", "D", 0)->position.x);
  EXPECT_FLOAT_EQ(4, PartOf("", "D", 0)->position.y);
  EXPECT_NE(nullptr, czqgui_GetItemDef("B", "Pong"));
  EXPECT_NE(nullptr, czqgui_GetItemDef("", "Ping"));
  std::string log = testenv::ReadGameLog();
  EXPECT_NE(std::string::npos, log.find("template Loop expands into itself"));
}

// Malformed files leave the store consistent: what could be read is kept, the rest is refused.
TEST_F(GuiTest, MalformedFiles) {
  // Longer than the names the store keeps, which hold 63 characters.
  const std::string longName(100, 'n');
  // Ends in the middle of a tag. The complete item before the break has to survive.
  Layout("unclosed.xml", "<body><item name=\"Open.p\" res=\"r\"/><layout name=\"Cut\"><item ");
  Layout("numbers.xml",
         "<body><item name=\"Num.p\" xpos=\"abc\" col=\"\" width=\"1e\"/>"
         "<item/><template/><layout/></body>");
  Layout("long.xml", "<body><item name=\"" + longName + ".p\" namespace=\"" + longName +
                         "\"/><layout name=\"" + longName + "\"/></body>");
  Layout("empty.xml", "");
  Layout("garbage.xml", "\x01\x02 not xml at all <<<");
  ImageSet("nores.xml",
           "<body><Imageset Imagefile=\"a.tga\"><Image Name=\"nores.normal.c\" Width=\"4\" "
           "Height=\"4\"/></Imageset></body>");
  // Here the attribute is present but not a number, which must be refused just like the missing
  // one in nores.xml: texture coordinates are divided by the resolution.
  ImageSet("badnums.xml",
           "<body><Imageset Imagefile=\"a.tga\" NativeHorzRes=\"64\" NativeVertRes=\"x\">"
           "<Image Name=\"badnums.normal.c\"/></Imageset></body>");
  ImageSet("noparts.xml",
           "<Imageset Imagefile=\"a.tga\" NativeHorzRes=\"64\" NativeVertRes=\"64\">"
           "<Image Name=\"plain\" Width=\"4\"/><Image Name=\"\" Width=\"4\"/></Imageset>");
  // None of the files above may make the start as a whole fail.
  ASSERT_GE(Start(), 0);
  EXPECT_NE(nullptr, czqgui_GetItemDef("Open"));
  EXPECT_FLOAT_EQ(0, PartOf("", "Num", 0)->position.x);
  EXPECT_EQ(0, PartOf("", "Num", 0)->col);
  // Namespace, item and layout names of 100 characters are all cut to their first 63, so they are
  // found under the shortened name.
  const std::string cut(63, 'n');
  EXPECT_NE(nullptr, czqgui_GetItemDef(cut.c_str(), cut.c_str()));
  EXPECT_EQ(1, czqgui_LayoutExists(cut.c_str()));
  // Image sets without a native resolution are refused with their name in the log.
  EXPECT_EQ(nullptr, czqgui_FindImage("nores"));
  EXPECT_EQ(nullptr, czqgui_FindImage("badnums"));
  std::string log = testenv::ReadGameLog();
  EXPECT_NE(std::string::npos, log.find("nores.xml has no native resolution"));
  EXPECT_NE(std::string::npos, log.find("badnums.xml has no native resolution"));
  // An image whose names lack state and piece is held with nothing to draw.
  CzqguiImageGeometry g{};
  // Success with no vertices, unlike an unknown image, which is an error. Callers must therefore
  // accept geometry that is empty.
  EXPECT_EQ(0, czqgui_BuildImage("plain", 0, 0, 4, 4, &g));
  EXPECT_EQ(0, g.vertexCount);
  // Frees the store directly; the fixture's shutdown still runs afterwards and has to cope with an
  // already emptied one.
  EXPECT_EQ(0, czqgui_FreeAll());
}

// Seeded damage to a layout file and an image set: every load ends, and the store can be freed
// and used afterwards.
TEST_F(GuiTest, MutatedFilesNeverBreakTheStore) {
  // The undamaged text already contains a template naming itself and two imports of its own file,
  // so many damaged copies also run through the guards against endless loading.
  const std::string layout =
      "<body namespace=\"N\"><template name=\"T\" xpos=\"1\" template=\"T\"/>"
      "<import type=\"template\" layoutLocation=\"m.xml\"/>"
      "<czqgui namespace=\"G\" override=\"1\"><item name=\"A.p\" template=\"T\" "
      "color=\"0x11223344\"/></czqgui><layout name=\"L\" datatype=\"GuiData\">"
      "<item name=\"A\" namespace=\"G\" datatype=\"GuiData\" data.a=\"3\"/>"
      "<import type=\"layout:L\" layoutLocation=\"m.xml\" sourceNamespace=\"G\" "
      "targetNamespace=\"G\"/></layout></body>";
  // The fixed seed gives the same damage on every run, so the round printed by a failure is enough
  // to find its input again.
  testenv::Mutator mutate(2611);
  for (int round = 0; round < 150; round++) {
    // Both files are overwritten under the same names, so each reload sees this round's damage
    // only.
    Layout("m.xml", mutate(layout));
    ImageSet("i.xml", mutate(guifix::kImageSet));
    // A damaged file may make the reload report -1; anything lower fails.
    ASSERT_GE(czqgui_Reload(), -1) << round;
    CzqguiImageGeometry g{};
    czqgui_BuildImage("frame", 0, 0, 10, 10, &g);
    // The geometry starts at zero, so a "frame" lost to the damage passes with no vertices. Nine
    // pieces of four vertices, 36, are the most an image can have.
    EXPECT_LE(g.vertexCount, 36);
    // Requires a result of 0 or more in every round, including those where the damage left no
    // layout "L" to delete.
    EXPECT_EQ(0, czqgui_DeleteLayout("L") >= 0 ? 0 : 1);
  }
  // The original texts go back into the store that took all 150 rounds, without a restart, to show
  // that nothing from the damaged files lingers and blocks a normal load.
  Layout("m.xml", layout);
  ImageSet("i.xml", guifix::kImageSet);
  ASSERT_GE(czqgui_Reload(), 0);
  EXPECT_NE(nullptr, czqgui_GetItemDef("G", "A"));
  EXPECT_NE(nullptr, czqgui_FindImage("frame"));
}

}  // namespace
