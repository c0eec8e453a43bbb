// Mesh draw paths of the built-in programs, their draw column and priorities, and the fur presets.
#include "render/meshdraw.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "core/alloc.h"
#include "core/filelookup.h"
#include "core/gamelog.h"
#include "core/hashtable.h"
#include "datatypes/presetreg.h"
#include "objects/dispres.h"
#include "objects/obj.h"
#include "objects/res.h"
#include "render/camera.h"
#include "objects/dispmesh.h"
#include "render/glapi.h"
#include "render/glbuffer.h"
#include "render/rendertarget.h"
#include "render/renderstats.h"
#include "render/renderview.h"
#include "render/rstate.h"
#include "render/rstateparams.h"
#include "render/shader.h"
#include "render/uniforms.h"

namespace {

enum {
  DISP_SKINNED = 0x8000,
  DISP_GROUP_MEMBER = 0x800,
  DISP_RECEIVES_SHADOW = 0x40,
  DISP_NO_VERTEX_COLOURS = 0x200,
  DISP_TEXMATRIX = 0x10000,
  MAT_FOG = 0x1,
  MAT_DEPTH_WRITE = 0x2,
  MAT_TWO_SIDED = 0x8,
  MAT_VERTEX_COLOURS = 0x10,
  VIEW_PRELIGHT = 0x20,
  VIEW_MAIN_TEXTURE = 0x200,
  VIEW_DEFERRED = 0x2000,
  SKEL_BINDING_POINT = 8,
  PRIMITIVE_LINE_STRIP = 3,
};

// The vertex stream that feeds attribute i: the stream whose attribute-mask bit is bit i.
const int kAttribStream[8] = {0, 1, 4, 5, 2, 3, 21, 20};
// The first texture coordinates: attribute 4 (the programs' "in_TexCoord0"), from stream 2; the
// second: attribute 5, from stream 3.
const int TEXCOORD_ATTRIB = 4;
const uint32_t TEXCOORD_BIT = 1u << TEXCOORD_ATTRIB;
const int TEXCOORD1_ATTRIB = 5;
const uint32_t TEXCOORD1_BIT = 1u << TEXCOORD1_ATTRIB;
// The joint weights of a skinned mesh: attribute 6 ("in_JointWeights").
const uint32_t kWeightsBit = 1u << 6;

ObjDispRes* Disp(Obj* obj) {
  return obj && obj->lnk.sub == OBJSUB_DISPRES ? reinterpret_cast<ObjDispRes*>(obj) : nullptr;
}

void AttribPointer(int attrib, const DispStream& s, uintptr_t base = 0) {
  gGL->VertexAttribPointer(static_cast<GLuint>(attrib), static_cast<GLint>(s.components), GL_FLOAT,
                           GL_FALSE, static_cast<GLsizei>(s.stride),
                           reinterpret_cast<const void*>(s.address - base));
}

// The code-written mesh whose buffers the last BindBuffers bound (null: the draw state's own
// buffers or client arrays): its streams' addresses point into its vertex array and become
// offsets into its vertex buffer, and its indices are read from its index buffer.
const DispMesh* gBoundMesh;

void StreamPointer(const ObjDispRes* d, int attrib) {
  const uintptr_t base = gBoundMesh ? reinterpret_cast<uintptr_t>(gBoundMesh->vertices) : 0;
  AttribPointer(attrib, d->draw.streams[kAttribStream[attrib]], base);
}

// The mesh of a display object whose geometry is written by code, when the draw state reads its
// arrays as they stand (no private copies, the counts of the last set-up): its buffers can stand
// in for them.
DispMesh* BufferedCodeMesh(const ObjDispRes* d) {
  const ResNode* res = d->res;
  if (!res || !(res->rflags & RES_RFLAG_MESH) || !res->data) return nullptr;
  DispMesh* m = static_cast<DispMesh*>(res->data);
  const ObjDrawState& s = d->draw;
  const bool sameArrays =
      m->vertices && s.vertexCount == m->vertexCount &&
      s.streams[0].address == reinterpret_cast<uintptr_t>(m->vertices) + m->positionOffset &&
      (s.indexed ? (s.indexData == m->indices && s.indexCount == m->indexCount && m->indices)
                 : !m->indexCount);
  return sameArrays && !s.vertexBufferPresent && !s.indexBufferPresent ? m : nullptr;
}

void BindBuffers(const ObjDispRes* d) {
  DispMesh* m = BufferedCodeMesh(d);
  gBoundMesh = m && RenderMeshBuffersBind(m) == 0 ? m : nullptr;
  if (gBoundMesh) return;
  gGL->BindBuffer(GL_ARRAY_BUFFER, d->draw.vertexBufferPresent ? d->draw.vertexBuffer : 0);
  gGL->BindBuffer(GL_ELEMENT_ARRAY_BUFFER, d->draw.indexBufferPresent ? d->draw.indexBuffer : 0);
}

void DrawMesh(const ObjDispRes* d) {
  RenderStatsAddDraw(0);
  const ObjDrawState& s = d->draw;
  if (s.indexed) {
    const bool buffered = s.indexBufferPresent || (gBoundMesh && gBoundMesh == d->res->data);
    const void* indices = buffered ? nullptr : s.indexData;
    GLuint last = s.vertexCount ? s.vertexCount - 1 : 0;
    GLenum type = d->indexSize == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
    gGL->DrawRangeElements(s.primitive, 0, last, static_cast<GLsizei>(s.indexCount), type, indices);
  } else {
    gGL->DrawArrays(s.primitive, 0, static_cast<GLsizei>(s.indexCount));
  }
}

// Bloom (and glow) parameters of the object.
void BloomGlow(const ObjDispRes* d, bool glow) {
  const ObjDrawState& s = d->draw;
  Vec3 bloom = {s.bloomThreshold, s.bloomRamp, s.bloomScale};
  RStateSetBloom(&bloom);
  if (!glow) return;
  Vec3 g = {s.glowThreshold, s.glowRamp, s.glowScale};
  RStateSetGlow(&g);
}

// Blend type and depth writes of the object.
void BlendDepth(const ObjDispRes* d) {
  RStateSetBlend(d->draw.blend);
  RStateSetDepthMask((d->draw.renderFlags & MAT_DEPTH_WRITE) ? 1 : 0);
}

// Blend, depth writes, cull mode, fog, bloom, glow, specular and shadow receiving of an object.
void MaterialState(const ObjDispRes* d, uint32_t passFlags, bool cull) {
  const ObjDrawState& s = d->draw;
  BlendDepth(d);
  if (cull) RStateSetCullMode((s.renderFlags & MAT_TWO_SIDED) ? 0 : 3);
  RStateSetFog((s.renderFlags & MAT_FOG) ? 1 : 0);
  BloomGlow(d, true);
  RStateSetSpecular(s.specularExponent, passFlags);
  RStateSetShadowReceive((d->flags & DISP_RECEIVES_SHADOW) ? 1 : 0);
}

void SlotTextures(const ObjDispRes* d, int slots) {
  for (int i = 0; i < slots; i++) {
    GLuint t = d->draw.textures[i];
    if (t) RStateBindTexture(i, GL_TEXTURE0 + i, t);
  }
  RStateSetTextureMatrix(0, (d->flags & DISP_TEXMATRIX) ? &d->draw.textureMatrix : nullptr);
}

// The joint matrices of a skinned object outside a display group (a group's owner gives its
// members theirs).
void Skeleton(const ObjDispRes* d) {
  if (!(d->flags & DISP_SKINNED) || (d->flags & DISP_GROUP_MEMBER)) return;
  MeshDrawSkinJoints(d);
}

void MaterialTransform(const ObjDispRes* d) {
  if (d->flags & DISP_GROUP_MEMBER) return;
  RStateSetModelMatrix(&d->draw.model);
  if (d->draw.renderFlags & DRAW_BILLBOARD_Y) RStateSetModelFacingCamera(gRState.camera);
  RStateUploadMatrices();
}

// Colour: the per-vertex array when enabled, else the object's constant colour.
void ColourAttrib(const ObjDispRes* d, uint32_t enabled) {
  if (enabled & 0x2) {
    StreamPointer(d, 1);
  } else {
    RStateSetColorV(d->colour);
  }
}

uint32_t EnabledMask(const ObjDispRes* d, bool colourRule, bool ignoreDisplayFlag) {
  uint32_t mask = gRState.programAttribMask & d->draw.attribMask;
  if (colourRule) {
    bool colours = (d->draw.renderFlags & MAT_VERTEX_COLOURS) &&
                   (ignoreDisplayFlag || !(d->flags & DISP_NO_VERTEX_COLOURS));
    if (!colours) mask &= ~0x2u;
  }
  return mask;
}

// The uniforms the outline and fur paths set every draw, resolved once per program.
struct PathUniforms {
  const ShaderProgram* program;
  int glProgram;
  ShaderUniform *color, *extrude, *furDir, *aniso, *density, *layer, *picture;
};
PathUniforms gUniforms;

PathUniforms* Uniforms() {
  const ShaderProgram* p = gRState.program;
  if (gUniforms.program != p || (p && gUniforms.glProgram != p->glProgram)) {
    gUniforms.program = p;
    gUniforms.glProgram = p ? p->glProgram : 0;
    gUniforms.color = ShaderGetUniform("uColor");
    gUniforms.extrude = ShaderGetUniform("uExtrude");
    gUniforms.furDir = ShaderGetUniform("uFurDir");
    gUniforms.aniso = ShaderGetUniform("uAnisoSpecExponent");
    gUniforms.density = ShaderGetUniform("uFurDensity");
    gUniforms.layer = ShaderGetUniform("uFurLayerParams");
    gUniforms.picture = ShaderGetUniform("uFurPicture");
  }
  return &gUniforms;
}

// View depth (distance in front of the camera) of the object's bounding-sphere centre.
float ViewDepth(const Camera* cam, const ObjDispRes* d) {
  const float* r = cam->view.rot.m;
  const Vec3& p = d->draw.boundCentre;
  float z = r[2] * p.x + r[5] * p.y + r[8] * p.z + cam->view.pos.z;
  return -z;
}

bool ProgramNamed(const ResNode* program, const char* name) {
  return program && strcmp(program->name, name) == 0;
}

// Points the joint index and weight attributes of a skinned mesh at their streams.
void SkinStreams(const ObjDispRes* d) {
  if (d->flags & DISP_SKINNED) {
    StreamPointer(d, 7);
    StreamPointer(d, 6);
  }
}

// Binds the mesh's buffers and points every enabled attribute (0, colour, 2 to 7) at its stream.
void BindEnabledStreams(const ObjDispRes* d, uint32_t enabled) {
  BindBuffers(d);
  RStateSetAttribArrays(enabled);
  StreamPointer(d, 0);
  ColourAttrib(d, enabled);
  for (int a = 2; a < 8; a++) {
    if (enabled & (1u << a)) StreamPointer(d, a);
  }
}

}  // namespace

