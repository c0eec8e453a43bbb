// A fresh resource module, pack loader and object system for each test, a temporary install
// folder whose "t6" category receives the packs a test writes (built with the pack tool's
// writer), and small builders of resources made in memory.
#pragma once
#include <string>
#include <vector>

#include "objects/res.h"
#include "tests/support/fileaccess_roots.h"
#include "tests/support/objects_fixture.h"
#include "tools/packwrite.h"

namespace resfix {

class ResTest : public objfix::ObjectsTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Writes <install>/data/t6/<name>.t6.
  void WritePack(const std::string& name, const packwrite::Bytes& bytes);
  // Builds the data set's pack <name> from its manifest (data/src/packs/<name>.txt) into
  // <install>/data/t6/<name>.t6; a failure names the manifest's error.
  void BuildDataPack(const std::string& name);
  // A pack of one plain chunk holding the stream.
  void WriteStreamPack(const std::string& name, const packwrite::Stream& stream);
  // A resource made in memory with a copy of the payload behind its record.
  ResNode* MakeRes(int sub, const char* name, const packwrite::Bytes& payload = {},
                   uint32_t sceneMask = 1);
  // A collision object (kind 3) of the triangles (nine floats each), with its triangle list
  // built, in the main root list; null when it could not be made.
  Obj* MeshObject(const std::vector<float>& triangles);
  // The members of a group in list order: their names.
  static std::vector<std::string> Members(ResNode* group);

  testenv::DataRoots roots_;
};

// The same on the run's GL window (opened once for the process; SetUp fails the test without
// it) with a copy of the data set in the install folder. TearDown puts the render targets' and
// views' definitions back as the program starts them.
class GLDataSetTest : public ResTest {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// The shader system on the run's GL window (a 64 x 48 mode) over the files a test writes into
// <install>/data/prod/shaders; the test starts it (ShaderSysInit) once its files are there.
class ShaderFilesTest : public ResTest {
 protected:
  void SetUp() override;
  std::string ShaderDir() const { return roots_.data("prod/shaders"); }
  void WriteShader(const std::string& name, const std::string& text);
  // Every shader file of the data set.
  void CopyDataSetShaders();
};

// A key path of n keys whose segments last segment ms, key i at (i, 0, 0).
packwrite::Bytes LinePath(int n, float segment, bool loop, float length);

}  // namespace resfix
