/*
 * Parses small XML documents and compares the resulting tree, rendered as compact text by Dump,
 * with an expected string. Parsed holds one tree for the length of a scope and frees it at the
 * end, so the memory tests read the block count only after that scope closes. Result 1 does not
 * mean the document was whole: damaged and even empty documents give 1 with whatever was read, and
 * 0 is expected where no input can be opened or no tree is given. The last test feeds thousands of
 * damaged documents through ParseDamaged, which checks links, depths, attribute indices and
 * released memory rather than exact text.
 */
#include "core/xmltree.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>

#include "core/alloc.h"
#include "core/mempool.h"
#include "tests/support/counting_alloc.h"
#include "tests/support/mutation.h"
#include "tests/support/testenv.h"

#if defined(ZQ_SANITIZE)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// The tree as compact text: element(attr=value,...)[children] and "text" for text nodes,
// each text node also showing the element it is named after and its depth.
void Dump(const NTreeNode* node, std::string& out) {
  const XmlNode* x = XmlNodeOf(node);
  if (x->kind == XML_NODE_TEXT) {
    // A text node ends the output here, so its attributes or children are not shown. For <p>hello
    // world</p> the text node prints as p:"hello world"@1, carrying the element's name and one
    // level more than the element.
    out += std::string(x->name) + ":\"" + x->value + "\"@" + std::to_string(node->depth);
    return;
  }
  out += x->name;
  if (x->attributes.count) {
    out += "(";
    for (ListNode* a = x->attributes.head; a; a = a->next) {
      const XmlAttr* attr = static_cast<const XmlAttr*>(a->data);
      // The stored index is printed, not a counter of this loop, so a wrongly numbered attribute
      // shows up as a different string.
      out += std::to_string(attr->index) + ":" + attr->name + "=" + attr->value;
      if (a->next) out += ",";
    }
    out += ")";
  }
  out += "@" + std::to_string(node->depth);
  if (node->children.count) {
    out += "[";
    for (ListNode* c = node->children.head; c; c = c->next) {
      // Recursion goes as deep as the tree, with siblings separated by one space in list order.
      Dump(static_cast<const NTreeNode*>(c->data), out);
      if (c->next) out += " ";
    }
    out += "]";
  }
}

// Owns one parsed tree for a scope. Keep it uncopied, since each destructor frees the tree it
// holds.
struct Parsed {
  XmlTree tree;
  int result;
  explicit Parsed(const std::string& doc, AllocFn alloc = nullptr, FreeFn free = nullptr) {
    // Gives the destructor defined contents to free whatever the parser does.
    memset(&tree, 0, sizeof tree);
    // The size is passed explicitly, so a zero byte inside the string is part of the input and
    // does not shorten it.
    result = XmlTreeParseMemory(doc.data(), static_cast<int>(doc.size()), &tree, alloc, free);
  }
  // XmlTreeFree takes no allocator, so the tree has to remember the free function it was parsed
  // with.
  ~Parsed() { XmlTreeFree(&tree); }
  std::string Text() const {
    std::string out;
    // A tree without a root gives an empty string, which is how the cases expect "nothing was
    // read" to look.
    if (XmlTreeRoot(&tree)) Dump(XmlTreeRoot(&tree), out);
    return out;
  }
};

