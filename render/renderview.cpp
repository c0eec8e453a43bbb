// Render views: the definition table, building the views, list selection and program choice,
// joining and leaving the lists, and the drawing of items.
#include "render/renderview.h"

#include <stdio.h>
#include <string.h>

#include "core/gamelog.h"
#include "objects/dispres.h"
#include "objects/objlight.h"
#include "objects/objquery.h"
#include "objects/res.h"
#include "render/meshdraw.h"
#include "render/rendertarget.h"
#include "render/rstate.h"
#include "render/shader.h"
#include "render/uniforms.h"

// Turns a table of view definitions into render views, chooses for an object which lists of a view
// it joins and with which program each list draws it, and draws the queued items. Definitions are
// edited in place and reach a view through RenderViewBuild, which masks their flags by the render
// configuration, so a later edit shows after the next build. The masked flags then steer list
// set-up, camera hand-out, list selection and program choice. RenderViewAddObject joins the last
// two and pushes the object. The draw functions take the program from the render state cache, so
// it must be set there before they run.
static RenderViewDef gDefs[RENDER_VIEW_COUNT];
static RenderView gViews[RENDER_VIEW_COUNT];
static RenderViewServices gServices;

RenderViewServices* RenderViewGetServices() { return &gServices; }

// Overwrites the whole table, setters' changes included, and leaves built views as they are until
// the next build. View 0 draws to RT_MAIN; the others start with mode -1.
void RenderViewDefsDefault() {
  for (int i = 0; i < RENDER_VIEW_COUNT; i++) {
    RenderViewDef& d = gDefs[i];
    memset(&d, 0, sizeof d);
    if (i == 0) {
      snprintf(d.name, sizeof d.name, "RL_MAIN");
      d.mode = RT_MAIN;
      d.flags = 0x5785;
    } else {
      snprintf(d.name, sizeof d.name, "RL_CAM%d", i);
      d.mode = -1;
      // View 7 differs from the other cameras by one bit: 0xC02 is 0x402 plus 0x800.
      d.flags = i == 7 ? 0xC02 : 0x402;
    }
    d.widthScale = d.heightScale = 1.0f;
  }
}

namespace {
// Its constructor fills the table during static initialisation, so code running from main on finds
// the defaults in place. Values set by a static constructor that ran earlier would be overwritten.
struct Defaults {
  Defaults() { RenderViewDefsDefault(); }
} gDefaults;
}  // namespace

// Returns the table entry itself, so writes through the pointer change the definition. The setters
// rely on null for an index out of range and turn it into -1.
RenderViewDef* RenderViewDefGet(int index) {
  return index >= 0 && index < RENDER_VIEW_COUNT ? &gDefs[index] : nullptr;
}
RenderView* RenderViewGet(int index) {
  return index >= 0 && index < RENDER_VIEW_COUNT ? &gViews[index] : nullptr;
}

// ---- Definition setters --------------------------------------------------------------------------

int RenderViewDefSet(int index, int mode, float widthScale, float heightScale, uint32_t flags) {
  // Replaces the flags as a whole, unlike the two functions below that set or clear chosen bits
  // and keep the rest.
  RenderViewDef* d = RenderViewDefGet(index);
  if (!d) return -1;
  d->mode = mode;
  d->widthScale = widthScale;
  d->heightScale = heightScale;
  d->flags = flags;
  return 0;
}
int RenderViewDefSetMode(int index, int mode) {
  RenderViewDef* d = RenderViewDefGet(index);
  // Mode 14 is accepted and 15 is refused with the definition unchanged. Negative values pass,
  // since -1 is a mode the defaults use.
  if (!d || mode > 14) return -1;
  d->mode = mode;
  return 0;
}
int RenderViewDefSetFlags(int index, uint32_t bits) {
  RenderViewDef* d = RenderViewDefGet(index);
  if (!d) return -1;
  d->flags |= bits;
  return 0;
}
int RenderViewDefClearFlags(int index, uint32_t bits) {
  RenderViewDef* d = RenderViewDefGet(index);
  if (!d) return -1;
  d->flags &= ~bits;
  return 0;
}