void MeshDrawSkinJoints(const ObjDispRes* d) {
  if (d->draw.skinVariant[0] && (gRState.programFeatures & SHADER_FEAT_SKINNED)) {
    RStateBindUniformBlockVariant(SKEL_BINDING_POINT, "uSkelMatsData", d->draw.skinVariant);
  } else if (d->draw.skin.data && d->draw.skin.count) {
    ShaderSetUniform(d->draw.skin.name, static_cast<int>(d->draw.skin.type),
                     static_cast<int>(d->draw.skin.count), d->draw.skin.data);
  }
}

// ---- Paths -------------------------------------------------------------------------------------

int MeshDrawStandard(ResNode*, Obj* obj, uint32_t passFlags) {
  ObjDispRes* d = Disp(obj);
  if (!d || !d->prepared) return -1;
  if (d->draw.primitive == PRIMITIVE_LINE_STRIP) RStateSetLineWidth(d->draw.lineWidth);
  uint32_t enabled = EnabledMask(d, true, false);
  if (!(enabled & 0x1)) return -1;
  MaterialState(d, passFlags, true);
  SlotTextures(d, 4);
  Skeleton(d);
  MaterialTransform(d);
  BindEnabledStreams(d, enabled);
  DrawMesh(d);
  RStateSetCullMode(3);
  return 0;
}

