// How display objects look and collide: colour and alpha, texture slots, the program switch,
// the glow program, fur patches and the collision switches.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/hashtable.h"
#include "core/strcopy.h"
#include "objects/dispappear.h"
#include "objects/dispmesh.h"
#include "objects/dispres.h"
#include "objects/dispsetup.h"
#include "objects/objdispgui.h"
#include "objects/objmodel.h"
#include "objects/objvel.h"
#include "objects/respack_layout.h"
#include "tests/support/res_fixture.h"

namespace {

// Marks a colour component that the call must leave as it is; the short name keeps the tables
// below readable.
constexpr float M = OBJ_COLOUR_UNCHANGED;

// Fixture for display objects in an otherwise empty object tree. Its helpers make bare display
// objects and the named resources that the functions under test look up.
class DispAppearTest : public resfix::ResTest {
 protected:
  void SetUp() override {
    ResTest::SetUp();
    ASSERT_EQ(0, ObjCreateRoots());
  }
  // Every component starts at 0.5, so a change in either direction shows. Alpha is 0.5 too, but
  // blend stays 0, so the object still counts as opaque.
  Obj* Disp(Obj* parent = nullptr) {
    Obj* obj = Make(OBJSUB_DISPRES, parent, sizeof(ObjDispRes));
    D(obj)->colour[0] = D(obj)->colour[1] = D(obj)->colour[2] = D(obj)->colour[3] = 0.5f;
    return obj;
  }
  // An unchecked cast: pass only objects made with the size and subtype of a display object.
  static ObjDispRes* D(Obj* obj) { return reinterpret_cast<ObjDispRes*>(obj); }
  // An image resource whose payload names the GL texture.
  ResNode* Image(const char* name, uint32_t texture) {
    // The rest of the payload stays zero; the texture number is the one field these tests need.
    packwrite::Bytes p(packfmt::kImgSize, 0);
    packfmt::PutU32(&p[packfmt::kImgTexture], texture);
    return MakeRes(RESSUB_IMG1, name, p);
  }
  ResNode* Program(const char* name) { return MakeRes(RESSUB_SHADERPROGRAM, name); }
};

TEST_F(DispAppearTest, SetRGBACombinesByKindAndLeavesMarkedComponents) {
  // Starting from 0.5: adding 0.25 gives 0.75, multiplying by 0.5 gives 0.25, and dividing by 0.25
  // gives 2.0, so results are not limited to 1. Blending follows the alpha argument: 0.5 turns it
  // on and 1 leaves it off, while an unchanged alpha leaves it at 0 although the stored alpha is
  // 0.5.
  const struct {
    int kind;
    float args[4];
    float expect[4];
    int blend;
  } cases[] = {
      {OBJ_COLOUR_SET, {M, M, M, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}, 1},  // only alpha, now blended
      {OBJ_COLOUR_SET, {1, M, 0, 1}, {1, 0.5f, 0, 1}, 0},
      {OBJ_COLOUR_ADD, {0.25f, M, M, M}, {0.75f, 0.5f, 0.5f, 0.5f}, 0},
      {OBJ_COLOUR_SUB, {0.25f, M, M, M}, {0.25f, 0.5f, 0.5f, 0.5f}, 0},
      {OBJ_COLOUR_MUL, {M, 0.5f, M, M}, {0.5f, 0.25f, 0.5f, 0.5f}, 0},
      {OBJ_COLOUR_DIV, {M, M, 0.25f, M}, {0.5f, 0.5f, 2.0f, 0.5f}, 0},
  };
  for (const auto& c : cases) {
    Obj* obj = Disp();
    ASSERT_EQ(0, ObjSetRGBA(obj, c.kind, c.args[0], c.args[1], c.args[2], c.args[3]));
    for (int i = 0; i < 4; i++) {
      EXPECT_FLOAT_EQ(c.expect[i], D(obj)->colour[i]) << c.kind << " " << i;
    }
    EXPECT_EQ(c.blend, D(obj)->draw.blend) << c.kind;
  }
  // A kind outside 0..4 is refused before anything changes.
  Obj* obj = Disp();
  // The alpha of 0.25 would have changed both the colour and the blend mode, so the two checks
  // below show that nothing was written.
  EXPECT_EQ(-1, ObjSetRGBA(obj, 5, 1, 1, 1, 0.25f));
  EXPECT_EQ(0, D(obj)->draw.blend);
  EXPECT_FLOAT_EQ(0.5f, D(obj)->colour[3]);
  EXPECT_EQ(-1, ObjSetRGBA(nullptr, 0, 1, 1, 1, 1));
  // An object of another subtype is refused as well, since it has no colour fields.
  EXPECT_EQ(-1, ObjSetRGBA(Make(OBJSUB_VEL, nullptr, sizeof(ObjVel)), 0, 1, 1, 1, 1));
}

TEST_F(DispAppearTest, GroupsAndLayoutsColourTheirDisplayObjectsEightLevelsDeep) {
  Obj* group = Folder("group");
  std::vector<Obj*> chain;
  Obj* parent = group;
  // Nine display objects, each the child of the one before, one level more than the colouring
  // reaches.
  for (int level = 1; level <= 9; level++) {
    chain.push_back(Disp(parent));
    parent = chain.back();
  }
  float r = 0, a = 0;
  // A group has no colour of its own, so the answer comes from a display object below it.
  // Components with a null pointer are skipped.
  EXPECT_EQ(0, ObjGetRGBA(group, &r, nullptr, nullptr, &a));
  EXPECT_FLOAT_EQ(0.5f, r);
  EXPECT_FLOAT_EQ(1.0f, a);  // opaque: alpha 1.0 whatever is stored
  ASSERT_EQ(0, ObjSetRGBA(group, OBJ_COLOUR_SET, 1, M, M, M));
  for (int level = 1; level <= 9; level++) {
    // Levels 1 to 8 take the new red; the ninth keeps its 0.5.
    EXPECT_FLOAT_EQ(level <= 8 ? 1.0f : 0.5f, D(chain[level - 1])->colour[0]) << level;
  }
  // Once the object is blended, the stored alpha is reported instead of 1.0.
  D(chain[0])->draw.blend = 1;
  EXPECT_EQ(0, ObjGetRGBA(chain[0], nullptr, nullptr, nullptr, &a));
  EXPECT_FLOAT_EQ(0.5f, a);
  EXPECT_EQ(-1, ObjGetRGBA(Folder("empty"), &r, nullptr, nullptr, nullptr));
  EXPECT_EQ(-1, ObjGetRGBA(nullptr, &r, nullptr, nullptr, nullptr));

  // Alpha and colour over a subtree, each display object once.
  EXPECT_EQ(0, ObjSetAlpha(chain[0], 2, 0.25f, 1, 1));
  for (Obj* o : chain) {
    EXPECT_FLOAT_EQ(0.75f, D(o)->colour[3]);
    EXPECT_EQ(2, D(o)->draw.blend);
  }
  const float rgb[3] = {0.1f, 0.2f, 0.3f};
  // With 0 as the last argument only the object itself is coloured. Its child keeps 0.5, and the
  // blend mode from the call before stays.
  EXPECT_EQ(0, ObjSetRGB(chain[0], rgb, 0));
  EXPECT_FLOAT_EQ(0.2f, D(chain[0])->colour[1]);
  EXPECT_FLOAT_EQ(0.5f, D(chain[1])->colour[1]);
  EXPECT_EQ(2, D(chain[0])->draw.blend);
}

TEST_F(DispAppearTest, BecomingBlendedTakesTheListsAnewWhenTheRendererAsks) {
  RecordRender();
  // Static so that the lambda below can read it without a capture. It is also the loop variable,
  // so the service answers 0 in the first round and 1 in the second.
  static int relist;
  ObjGetRenderServices()->relistOnBlend = [] { return relist; };
  ASSERT_EQ(0, ObjSetInsertPointCam(1, 0));
  Obj* shown = nullptr;
  ASSERT_EQ(0, ObjCreate(&shown, OBJSUB_DISPRES, sizeof(ObjDispRes), OBJ_PLACE_BEFORE_INSERT));
  // Only this object is put in the render lists; the other one never is and so must never be
  // moved.
  ASSERT_EQ(0, ObjRenderAdd(shown, 2));
  Obj* notShown = Disp();
  for (relist = 0; relist < 2; relist++) {
    objfix::gRenderLog = objfix::RenderLog{};
    // The lists are taken anew on the change from opaque to blended, so each round has to start
    // opaque again.
    D(shown)->draw.blend = 0;
    D(notShown)->draw.blend = 0;
    ObjSetRGBA(shown, OBJ_COLOUR_SET, M, M, M, 0.5f);
    ObjSetRGBA(notShown, OBJ_COLOUR_SET, M, M, M, 0.5f);
    ObjSetRGBA(shown, OBJ_COLOUR_SET, M, M, M, 0.25f);  // already blended: nothing more
    // At most one move is expected for three calls: the second object is in no list and the third
    // call finds the first object already blended.
    const size_t moves = relist ? 1 : 0;
    EXPECT_EQ(moves, objfix::gRenderLog.removed.size()) << relist;
    EXPECT_EQ(moves, objfix::gRenderLog.added.size()) << relist;
    EXPECT_TRUE(shown->state & OBJ_STATE_IN_VIEW);
  }
}

TEST_F(DispAppearTest, TextureSlotsFromImagesBlankTheResourceAndOtherObjects) {
  Image("tex", 77);
  Image("blank", 5);
  Obj* obj = Disp();
  EXPECT_EQ(0, ObjDispResSetTex(obj, 2, "tex"));
  EXPECT_EQ(77u, D(obj)->draw.textures[2]);
  // A name that is not found empties the slot; the 77 set before does not stay.
  EXPECT_LT(ObjDispResSetTex(obj, 2, "missing"), 0);
  EXPECT_EQ(0u, D(obj)->draw.textures[2]);
  // The values just outside the valid slots 0 to 7.
  for (int slot : {-1, 8}) {
    EXPECT_EQ(-1, ObjDispResSetTex(obj, slot, "tex"));
    EXPECT_EQ(-1, ObjDispResSetBlankTex(obj, slot));
    EXPECT_EQ(-1, ObjDispResRestoreTex(obj, slot));
    EXPECT_EQ(-1, ObjDispResCopyTex(obj, slot, obj, 0));
  }
  EXPECT_EQ(-1, ObjDispResSetTex(nullptr, 0, "tex"));
  EXPECT_EQ(-1, ObjDispResSetTex(obj, 0, nullptr));
  // The blank texture is looked up as the image named "blank", so that resource has to exist.
  EXPECT_EQ(0, ObjDispResSetBlankTex(obj, 1));
  EXPECT_EQ(5u, D(obj)->draw.textures[1]);
  // -2 tells a missing display resource apart from the -1 for a bad slot.
  EXPECT_EQ(-2, ObjDispResRestoreTex(obj, 1));  // no display resource
  Obj* other = Disp();
  // Target object and slot come first, then the source object and slot.
  EXPECT_EQ(0, ObjDispResCopyTex(other, 4, obj, 1));
  EXPECT_EQ(5u, D(other)->draw.textures[4]);

  // A mesh's own texture comes back; a text quad's own payload follows its slot.
  packwrite::Bytes payload = packwrite::DisplayPayload(packwrite::BoxMesh(1, 1, 1), "box");
  // Texture numbers take 4 bytes each, so slot 3 lies 12 bytes into the table.
  packfmt::PutU32(&payload[packfmt::kDispTextures + 4 * 3], 31);
  D(other)->res = MakeRes(RESSUB_DISP5, "box", payload);
  // A different number is put in the slot first, so that the 31 can only have come from the
  // resource.
  D(other)->draw.textures[3] = 9;
  EXPECT_EQ(0, ObjDispResRestoreTex(other, 3));
  EXPECT_EQ(31u, D(other)->draw.textures[3]);
  Obj* text = nullptr;
  ASSERT_EQ(0, ObjDispResCreateText("t", "key", 0, 0, nullptr, nullptr, nullptr, &text, 0));
  EXPECT_EQ(0, ObjDispResSetTex(text, 0, "tex"));
  // Setting slot 0 of a text also writes the texture into its own mesh.
  EXPECT_EQ(77u, static_cast<DispMesh*>(ObjDispResGetTextRes(text)->data)->texture);
  // A text is not an image quad, so the image setter refuses it.
  EXPECT_EQ(-1, ObjDispResSetGuiImage(text, 0, 1, 1, 0));
}

// A text or image quad's resource is a mesh written by code, not pack bytes: binding looks no
// keys up in it, keeps the slots the set-up gave and reads or writes nothing of the object.
TEST_F(DispAppearTest, QuadsWrittenByCodeKeepTheirSlotsWhenBound) {
  Obj* text = nullptr;
  Obj* image = nullptr;
  ASSERT_EQ(0, ObjDispResCreateText("t", "key", 0, 0, nullptr, nullptr, nullptr, &text, 0));
  ASSERT_EQ(0,
            ObjDispResCreateImage("i", "img", 0, 1, 1, 0, 0, 0, nullptr, nullptr, nullptr, &image));
  // The two quad types differ in size, and the comparison below has to run to the end of each.
  const struct {
    Obj* obj;
    size_t size;
  } quads[] = {{text, sizeof(ObjDispResText)}, {image, sizeof(ObjDispResImage)}};
  for (const auto& q : quads) {
    // Slots and material textures get different number ranges, so a value copied from one to the
    // other would show at once.
    for (int i = 0; i < DISP_TEXTURE_SLOTS; i++) D(q.obj)->draw.textures[i] = 40u + i;
    // Both types are read through the same base layout, so the mesh has to lie at the same place
    // in each.
    ObjDispResEmbedded* e = reinterpret_cast<ObjDispResEmbedded*>(q.obj);
    for (int i = 0; i < DISPMESH_MATERIAL_SLOTS; i++) e->mesh.materialTextures[i] = 50 + i;
    // The mesh and every field behind it.
    const uint8_t* from = reinterpret_cast<const uint8_t*>(&e->mesh);
    // A copy of the bytes from the mesh to the end of the object, taken before binding and
    // compared with memcmp afterwards. The slots lie outside this range and are checked one by
    // one.
    const std::vector<uint8_t> before(from, reinterpret_cast<const uint8_t*>(q.obj) + q.size);
    ASSERT_EQ(0, ObjDispResBindTextures(q.obj));
    for (int i = 0; i < DISP_TEXTURE_SLOTS; i++) {
      EXPECT_EQ(40u + i, D(q.obj)->draw.textures[i]) << D(q.obj)->name << " " << i;
    }
    EXPECT_EQ(0, memcmp(before.data(), from, before.size())) << D(q.obj)->name;
  }
}

TEST_F(DispAppearTest, ProgramSwitchPicksTheSkinnedVariantAndSetsTheSingledOutFlags) {
  RecordRender();
  // Each program exists in a plain and a "_sk" form, so the name found shows which variant was
  // picked.
  for (const char* name : {"shader7", "shader7_sk", "shader0", "shader0_sk"}) Program(name);
  ASSERT_EQ(0, ObjSetInsertPointCam(1, 0));
  Obj* obj = nullptr;
  ASSERT_EQ(0, ObjCreate(&obj, OBJSUB_DISPRES, sizeof(ObjDispRes), OBJ_PLACE_BEFORE_INSERT));
  ObjDispRes* d = D(obj);
  // The skinned flag is what turns "shader7" into "shader7_sk" below.
  d->flags = DISPRES_SKINNED;
  const uint32_t bits = DISPRES_PRELIGHT | DISPRES_FUR;
  // Out of the lists: flags set and cleared all the same, nothing re-registered.
  EXPECT_EQ(0, ObjDispResSetProgram("shader7", obj));
  EXPECT_STREQ("shader7_sk", d->program->name);
  EXPECT_EQ(bits, d->flags & bits);
  EXPECT_TRUE(objfix::gRenderLog.removed.empty());
  ASSERT_EQ(0, ObjRenderAdd(obj, 2));
  // A name that already ends in "_sk" is used as given and gets no second ending.
  EXPECT_EQ(0, ObjDispResSetProgram("shader0_sk", obj));
  EXPECT_STREQ("shader0_sk", d->program->name);
  EXPECT_EQ(0u, d->flags & bits);
  EXPECT_EQ(1u, objfix::gRenderLog.removed.size());
  // Two additions: the first from ObjRenderAdd itself, the second from the program switch, which
  // takes the object out and puts it back.
  EXPECT_EQ(2u, objfix::gRenderLog.added.size());
  // A name that finds nothing changes nothing.
  EXPECT_EQ(0, ObjDispResSetProgram("shader99", obj));
  EXPECT_STREQ("shader0_sk", d->program->name);
  EXPECT_EQ(-1, ObjDispResSetProgram(nullptr, obj));
  EXPECT_EQ(-1, ObjDispResSetProgram("shader0", Folder("f")));
}

TEST_F(DispAppearTest, GlowChangesTheObjectAndItsGroupsLiveMembers) {
  Program("shaderD12");
  Program("shaderD12_sk");
  Obj* alone = Disp();
  // The texture goes to slot 3, the 0.75 to the second glow parameter and the -2 to fresnel. The
  // first glow parameter is not passed in; the function itself sets it to 100.
  EXPECT_EQ(0, ObjDispResSetGlow(alone, 42, 0.75f, -2.0f));
  ObjDispRes* d = D(alone);
  EXPECT_EQ(42u, d->draw.textures[3]);
  EXPECT_FLOAT_EQ(100.0f, d->draw.glowParams[0]);
  EXPECT_FLOAT_EQ(0.75f, d->draw.glowParams[1]);
  EXPECT_FLOAT_EQ(-2.0f, d->draw.fresnel);
  EXPECT_STREQ("shaderD12", d->program->name);
  // Null gives 255 here, not the -1 of the other setters.
  EXPECT_EQ(255, ObjDispResSetGlow(nullptr, 42, 1, 1));

  Obj* owner = Disp();
  Obj* parts = Folder("parts", 1, owner);
  Obj* live = Disp(parts);
  D(live)->flags = DISPRES_SKINNED;
  Obj* dead = Disp(parts);
  // Killed but not yet freed, so it is still linked in the folder and the glow call has to skip
  // it.
  ObjKill(dead);
  // The result is 1 with one live member and was 0 for the object without a group.
  EXPECT_EQ(1, ObjDispResSetGlow(owner, 7, 1, 0));
  EXPECT_EQ(7u, D(owner)->draw.textures[3]);
  EXPECT_EQ(7u, D(live)->draw.textures[3]);
  // The variant is chosen for each object by its own flags: this member is skinned, its owner is
  // not.
  EXPECT_STREQ("shaderD12_sk", D(live)->program->name);
  EXPECT_EQ(0u, D(dead)->draw.textures[3]);
  Obj* one = Disp();
  Folder("parts", 1, one);
  EXPECT_EQ(0, ObjDispResSetGlowOne(one, 9, 1, 0));
  EXPECT_EQ(9u, D(one)->draw.textures[3]);
}

TEST_F(DispAppearTest, FurPatchIsGeneratedIntoItsOwnResource) {
  Image("fur", 55);
  Obj* fur = nullptr;
  ASSERT_EQ(0, ObjDispResCreateFur("pelt", 0x20, 0, nullptr, nullptr, nullptr, &fur));
  ASSERT_NE(nullptr, fur);
  ObjDispResEmbedded* e = ObjDispResGetEmbedded(fur);
  ASSERT_NE(nullptr, e);
  EXPECT_STREQ("pelt", e->res.name);
  const DispMesh& m = e->mesh;
  // The patch consists of separate quads with 4 vertices, 2 triangles and 6 indices each: 100
  // quads make 400, 200 and 600.
  EXPECT_EQ(400u, m.vertexCount);
  EXPECT_EQ(200u, m.triangleCount);
  EXPECT_EQ(600u, m.indexCount);
  // 48 bytes are 12 floats, the step used to walk the vertices below.
  EXPECT_EQ(48u, m.stride);
  EXPECT_EQ(3075u, m.format);
  EXPECT_GE(m.vertexCapacity, 38400u);
  EXPECT_GE(m.indexCapacity, 4800u);
  EXPECT_EQ(55u, m.texture);
  // Each quad is split along the diagonal from vertex 2 to vertex 0.
  EXPECT_EQ(std::vector<uint32_t>({0, 1, 2, 2, 3, 0}),
            std::vector<uint32_t>(m.indices, m.indices + 6));
  for (uint32_t i = 0; i < m.vertexCount; i++) {
    // Floats 3 to 5 of a vertex are the normal and float 10 is u.
    const float* v = m.vertices + 12 * i;
    const float n = v[3] * v[3] + v[4] * v[4] + v[5] * v[5];
    EXPECT_NEAR(1.0f, n, 1e-4f);                      // a unit normal
    EXPECT_TRUE(v[10] >= 0.375f && v[10] <= 0.625f);  // u
  }
  EXPECT_STREQ("1", HashTableGetString(&e->res.params, "blend"));
  EXPECT_EQ(0x20u, D(fur)->flags);  // no text flag: the update does not treat it as a text
  // The refresh turns the "blend" parameter of the resource into the blend mode of the object.
  ObjDispResRefresh(fur);
  EXPECT_TRUE(D(fur)->prepared);
  EXPECT_EQ(1, D(fur)->draw.blend);
  // An ordinary display object has no mesh of its own to build the patch in, so it is refused.
  EXPECT_EQ(-1, DispResBuildFurPatch(Disp(), "x", "fur"));
  ObjKill(fur);
  ObjFreeKilled();
}

TEST_F(DispAppearTest, CollisionSwitchesFollowThePayloadKinds) {
  packwrite::ColGroup head;
  head.name = "head";
  head.triangles = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  packwrite::ColGroup arm = head;
  arm.name = "arm";
  ResNode* boxes = MakeRes(RESSUB_COL, "boxes", packwrite::CollisionPayload(2, {head, arm}, "b"));
  ResNode* mesh = MakeRes(RESSUB_COL, "mesh", packwrite::CollisionPayload(3, {head}, "m"));
  Obj* owner = Disp();
  // The group kind and the "parts" folder together make the owner pass the switches on to its
  // members.
  D(owner)->kind = DISPRES_KIND_GROUP;
  Obj* parts = Folder("parts", 1, owner);
  Obj* member = Disp(parts);
  // Makes a collision object, links it under its parent and only then builds its triangles.
  auto col = [&](Obj* parent, ResNode* res) {
    Obj* c = nullptr;
    ObjColResCreate(&c, res);
    ObjAppendChild(parent, c);
    ObjColResBuildTris(c);
    return reinterpret_cast<ObjColRes*>(c);
  };
  ObjColRes* hit = col(owner, boxes);
  ObjColRes* tris = col(member, mesh);
  ObjColRes* memberHit = col(member, boxes);

  EXPECT_EQ(0, ObjColOn(owner));
  // The owner has only the payload of kind 2 and gets one bit. The member has kinds 2 and 3 and
  // gets both, so each bit stands for a kind that is really there.
  EXPECT_EQ(static_cast<uint32_t>(DISPRES_HIT_SKELETON), D(owner)->flags & 0x3);
  EXPECT_EQ(0x3u, D(member)->flags & 0x3);
  EXPECT_EQ(0, ObjColOff(owner));
  EXPECT_EQ(0u, D(owner)->flags & 0x3);
  EXPECT_EQ(0u, D(member)->flags & 0x3);
  EXPECT_EQ(COLRES_HIDDEN_BY_GROUP, hit->flags & COLRES_HIDDEN_BY_GROUP);
  // The switch also accepts a collision object directly and then clears the hidden mark on it.
  EXPECT_EQ(0, ObjColOn(&tris->obj));
  EXPECT_EQ(0, tris->flags & COLRES_HIDDEN_BY_GROUP);

  // There is one byte per named group, in payload order: "arm" is the second group, so byte 1
  // takes the 9 and the byte of "head" stays 0.
  EXPECT_EQ(0, ObjColResSetPartFlag(owner, "arm", 9));
  ASSERT_NE(nullptr, hit->groupBytes);
  EXPECT_EQ(0, hit->groupBytes[0]);
  EXPECT_EQ(9, hit->groupBytes[1]);
  EXPECT_EQ(9, memberHit->groupBytes[1]);               // passed on to the members
  // The call still returns 0 when no group has the name; the unchanged 9 shows that "Arm" did not
  // match.
  EXPECT_EQ(0, ObjColResSetPartFlag(owner, "Arm", 3));  // with case
  EXPECT_EQ(9, hit->groupBytes[1]);

  // Switched on again first, so that the cleared bits below are the work of the kill.
  ObjColOn(owner);
  // The count covers only the collision object of the owner. The members lose their bits but keep
  // their collision objects.
  EXPECT_EQ(1, ObjKillColRes(owner));
  EXPECT_TRUE(hit->obj.lnk.flags & OBJ_FLAG_DEAD);
  EXPECT_EQ(COLRES_HIDDEN_BY_GROUP, hit->flags & COLRES_HIDDEN_BY_GROUP);
  EXPECT_EQ(0u, D(owner)->flags & 0x3);
  EXPECT_EQ(0u, D(member)->flags & 0x3);
  EXPECT_FALSE(tris->obj.lnk.flags & OBJ_FLAG_DEAD);  // the members' are their own
}

// The renderer keeps GL buffers of every code-written mesh: each is handed back when its display
// object is freed, whatever the kind.
TEST_F(DispAppearTest, EmbeddedMeshesHandTheirBuffersBackWhenFreed) {
  // Static because a lambda without captures fills it, and cleared because it would outlive a
  // repeated run of the test.
  static std::vector<const DispMesh*> released;
  released.clear();
  const DispResServices saved = *DispResGetServices();
  DispResGetServices()->releaseMesh = [](DispMesh* m) { released.push_back(m); };
  Image("fur", 55);
  Obj* fur = nullptr;
  Obj* text = nullptr;
  ASSERT_EQ(0, ObjDispResCreateFur("pelt", 0, 0, nullptr, nullptr, nullptr, &fur));
  ASSERT_EQ(0, ObjDispResCreateText("t", "key", 0, 0, nullptr, nullptr, nullptr, &text, 0));
  // The addresses are taken while the objects live and are only compared later, never read
  // through, since the meshes are gone by then.
  const DispMesh* furMesh = &ObjDispResGetEmbedded(fur)->mesh;
  const DispMesh* textMesh = &ObjDispResGetEmbedded(text)->mesh;
  EXPECT_NE(0u, furMesh->generation);  // built: its arrays go up at the first draw
  ObjKill(fur);
  ObjKill(text);
  ObjFreeKilled();
  *DispResGetServices() = saved;
  ASSERT_EQ(2u, released.size());
  // Exactly once for each mesh; the order of the two is left open.
  EXPECT_EQ(1, std::count(released.begin(), released.end(), furMesh));
  EXPECT_EQ(1, std::count(released.begin(), released.end(), textMesh));
}

// A rasterised text owns its texture; given an image's texture instead, it hands its own back
// first and then only borrows: freeing it later leaves the image's texture alone.
TEST_F(DispAppearTest, ATextGivenAnImageHandsItsOwnTextureBackAndBorrowsTheImages) {
  // Texture and ownership are copied at the moment of the call, because the hook changes the mesh
  // right after.
  struct Seen {
    uint32_t texture;
    int owned;
  };
  static std::vector<Seen> released;
  released.clear();
  const DispResServices saved = *DispResGetServices();
  // Behaves like a renderer that deletes a texture only if the mesh owns it, and leaves the mesh
  // owning nothing.
  DispResGetServices()->releaseMesh = [](DispMesh* m) {
    released.push_back({m->texture, m->ownsTexture});
    if (m->ownsTexture) m->texture = 0;
    m->ownsTexture = 0;
  };
  Image("sign", 55);
  Obj* text = nullptr;
  ASSERT_EQ(0, ObjDispResCreateText("t", "key", 0, 0, nullptr, nullptr, nullptr, &text, 0));
  DispMesh* mesh = &ObjDispResGetEmbedded(text)->mesh;
  mesh->texture = 31;  // as the text renderer leaves a rasterised text
  mesh->ownsTexture = 1;
  EXPECT_EQ(0, ObjDispResSetTex(text, 0, "sign"));
  ASSERT_EQ(1u, released.size());
  // The release has to see the old 31. If the new number were written first, the image's 55 would
  // be handed back as owned and 31 would be lost.
  EXPECT_EQ(31u, released[0].texture);
  EXPECT_EQ(1, released[0].owned);
  EXPECT_EQ(55u, mesh->texture);
  EXPECT_EQ(0, mesh->ownsTexture);
  ObjKill(text);
  ObjFreeKilled();
  *DispResGetServices() = saved;
  // Freeing the text calls the hook a second time, now with the borrowed texture and the ownership
  // mark at 0.
  ASSERT_EQ(2u, released.size());
  EXPECT_EQ(55u, released[1].texture);
  EXPECT_EQ(0, released[1].owned) << "the image's texture is not the text's to delete";
}

}  // namespace