// ---- Building ------------------------------------------------------------------------------------

static uint32_t MaskByFeatures(uint32_t f) {
  // Works by clearing bits, so a feature switched on in the configuration appears only in views
  // whose definition asks for it. Without post, its seven bits go at once, whatever their own
  // switches say; RV_GLOW has no switch of its own here.
  const RenderConfig* c = RenderGetConfig();
  if (!c->post) {
    f &= ~static_cast<uint32_t>(RV_BLOOM | RV_GLOW | RV_FOCUS | RV_LEVELS | RV_CANVAS |
                                RV_OUTLINES | RV_SWIZZLE);
  }
  if (!c->focus) f &= ~static_cast<uint32_t>(RV_FOCUS);
  if (!c->bloom) f &= ~static_cast<uint32_t>(RV_BLOOM);
  if (!c->levels) f &= ~static_cast<uint32_t>(RV_LEVELS);
  if (!c->canvas) f &= ~static_cast<uint32_t>(RV_CANVAS);
  if (!c->preLight) f &= ~static_cast<uint32_t>(RV_PRELIGHT);
  if (!c->reflections) f &= ~static_cast<uint32_t>(RV_REFLECT);
  if (!c->outlines) f &= ~static_cast<uint32_t>(RV_OUTLINES);
  if (!c->swizzle) f &= ~static_cast<uint32_t>(RV_SWIZZLE);
  return f;
}

// Needs v->index and v->flags set beforehand: the index picks each list's default size and the
// flags pick its options. The first failure is returned at once and leaves the remaining lists
// untouched.
int RenderViewInitLists(RenderView* v) {
  if (!v) return -1;
  const uint32_t f = v->flags;
  const bool debug = (f & RV_DEBUG) != 0, deferred = (f & RV_DEFERRED) != 0;
  for (int l = 0; l < RENDER_VIEW_LISTS; l++) {
    RenderList* list = &v->lists[l];
    // A list's buffer is made by its first item: many lists of a view stay empty.
    const int rc = RenderListInitOnFirstPush(list, RenderListGetDefaultSize(v->index, l));
    if (rc < 0) return rc;
    // The options go back to zero first, because a rebuilt view may have lost the flags that set
    // them last time. The compare function is assigned only in some cases below; the other lists
    // keep the one left by the initialisation.
    list->cullEnabled = 0;
    list->boundsReset = 0;
    list->debugDraw = 0;
    list->debugDrawNoShapes = 0;
    switch (l) {
      case RL_MAIN_LIST:
        list->cullEnabled = (f & RV_CULL) != 0;
        // Views that sort by depth draw their main list back to front (the GUI cameras' layers).
        if (f & RV_DEPTH_SORT) list->compare = RenderListCompareFarFirst;
        list->debugDraw = debug;
        list->boundsReset = deferred;
        break;
      case RL_FORWARD:
        list->cullEnabled = 1;
        list->debugDraw = debug;
        list->boundsReset = deferred;
        break;
      case RL_PRELIGHT_LIST: list->debugDraw = list->debugDrawNoShapes = debug; break;
      case RL_FIRST:
        list->cullEnabled = 1;
        list->debugDraw = list->debugDrawNoShapes = debug;
        break;
      case RL_DECAL:
        list->cullEnabled = 1;
        list->compare = RenderListCompareOpaque;
        break;
      case RL_BLEND:
        list->cullEnabled = 1;
        list->debugDraw = debug;
        break;
      case RL_EXTRA:
        list->cullEnabled = 1;
        list->compare = RenderListCompareFarFirst;
        break;
      case RL_REFLECTION: list->cullEnabled = 1; break;
      case RL_OUTLINE:
      case RL_PROJ_SHADOW: break;
      default:  // shadow casters 8-13
        list->cullEnabled = 1;
        list->boundsReset = 1;
        list->compare = RenderListCompareShadow;
        break;
    }
  }
  return 0;
}