// The arrays a path that points only some attributes leaves enabled: position, the skinning
// pair of a skinned mesh and the given extra bits the program and the mesh both have. An array
// the program enabled but the path does not point would read whatever client memory an earlier
// draw left in its pointer.
static uint32_t PointedArrays(const ObjDispRes* d, uint32_t enabled, uint32_t extra) {
  uint32_t mask = 0x1 | extra;
  if (d->flags & DISP_SKINNED) mask |= (1u << 6) | (1u << 7);
  return enabled & mask;
}

// The arrays of the colour and unlit paths: the skinning pair, the colour array when the program
// and the mesh have one (else the constant colour), the texture coordinates of texBits and the
// position; only those stay enabled.
static void PointColourAndTexture(const ObjDispRes* d, uint32_t enabled, uint32_t texBits) {
  BindBuffers(d);
  const uint32_t pointed = PointedArrays(d, enabled, (enabled & 0x2u) | texBits);
  RStateSetAttribArrays(pointed);
  SkinStreams(d);
  ColourAttrib(d, pointed);
  if (pointed & TEXCOORD1_BIT) StreamPointer(d, TEXCOORD1_ATTRIB);
  if (pointed & TEXCOORD_BIT) StreamPointer(d, TEXCOORD_ATTRIB);
  StreamPointer(d, 0);
}