// The table fixes which text survives. Text of blanks alone makes no node, and text after a closed
// child element is dropped: <r>lead<a/>tail</r> keeps "lead" but not "tail". A comment is no
// element, so in <r>a<!-- c -->b</r> both pieces stay, as two separate text nodes.
TEST(XmlTree, BuildsElementsTextAndAttributes) {
  struct Case {
    const char* doc;
    const char* tree;
  } cases[] = {
      {"<body><a></a><b></b></body>", "body@0[a@1 b@1]"},
      {"<body><a/><b/></body>", "body@0[a@1 b@1]"},
      {"<p>hello world</p>", "p@0[p:\"hello world\"@1]"},
      {"<p>  \n\t </p>", "p@0"},
      {"<e x=\"1\" y='two' z=\"\"/>", "e(0:x=1,1:y=two,2:z=)@0"},
      {"<r><!-- note --><a/><?pi data?><b/></r>", "r@0[a@1 b@1]"},
      {"<r><a>x</a>tail</r>", "r@0[a@1[a:\"x\"@2]]"},
      {"<r>lead<a/>tail</r>", "r@0[r:\"lead\"@1 a@1]"},
      {"<r>a<!-- c -->b</r>", "r@0[r:\"a\"@1 r:\"b\"@1]"},
      {"<r>&lt;&amp;&gt;</r>", "r@0[r:\"<&>\"@1]"},
      {"<?xml version=\"1.0\"?>\n<scene>\n  <res name=\"a\">\n    <file>m.t6</file>\n  </res>\n"
       "</scene>\n",
       "scene@0[res(0:name=a)@1[file@2[file:\"m.t6\"@3]]]"},
      {"", ""},
      {"no markup", ""},
  };
  for (const Case& c : cases) {
    Parsed p(c.doc);
    // Input without any element, such as "" or "no markup", also counts as parsed. Code that uses
    // the tree must therefore check the root and not only the result.
    EXPECT_EQ(1, p.result) << c.doc;
    EXPECT_EQ(c.tree, p.Text()) << c.doc;
  }
}

TEST(XmlTree, SelfClosingEqualsExplicitEndTags) {
  const char* selfClosing =
      "<layout name=\"main\"><item id=\"1\"/><group><item id=\"2\" x=\"4\"/>"
      "<label>Coins</label><item id=\"3\"/></group><item id=\"4\"/>after</layout>";
  const char* explicitEnds =
      "<layout name=\"main\"><item id=\"1\"></item><group><item id=\"2\" x=\"4\"></item>"
      "<label>Coins</label><item id=\"3\"></item></group><item id=\"4\"></item>after</layout>";
  Parsed a(selfClosing);
  Parsed b(explicitEnds);
  // The two spellings are compared with each other and then with a literal, because a mistake
  // common to both would pass the first check alone.
  EXPECT_EQ(b.Text(), a.Text());
  EXPECT_EQ(
      "layout(0:name=main)@0[item(0:id=1)@1 group@1[item(0:id=2,1:x=4)@2 "
      "label@2[label:\"Coins\"@3] item(0:id=3)@2] item(0:id=4)@1]",
      a.Text());
  // Seven elements and the one text "Coins" make eight; keeping "after" would make nine.
  EXPECT_EQ(8, a.tree.nodes.count);  // the text after a closed child is not kept
}

// What was complete before the damage stays. In <body><a x="1></a></body> the start tag of a never
// ends, so only body is left, while in <body><a></b></body> a was already open when the wrong end
// tag came. The case with a zero byte needs an explicit length, or the string would end at that
// byte; b lies behind it and is not read.
TEST(XmlTree, CutShortOrMalformedKeepsWhatWasRead) {
  struct Case {
    std::string doc;
    const char* tree;
  } cases[] = {
      {"<body><a>x</a><b><c/>", "body@0[a@1[a:\"x\"@2] b@1[c@2]]"},
      {"<body><a>x</a><b", "body@0[a@1[a:\"x\"@2]]"},
      {"<body><a></b></body>", "body@0[a@1]"},
      {"<body><a x=\"1></a></body>", "body@0"},
      {std::string("<r><a/>\0<b/></r>", 15), "r@0[a@1]"},
      // A broken document type whose internal subset declares an entity: the library makes a
      // document of its own for it, which goes with the parser.
      {"<!DOCTYPE\xf6[<!ENTITY\xff\"", ""},
      {"<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r", "r@0"},
  };
  for (const Case& c : cases) {
    Parsed p(c.doc);
    EXPECT_EQ(1, p.result) << c.doc;
    EXPECT_EQ(c.tree, p.Text()) << c.doc;
  }
  // A large document cut inside its 1500th item keeps the 1499 items before it.
  std::string big = "<list>";
  for (int i = 0; i < 3000; i++) big += "<item n=\"" + std::to_string(i) + "\">v</item>";
  // Seven characters past the start of the match leave the unfinished "<item n" at the end, so
  // items 0 to 1498 are whole.
  size_t cut = big.find("<item n=\"1499\"") + 7;
  Parsed cutBig(big.substr(0, cut));
  EXPECT_EQ(1, cutBig.result);
  ASSERT_NE(nullptr, XmlTreeRoot(&cutBig.tree));
  EXPECT_EQ(1499, XmlTreeRoot(&cutBig.tree)->children.count);
  // The list element, plus an element and its text node "v" for each of the 1499 items.
  EXPECT_EQ(1 + 2 * 1499, cutBig.tree.nodes.count);

  // Only the given length is read: the rest of the buffer is not part of the document.
  const char doc[] = "<r><a/></r><garbage";
  // The first 11 characters are exactly <r><a/></r>.
  Parsed p(std::string(doc, 11));
  EXPECT_EQ("r@0[a@1]", p.Text());
}