// The flags are stored before the lists are set up, as that step reads them from the view. The
// scales return to 1, so a caller that wants others sets them afterwards, as RenderViewBuild does.
int RenderViewReset(RenderView* v, int mode, uint32_t flags) {
  if (!v) return -1;
  v->mode = mode;
  v->flags = flags;
  v->widthScale = v->heightScale = 1.0f;
  return RenderViewInitLists(v);
}

int RenderViewBuild(int index) {
  RenderView* v = RenderViewGet(index);
  RenderViewDef* d = RenderViewDefGet(index);
  if (!v || !d) return -1;
  // Comes before the reset, which sizes the lists by this index.
  v->index = index;
  memcpy(v->name, d->name, sizeof v->name);
  // The copy is of a fixed length, so the last byte is forced to zero to keep the name terminated.
  v->name[sizeof v->name - 1] = '\0';
  const uint32_t flags = MaskByFeatures(d->flags);
  // The -1 is written to the definition as well as passed to the view, so it stays for later
  // builds until a mode is set again.
  if (!RenderGetConfig()->targets) d->mode = -1;
  const int rc = RenderViewReset(v, d->mode, flags);
  if (rc < 0) return rc;
  // Applied after the reset, which puts both scales to 1. A scale of 0.5 is taken over, while zero
  // or a negative one leaves the 1.
  if (d->widthScale > 0.0f) v->widthScale = d->widthScale;
  if (d->heightScale > 0.0f) v->heightScale = d->heightScale;
  return 0;
}

// Stops at the first view that fails: those before it are built, those after it keep their former
// state.
int RenderViewsBuild() {
  for (int i = 0; i < RENDER_VIEW_COUNT; i++) {
    const int rc = RenderViewBuild(i);
    if (rc < 0) return rc;
  }
  return 0;
}

int RenderViewSetCamera(RenderView* v, const Camera* cam) {
  if (!v || !cam) return -1;
  // Each call moves the current camera into prevCamera, so prevCamera is one call old, not one
  // frame old. Setting the same camera twice running makes the two equal.
  v->prevCamera = v->camera;
  v->camera = *cam;
  const uint32_t f = v->flags;
  RenderListSetCamera(&v->lists[RL_MAIN_LIST], cam);
  if (f & RV_FIRST_PASS) RenderListSetCamera(&v->lists[RL_FIRST], cam);
  if (f & RV_PRELIGHT) RenderListSetCamera(&v->lists[RL_PRELIGHT_LIST], cam);
  if (f & RV_OUTLINES) RenderListSetCamera(&v->lists[RL_OUTLINE], cam);
  if (f & RV_DEFERRED) RenderListSetCamera(&v->lists[RL_FORWARD], cam);
  if (f & RV_BLENDED) RenderListSetCamera(&v->lists[RL_BLEND], cam);
  if (f & RV_REFLECT) RenderListSetCamera(&v->lists[RL_REFLECTION], cam);
  if (f & RV_DECALS) RenderListSetCamera(&v->lists[RL_DECAL], cam);
  if (f & RV_SHADOWS) {
    // The six shadow lists all get the camera, even when fewer splits are configured.
    for (int l = RL_SHADOW0; l < RL_SHADOW0 + 6; l++) RenderListSetCamera(&v->lists[l], cam);
  }
  return 0;
}

// ---- List selection and programs -----------------------------------------------------------------

// The object's program name; "shader0" without one.
static const char* ProgramName(const ObjDispRes* d) {
  return d->program ? d->program->name : "shader0";
}

// The list must end in a null pointer, which stops the loop. Whole names are compared, so
// "shader1" does not match "shader10".
static bool NameIn(const char* name, const char* const* list) {
  for (; *list; ++list) {
    if (strcmp(name, *list) == 0) return true;
  }
  return false;
}

