// A fresh object system for each test: the tree set up (roots on request), the subtype table
// and the renderer's services as the object modules start them, a recording renderer, and
// helpers that make named folders and read names back.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "objects/obj.h"

namespace objfix {

// What the recording renderer saw: (view, object id) of each add and remove.
struct RenderLog {
  std::vector<std::pair<int, uint32_t>> added;
  std::vector<std::pair<int, uint32_t>> removed;
};
extern RenderLog gRenderLog;

class ObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Installs the recording renderer (view add, remove).
  void RecordRender();
  // A folder named so: placed by the creation flags, or (parent given) its last child.
  Obj* Folder(const char* name, uint32_t createFlags = 1, Obj* parent = nullptr);
  // An object of a subtype with the record size of the header (or size), as its parent's last
  // child or placed by the creation flags.
  Obj* Make(int sub, Obj* parent = nullptr, size_t size = 0, uint32_t createFlags = 1);
  // The names (ObjGetName, "-" for none) of the members of a list.
  static std::vector<std::string> Names(IListNode* head);
};

}  // namespace objfix
