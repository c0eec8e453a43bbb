// Lights, screen effects, effect groups, destruction and physics actions: the four core sets'
// sizes with these rows in, the mended refusals, timed blends and swipes on the fake clock, lights
// on joints, projected shadows, projectile targets, the glow programs, the TWEEK actions on
// emitter records.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <set>
#include <string>

#include "actions/actdestruct.h"
#include "actions/acteffects.h"
#include "actions/actfxparams.h"
#include "actions/actlight.h"
#include "actions/actphysics.h"
#include "datatypes/psmsets.h"
#include "datatypes/rtdt.h"
#include "datatypes/rtdtcore.h"
#include "effects/particle.h"
#include "game/gamecommon.h"
#include "objects/dispres.h"
#include "objects/fxemitter.h"
#include "objects/hitfx.h"
#include "objects/objattach.h"
#include "objects/objhit.h"
#include "objects/objquery.h"
#include "objects/objxform.h"
#include "objects/skelpose.h"
#include "objects/objcolact.h"
#include "objects/objlight.h"
#include "objects/objprogram.h"
#include "objects/objvel.h"
#include "render/camera.h"
#include "render/renderlist.h"
#include "render/rstate.h"
#include "render/shaderops.h"
#include "render/rendertarget.h"
#include "render/renderview.h"
#include "tests/actions/act_fixture.h"
#include "tests/support/gl_recorder.h"
#include "tests/support/hit_payloads.h"

