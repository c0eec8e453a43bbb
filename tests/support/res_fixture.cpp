/*
 * Layers the resource module and pack loader on top of the object fixture, then adds variants with
 * a GL window, the data set or shader files. Packs are written into the temporary install folder
 * for the loader to find, while MakeRes and MeshObject bypass files and build resources in memory.
 * Teardown runs from loads to objects to resources, and each derived fixture calls its base's
 * SetUp and TearDown explicitly.
 */
#include "tests/support/res_fixture.h"

#include <dirent.h>
#include <string.h>
#include <sys/stat.h>

#include "objects/nbload.h"
#include "objects/objmodel.h"
#include "render/rendertarget.h"
#include "render/renderview.h"
#include "render/rstate.h"
#include "render/shader.h"
#include "render/uniforms.h"
#include "render/video.h"
#include "tests/support/gl_window.h"
#include "tests/support/operator_data.h"
#include "tests/support/testenv.h"

namespace resfix {

void ResTest::SetUp() {
  objfix::ObjectsTest::SetUp();
  *ResGetServices() = ResServices{};
  ASSERT_EQ(0, ResInit());
  ASSERT_EQ(0, ResReset(0));
  ASSERT_EQ(0, NBLoadInit());
  NBLoadGetBoard()->deviceMaskTest = nullptr;
  mkdir(roots_.data("t6").c_str(), 0755);
  // The counter is global; zeroing it makes the check in TearDown speak for this test alone.
  UniformGetStats()->refused = 0;
}

void ResTest::TearDown() {
  // A program that declares a uniform with another type than the one its writer sets never
  // receives that value.
  EXPECT_EQ(0, UniformGetStats()->refused)
      << "uniform writes refused for their type, the last of " << UniformGetStats()->refusedName;
  // Pending loads are finished first, while the objects and resources they may touch still exist.
  NBLoadFinishAll(1);
  // Objects let go of their resources before the resources go, as at the program's shutdown.
  ObjShutdown();
  ResShutdown();
  *ResGetServices() = ResServices{};
  // The base calls ObjShutdown again, so that function has to bear a second call.
  objfix::ObjectsTest::TearDown();
}

void GLDataSetTest::SetUp() {
  testenv::OpenGLWindow();
  // A failed assertion inside OpenGLWindow returns only from that function, so the failure has to
  // be checked here to stop the setup.
  if (HasFatalFailure()) return;
  ResTest::SetUp();
  opdata::CopyDataSet(roots_);
}

void GLDataSetTest::TearDown() {
  RenderTargetsDefaults();
  RenderViewDefsDefault();
  ResTest::TearDown();
}

void ShaderFilesTest::SetUp() {
  ResTest::SetUp();
  ASSERT_NO_FATAL_FAILURE(testenv::OpenGLWindow());
  VidSetMode(0, 64, 48, 4.0f / 3.0f, -1, -1);  // the window's size (other tests change it)
  // Has to follow ResTest::SetUp, which clears the services. It stays in place through
  // ResShutdown, since TearDown clears them only afterwards.
  ResGetServices()->freeData = ShaderFreeResource;
  RStateInit();
  // mkdir makes one level at a time, so the parent folder comes first.
  mkdir(roots_.data("prod").c_str(), 0755);
  mkdir(ShaderDir().c_str(), 0755);
}

void ShaderFilesTest::WriteShader(const std::string& name, const std::string& text) {
  testenv::WriteFile(ShaderDir() + "/" + name, text);
}

void ShaderFilesTest::CopyDataSetShaders() {
  const std::string from = testenv::SourceDataDir() + "/prod/shaders";
  DIR* dir = opendir(from.c_str());
  ASSERT_NE(dir, nullptr) << from;
  while (dirent* e = readdir(dir)) {
    // Skips ".", ".." and hidden files.
    if (e->d_name[0] != '.') WriteShader(e->d_name, testenv::ReadFile(from + "/" + e->d_name));
  }
  closedir(dir);
}

void ResTest::WritePack(const std::string& name, const packwrite::Bytes& bytes) {
  ASSERT_EQ(0, packwrite::WriteFile(roots_.data("t6/" + name + ".t6"), bytes));
}

void ResTest::BuildDataPack(const std::string& name) {
  std::string error;
  ASSERT_EQ(0,
            packwrite::BuildFromManifest(testenv::SourceDataDir() + "/src/packs/" + name + ".txt",
                                         roots_.data("t6/" + name + ".t6"), &error))
      << name << ": " << error;
}

void ResTest::WriteStreamPack(const std::string& name, const packwrite::Stream& stream) {
  WritePack(name, packwrite::PackBytes({packwrite::Chunk{"plain", stream.Build(), 0}}));
}

Obj* ResTest::MeshObject(const std::vector<float>& triangles) {
  // The triangles go into a single group, whatever their number.
  packwrite::ColGroup g;
  g.name = "all";
  g.triangles = triangles;
  ResNode* res =
      MakeRes(RESSUB_COL, "mesh", packwrite::CollisionPayload(COL_PAYLOAD_MESH, {g}, "mesh"));
  Obj* c = nullptr;
  ObjColResCreate(&c, res);
  if (!c) return nullptr;
  IListAppend(ObjGetMainRoot(), &c->lnk);
  ObjColResBuildTris(c);
  return c;
}

ResNode* ResTest::MakeRes(int sub, const char* name, const packwrite::Bytes& payload,
                          uint32_t sceneMask) {
  ResNode* res = nullptr;
  // Asks for the record and its payload in one block: a payload of 100 bytes makes it
  // sizeof(ResNode) + 100, and res + 1 is the first byte behind the record. The data pointer
  // therefore points into the resource itself and must not be freed on its own.
  ResCreate(&res, sub, sizeof(ResNode) + payload.size(),
            RES_CREATE_CHILDREN | RES_CREATE_UNREGISTERED, name, sceneMask);
  if (!res) return nullptr;
  if (!payload.empty()) {
    memcpy(res + 1, payload.data(), payload.size());
    res->data = res + 1;
    res->dataSize = payload.size();
  }
  // Registered only once the payload is in place, so a lookup can't find a half-filled resource.
  ResRegister(res, 0);
  return res;
}

std::vector<std::string> ResTest::Members(ResNode* group) {
  std::vector<std::string> names;
  // A missing group and one without the children flag both give an empty result, the same as a
  // group with no members.
  if (!group || !(group->lnk.flags & RES_FLAG_CHILDREN)) return names;
  IListNode* head = ResChildList(group);
  // Either the head or a node of type 0 ends the walk.
  for (IListNode* n = head->next; n != head && n->type != 0; n = n->next) {
    names.push_back(ResFromNode(n)->name);
  }
  return names;
}

packwrite::Bytes LinePath(int n, float segment, bool loop, float length) {
  std::vector<packwrite::PathKey> keys;
  for (int i = 0; i < n; i++) {
    // Zeroed first, so y and z stay 0: three keys with a segment of 500 lie at x = 0, 1 and 2 and
    // last 500 ms each.
    packwrite::PathKey k{};
    k.duration = segment;
    k.position[0] = static_cast<float>(i);
    keys.push_back(k);
  }
  return packwrite::KeyPathPayload(keys, loop, length);
}

}  // namespace resfix
