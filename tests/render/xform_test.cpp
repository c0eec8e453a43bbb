/*
 * Checks the transform state and the matrix stack against products built from small hand-made
 * matrices. Each state test feeds projection, view and model through the setters, then compares
 * the derived matrices, the normal matrix and the identity bits in flags. The stack test fills the
 * stack to its limit and pops it back to the bottom.
 */
#include <gtest/gtest.h>
#include <string.h>

#include "render/xform.h"

namespace {

Mat4 Identity() {
  Mat4 m{};
  m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1.0f;
  return m;
}

// Elements 12 to 14 hold the translation, so matrices are stored column by column.
Mat4 Translation(float x, float y, float z) {
  Mat4 m = Identity();
  m.m[12] = x;
  m.m[13] = y;
  m.m[14] = z;
  return m;
}

Mat4 Scaled(float s) {
  Mat4 m = Identity();
  m.m[0] = m.m[5] = m.m[10] = s;
  return m;
}

void ExpectMat4(const Mat4& want, const Mat4& got) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(want.m[i], got.m[i], 1e-5f) << "element " << i;
}

Mat4 Mul(const Mat4& a, const Mat4& b) {
  Mat4 out;
  Mat4Mul(&out, &a, &b);
  return out;
}

TEST(Xform, NullProjectionAndViewGiveIdentityEverywhere) {
  XformState s;
  // Junk in every byte makes any matrix or flag bit the setters fail to write show up below.
  memset(&s, 0x7f, sizeof s);
  XformSetProjection(&s, nullptr);
  XformSetView(&s, nullptr);
  EXPECT_EQ(s.flags, 7u);
  for (const Mat4* m :
       {&s.projection, &s.view, &s.model, &s.modelViewProj, &s.viewProj, &s.modelView})
    ExpectMat4(Identity(), *m);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(s.normal.m[i], (i % 4 == 0) ? 1.0f : 0.0f);
}

TEST(Xform, ProductsFollowEverySetAndViewResetsModel) {
  XformState s{};
  // v and m combine to a move of (1, 2, -2).
  Mat4 p = Scaled(2.0f), v = Translation(0, 0, -5), m = Translation(1, 2, 3);
  XformSetProjection(&s, &p);
  XformSetView(&s, &v);
  EXPECT_EQ(XformSetModel(&s, &m), 0);
  EXPECT_EQ(s.flags, 0u);
  ExpectMat4(Mul(p, Mul(v, m)), s.modelViewProj);
  ExpectMat4(Mul(p, v), s.viewProj);
  // Setting even the same view again discards the model.
  XformSetView(&s, &v);
  ExpectMat4(Identity(), s.model);
  EXPECT_EQ(s.flags, static_cast<uint32_t>(XFORM_MODEL_IDENTITY));
  // The affine form gives the same products as the full one.
  Mat34 a{};
  a.pos = {1, 2, 3};
  a.rot.m[0] = a.rot.m[4] = a.rot.m[8] = 1.0f;
  XformSetModelMat34(&s, &a);
  ExpectMat4(Mul(p, Mul(v, m)), s.modelViewProj);
}

TEST(Xform, SingularModelKeepsIdentityNormalAndReportsIt) {
  XformState s{};
  XformSetProjection(&s, nullptr);
  // A zero 3x3 part has no inverse for the normal matrix; the products must still be updated.
  Mat4 zero{};
  zero.m[15] = 1.0f;
  EXPECT_EQ(XformSetModel(&s, &zero), -1);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(s.normal.m[i], (i % 4 == 0) ? 1.0f : 0.0f);
  ExpectMat4(zero, s.modelViewProj);
}

TEST(Xform, IdentityBitsOfTheSetters) {
  XformState s{};
  XformSetModelMat34(&s, nullptr);
  EXPECT_EQ(s.flags & XFORM_MODEL_IDENTITY, 0u);
  XformSetModel(&s, nullptr);
  EXPECT_NE(s.flags & XFORM_MODEL_IDENTITY, 0u);
  XformSetProjection(&s, nullptr);
  // A width of 100 gives 2/100 = 0.02, and 0 to 50 gives an offset of -50/50 = -1.
  XformSetOrtho(&s, 0, 100, 0, 50, 1, 1000);
  EXPECT_EQ(s.flags, 7u);  // the ortho setter keeps bit 0 as it was
  EXPECT_NEAR(s.projection.m[0], 0.02f, 1e-6f);
  EXPECT_NEAR(s.projection.m[13], -1.0f, 1e-6f);
  XformSetProjection(nullptr, nullptr);  // null state: nothing
}

TEST(XformStack, HoldsEightEntriesAndPopsToIdentity) {
  XformStack st;
  ASSERT_EQ(XformStackInit(&st), 0);
  // Init leaves one entry, so seven pushes reach eight; each builds on the top, adding up to x =
  // 7.
  for (int i = 1; i < 8; ++i) EXPECT_EQ(XformStackPushTranslation(&st, 1, 0, 0), 0);
  EXPECT_EQ(XformStackPushTranslation(&st, 1, 0, 0), -1);
  EXPECT_EQ(st.count, 8);
  EXPECT_FLOAT_EQ(XformStackTop(&st)->m[12], 7.0f);
  while (st.count > 1) XformStackPop(&st);
  XformStackTranslate(&st, 0, 3, 0);
  EXPECT_FLOAT_EQ(XformStackTop(&st)->m[13], 3.0f);
  // Popping the last entry resets it to identity, clearing the translation just made, instead of
  // emptying the stack.
  XformStackPop(&st);
  ExpectMat4(Identity(), *XformStackTop(&st));
  EXPECT_EQ(XformStackPush(nullptr, nullptr), -1);
  EXPECT_EQ(XformStackMultiply(&st, nullptr), -1);
}

}  // namespace