namespace {

// Calls action handlers directly by name on a parked program instance and checks what they leave
// in lights, display objects, emitters, projectile actors and renderer globals. SetUp starts that
// instance, and Call needs it: it looks the action up in its set, writes the owner's and velocity
// channel's ids into the instance's parameter block and passes the elapsed time in as a number. No
// test waits for a blend, since RunBlend repeats Call with a growing time. MakeLight leaves its
// velocity channel in vel_, which the following calls use until another light replaces it. A
// refused action often returns PSM_NEXT like an accepted one, so the tests mostly judge by the
// state afterwards.
class EffectsTest : public actfix::ActionsTest {
 protected:
  // Runs the named general action's handler on an instance whose owner is given.
  int32_t Call(const char* name, Obj* owner, void* params, int32_t size, int32_t calls = 0,
               int32_t ms = 0, const char* set = "GeneralPurpose") {
    // A missing set or action gives -100, which is kept apart from the -1 of a handler that
    // refuses its parameters.
    PSM_StateMachine* sm = PSM_StateMachineFindByName(set);
    PSM_Action* a = sm ? PSM_StateMachineFindAction(sm, name) : nullptr;
    if (!a) return -100;
    PSM_ExeContext* c = &reinterpret_cast<ObjExeContext*>(instance_)->context;
    // The block holds object ids, not pointers, with 0 for no owner. It is written again on each
    // call because one instance serves every owner a test passes in.
    static_cast<SM_ParamsHead*>(c->paramsBlock)->owner = owner ? owner->oid : 0;
    static_cast<SM_ParamsHead*>(c->paramsBlock)->vel = vel_ ? vel_->obj.oid : 0;
    // The record is handed over twice, in the context and as an argument. The context's pointer is
    // cleared after the call because the record is usually a local of the test and would dangle
    // there once the test returns.
    c->instrParams = params;
    c->instrParamsSize = size;
    int32_t slice = 16;
    const int32_t rc = a->handler(c, c->paramsBlock, params, calls, ms, &slice);
    c->instrParams = nullptr;
    c->instrParamsSize = 0;
    return rc;
  }
  void SetUp() override {
    ActionsTest::SetUp();
    // The program only sleeps and loops, so the instance stays alive and does nothing to disturb
    // the values under test.
    Program("hold", "LABEL w\nMSLEEP 1000\nGOTO w\n");
    instance_ = Run("hold", Owner("host"));
    ASSERT_NE(nullptr, instance_);
  }
  // A light of the kind with a velocity channel the blends move.
  ObjLightRes* MakeLight(int kind) {
    Obj* light = Make(OBJSUB_LIGHTRES, nullptr, sizeof(ObjLightRes));
    // The channel is a child of the light and is also kept in vel_, so that Call can pass its id
    // and the tests can read the rotation back.
    vel_ = reinterpret_cast<ObjVel*>(Make(OBJSUB_VEL, light, sizeof(ObjVel)));
    ObjLightRes* l = reinterpret_cast<ObjLightRes*>(light);
    l->kind = kind;
    return l;
  }
  // Runs a timed action at 16 ms steps until it moves on; the last step's ms.
  template <typename T>
  int32_t RunBlend(const char* name, Obj* owner, T* p, int32_t stopAt = 100000) {
    int32_t rc = PSM_STAY, ms = 0;
    for (int call = 0; ms <= stopAt; call++, ms += 16) {
      rc = Call(name, owner, p, sizeof *p, call, ms);
      // Any result other than PSM_STAY ends the run, an error too, so an action refused on its
      // first call comes back as 0 ms.
      if (rc != PSM_STAY) return ms;
    }
    // Still staying after the limit gives the first time not run, negated. With stopAt 240 the
    // last call is at 240 ms, ms then becomes 256 and the result is -256.
    return -ms;
  }
  Obj* instance_ = nullptr;
  ObjVel* vel_ = nullptr;
};

TEST_F(EffectsTest, AnAmbientBlendHoldsItsTargetExactlyOnceItsTimeIsUp) {
  ObjLightRes* l = MakeLight(LIGHT_AMBIENT);
  l->intensity = 0.3f;
  SM_BlendAmbientLight_Params p;
  memset(&p, 0, sizeof p);
  // The colour is given in bytes and arrives as fractions: 255 becomes 1.0 and 51 becomes 51 / 255
  // = 0.2.
  p.useColor = 1, p.r = 255, p.g = 51;
  p.useIntensity = 1, p.intensity = 0.7f;
  p.ms = 500;
  // Half way it is between; it goes on in the step reaching 500 ms (512), at the target.
  EXPECT_EQ(-256, RunBlend("LIGHT_BLEND_AMBIENT", &l->obj, &p, 240));
  EXPECT_GT(l->intensity, 0.3f);
  EXPECT_LT(l->intensity, 0.7f);
  // The first run left the light part way, so the intensity is put back before the blend starts
  // over from call 0.
  l->intensity = 0.3f;
  EXPECT_EQ(512, RunBlend("LIGHT_BLEND_AMBIENT", &l->obj, &p));
  // Compared without a tolerance: the last step must store the target itself, not an interpolation
  // that ends close to it.
  EXPECT_EQ(0.7f, l->intensity);
  EXPECT_EQ(1.0f, l->color[0]);
  EXPECT_EQ(0.2f, l->color[1]);
}

TEST_F(EffectsTest, ASpotBlendTurnsTheShortWayAndABlendOfAnotherKindChangesNothing) {
  const float kDeg = 3.14159265f / 180.0f;
  ObjLightRes* l = MakeLight(LIGHT_SPOT);
  // The channel is in radians, the record in degrees. From 350 to 10 the short way is 20 degrees
  // up through 360, where the cosine is 1; the long way would pass 180, where it is -1.
  vel_->rotation.y = 350.0f * kDeg;
  SM_BlendSpotLight_Params p;
  memset(&p, 0, sizeof p);
  p.useRot = 1, p.ry = 10.0f;
  p.ms = 320;
  RunBlend("LIGHT_BLEND_SPOT", &l->obj, &p, 160);  // half way: through 0, not through 180
  EXPECT_NEAR(1.0f, cosf(vel_->rotation.y), 1e-3);
  RunBlend("LIGHT_BLEND_SPOT", &l->obj, &p);
  // The second run starts near 360 degrees, where the first stopped, and may end at 370 rather
  // than 10. remainderf takes whole turns off, so both count as the same angle.
  EXPECT_NEAR(10.0f * kDeg, remainderf(vel_->rotation.y, 2 * 3.14159265f), 1e-4);
  // The same blend on a point light goes on at once and leaves it alone.
  ObjLightRes* point = MakeLight(LIGHT_POINT);
  memset(&p, 0, sizeof p);
  p.useRot = 1, p.ry = 90.0f, p.useDiffuse = 1, p.dr = 255, p.ms = 320;
  EXPECT_EQ(PSM_NEXT, Call("LIGHT_BLEND_SPOT", &point->obj, &p, sizeof p, 0, 0));
  // MakeLight has replaced vel_ by the point light's own channel, so this reads the light the
  // refused blend was called on and not the spot light.
  EXPECT_EQ(0.0f, vel_->rotation.y);
  EXPECT_EQ(0.0f, point->color[0]);
}

TEST_F(EffectsTest, DiscretizeWithNegativeStepsChangesNothing) {
  SM_LightsDiscretize_Params p = {1, 4};
  EXPECT_EQ(PSM_NEXT, Call("LIGHTS_DISCRETIZE", nullptr, &p, sizeof p));
  EXPECT_EQ(1, RenderLightsDiscretized());
  // The refused record also asks for off. If the handler took the switch before checking the step
  // count, the state would drop to 0 here although the call is refused.
  p = {0, -1};
  EXPECT_EQ(PSM_NEXT, Call("LIGHTS_DISCRETIZE", nullptr, &p, sizeof p));
  EXPECT_EQ(1, RenderLightsDiscretized());
  p = {0, 0};
  EXPECT_EQ(PSM_NEXT, Call("LIGHTS_DISCRETIZE", nullptr, &p, sizeof p));
  EXPECT_EQ(0, RenderLightsDiscretized());
}

// The renderer's switches, the program action and the world reset's step work on one particle
// mode: the action suspends a mode that is on until the reset, and leaves one that is off.
TEST_F(EffectsTest, TheParticleModeSwitchesTheActionAndTheResetShareOneState) {
  // The mode is a global that an earlier test may have changed, so the test first brings it to 0.
  // The values that follow are 0 for off, 1 for on and 2 for suspended.
  RenderDisableTOVKParticleMode();
  EXPECT_EQ(0, gParticleMode);
  EXPECT_EQ(PSM_NEXT, Call("DISABLE_TOVK_PARTICLE_MODE", nullptr, nullptr, 0));
  EXPECT_EQ(0, gParticleMode);
  ParticleResumeMode();
  EXPECT_EQ(0, gParticleMode);
  RenderEnableTOVKParticleMode();
  EXPECT_EQ(1, gParticleMode);
  EXPECT_EQ(PSM_NEXT, Call("DISABLE_TOVK_PARTICLE_MODE", nullptr, nullptr, 0));
  EXPECT_EQ(2, gParticleMode);
  // Switching off from the suspended state gives 0, not 2, so no suspension is left over for a
  // later reset to resume.
  RenderDisableTOVKParticleMode();
  EXPECT_EQ(0, gParticleMode);
  RenderEnableTOVKParticleMode();
  EXPECT_EQ(PSM_NEXT, Call("DISABLE_TOVK_PARTICLE_MODE", nullptr, nullptr, 0));
  ParticleResumeMode();
  EXPECT_EQ(1, gParticleMode);
}

TEST_F(EffectsTest, ShadowIntensityAndReflectionGroupReachTheLitPasses) {
  // The default intensity is renderer state shared by all tests, so it is saved here and put back
  // once the groups are checked.
  const float saved = RStateGet()->defaultShadowIntensity;
  // Group 256 stands for the default intensity rather than for an entry of the group list. The
  // check allows a difference of 1/255, while group 5 below must hold its 0.25 exactly.
  SM_LightGroupSetShadIntensity_Params p = {256, 0.2f};
  EXPECT_EQ(PSM_NEXT, Call("SET_SHADINTENSITY", nullptr, &p, sizeof p));
  EXPECT_NEAR(0.2f, RStateGet()->defaultShadowIntensity, 1.0f / 255);
  // Neither group 257 nor an intensity of 1.5 may be taken. Both calls still return PSM_NEXT, so
  // the proof is that the default stays at 0.2.
  p = {257, 0.6f};
  EXPECT_EQ(PSM_NEXT, Call("SET_SHADINTENSITY", nullptr, &p, sizeof p));
  p = {256, 1.5f};
  EXPECT_EQ(PSM_NEXT, Call("SET_SHADINTENSITY", nullptr, &p, sizeof p));
  EXPECT_NEAR(0.2f, RStateGet()->defaultShadowIntensity, 1.0f / 255);
  p = {5, 0.25f};
  EXPECT_EQ(PSM_NEXT, Call("SET_SHADINTENSITY", nullptr, &p, sizeof p));
  EXPECT_EQ(0.25f, LightGroupShadowIntensities()[5]);
  EXPECT_EQ(PSM_NEXT, Call("SET_SHADINTENSITY", nullptr, nullptr, 0));
  // The group list is global too; -1 takes the test's 0.25 out of it again.
  LightGroupShadowIntensities()[5] = -1.0f;
  RStateGet()->defaultShadowIntensity = saved;
  // The reflection light group goes to the lit passes.
  SM_LightGroup_Params reflect = {3};
  EXPECT_EQ(PSM_NEXT, Call("REFLECT_LIGHTGROUP", nullptr, &reflect, sizeof reflect));
  EXPECT_EQ(3, ShaderOpsReflectionLightGroup());
  ShaderOpsReset();
}

TEST_F(EffectsTest, ParticleTimeFromAnUnknownSourceChangesNothing) {
  Obj* owner = Owner("fx");
  // The emitter is a child of the owner, and the action is given only the owner, so it has to find
  // the emitter below it.
  Obj* e = Make(OBJSUB_PARTEMITTER, owner, sizeof(ObjParticleEmitter));
  ObjParticleEmitter* emitter = reinterpret_cast<ObjParticleEmitter*>(e);
  SM_UpdateTime_Params p = {0, 7};
  EXPECT_EQ(PSM_NEXT, Call("PARTICLES_TIME", owner, &p, sizeof p, 0, 0, "FXGroups"));
  EXPECT_EQ(0, emitter->emitter.realtime);
  // Source 7 and source 1 both return PSM_NEXT; only the realtime field tells the refused one from
  // the accepted one.
  p.source = 1;
  EXPECT_EQ(PSM_NEXT, Call("PARTICLES_TIME", owner, &p, sizeof p, 0, 0, "FXGroups"));
  EXPECT_EQ(1, emitter->emitter.realtime);
}

TEST_F(EffectsTest, TheCoreSetsHoldTheirRowsOnceWithTheirTypesSizes) {
  struct Expect {
    const char* set;
    int size;
    // The general set has none of its own, so it gets the range 0 to -1, which makes the loop over
    // own ids empty.
    int firstOwn, lastOwn;  // the set's own ids beyond the general ones
  };
  // The general table is whole: ids 16-304 once each.
  const Expect sets[] = {{"GeneralPurpose", 305, 0, -1},
                         {"CoreSceneDispatch", 330, 305, 335},
                         {"FXGroups", 316, 305, 315},
                         {"Destructable", 308, 305, 307}};
  // The sizes follow from the id ranges. Destructable adds 3 ids to the 305 general rows for 308,
  // FXGroups adds 11 for 316, and the scene set adds 31 ids less 6 free ones for 330. A new row
  // must change both its set's size and its range.
  for (const Expect& e : sets) {
    PSM_StateMachine* sm = PSM_StateMachineFindByName(e.set);
    ASSERT_NE(nullptr, sm) << e.set;
    std::set<std::string> names;
    std::set<int> ids;
    int n = 0;
    for (ListNode* node = sm->actions.head; node; node = node->next) {
      const PSM_Action* a = static_cast<const PSM_Action*>(node->data);
      n++;
      // insert reports false for a value already present, so a second row with the same name or id
      // fails here, with the set and the row in the message.
      EXPECT_TRUE(names.insert(a->name).second) << e.set << " " << a->name;
      EXPECT_TRUE(ids.insert(a->id).second) << e.set << " " << a->id;
      // A row whose parameter type the parser doesn't know is passed over; its size is not
      // checked.
      const RTDataType* type = RTDT_FindType(&gRTDTParser, a->paramsType);
      if (type) {
        EXPECT_EQ(type->size, a->paramsSize) << a->name;
      }
    }
    EXPECT_EQ(e.size, n) << e.set;
    for (int id = 16; id <= 304; id++) EXPECT_EQ(1u, ids.count(id)) << e.set << " " << id;
    for (int id = e.firstOwn; id <= e.lastOwn; id++) {
      // The scene table leaves 325 and 330-334 free.
      const bool gap =
          e.firstOwn == 305 && e.lastOwn == 335 && (id == 325 || (id >= 330 && id <= 334));
      EXPECT_EQ(gap ? 0u : 1u, ids.count(id)) << e.set << " " << id;
    }
  }
  // The game's class holds the general rows and its own.
  ASSERT_EQ(0, GameStateMachinesInit());
  int game = 0;
  for (ListNode* node = PSM_StateMachineFindByName("GameCommon")->actions.head; node;
       node = node->next) {
    game++;
  }
  // With the 305 general rows in it, the game's set has 109 rows of its own. They are counted
  // before the shutdown call that follows.
  EXPECT_EQ(414, game);
  GameStateMachinesShutdown();
  const RTDataType* destruct = RTDT_FindType(&gRTDTParser, "SM_DestructSM_Params");
  ASSERT_NE(nullptr, destruct);
  // The parameter block is read through a cast to this struct, so the struct, the parsed type and
  // the set's block size must agree. A field added to only one of them would shift or cut off the
  // rest.
  EXPECT_EQ(sizeof(SM_DestructSM_Params), destruct->size);
  EXPECT_EQ(sizeof(SM_DestructSM_Params), PSM_StateMachineFindByName("Destructable")->paramsSize);
  // The spring joint reads its own record, one word longer than the groove joint's.
  const PSM_Action* spring = PSM_StateMachineFindAction(
      PSM_StateMachineFindByName("GeneralPurpose"), "PHYS2D_SPRING_JOINT");
  ASSERT_NE(nullptr, spring);
  EXPECT_STREQ("SM_Phys2d_SpringJoint_Params", spring->paramsType);
  EXPECT_EQ(sizeof(SM_Phys2d_SpringJoint_Params), spring->paramsSize);
  EXPECT_EQ(0, ActFxParamsCheckMirrors());
}

TEST_F(EffectsTest, LightGroupsOutsideTheListsAreRefused) {
  Obj* light = Make(OBJSUB_LIGHTRES, nullptr, sizeof(ObjLightRes));
  ObjLightRes* l = reinterpret_cast<ObjLightRes*>(light);
  // A start value other than 0 shows a refused group that was written anyway, even if it had been
  // clamped to 0 or 255.
  l->group = 7;
  for (int32_t g : {256, -1}) {
    EXPECT_EQ(-1, Call("SET_LIGHTGROUP", light, &g, 4)) << g;
    EXPECT_EQ(7, l->group);
  }
  int32_t ok = 3;
  EXPECT_EQ(PSM_NEXT, Call("SET_LIGHTGROUP", light, &ok, 4));
  EXPECT_EQ(3, l->group);
}

// The colour set adds to the current value, and the light's lit colour (colour x intensity)
// follows at once, while blending and at the end.
TEST_F(EffectsTest, ColorSetAddsToTheCurrentValueAndRefreshesTheLight) {
  Obj* light = Make(OBJSUB_LIGHTRES, nullptr, sizeof(ObjLightRes));
  ObjLightRes* l = reinterpret_cast<ObjLightRes*>(light);
  l->color[0] = 0.5f;
  l->intensity = 2.0f;
  SM_SetLightColor_Params p;
  memset(&p, 0, sizeof p);
  p.diffuseR.use = 1;
  p.diffuseR.value = 0.2f;
  p.add = 1;
  // With a time of 0 the set is done in one call: 0.5 + 0.2 = 0.7, and the lit colour is 0.7 x 2 =
  // 1.4.
  EXPECT_EQ(PSM_NEXT, Call("LIGHT_COLOR_SET", light, &p, sizeof p));
  EXPECT_FLOAT_EQ(0.7f, l->color[0]);
  EXPECT_FLOAT_EQ(1.4f, l->diffuse[0]);
  // Clearing the record also clears add, so 0.3 is now the value to reach and not an amount on top
  // of 0.7.
  memset(&p, 0, sizeof p);
  p.diffuseR.use = 1;
  p.diffuseR.value = 0.3f;
  p.ms = 100;
  EXPECT_EQ(PSM_STAY, Call("LIGHT_COLOR_SET", light, &p, sizeof p, 0, 50));
  EXPECT_FLOAT_EQ(1.0f, l->diffuse[0]);  // half way from 0.7 to 0.3, times 2
}

// ATTACH_LIGHT puts the light on the owner's joint of that name; SET_PROJSHAD keeps the
// shadow's plane height and colour it is switched on with.
TEST_F(EffectsTest, AnAttachedLightFollowsItsJointAndAProjectedShadowKeepsItsValues) {
  packwrite::Light lamp;
  MakeRes(RESSUB_LIGHT, "lamp", packwrite::LightPayload(lamp, "lamp"));
  Obj* puppet = Display("puppet");
  Obj* skel = nullptr;
  ASSERT_EQ(0, ObjSkelResCreate(&skel, MakeRes(RESSUB_SKEL, "puppet",
                                               testenv::SkelPayload({"root", "elbow", "hand"}))));
  ASSERT_NE(nullptr, skel);
  ObjAppendChild(puppet, skel);
  // Entry 2 is "hand", the third name given to the skeleton. The light must end up at this
  // position, so a light put on another joint would show.
  reinterpret_cast<ObjSkelRes*>(skel)->skin[2].pos = Vec3{1, 2, 3};
  SM_AttachLight_Params a;
  memset(&a, 0, sizeof a);
  strcpy(a.light, "lamp");
  strcpy(a.joint, "hand");
  EXPECT_EQ(PSM_NEXT, Call("ATTACH_LIGHT", puppet, &a, sizeof a));
  Obj* light = ObjFindChildBySub(puppet, OBJSUB_LIGHTRES);
  ASSERT_NE(nullptr, light);
  Obj* attachment = ObjFindChildBySub(light, OBJSUB_ATTACHMENT);
  ASSERT_NE(nullptr, attachment);
  // No frame runs in this test, so the attachment is updated by hand before the light's world
  // position is read.
  ASSERT_EQ(0, ObjAttachmentUpdate(attachment));
  Vec3 at = {0, 0, 0};
  ObjGetWorldTransform(0, light, nullptr, &at, nullptr, nullptr);
  EXPECT_FLOAT_EQ(1, at.x);
  EXPECT_FLOAT_EQ(2, at.y);
  EXPECT_FLOAT_EQ(3, at.z);
  EXPECT_TRUE(reinterpret_cast<ObjDispRes*>(puppet)->flags & 0x4000);

  ObjDispRes* d = reinterpret_cast<ObjDispRes*>(Display("shadowed"));
  // The first value is the height of the shadow plane, the other three its colour.
  SM_SetProjShad_Params on = {1, {-0.5f, 0.1f, 0.2f, 0.3f}};
  EXPECT_EQ(PSM_NEXT, Call("SET_PROJSHAD", &d->obj, &on, sizeof on));
  EXPECT_TRUE(d->flags & 0x40000000u);
  EXPECT_FLOAT_EQ(-0.5f, d->projShadowY);
  EXPECT_FLOAT_EQ(0.1f, d->projShadowColour.x);
  EXPECT_FLOAT_EQ(0.3f, d->projShadowColour.z);
  // Already on: nothing changes.
  SM_SetProjShad_Params again = {1, {-9, 1, 1, 1}};
  EXPECT_EQ(PSM_NEXT, Call("SET_PROJSHAD", &d->obj, &again, sizeof again));
  EXPECT_FLOAT_EQ(-0.5f, d->projShadowY);
  SM_SetProjShad_Params off = {0, {0, 0, 0, 0}};
  EXPECT_EQ(PSM_NEXT, Call("SET_PROJSHAD", &d->obj, &off, sizeof off));
  EXPECT_FALSE(d->flags & 0x40000000u);
}

TEST_F(EffectsTest, SwipeEndsInTheStepReaching480msAndLeavesTheOtherChannelIdle) {
  Obj* disp = Display("swiped");
  ObjDispRes* d = reinterpret_cast<ObjDispRes*>(disp);
  SM_Swipe_Params p;
  memset(&p, 0, sizeof p);
  // 30 frames at 16 ms make the 480 ms of the swipe.
  p.frames = 30;
  p.channel = 1;
  p.value = 0.5f;
  int32_t rc = PSM_STAY;
  int ms = 0;
  // The limit of 100 calls turns a swipe that never ends into a failure instead of a hang.
  for (int call = 0; rc == PSM_STAY && call < 100; call++, ms += 16) {
    rc = Call("FX_SWIPE", disp, &p, sizeof p, call, ms);
    if (rc == PSM_STAY) {
      EXPECT_LT(ms, 480);
    }
  }
  EXPECT_EQ(PSM_NEXT, rc);
  // The loop adds 16 once more after the call that ended the swipe, so that call's time is ms -
  // 16.
  EXPECT_EQ(480, ms - 16);
  // A channel's fraction lies at the base index plus the channel number. Channel 1 has run to 1;
  // channel 0 rests at 1 with value and direction 0, so the 0.5 meant for channel 1 did not land
  // there.
  EXPECT_FLOAT_EQ(1.0f, d->draw.swipe[ACT_SWIPE_FRACTION + 1]);
  EXPECT_FLOAT_EQ(1.0f, d->draw.swipe[ACT_SWIPE_FRACTION]);
  EXPECT_FLOAT_EQ(0.0f, d->draw.swipe[ACT_SWIPE_VALUE]);
  EXPECT_FLOAT_EQ(0.0f, d->draw.swipe[ACT_SWIPE_DIRECTION]);
}

TEST_F(EffectsTest, GlowMapWithANegativeDurationSetsTheTargetsAtOnce) {
  Obj* disp = Display("glowing");
  ObjDispRes* d = reinterpret_cast<ObjDispRes*>(disp);
  SM_GlowMapPlay_Params p;
  memset(&p, 0, sizeof p);
  p.useA = 1;
  p.targetA = 4.0f;
  // Taken as a real duration, 16 ms of -100 would be a fraction of -0.16 and move the glow away
  // from its target.
  p.ms = -100;
  EXPECT_EQ(PSM_NEXT, Call("GLOWMAP_PLAY", disp, &p, sizeof p, 0, 16));
  EXPECT_FLOAT_EQ(4.0f, d->draw.glowParams[0]);
}

TEST_F(EffectsTest, ProxyMapOutsideItsSlotsOrWithoutImageChangesNothing) {
  SM_SetProxyMap_Params p;
  memset(&p, 0, sizeof p);
  strcpy(p.image, "missing");
  // 3 and -1 lie outside the slots; 0 is a valid slot, but its image does not exist. All three let
  // the program go on.
  for (int32_t index : {3, -1, 0}) {
    p.index = index;
    EXPECT_EQ(PSM_NEXT, Call("ENVMAP_SET_PROXY", nullptr, &p, sizeof p)) << index;
  }
  // A missing record is an error here, whereas SET_SHADINTENSITY goes on without one.
  EXPECT_EQ(-1, Call("TONE_MAPPING_BLEND", nullptr, nullptr, 0));
}

// PROJECTILE_SET arms a projectile for the hit effects (their handler, who fired it, the event it
// sends); FXGROUP_EMIT_FROM_ME hands its values to an effect-group emitter.
TEST_F(EffectsTest, ProjectilesAndEmittersReachTheHitEffects) {
  Obj* bullet = Display("bullet");
  SM_Projectile_Params p;
  memset(&p, 0, sizeof p);
  strcpy(p.name, "dart");
  strcpy(p.name2, "ouch");
  Call("PROJECTILE_SET", bullet, &p, sizeof p);
  ObjColAct* actor = nullptr;
  IListNode* colas = ObjGetColas();
  // The actor is not looked for among the bullet's children but in the global list, which is a
  // ring: the walk ends on coming back to its head. ObjIsObject is asked before the node is cast.
  for (IListNode* n = colas->next; n != colas && !actor; n = n->next) {
    if (ObjIsObject(n) && n->sub == OBJSUB_COLACT) actor = reinterpret_cast<ObjColAct*>(n);
  }
  ASSERT_NE(nullptr, actor);
  EXPECT_EQ(&HitFX_ProjectileHit, actor->hitCallback);
  EXPECT_EQ(bullet->oid, actor->ownerId);
  EXPECT_STREQ("dart", actor->projectileName);
  EXPECT_STREQ("ouch", actor->hitEventName);

  Obj* mesh = Display("mesh");
  SM_EmitFromMe_Params e;
  memset(&e, 0, sizeof e);
  strcpy(e.fxGroup, "spark");
  e.y = 1;
  e.angle = 45;
  e.optionA = 1;
  // The values differ from each other where it matters, so a mix-up shows: valueB becomes the
  // burst, valueC the interval, valueD the start delay and valueE the highest count.
  e.valueA = 1, e.valueB = 2, e.valueC = 100, e.valueD = 30, e.valueE = 7;
  Call("FXGROUP_EMIT_FROM_ME", mesh, &e, sizeof e);
  Obj* em = ObjFindChildBySub(mesh, OBJSUB_FXGROUPEMITTER);
  ASSERT_NE(nullptr, em);
  const ObjFxGroupEmitter* f = reinterpret_cast<ObjFxGroupEmitter*>(em);
  EXPECT_STREQ("spark", f->effectName);
  EXPECT_EQ(uint32_t{FXEMIT_CONTINUOUS}, f->flags);
  EXPECT_EQ(1u, f->attach);
  EXPECT_FLOAT_EQ(100, f->interval);
  EXPECT_EQ(2u, f->burst);
  EXPECT_EQ(7u, f->maxCount);
  EXPECT_EQ(30, f->startDelay);
  // 45 degrees give 0.5 through ActEmitCone, not the cosine of 0.707.
  EXPECT_FLOAT_EQ(0.5f, f->minDot);
  EXPECT_FLOAT_EQ(1, f->direction.y);
  EXPECT_EQ(mesh->oid, f->meshObjectId);
}

// The projectile's modes choose what it can hit; with neither it hits everything. Its owner
// follows the actor and dies with it.
TEST_F(EffectsTest, ProjectileModesChooseItsTargetsAndItsOwnerDiesWithIt) {
  const struct {
    int32_t modeA, modeB;
    uint32_t targets;
  } cases[] = {{0, 0, 0},
               {1, 0, OBJCOLACT_KIND_BOXES},
               {0, 1, OBJCOLACT_KIND_MESHES},
               {1, 1, OBJCOLACT_KIND_BOXES | OBJCOLACT_KIND_MESHES}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.targets);
    Obj* bullet = Display("bullet");
    SM_Projectile_Params p;
    memset(&p, 0, sizeof p);
    p.modeA = c.modeA, p.modeB = c.modeB;
    EXPECT_EQ(PSM_NEXT, Call("PROJECTILE_SET", bullet, &p, sizeof p));
    ObjColAct* actor = nullptr;
    IListNode* colas = ObjGetColas();
    for (IListNode* n = colas->next; n != colas && !actor; n = n->next) {
      ObjColAct* a =
          ObjIsObject(n) && n->sub == OBJSUB_COLACT ? reinterpret_cast<ObjColAct*>(n) : nullptr;
      // Here the actor is picked by its owner's id, because the loop arms a new bullet for each
      // case and an actor of an earlier one must not be taken.
      if (a && a->ownerId == bullet->oid) actor = a;
    }
    ASSERT_NE(nullptr, actor);
    EXPECT_EQ(c.targets, actor->targetKinds);
    EXPECT_EQ(uint32_t{OBJCOLACT_DISPATCH}, actor->flags);
    Obj* attachment = ObjFindChildBySub(bullet, OBJSUB_ATTACHMENT);
    ASSERT_NE(nullptr, attachment);
    // Only the actor is killed. The bullet dies through its attachment, which finds the actor gone
    // at its next update, so that update is run by hand.
    ObjKill(&actor->obj);
    ObjAttachmentUpdate(attachment);
    EXPECT_TRUE(Dead(bullet));
  }
}