// Clamps the setting to 1 to 3: 0 gives 1 and 5 gives 3. This bounds the offsets added to the
// first shadow list of each kind.
static int ShadowSplits() {
  const int s = RenderGetConfig()->shadowSplits;
  return s < 1 ? 1 : (s > 3 ? 3 : s);
}

// Fills out with 1 for each list to join and 0 for the rest; a null object joins none. An object
// can join several lists. Within the deferred branch and the decal test after it, later rules
// overrule earlier ones, so their order is part of the result.
void RenderViewSelectLists(const Obj* obj, uint32_t V, int out[RENDER_VIEW_LISTS]) {
  for (int l = 0; l < RENDER_VIEW_LISTS; l++) out[l] = 0;
  if (!obj) return;
  if (obj->lnk.sub == OBJSUB_DISPRES) {
    const ObjDispRes* d = reinterpret_cast<const ObjDispRes*>(obj);
    const uint32_t df = d->flags;
    // A shadow-only object skips the colour lists and can join only the shadow ones further down.
    if (!(df & DISPRES_SHADOW_ONLY)) {
      if ((df & DISPRES_FUR) && (V & RV_FIRST_PASS)) out[RL_FIRST] = 1;
      out[RL_MAIN_LIST] = 1;
      const char* p = ProgramName(d);
      const bool blended = d->draw.blend != 0;
      if (V & RV_DEFERRED) {
        static const char* const kForward[] = {
            "shaderC",   "shader0",    "shader1",   "shaderC_sk", "shader0_sk", "shader1_sk",
            "shader108", "shader108b", "shader203", "shader205",  "shader118",  nullptr};
        // A program of the data set outside the built-in table draws the standard way, as
        // "shader0" does: on the forward path.
        if ((df & DISPRES_FORWARD) || NameIn(p, kForward) || !ShaderFindBuiltin(p)) {
          out[RL_MAIN_LIST] = 0;
          out[RL_FORWARD] = 1;
        }
        // Blending overrules the choice just made: the object leaves both opaque lists for the
        // blend list or, in a view without a blended pass, goes to the forward list.
        if (blended) {
          out[RL_MAIN_LIST] = out[RL_FORWARD] = 0;
          if (V & RV_BLENDED) {
            out[RL_BLEND] = 1;
          } else {
            out[RL_FORWARD] = 1;
          }
        }
        // Adds to the lists chosen so far instead of replacing them. Unblended fur in a deferred
        // view with a first pass thus joins three: the first list, the main or forward list, and
        // the blend list, where ProgramFor gives it "shaderD7_sk".
        if (df & DISPRES_FUR) out[RL_BLEND] = 1;
        // Overrules the blend rule too. A blended "shader112" object without DISPRES_FORWARD, in a
        // view with RV_BLENDED, was put in the blend list above and ends in the decal list alone
        // of these four.
        if (strcmp(p, "shader112") == 0) {
          out[RL_MAIN_LIST] = out[RL_BLEND] = 0;
          if (df & DISPRES_FORWARD) {
            out[RL_FORWARD] = 1;
          } else {
            out[RL_FORWARD] = 0;
            out[RL_DECAL] = 1;
          }
        }
      } else if (blended && (V & RV_BLENDED)) {
        out[RL_MAIN_LIST] = 0;
        out[RL_BLEND] = 1;
      }
      if ((df & DISPRES_REFLECTED) && (V & RV_REFLECT)) out[RL_REFLECTION] = 1;
      if ((df & DISPRES_PRELIGHT) && (V & RV_PRELIGHT)) out[RL_PRELIGHT_LIST] = 1;
      if ((df & (DISPRES_OUTLINE | DISPRES_OUTLINE2)) && (V & RV_OUTLINES)) out[RL_OUTLINE] = 1;
      // Last of the colour rules, so a decal leaves the main, forward and blend lists whatever put
      // it there. Its first-pass, reflection, pre-light and outline entries stay.
      if ((d->draw.renderFlags & DRAW_DECAL) && (V & RV_DECALS)) {
        out[RL_MAIN_LIST] = out[RL_FORWARD] = out[RL_BLEND] = 0;
        out[RL_DECAL] = 1;
      }
    }
    if (V & RV_SHADOWS) {
      // With two splits, an object that both casts and receives joins four lists: RL_SHADOW0 and
      // RL_SHADOW_ALT0, each with the one after it. A shadow-only object casts but is kept out of
      // the receiving lists.
      const int splits = ShadowSplits();
      if (df & DISPRES_CASTS_SHADOW) {
        for (int s = 0; s < splits; s++) out[RL_SHADOW0 + s] = 1;
      }
      if ((df & DISPRES_RECEIVES_SHADOW) && !(df & DISPRES_SHADOW_ONLY)) {
        for (int s = 0; s < splits; s++) out[RL_SHADOW_ALT0 + s] = 1;
      }
      if (df & DISPRES_PROJ_SHADOW) out[RL_PROJ_SHADOW] = 1;
    }
    return;
  }
  if (obj->lnk.sub == OBJSUB_PARTEMITTER) {
    const ParticleEmitter& e = reinterpret_cast<const ObjParticleEmitter*>(obj)->emitter;
    const int m1 = e.blendmode, m2 = e.shaderFX;
    if (V & RV_DEFERRED) {
      // A deferred view asks for both blend mode 3 and effect 4 before it treats the emitter as a
      // decal; in other views blend mode 3 is enough.
      if ((V & RV_DECALS) && m1 == 3 && m2 == 4) {
        out[RL_DECAL] = 1;
      } else if (V & RV_BLENDED) {
        out[RenderGetConfig()->extraOutput ? RL_EXTRA : RL_BLEND] = 1;
      } else {
        out[RL_FORWARD] = 1;
      }
    } else if ((V & RV_DECALS) && m1 == 3) {
      out[RL_DECAL] = 1;
    } else if (V & RV_BLENDED) {
      out[RL_BLEND] = 1;
    } else {
      out[RL_MAIN_LIST] = 1;
    }
    return;
  }
  out[RL_MAIN_LIST] = 1;
}

