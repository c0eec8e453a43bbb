/*
 * Puts the global object system into a known state before each test and takes it down afterwards,
 * with helpers that build small trees and read them back. The hooks of RecordRender write to
 * gRenderLog, which SetUp empties, so a test sees only its own calls.
 */
#include "tests/support/objects_fixture.h"

#include <string.h>

#include "core/frameclock.h"
#include "core/strcopy.h"
#include "stores/sys.h"
#include "objects/objiter.h"
#include "tests/support/testenv.h"

namespace objfix {

RenderLog gRenderLog;

void ObjectsTest::SetUp() {
  // These globals outlive a test, so they are reset before ObjInit, whatever an earlier test left
  // in them.
  ObjSubtypeOpsDefault();
  *ObjGetRenderServices() = ObjRenderServices{};
  gRenderLog = RenderLog{};
  ObjSetNewTag(0);
  memset(&FrameClock, 0, sizeof FrameClock);
  ASSERT_EQ(0, ObjInit());
  ASSERT_EQ(0, ObjReset(0));
  testenv::TruncateGameLog();
}

void ObjectsTest::TearDown() {
  // Runs while the test's subtype table and render services are still installed; only then are the
  // defaults put back.
  ObjShutdown();
  ObjSubtypeOpsDefault();
  *ObjGetRenderServices() = ObjRenderServices{};
  ObjSetNewTag(0);
}

void ObjectsTest::RecordRender() {
  ObjRenderServices* r = ObjGetRenderServices();
  r->viewAdd = [](int view, Obj* obj) {
    // The id is kept rather than the pointer, so the log can still be read after the object is
    // freed.
    gRenderLog.added.emplace_back(view, obj->oid);
    return 0;
  };
  r->viewRemove = [](int view, Obj* obj) {
    gRenderLog.removed.emplace_back(view, obj->oid);
    return 0;
  };
}

Obj* ObjectsTest::Folder(const char* name, uint32_t createFlags, Obj* parent) {
  Obj* obj = nullptr;
  if (parent) {
    // With a parent the creation flags are not used: the object is made unlinked and then
    // appended.
    ObjCreateUnlinked(&obj, OBJSUB_GROUP, sizeof(ObjGroup));
    if (obj) ObjAppendChild(parent, obj);
  } else {
    ObjCreate(&obj, OBJSUB_GROUP, sizeof(ObjGroup), createFlags);
  }
  if (obj) StrCopyN(reinterpret_cast<ObjGroup*>(obj)->name, name, OBJ_NAME_SIZE);
  return obj;
}

Obj* ObjectsTest::Make(int sub, Obj* parent, size_t size, uint32_t createFlags) {
  Obj* obj = nullptr;
  // A subtype whose record is larger than ObjGroup needs its size passed in.
  if (size == 0) size = sizeof(ObjGroup);
  if (parent) {
    ObjCreateUnlinked(&obj, sub, size);
    if (obj) ObjAppendChild(parent, obj);
  } else {
    ObjCreate(&obj, sub, size, createFlags);
  }
  return obj;
}

std::vector<std::string> ObjectsTest::Names(IListNode* head) {
  std::vector<std::string> names;
  // The list is circular and its head is no member, so an empty list gives no names.
  for (IListNode* n = head->next; n != head; n = n->next) {
    const char* end = nullptr;
    const char* name = ObjGetName(n, &end);
    names.push_back(name ? std::string(name, end) : "-");
  }
  return names;
}

}  // namespace objfix