// USE_GLOW draws the owner with the glow program: in a forward view "shader12" with render flag
// 0x1, in a deferred one "shaderD12" without. USE_GLOW_ON_PARTICLES glows the owner and the
// members of its display group.
TEST_F(EffectsTest, GlowTakesTheViewsProgramAndReachesTheDisplayGroup) {
  GLRecorder gl;
  for (const char* program : {"shader12", "shaderD12"}) {
    MakeRes(RESSUB_SHADERPROGRAM, program);
  }
  SM_UseGlow_Params p;
  memset(&p, 0, sizeof p);
  p.color[0] = 1, p.color[3] = 1;
  p.glowA = 0.5f;
  for (const bool deferred : {false, true}) {
    SCOPED_TRACE(deferred);
    ObjDispRes* d = reinterpret_cast<ObjDispRes*>(Display("glowing"));
    const int cam = ObjFindOwnerCamIndex(&d->obj);
    ASSERT_GE(cam, 0);
    RenderView* view = RenderViewGet(cam);
    const uint32_t flags = view->flags;
    if (deferred) view->flags |= 0x20;
    EXPECT_EQ(PSM_NEXT, Call("USE_GLOW", &d->obj, &p, sizeof p));
    // The flags go back right after the call and before the checks, because a failing ASSERT
    // leaves the test and would otherwise leave the view deferred for later ones.
    view->flags = flags;
    ASSERT_NE(nullptr, d->program);
    EXPECT_STREQ(deferred ? "shaderD12" : "shader12", d->program->name);
    EXPECT_EQ(!deferred, (d->draw.renderFlags & DRAW_FOG) != 0);
    EXPECT_NE(0u, d->draw.textures[3]);
  }
  Obj* owner = Display("sparks");
  Obj* group = Make(OBJSUB_GROUP, owner, sizeof(ObjGroup));
  ObjDispRes* member = reinterpret_cast<ObjDispRes*>(Display("spark", group));
  EXPECT_EQ(PSM_NEXT, Call("USE_GLOW_ON_PARTICLES", owner, &p, sizeof p));
  for (ObjDispRes* d : {reinterpret_cast<ObjDispRes*>(owner), member}) {
    EXPECT_NE(0u, d->draw.textures[3]) << d->name;
    EXPECT_FLOAT_EQ(0.5f, d->draw.glowParams[1]) << d->name;
    ASSERT_NE(nullptr, d->program) << d->name;
    // The view is a forward one again by now, yet the particles get the deferred program: this
    // action does not choose by the view as USE_GLOW does.
    EXPECT_STREQ("shaderD12", d->program->name) << d->name;
  }
}