static int DepthPath(Obj* obj, bool alpha) {
  ObjDispRes* d = Disp(obj);
  if (!d || !d->prepared) return -1;
  uint32_t enabled = EnabledMask(d, false, false);
  if (!(enabled & 0x1)) return -1;
  RStateSetDepthMask(1);
  RStateSetDepthTest(1, 0);
  // The alpha test reads unit 0: an object without a texture binds none there (read as opaque),
  // not whatever an earlier draw left on the unit.
  if (alpha) RStateBindTexture(0, GL_TEXTURE0, d->draw.textures[0]);
  Skeleton(d);
  MaterialTransform(d);
  BindBuffers(d);
  const uint32_t pointed = PointedArrays(d, enabled, alpha ? TEXCOORD_BIT : 0u);
  RStateSetAttribArrays(pointed);
  SkinStreams(d);
  StreamPointer(d, 0);
  if (pointed & TEXCOORD_BIT) StreamPointer(d, TEXCOORD_ATTRIB);
  DrawMesh(d);
  return 0;
}

int MeshDrawDepth(ResNode*, Obj* obj, uint32_t) { return DepthPath(obj, false); }
int MeshDrawDepthAlpha(ResNode*, Obj* obj, uint32_t) { return DepthPath(obj, true); }

int MeshDrawColor(ResNode*, Obj* obj, uint32_t) {
  ObjDispRes* d = Disp(obj);
  if (!d || !d->prepared) return -1;
  uint32_t enabled = EnabledMask(d, false, false);
  if (!(enabled & 0x1)) return -1;
  BlendDepth(d);
  BloomGlow(d, true);
  Skeleton(d);
  MaterialTransform(d);
  PointColourAndTexture(d, enabled, TEXCOORD_BIT);
  DrawMesh(d);
  return 0;
}

int MeshDrawUnlit(ResNode*, Obj* obj, uint32_t passFlags) {
  ObjDispRes* d = Disp(obj);
  if (!d || !d->prepared) return -1;
  uint32_t enabled = EnabledMask(d, false, false);
  if (!(enabled & 0x1)) return -1;
  const ObjDrawState& s = d->draw;
  BlendDepth(d);
  RStateSetCullMode((s.renderFlags & MAT_TWO_SIDED) ? 0 : 3);
  RStateSetFog((s.renderFlags & MAT_FOG) ? 1 : 0);
  BloomGlow(d, true);
  (void)passFlags;
  SlotTextures(d, 4);
  Skeleton(d);
  MaterialTransform(d);
  // The second texture coordinates only when the mesh has their array.
  const uint32_t second = s.streams[kAttribStream[TEXCOORD1_ATTRIB]].address ? TEXCOORD1_BIT : 0u;
  PointColourAndTexture(d, enabled, TEXCOORD_BIT | second);
  DrawMesh(d);
  RStateSetCullMode(3);
  return 0;
}

int MeshDrawProjShadow(ResNode*, Obj* obj, uint32_t passFlags) {
  ObjDispRes* d = Disp(obj);
  if (!d || !d->prepared) return -1;
  if (d->draw.primitive == PRIMITIVE_LINE_STRIP) RStateSetLineWidth(d->draw.lineWidth);
  uint32_t enabled = EnabledMask(d, true, true);
  if (!(enabled & 0x1)) return -1;
  const ObjDrawState& s = d->draw;
  RStateSetBlend(BLEND_MIN);
  RStateSetDepthMask((s.renderFlags & MAT_DEPTH_WRITE) ? 1 : 0);
  RStateSetCullMode((s.renderFlags & MAT_TWO_SIDED) ? 0 : 3);
  RStateSetFog((s.renderFlags & MAT_FOG) ? 1 : 0);
  BloomGlow(d, false);
  RStateSetSpecular(s.specularExponent, passFlags);
  RStateSetShadowReceive((d->flags & DISP_RECEIVES_SHADOW) ? 1 : 0);
  SlotTextures(d, 4);
  Skeleton(d);
  if (!(d->flags & DISP_GROUP_MEMBER)) {
    RStateSetModelMatrix(nullptr);  // the shadow geometry is in world space already
    RStateUploadMatrices();
  }
  BindEnabledStreams(d, enabled);
  DrawMesh(d);
  RStateSetCullMode(3);
  return 0;
}