// Documents in memory and files are read by different means; both give the same tree.
TEST(XmlTree, MemoryAndFilesGiveTheSameTree) {
  // Each case pins a rule both readers must share. Tabs and line breaks in an attribute value
  // become spaces. A CDATA section gives no text but splits the text around it, and a character
  // reference such as &#65; joins its neighbours: "yAz". Namespace declarations are numbered
  // before ordinary attributes, so p:a gets index 2 although it is written second. An entity
  // declared in the document type is expanded in an attribute, but in text it only splits.
  struct Case {
    const char* doc;
    const char* tree;
  } cases[] = {
      {"<r a=\"x&amp;y&#60;&lt;\" b=\"t\tn\nr\"/>", "r(0:a=x&y<<,1:b=t n r)@0"},
      {"<r>x<![CDATA[c<d]]>y&#65;z</r>", "r@0[r:\"x\"@1 r:\"yAz\"@1]"},
      {"<r xmlns=\"u\" p:a=\"1\" xmlns:p=\"v\"><p:c/></r>",
       "r(0:xmlns=u,1:xmlns:p=v,2:p:a=1)@0[p:c@1]"},
      {"<!DOCTYPE r [<!ENTITY e \"ent\">]><r a=\"&e;\">x&e;y</r>",
       "r(0:a=ent)@0[r:\"x\"@1 r:\"y\"@1]"},
      {"<r>\n  <a>\n v \n</a>\n</r>", "r@0[a@1[a:\"\n v \n\"@2]]"},
  };
  testenv::TempDir dir;
  for (const Case& c : cases) {
    Parsed memory(c.doc);
    EXPECT_EQ(c.tree, memory.Text()) << c.doc;
    testenv::WriteFile(dir / "doc.xml", c.doc);
    // The tree is left unset on purpose of the call: the parser must fill it without reading it
    // first.
    XmlTree tree;
    ASSERT_EQ(1, XmlTreeParseFile((dir / "doc.xml").c_str(), &tree, nullptr, nullptr));
    std::string file;
    if (XmlTreeRoot(&tree)) Dump(XmlTreeRoot(&tree), file);
    EXPECT_EQ(c.tree, file) << c.doc;
    XmlTreeFree(&tree);
  }
}

// Text nodes carry the name of their element, which decides the counts below.
TEST(XmlTree, WalksAndSearches) {
  Parsed p(
      "<scene><res name=\"a\" type=\"mesh\"><file>a.t6</file></res>"
      "<res name=\"b\"><file>b.t6</file></res><file>top</file></scene>");
  NTreeNode* root = XmlTreeRoot(&p.tree);
  ASSERT_NE(nullptr, root);
  EXPECT_STREQ("scene", XmlNodeOf(root)->name);
  NTreeNode* first = static_cast<NTreeNode*>(root->children.head->data);
  EXPECT_STREQ("mesh", XmlNodeAttribute(first, "type"));
  EXPECT_EQ(nullptr, XmlNodeAttribute(first, "missing"));
  EXPECT_EQ(root, first->parent);

  List found;
  ListInit(&found);
  // With 1 the search gives the three nodes holding text, in document order: "a.t6" first and
  // "top" last.
  EXPECT_EQ(3, XmlTreeFindNodes(root, "file", 1, &found));
  EXPECT_STREQ("a.t6", XmlNodeOf(static_cast<NTreeNode*>(ListDataAt(&found, 0)))->value);
  EXPECT_STREQ("top", XmlNodeOf(static_cast<NTreeNode*>(ListDataAt(&found, 2)))->value);
  // Emptied between searches so that no search adds to the results of the one before.
  ListClear(&found);
  // With 0 the three file elements match as well as their three text nodes.
  EXPECT_EQ(6, XmlTreeFindNodes(root, "file", 0, &found));
  ListClear(&found);
  // The res elements hold only child elements and no text of their own, so just the two elements
  // match. For the same reason XmlTreeFindText gives null for "res" below.
  EXPECT_EQ(2, XmlTreeFindNodes(root, "res", 0, &found));
  ListClear(&found);
  EXPECT_EQ(-1, XmlTreeFindNodes(root, nullptr, 0, &found));
  EXPECT_STREQ("a.t6", XmlTreeFindText(root, "file"));
  EXPECT_EQ(nullptr, XmlTreeFindText(root, "res"));
}