TEST_F(EffectsTest, EmitterRecordsAndSmallRules) {
  ParticleEmitter def;
  memset(&def, 0, sizeof def);
  SM_TweekEmitterImg_Params img;
  memset(&img, 0, sizeof img);
  img.useFrames = 1;
  // The range is written out, so "1-3,7" gives the four frames 1, 2, 3 and 7.
  strcpy(img.frames, "1-3,7");
  img.useImages = 1;
  // The field is filled to its last byte without a terminator, so the copy must stop by size. It
  // keeps 63 characters and ends the string itself.
  memset(img.res_name, 'x', sizeof img.res_name);  // 68 characters, no end
  ActTweakEmitterImg(&def, &img);
  EXPECT_EQ(4, def.numFrames);
  EXPECT_EQ(1, def.frames[0]);
  EXPECT_EQ(3, def.frames[2]);
  EXPECT_EQ(7, def.frames[3]);
  EXPECT_EQ(63u, strlen(def.res_name));
  SM_TweekEmitterColor_Params col;
  memset(&col, 0, sizeof col);
  // The second and third values change places on the way: c3 goes to color[1] and c2 to color[2].
  // Three different values make that order visible.
  col.c1 = 1.0f, col.c2 = 0.0f, col.c3 = 0.5f;
  ActTweakEmitterColor(&def, &col);
  EXPECT_FLOAT_EQ(1.0f, def.color[0]);
  EXPECT_FLOAT_EQ(0.5f, def.color[1]);
  EXPECT_FLOAT_EQ(0.0f, def.color[2]);
  EXPECT_FLOAT_EQ(0.5f, ActEmitCone(45.0f));
  // An angle of 0 gives -1, the lowest dot product two unit vectors can have, so it sets no limit
  // on direction.
  EXPECT_FLOAT_EQ(-1.0f, ActEmitCone(0.0f));
  EXPECT_EQ(1000u, ActProjectileLife(0));
  EXPECT_EQ(1, ActPhys3DKind(1, 1));
  SM_DestructSM_Params dp;
  memset(&dp, 0, sizeof dp);
  // The part count is held between 0 and 32: 40 becomes 32, -1 becomes 0 and 5 stays.
  for (int32_t n : {40, -1, 5}) {
    dp.partCount = n;
    EXPECT_EQ(n == 40 ? 32 : n < 0 ? 0 : n, ActDestructPartCount(&dp));
  }
}

}  // namespace