static const char* Skinned(bool skinned, const char* sk, const char* plain) {
  return skinned ? sk : plain;
}

// The name of the program of list `list`; *setsDepthWrite tells the caller to set render flag 0x2.
static const char* ProgramFor(const ObjDispRes* d, uint32_t V, int list, bool* setsDepthWrite) {
  // The special lists return early; the others reach the rewriting at the end, where a later
  // assignment to r replaces an earlier one: pre-light, then deferred, then the legacy choice. The
  // result may point into the object's program resource, so it is valid no longer than that
  // resource.
  const char* P = ProgramName(d);
  const bool sk = (d->flags & DISPRES_SKINNED) != 0;
  *setsDepthWrite = false;
  switch (list) {
    case RL_PRELIGHT_LIST:
      // Four programs have a variant for this pass; an object with another program draws with its
      // own. The matching "_b" variants for the later lists are chosen further down.
      if (V & RV_PRELIGHT) {
        if (strcmp(P, "shader7") == 0) return "shader7_prelight_a";
        if (strcmp(P, "shader7_sk") == 0) return "shader7_sk_prelight_a";
        if (strcmp(P, "shader37") == 0) return "shader37_prelight_a";
        if (strcmp(P, "shader37_sk") == 0) return "shader37_sk_prelight_a";
      }
      return P;
    case RL_OUTLINE: return Skinned(sk, "shader106_sk", "shader106");
    case RL_REFLECTION: {
      static const char* const kLit[] = {
          "shader3",     "shader4",     "shader5",     "shader7",      "shader10",   "shader35",
          "shader37",    "shaderD12",   "shader3_sk",  "shader4_sk",   "shader5_sk", "shader7_sk",
          "shader10_sk", "shader35_sk", "shader37_sk", "shaderD12_sk", nullptr};
      static const char* const kKeep[] = {"shader1", "shaderC", "shaderC_sk", nullptr};
      // Reflections use a few simple programs in place of the listed ones. The skinned form
      // follows the object's flag and not its program's name, so a skinned object with "shader7"
      // gets "shader13_sk".
      if (NameIn(P, kLit)) return Skinned(sk, "shader13_sk", "shader13");
      if (strcmp(P, "shader6") == 0 || strcmp(P, "shader36") == 0) return "shader1";
      if (NameIn(P, kKeep)) return P;
      return Skinned(sk, "shader0_sk", "shader0");
    }
    case RL_PROJ_SHADOW: return Skinned(sk, "shaderProjShad_sk", "shaderProjShad");
    default: break;
  }
  // The range test needs the shadow lists to stay contiguous and directly below RL_REFLECTION in
  // numbering.
  if (list >= RL_SHADOW0 && list < RL_REFLECTION) {
    if (RenderGetConfig()->shadowColourBuffer) return Skinned(sk, "shader0_sk", "shader0");
    if (sk) return "shaderS_sk";
    // Unskinned objects get "shaderS" only if they are unblended and lack DRAW_SHADOW_ALPHA;
    // either one leads to "shaderSA". Skinned objects have returned above without this test.
    return d->draw.blend == 0 && !(d->draw.renderFlags & DRAW_SHADOW_ALPHA) ? "shaderS"
                                                                            : "shaderSA";
  }
  // Lists 0, 1, 3, 5, 6 and 7.
  if (strcmp(P, "shaderD17") == 0) {
    GameLog("ERROR: Cannot render with terrain shader without extra texture slots! (%s)\n",
            d->name);
  }
  const char* r = P;
  if (V & RV_PRELIGHT) {
    if (strcmp(P, "shader7") == 0 || strcmp(P, "shader37") == 0) r = "shader7_prelight_b";
    if (strcmp(P, "shader7_sk") == 0 || strcmp(P, "shader37_sk") == 0) r = "shader7_sk_prelight_b";
  }
  const bool deferred = (V & RV_DEFERRED) != 0;
  if (deferred && list == RL_BLEND && (d->flags & DISPRES_FUR)) return "shaderD7_sk";
  // The forward and blend lists keep their forward programs; the remaining lists need a deferred
  // counterpart. This replaces the pre-light choice: with both flags set, "shader7" becomes
  // "shader7_prelight_b" in the forward list but "shaderD4" in the main list.
  if (deferred && list != RL_FORWARD && list != RL_BLEND) {
    static const char* const kMap[][2] = {
        {"shader5", "shaderD5"},        {"shader5_sk", "shaderD5_sk"}, {"shader8", "shaderD8"},
        {"shader9", "shaderD9"},        {"shader9_sk", "shaderD9_sk"}, {"shader10", "shaderD10"},
        {"shader10_sk", "shaderD10_sk"}};
    static const char* const kKeep[] = {"shaderD12",    "shaderD12_sk", "shaderD14",
                                        "shaderD16",    "shaderD16_sk", "shaderD21",
                                        "shaderD21_sk", "shaderD17",    nullptr};
    bool mapped = false;
    for (const auto& m : kMap) {
      if (strcmp(P, m[0]) == 0) {
        r = m[1];
        mapped = true;
      }
    }
    // Names without a pair in the table end here. Those in kKeep stay as they are, while another,
    // such as "shader3", falls back to "shaderD4" or its skinned form.
    if (!mapped) {
      if (strcmp(P, "shader112") == 0 || strcmp(P, "shader114") == 0) {
        r = "shaderD112";
        *setsDepthWrite = true;
      } else if (!NameIn(P, kKeep)) {
        r = Skinned(sk, "shaderD4_sk", "shaderD4");
      }
    }
  }
  // Placed last so that it also replaces the "shaderD112" chosen above; the depth-write request
  // made there still stands.
  if (strcmp(P, "shader112") == 0 && RenderGetConfig()->legacyShader112) r = "shader112_legacy";
  return r;
}