TEST(XmlTree, ReaderThatCannotBeCreated) {
  XmlTree tree;
  // Fills the tree with garbage, so a failing parse that left it untouched would send XmlTreeRoot
  // and XmlTreeFree after wild pointers.
  memset(&tree, 0xAB, sizeof tree);
  EXPECT_EQ(0, XmlTreeParseMemory(nullptr, 10, &tree, nullptr, nullptr));
  EXPECT_EQ(nullptr, XmlTreeRoot(&tree));
  EXPECT_EQ(0, tree.nodes.count);
  XmlTreeFree(&tree);
  EXPECT_EQ(0, XmlTreeParseMemory("<a/>", 4, nullptr, nullptr, nullptr));
  // The freed tree is used again, and a file that cannot be opened must also leave it fit for
  // XmlTreeFree.
  EXPECT_EQ(0, XmlTreeParseFile("/nonexistent/file.xml", &tree, nullptr, nullptr));
  XmlTreeFree(&tree);
}

TEST(XmlTree, ParsesFiles) {
  testenv::TempDir dir;
  testenv::WriteFile(dir / "gui.xml", "<imageset><image name=\"btn\"/></imageset>");
  XmlTree tree;
  EXPECT_EQ(1, XmlTreeParseFile((dir / "gui.xml").c_str(), &tree, nullptr, nullptr));
  std::string out;
  Dump(XmlTreeRoot(&tree), out);
  EXPECT_EQ("imageset@0[image(0:name=btn)@1]", out);
  XmlTreeFree(&tree);
}

// Links and depths agree and attribute indices run from 0 in every node below.
bool Consistent(const NTreeNode* node) {
  const XmlNode* x = XmlNodeOf(node);
  if (!x || !x->name) return false;
  int index = 0;
  for (ListNode* a = x->attributes.head; a; a = a->next) {
    if (static_cast<const XmlAttr*>(a->data)->index != index++) return false;
  }
  for (ListNode* c = node->children.head; c; c = c->next) {
    const NTreeNode* child = static_cast<const NTreeNode*>(c->data);
    // The child's own link and depth are checked before descending into it; the first mismatch
    // ends the whole walk.
    if (child->parent != node || child->depth != node->depth + 1 || !Consistent(child)) {
      return false;
    }
  }
  return true;
}

// The blocks of a counting allocator show that every block of a tree is released.
using testenv::CountingAlloc;
using testenv::CountingFree;
// Counts from the last CountingAllocReset, so a test must reset before it parses.
int LiveBlocks() { return testenv::CountingAllocCounts().live; }

TEST(XmlTree, AllMemoryComesFromAndReturnsToTheCallersAllocator) {
  testenv::CountingAllocReset();
  {
    Parsed p("<r a=\"1\" b=\"2\"><c d=\"3\">text</c><e/></r>", CountingAlloc, CountingFree);
    EXPECT_EQ("r(0:a=1,1:b=2)@0[c(0:d=3)@1[c:\"text\"@2] e@1]", p.Text());
    // Without this check a parser that ignored the given functions would pass the zero count below
    // for nothing.
    EXPECT_GT(LiveBlocks(), 0);
  }
  EXPECT_EQ(0, LiveBlocks());

  // The game passes a pool entry point with MMS_Free.
  Allocator pool = AllocatorPool(MemAllocSceneXml);
  // Parsed after the count was checked, since these blocks come from the pool and not from the
  // counting functions.
  Parsed q("<scene><res name=\"x\">y</res></scene>", pool.alloc, pool.free);
  EXPECT_EQ("scene@0[res(0:name=x)@1[res:\"y\"@2]]", q.Text());
}