int MeshDrawTerrain(ResNode* program, Obj* obj, uint32_t passFlags) {
  ObjDispRes* d = Disp(obj);
  if (!d || !d->prepared) return -1;
  uint32_t enabled = EnabledMask(d, true, false);
  bool d17 = ProgramNamed(program, "shaderD17");
  // Attributes 6 to 9 come from the terrain arrays alone: 6 when the mesh has the first, 7 to 9
  // for "shaderD17" when it has them. An array the mesh lacks stays off: its pointer would be
  // whatever an earlier draw left.
  enabled &= ~0x3C0u;
  for (int a = 6; a < 10; a++) {
    if (d->terrain[a - 6].address && (a == 6 || d17)) enabled |= 1u << a;
  }
  if (!(enabled & 0x1)) return -1;
  MaterialState(d, passFlags, false);
  for (int i = 0; i < 5; i++) RStateBindTexture(i, GL_TEXTURE0 + i, d->draw.textures[i]);
  if (d17 || ProgramNamed(program, "shaderD14")) {
    for (int i = 5; i < 7; i++) RStateBindTexture(i, GL_TEXTURE0 + i, d->draw.textures[i]);
  }
  MaterialTransform(d);
  BindBuffers(d);
  RStateSetAttribArrays(enabled);
  StreamPointer(d, 0);
  ColourAttrib(d, enabled);
  for (int a = 2; a < 6; a++) {
    if (enabled & (1u << a)) StreamPointer(d, a);
  }
  for (int a = 6; a < 10; a++) {
    if (enabled & (1u << a)) AttribPointer(a, d->terrain[a - 6]);
  }
  DrawMesh(d);
  return 0;
}

int MeshDrawOutline(ResNode*, Obj* obj, uint32_t) {
  ObjDispRes* d = Disp(obj);
  if (!d || !d->prepared) return -1;
  uint32_t enabled = EnabledMask(d, true, true);
  if (!(enabled & 0x1)) return -1;
  RStateSetCullMode((d->draw.renderFlags & MAT_TWO_SIDED) ? 0 : 3);
  Skeleton(d);
  MaterialTransform(d);
  BindEnabledStreams(d, enabled);
  PathUniforms* u = Uniforms();
  const Camera* cam = gRState.camera;
  if (cam) {
    float depth = 0.75f * ViewDepth(cam, d);
    if (depth < 1.0f) depth = 1.0f;
    float s = depth * sqrtf(cam->slopeH * cam->slopeH + cam->slopeV * cam->slopeV) / 10.0f;
    if (s < 1.0f) s = sinf(2.0f * s);
    float extrude = (s > 0.25f ? s : 0.25f) * d->outlineWidth;
    ShaderUniformSet(u->color, UNIFORM_VEC4, 1, d->outlineColour);
    ShaderUniformSet(u->extrude, UNIFORM_FLOAT, 1, &extrude);
    DrawMesh(d);
  }
  float zero = 0.0f;
  ShaderUniformSet(u->color, UNIFORM_VEC4, 1, d->fillColour);
  ShaderUniformSet(u->extrude, UNIFORM_FLOAT, 1, &zero);
  DrawMesh(d);
  RStateSetCullMode(3);
  return 0;
}

// ---- Fur ---------------------------------------------------------------------------------------

int FurLayers(const FurParams* p, uint32_t passFlags, float viewDepth, float* out, int max) {
  if (!p || !out || max <= 0) return 0;
  if (passFlags & MESHDRAW_PASS_BASE) {
    out[0] = 0.0f;
    return 1;
  }
  if (!(passFlags & MESHDRAW_PASS_SHELLS)) return 0;
  int n = 0;
  if (p->fadeDistance != 0.0f) {
    float e = (p->fadeDistance - fabsf(viewDepth)) / p->fadeDistance;
    e = e < 0.0f ? 0.0f : e * e;
    int shells = static_cast<int>((static_cast<float>(p->layerCount) + 1.0f) * e);
    for (int i = 1; i <= shells && n < max; i++) out[n++] = static_cast<float>(i) / shells;
  } else {
    if (p->layerCount < 1) return 0;
    for (int i = 1; i <= p->layerCount + 1 && n < max; i++) {
      out[n++] = static_cast<float>(i) / static_cast<float>(p->layerCount);
    }
  }
  return n;
}