// Drops the depth-write answer, so asking for the name leaves the object's render flags unchanged.
const char* RenderViewProgramName(const Obj* obj, uint32_t V, int list) {
  if (!obj || obj->lnk.sub != OBJSUB_DISPRES) return nullptr;
  bool depthWrite;
  return ProgramFor(reinterpret_cast<const ObjDispRes*>(obj), V, list, &depthWrite);
}

ResNode* RenderViewProgramForList(const Obj* obj, uint32_t V, int list) {
  if (!obj || obj->lnk.sub != OBJSUB_DISPRES) return nullptr;
  const ObjDispRes* d = reinterpret_cast<const ObjDispRes*>(obj);
  bool depthWrite;
  const char* name = ProgramFor(d, V, list, &depthWrite);
  // When the chosen name is the object's own, its program is returned directly, with no search by
  // name.
  if (d->program && strcmp(name, d->program->name) == 0) return d->program;
  return ResFind(nullptr, name, RESSUB_SHADERPROGRAM, nullptr);
}

// Selects with the view's masked flags, not the definition's. Returns 0 even when no list was
// selected; -1 means a bad view index or a null object.
int RenderViewAddObject(int view, Obj* obj) {
  RenderView* v = RenderViewGet(view);
  if (!v || !obj) return -1;
  int selected[RENDER_VIEW_LISTS];
  RenderViewSelectLists(obj, v->flags, selected);
  for (int l = 0; l < RENDER_VIEW_LISTS; l++) {
    if (!selected[l]) continue;
    // Stays null for objects of other kinds, such as emitters, which are pushed without a program.
    ResNode* program = nullptr;
    if (obj->lnk.sub == OBJSUB_DISPRES) {
      ObjDispRes* d = reinterpret_cast<ObjDispRes*>(obj);
      bool depthWrite = false;
      const char* name = ProgramFor(d, v->flags, l, &depthWrite);
      // The flag is set on the object, not on the list entry, so it applies wherever the object is
      // drawn and outlasts its removal from this view.
      if (depthWrite) d->draw.renderFlags |= DRAW_DEPTH_WRITE;
      program = d->program && strcmp(name, d->program->name) == 0
                    ? d->program
                    : ResFind(nullptr, name, RESSUB_SHADERPROGRAM, nullptr);
    }
    RenderListPush(&v->lists[l], obj, program);
  }
  return 0;
}

