/*
 * Gathers the action rows of the family modules and enters them in the general, effect-group,
 * destruction and scene tables. The module functions are held in two arrays, which both the
 * counting and the adding walk, so a module added to an array is counted and registered together.
 * Registration first enters the three layout checks, then adds the tables and stops at the first
 * refusal, leaving earlier arrays in place.
 */
#include "actions/actions.h"

#include "actions/actcontrol.h"
#include "actions/actdestruct.h"
#include "actions/acteffects.h"
#include "actions/actfxparams.h"
#include "actions/actlight.h"
#include "actions/actmedia.h"
#include "actions/actmotion.h"
#include "actions/actmotionparams.h"
#include "actions/actmovement.h"
#include "actions/actobject.h"
#include "actions/actparams.h"
#include "actions/actphysics.h"
#include "actions/actrender.h"
#include "actions/actscene.h"
#include "actions/acttrigger.h"
#include "datatypes/psmsets.h"
#include "datatypes/rtdtcore.h"

namespace {
typedef const PSM_Action* (*RowsFn)(int* count);
// The effect-group and destruction rows go to tables of their own and are not part of this count.
const RowsFn kGeneral[] = {ActControlRows, ActTriggerRows, ActObjectRows, ActMediaRows,
                           ActRenderRows,
                           // Motion, paths and channels, cameras, attachments and travel.
                           ActMotionRows, ActSplineRows, ActCameraRows, ActAttachRows,
                           // Lights, environment and screen effects, effect groups, physics.
                           ActLightRows, ActEffectsRows, ActPhysicsRows};
const RowsFn kScene[] = {ActSceneRows, ActTriggerSceneRows};

template <size_t N>
int Count(const RowsFn (&fns)[N]) {
  int total = 0;
  for (RowsFn fn : fns) {
    int n = 0;
    fn(&n);
    total += n;
  }
  return total;
}

template <size_t N>
int Add(int table, const RowsFn (&fns)[N]) {
  for (RowsFn fn : fns) {
    int n = 0;
    const PSM_Action* rows = fn(&n);
    if (PSM_AddActionTable(table, rows, n) != 0) return -1;
  }
  return 0;
}
}  // namespace

int ActionsGeneralRowCount() { return Count(kGeneral); }
int ActionsSceneRowCount() { return Count(kScene); }

int ActionsRegister() {
  CoreRTDT_AddStartupCheck(ActParamsCheckMirrors);
  CoreRTDT_AddStartupCheck(ActMotionParamsCheckMirrors);
  CoreRTDT_AddStartupCheck(ActFxParamsCheckMirrors);
  if (Add(PSM_TABLE_GENERAL, kGeneral) != 0) return -1;
  // With a null count pointer the function returns only its rows, so the literal 11 has to match
  // the length of that array, as 3 does below.
  if (PSM_AddActionTable(PSM_TABLE_FXGROUPS, ActFxGroupRows(nullptr), 11) != 0) return -1;
  if (PSM_AddActionTable(PSM_TABLE_DESTRUCT, ActDestructRows(nullptr), 3) != 0) return -1;
  return Add(PSM_TABLE_SCENE, kScene);
}
