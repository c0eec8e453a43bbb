// The program actions in a small world: the object tree with its roots, the typed records and
// action sets of the data set (the actions' rows registered), triggers and scenes, programs
// written into the test's data folder, and a frame step that moves the frame clocks by hand.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "datatypes/psmsets.h"
#include "objects/obj.h"
#include "tests/support/res_fixture.h"

namespace actfix {

class ActionsTest : public resfix::ResTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Writes "<folder>/<name>.txt" of the category PROGRAM ("STATEMACHINE <set>" and the body)
  // and loads it; an empty folder is the category's own. A program of the name loaded before
  // is freed first, and the instances running it are killed.
  void Program(const std::string& name, const std::string& body,
               const std::string& set = "GeneralPurpose", const std::string& folder = "");
  // Starts the loaded program under owner (null: owner-less); the instance, or null.
  Obj* Run(const std::string& name, Obj* owner);
  // One frame: the game, real, alternate and physics steps (real defaults to the game step),
  // the object update, the trigger dispatch and the frame's free.
  void Frame(int gameMs = 16, int realMs = -1);
  void Frames(int n, int gameMs = 16) {
    for (int i = 0; i < n; i++) Frame(gameMs);
  }
  // A folder, and a bare display object (no resource) under it, as program owners.
  Obj* Owner(const char* name = "owner");
  Obj* Display(const char* name = "disp", Obj* parent = nullptr);
  // A display resource "<name>" (a box mesh) in the group "grp" (grp.<name> for scenes).
  void BoxResource(const char* name);
  // A scene file scenes/<name>/<name>.xml with the given body.
  void SceneFile(const std::string& name, const std::string& body);
  static SM_ParamsHead* Head(Obj* instance);
  static bool Fired(const char* trigger);
  static bool Dead(const Obj* obj) { return !obj || (obj->lnk.flags & OBJ_FLAG_DEAD) != 0; }

  ResNode* group_ = nullptr;
};

}  // namespace actfix