int RenderViewRemoveObject(int view, Obj* obj) {
  RenderView* v = RenderViewGet(view);
  if (!v || !obj) return -1;
  // Asks each list that has items instead of selecting again, because the object's flags or
  // program may have changed since it joined.
  for (int l = 0; l < RENDER_VIEW_LISTS; l++) {
    if (v->lists[l].count > 0) RenderListRemove(&v->lists[l], obj);
  }
  return 0;
}

void RenderViewsRemoveEverywhere(Obj* obj) {
  if (!obj) return;
  // An object without this bit is not looked for in any view, so it must be set while the object
  // is in a list.
  if (obj->state & OBJ_STATE_IN_VIEW) {
    // The object's slot is known once it joined a view; without it every view is asked.
    const int slot = obj->camIndex > 0 ? obj->camIndex - 1 : -1;
    for (int v = 0; v < RENDER_VIEW_COUNT; v++) {
      if (slot < 0 || slot == v) RenderViewRemoveObject(v, obj);
    }
    obj->state &= ~static_cast<uint32_t>(OBJ_STATE_IN_VIEW);
  }
  // Lights are also held in the light groups, which are searched whatever the in-view bit says.
  if (obj->lnk.sub == OBJSUB_LIGHTRES) {
    for (int g = 0; g < LIGHT_GROUP_COUNT; g++) {
      RenderList* list = LightGroupGet(g);
      if (list->count > 0) RenderListRemove(list, obj);
    }
  }
}