// One damaged document: a consistent tree of what could be read, every block of the tree back
// to the allocator.
void ParseDamaged(const std::string& doc) {
  testenv::CountingAllocReset();
  {
    Parsed p(doc, CountingAlloc, CountingFree);
    EXPECT_EQ(1, p.result);
    const NTreeNode* root = XmlTreeRoot(&p.tree);
    if (root) {
      EXPECT_EQ(0, root->depth);
      EXPECT_TRUE(Consistent(root)) << doc;
    } else {
      // No root must mean no nodes at all, not nodes that can no longer be reached.
      EXPECT_EQ(0, p.tree.nodes.count);
    }
  }
  // Read after the inner scope, when the destructor of Parsed has freed the tree.
  EXPECT_EQ(0, LiveBlocks()) << doc;
}

// Damaged documents (cut short, bytes changed, inserted or removed): the scene, layout and record
// files of the data set's kinds, and documents with a document type. In the sanitizer build the
// leak checker looks at the whole run, the parser library's own blocks included.
TEST(XmlTree, DamagedDocumentsKeepTheTreeSound) {
  std::string base = "<?xml version=\"1.0\"?>\n<scene name=\"s\"><!-- c -->\n";
  for (int i = 0; i < 20; i++) {
    base += "<res name=\"r" + std::to_string(i) + "\" flags=\"&amp;3\"><file>m&lt;" +
            std::to_string(i) + ".t6</file><pos x=\"1\"/>t<![CDATA[d]]></res>\n";
  }
  base += "</scene>\n";
  const char specials[] = "<>&;\"'/=!?[]- \n\0x#";
  // A fixed seed gives the same damaged documents on every run, so a failure can be repeated.
  std::mt19937 rng(36);
  for (int round = 0; round < 2000; round++) {
    std::string doc = base;
    // Makes one to three edits. The check for an empty document is needed because a cut at
    // position 0 leaves nothing, and the remainder by a size of 0 below would be undefined.
    for (int edits = 1 + static_cast<int>(rng() % 3); edits > 0 && !doc.empty(); edits--) {
      size_t pos = rng() % doc.size();
      // The "- 1" leaves out the terminator of the array, while the zero byte written inside it
      // can still be chosen.
      char c = specials[rng() % (sizeof specials - 1)];
      switch (rng() % 4) {
        case 0: doc.resize(pos); break;
        case 1: doc[pos] = c; break;
        case 2: doc.insert(pos, 1, c); break;
        // Removes one to eight bytes; erase stops at the end of the string when fewer are left.
        default: doc.erase(pos, 1 + rng() % 8); break;
      }
    }
    ParseDamaged(doc);
  }
  const std::string data = testenv::SourceDataDir();
  const std::string seeds[] = {
      testenv::ReadFile(data + "/scenes/money_in/money_in.xml"),
      testenv::ReadFile(data + "/prod/czqgui/layouts/diag_shared.xml"),
      "<?xml version=\"1.0\"?>\n<SystemAudit>\n<watchdogs>7</watchdogs>\n<traps>2</traps>\n"
      "<lastUnforcedReboot>-5</lastUnforcedReboot>\n</SystemAudit>\n",
      "<!DOCTYPE scene [<!ENTITY n \"name\"><!ELEMENT scene ANY>]>\n<scene a=\"&n;\">"
      "<res>x</res></scene>\n",
      "<!DOCTYPE\xf6[<!ENTITY\xff\"",
  };
  // A data file read as empty would leave its rounds with almost nothing to damage, so the run
  // stops here instead.
  for (const std::string& seed : seeds) ASSERT_FALSE(seed.empty());
  testenv::Mutator mutate(47);
  // The 5 must equal the number of seeds; each one then gets 600 of the 3000 rounds.
  for (int round = 0; round < 3000; round++) ParseDamaged(mutate(seeds[round % 5]));
#if defined(ZQ_SANITIZE)
  // This form of the check returns non-zero on a leak and lets the process go on, so a leak is
  // reported as an ordinary failed expectation.
  EXPECT_EQ(0, __lsan_do_recoverable_leak_check()) << "the leak report is above";
#endif
}

}  // namespace