// The picture of the view's lit surfaces that "MainRT"'s set-up chose for the fur shells (never
// the output they draw into); 0 without it.
static uint32_t ShellPicture() {
  RenderTarget* main = RenderTargetGet(RT_MAIN);
  const int out = RenderGetConfig()->furShellOut;
  return main && main->created && out > 0 && out < main->count ? main->textures[out] : 0;
}

static int FurPass(ObjDispRes* d, uint32_t passFlags) {
  const Camera* cam = gRState.camera;
  static const FurParams kNone = {};
  FurParams* stored = FurParamsGet(d->draw.furParams[0] ? d->draw.furParams : "default");
  FurParams preset = stored ? *stored : kNone;
  if (passFlags & MESHDRAW_PASS_BASE) {
    RStateSetBlend(BLEND_OFF);
    RStateSetDepthMask(1);
  } else if (passFlags & MESHDRAW_PASS_SHELLS) {
    RStateSetBlend(BLEND_ALPHA);
    RStateSetDepthMask(0);
  } else {
    return 0;
  }
  float dirSin = sinf(preset.dirAngle), dirCos = cosf(preset.dirAngle);
  if (stored) {
    stored->dirX = 0.0f;
    stored->dirSin = dirSin;
    stored->dirCos = dirCos;
  }
  PathUniforms* u = Uniforms();
  float dir[4] = {0.0f, dirSin, dirCos, preset.dirW};
  ShaderUniformSet(u->furDir, UNIFORM_VEC4, 1, dir);
  const ObjDrawState& s = d->draw;
  RStateSetFog((s.renderFlags & MAT_FOG) ? 1 : 0);
  BloomGlow(d, true);
  RStateSetSpecular(s.specularExponent, passFlags);
  float aniso = s.specularExponent * 8.0f / 1024.0f;
  ShaderUniformSet(u->aniso, UNIFORM_FLOAT, 1, &aniso);
  RStateSetShadowReceive((d->flags & DISP_RECEIVES_SHADOW) ? 1 : 0);
  MaterialTransform(d);
  Skeleton(d);
  ShaderUniformSet(u->density, UNIFORM_FLOAT, 1, &preset.density);
  uint32_t viewFlags = gRState.renderView ? gRState.renderView->flags : 0;
  // uFurPicture tells the programs which reading is bound: 0 the fur's colour on unit 0 (and the
  // pre-light image on unit 1 in a view with the pre-light pass), 1 the view's lit picture on
  // unit 0 and the fur's colour on unit 1, 2 the fur's colour on unit 0 and that picture on unit 1.
  int picture = 0;
  if (viewFlags & VIEW_PRELIGHT) {
    if (passFlags & MESHDRAW_PASS_PRELIGHT) {
      RStateBindTexture(0, GL_TEXTURE0, s.textures[1]);
      static const GLenum kOutputs[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
      RStateSetDrawBuffers(2, kOutputs);
    } else {
      RStateBindTexture(0, GL_TEXTURE0, s.textures[0]);
      if ((viewFlags & VIEW_DEFERRED) && (passFlags & MESHDRAW_PASS_SHELLS)) {
        // A deferred view runs no pre-light pass: the pre-light image of slot 2 holds none of
        // its light. Its shells read the light their base took where it was lit, the view's
        // picture of the lit surfaces, as the pre-lit fur reads the pre-light image.
        RStateBindTexture(1, GL_TEXTURE1, ShellPicture());
        picture = 2;
      } else {
        RStateBindTexture(1, GL_TEXTURE1, s.textures[2]);
      }
      RStateBindTexture(2, GL_TEXTURE2, 0);
      RStateBindTexture(3, GL_TEXTURE3, 0);
    }
  } else if ((passFlags & MESHDRAW_PASS_SHELLS) && (viewFlags & VIEW_MAIN_TEXTURE)) {
    // The picture "MainRT"'s set-up chose for the shells, and the shells' own colour from slot 3.
    RStateBindTexture(0, GL_TEXTURE0, ShellPicture());
    RStateBindTexture(1, GL_TEXTURE1, s.textures[3]);
    picture = 1;
  } else {
    for (int i = 0; i < 3; i++) RStateBindTexture(i, GL_TEXTURE0 + i, s.textures[i]);
  }
  ShaderUniformSet(u->picture, UNIFORM_INT, 1, &picture);
  uint32_t enabled = gRState.programAttribMask & s.attribMask;
  if (!(enabled & 0x1)) return -1;
  BindBuffers(d);
  RStateSetAttribArrays(enabled);
  // A mesh without joint weights is left as modelled by the skinned programs: its weights read
  // as zero, where the attribute's default (0, 0, 0, 1) would weigh it wholly to a joint.
  if (!(enabled & kWeightsBit)) {
    static const GLfloat kNoWeights[4] = {0, 0, 0, 0};
    gGL->VertexAttrib4fv(6, kNoWeights);
  }
  StreamPointer(d, 0);
  ColourAttrib(d, enabled);
  static const int kMore[] = {2, 4, 5, 6, 7};
  for (int a : kMore) {
    if (enabled & (1u << a)) StreamPointer(d, a);
  }
  float layers[64];
  int n = FurLayers(&preset, passFlags, ViewDepth(cam, d), layers, 64);
  for (int i = 0; i < n; i++) {
    float t = layers[i];
    if (!(passFlags & MESHDRAW_PASS_PRELIGHT)) {
      float tc = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
      float params[4] = {cosf(1.45f * t),
                         preset.layerStart + (preset.layerEnd - preset.layerStart) * tc,
                         t * preset.length, 0.0f};
      ShaderUniformSet(u->layer, UNIFORM_VEC4, 1, params);
    }
    DrawMesh(d);
  }
  return 0;
}

int MeshDrawFur(ResNode*, Obj* obj, uint32_t passFlags) {
  ObjDispRes* d = Disp(obj);
  if (!d || !d->prepared || !gRState.camera) return -1;
  const uint32_t both = MESHDRAW_PASS_BASE | MESHDRAW_PASS_SHELLS;
  if ((passFlags & both) == both) {
    int r = FurPass(d, passFlags & ~static_cast<uint32_t>(MESHDRAW_PASS_SHELLS));
    if (r < 0) return r;
    return FurPass(d, passFlags & ~static_cast<uint32_t>(MESHDRAW_PASS_BASE));
  }
  return FurPass(d, passFlags);
}

// ---- Fur presets -------------------------------------------------------------------------------

static PresetRegistry gFurParams;

static PresetRegistry* FurTable() {
  if (!gFurParams.table.buckets) {
    if (PresetRegCreate(&gFurParams, "FUR", "FurParams", sizeof(FurParams),
                        offsetof(FurParams, name), sizeof(FurParams::name), 0, MemAllocFur,
                        MemFree) != 0)
      return nullptr;
    gFurParams.failedFormat = "Error loading fur: %s\n";
    gFurParams.nameMax = FUR_NAME_MAX;
  }
  return &gFurParams;
}

FurParams* FurParamsGet(const char* name) {
  if (!name || !gFurParams.table.buckets) return nullptr;
  return static_cast<FurParams*>(PresetRegFind(&gFurParams, name));
}

int FurParamsSet(const char* name, const FurParams* params) {
  if (!name || !params) return -1;
  PresetRegistry* t = FurTable();
  if (!t) return -2;
  return HashTableInsert(&t->table, name, params, static_cast<int32_t>(sizeof(FurParams)));
}

void FurParamsClear() { PresetRegDestroy(&gFurParams); }

int FurLoadFile(const char* path) {
  PresetRegistry* t = FurTable();
  if (!t || !path) return -1;
  char name[FUR_NAME_MAX + 1];
  if (PresetNameFromPath(path, name, sizeof name, FUR_NAME_MAX) == 0) return 0;
  FurParams record = {};
  const int rc = PresetRegLoadRecord(t, path, &record);
  if (rc < 0) {
    GameLog("Error loading fur: %s\n", path);
    return rc;
  }
  return PresetRegAdd(t, name, &record);
}

int FurInit() {
  if (gFurParams.table.buckets) return FurReload();
  if (!FurTable()) {
    GameLog("FurInit(): Failed to create gFurParams hash table (error code: %i)\n", -2);
    return -2;
  }
  return PresetRegLoadAll(&gFurParams, 0, nullptr, nullptr);
}

int FurReload() {
  PresetRegistry* t = FurTable();
  if (!t) return -2;
  PresetRegClear(t);
  return PresetRegLoadAll(t, 0, nullptr, nullptr);
}

int FurParamsSave(const char* name) {
  if (!name || !FurParamsGet(name)) return -1;
  return PresetRegSave(&gFurParams, name);
}

int FurParamsReload(const char* name) {
  FurParams* stored = FurParamsGet(name);
  if (!stored) return -1;
  char path[FILEACCESS_PATH_MAX];
  char file[FUR_NAME_MAX + 8];
  snprintf(file, sizeof file, "%s.txt", name);
  const int found = FileAccess_FindFile("FUR", nullptr, file, path, sizeof path);
  if (found != 0) return found;
  FurParams record = {};
  const int rc = PresetRegLoadRecord(&gFurParams, path, &record);
  if (rc < 0) return rc;
  memcpy(record.name, stored->name, sizeof record.name);
  *stored = record;
  return 0;
}

// ---- Built-in programs -------------------------------------------------------------------------

namespace {

struct HookRow {
  MeshDrawFn hook;
  const char* names;  // space-separated
};

const HookRow kHooks[] = {
    {MeshDrawDepth, "shaderS shaderS_sk"},
    {MeshDrawDepthAlpha, "shaderSA"},
    {MeshDrawColor, "shaderC shaderC_sk"},
    {MeshDrawUnlit, "shader102 shader103"},
    {MeshDrawOutline, "shader106 shader106_sk"},
    {MeshDrawFur,
     "shader7 shader7_sk shader7_prelight_a shader7_prelight_b shader7_sk_prelight_a "
     "shader7_sk_prelight_b shaderD7_sk shader37 shader37_sk shader37_prelight_a "
     "shader37_sk_prelight_a"},
    {MeshDrawTerrain, "shader8 shaderD8 shaderD14 shaderD17"},
    {MeshDrawProjShadow, "shaderProjShad shaderProjShad_sk"},
    {MeshDrawStandard,
     "shader0 shader0_sk shader1 shader1_sk shader2 shader2_sk shader3 shader3_sk shader4 "
     "shader4_sk shader5 shader5_sk shader5p shader6 shader9 shader9_sk shader10 shader10p "
     "shader10_sk shader12 shader12_sk shader13 shader13_sk shader16 shader16_sk shader33 "
     "shader33_sk shader35 shader35_sk shader36 shaderD4 shaderD4_sk shaderD5 shaderD5_sk "
     "shaderD5p shaderD9 shaderD9_sk shaderD10 shaderD10_sk shaderD12 shaderD12_sk shaderD16 "
     "shaderD16_sk shaderDHemiAmbient shaderDAmbient shaderDDir shaderDDirShad shaderDPoint "
     "shaderDSpot shaderDShadow shaderDMerge shaderDPointGeo shaderDSpotGeo shaderD_SSAO "
     "shaderD_SSAOblur shaderD_SSR shader100 shader100a shader100b shader101 shader103b "
     "shader104 shader105 shader107 shader108 shader108b shader109 shader110 shader111 "
     "shader112 shaderD112 shader112_legacy shader113 shader114 shader115 shader116 shader118 "
     "shader119 shader120 shader121 shader122 shader123 shader203 shader204 shader205 "
     "shaderD21 shaderD21_sk"},
    {nullptr, "shaderPixSwizzle shader117"},
};

// Whether the space-separated list holds the name as a whole word.
bool ListHolds(const char* list, const char* name) {
  size_t n = strlen(name);
  for (const char* p = list; *p;) {
    const char* end = strchr(p, ' ');
    size_t len = end ? static_cast<size_t>(end - p) : strlen(p);
    if (len == n && strncmp(p, name, n) == 0) return true;
    if (!end) break;
    p = end + 1;
  }
  return false;
}

}  // namespace

int MeshDrawBuiltin(const char* name, MeshDrawFn* hook, uint8_t* priority) {
  MeshDrawFn h = nullptr;
  uint8_t prio = MESHDRAW_DEFAULT_PRIORITY;
  int found = -1;
  if (name) {
    for (const HookRow& row : kHooks) {
      if (ListHolds(row.names, name)) {
        h = row.hook;
        found = 0;
        break;
      }
    }
    if (const BuiltinProgram* row = ShaderFindBuiltin(name)) prio = row->drawOrder;
  }
  if (hook) *hook = h;
  if (priority) *priority = prio;
  return found;
}

int MeshDrawInstallBuiltins() {
  int n = 0;
  for (int i = 0; i < SHADER_BUILTIN_COUNT; i++) {
    BuiltinProgram* row = ShaderBuiltin(i);
    if (!row || !row->name[0]) continue;
    MeshDrawFn hook;
    if (MeshDrawBuiltin(row->name, &hook, nullptr) != 0) continue;
    row->draw = hook;
    if (hook) n++;
  }
  return n;
}