// ---- Item draw operations ------------------------------------------------------------------------

void RenderDrawItem(Obj* obj, int flags) {
  ResNode* res = RStateGet()->programRes;
  ShaderProgram* p = ShaderProgramOf(res);
  if (!p || !obj) return;
  if (p->setup) p->setup(res, obj, static_cast<uint32_t>(flags));
  if (p->draw) p->draw(res, obj, static_cast<uint32_t>(flags));
  if (p->finish) p->finish(res, obj, static_cast<uint32_t>(flags));
}

// Draws the members of an object's child group with the owner's joints and matrices. In plain mode
// set-up and finish run once, with the owner, around the members' draws; in outlined mode they run
// for each member drawn. The owner must be an OBJSUB_DISPRES object, as it is cast without a test.
static void DrawGroup(Obj* obj, int flags, bool outlinedOnly) {
  ResNode* res = RStateGet()->programRes;
  ShaderProgram* p = ShaderProgramOf(res);
  Obj* group = obj ? ObjFindChildGroup(obj) : nullptr;
  if (!p || !group) return;
  ObjDispRes* d = reinterpret_cast<ObjDispRes*>(obj);
  const uint32_t f = static_cast<uint32_t>(flags);
  // The members draw with the owner's joints (they skip their own skeleton step): the plain
  // uniform, then, past the set-up, the owner's variant of the skeleton block where the program
  // takes the block.
  if (d->draw.skin.count && d->draw.skin.data) {
    ShaderSetUniform(d->draw.skin.name, static_cast<int>(d->draw.skin.type),
                     static_cast<int>(d->draw.skin.count), d->draw.skin.data);
  }
  if (!outlinedOnly && p->setup) p->setup(res, obj, f);
  MeshDrawSkinJoints(d);
  // The owner's matrices are set and uploaded once ahead of the loop, which itself sets none for
  // the members. Without DISPRES_TEXMATRIX a null is passed for the texture matrix.
  RStateSetModelMatrix(&d->draw.model);
  RStateSetTextureMatrix(0, (d->flags & DISPRES_TEXMATRIX) ? &d->draw.textureMatrix : nullptr);
  RStateUploadMatrices();
  for (Obj* c = ObjFirstChild(group); c; c = ObjNextSibling(c)) {
    if (c->lnk.sub != OBJSUB_DISPRES) continue;
    const uint32_t cf = reinterpret_cast<ObjDispRes*>(c)->flags;
    if (cf & DISPRES_HIDDEN) continue;
    if (outlinedOnly) {
      // Tests DISPRES_OUTLINE alone, so a member carrying only DISPRES_OUTLINE2 is passed over,
      // although either flag selects the outline list for a single object.
      if (!(cf & DISPRES_OUTLINE)) continue;
      if (p->setup) p->setup(res, c, f);
    }
    if (p->draw) p->draw(res, c, f);
    if (outlinedOnly && p->finish) p->finish(res, c, f);
  }
  if (!outlinedOnly && p->finish) p->finish(res, obj, f);
}

void RenderDrawGroupItem(Obj* obj, int flags) { DrawGroup(obj, flags, false); }
void RenderDrawGroupOutlined(Obj* obj, int flags) { DrawGroup(obj, flags, true); }

// A null camera leaves the depth state as it was.
void RenderApplyDepthMode(const Camera* cam) {
  if (!cam) return;
  if (cam->flags & CAM_DEPTH_OFF) {
    RStateSetDepthTest(0, GL_LEQUAL);
    RStateSetDepthMask(0);
  } else {
    RStateSetDepthTest(1, GL_LEQUAL);
    RStateSetDepthMask(1);
  }
  // Follows the mask setting because an OpenGL depth clear obeys the depth mask: with writes off,
  // it would leave the buffer unchanged.
  if (cam->flags & CAM_DEPTH_CLEAR) RenderClear(RENDER_CLEAR_DEPTH);
}
