/*
 * Describes the parameter structs of the light, environment, effect, physics and destructible
 * actions to the run-time type code, so that their C++ layout can be checked against it. Each
 * struct has a static list of its members, closed by an empty entry, and one row in a type table
 * that joins its name, its compiled size and that list. The whole table goes to
 * CoreRTDT_CheckMirrors in one call, whose result is returned. No live action parameters are read,
 * so the outcome depends on how the structs are declared and on what the checker compares them
 * with. A change to one of these structs has to be carried into its list here.
 */
#include "actions/actfxparams.h"

#include "datatypes/rtdtcore.h"

// Builds its answer from static tables alone: member lists first, then kTypes pointing at them,
// then a single call to the checker. The lists must stand before kTypes because its rows name
// them. Being static, they outlive the call, so pointers the checker is given do not dangle on
// return. To add a struct, write its list with the closing empty entry and add a kTypes row; a
// list without a row is never seen by the checker.
int ActFxParamsCheckMirrors() {
#define M(T, m) RTDT_MIRROR_MEMBER(T, m)
  // The rows of kTypes carry a pointer to a list but no member count, so the empty last entry is
  // what marks the end; a list without it would still compile. M shortens RTDT_MIRROR_MEMBER for
  // these lists and is undefined again before kTypes, because a macro is not confined by the
  // braces of the function. The start members share the struct with the target values and take up
  // room in it, so they are listed as well.
  static const RTDTMirrorMember kSMBlendAmbientLightParams[] = {
      M(SM_BlendAmbientLight_Params, useColor),
      M(SM_BlendAmbientLight_Params, r),
      M(SM_BlendAmbientLight_Params, g),
      M(SM_BlendAmbientLight_Params, b),
      M(SM_BlendAmbientLight_Params, useIntensity),
      M(SM_BlendAmbientLight_Params, intensity),
      M(SM_BlendAmbientLight_Params, ms),
      M(SM_BlendAmbientLight_Params, startR),
      M(SM_BlendAmbientLight_Params, startG),
      M(SM_BlendAmbientLight_Params, startB),
      M(SM_BlendAmbientLight_Params, startIntensity),
      {}};
  // The targets are split into r1, g1, b1 and r2, g2, b2, yet startColor1 and startColor2 are one
  // member each. The plain ambient struct instead has startR, startG and startB, so the two lists
  // cannot be derived from one pattern. Each of the two halves also has a value (valueA, valueB)
  // with its own use member.
  static const RTDTMirrorMember kSMBlendHemiAmbientLightParams[] = {
      M(SM_BlendHemiAmbientLight_Params, useColor1),
      M(SM_BlendHemiAmbientLight_Params, r1),
      M(SM_BlendHemiAmbientLight_Params, g1),
      M(SM_BlendHemiAmbientLight_Params, b1),
      M(SM_BlendHemiAmbientLight_Params, useIntensity1),
      M(SM_BlendHemiAmbientLight_Params, intensity1),
      M(SM_BlendHemiAmbientLight_Params, useValueA),
      M(SM_BlendHemiAmbientLight_Params, valueA),
      M(SM_BlendHemiAmbientLight_Params, useColor2),
      M(SM_BlendHemiAmbientLight_Params, r2),
      M(SM_BlendHemiAmbientLight_Params, g2),
      M(SM_BlendHemiAmbientLight_Params, b2),
      M(SM_BlendHemiAmbientLight_Params, useIntensity2),
      M(SM_BlendHemiAmbientLight_Params, intensity2),
      M(SM_BlendHemiAmbientLight_Params, useValueB),
      M(SM_BlendHemiAmbientLight_Params, valueB),
      M(SM_BlendHemiAmbientLight_Params, ms),
      M(SM_BlendHemiAmbientLight_Params, startColor1),
      M(SM_BlendHemiAmbientLight_Params, startIntensity1),
      M(SM_BlendHemiAmbientLight_Params, startValueA),
      M(SM_BlendHemiAmbientLight_Params, startColor2),
      M(SM_BlendHemiAmbientLight_Params, startIntensity2),
      M(SM_BlendHemiAmbientLight_Params, startValueB),
      {}};
  // The third colour and its intensity come after ms, apart from the diffuse and specular groups,
  // and so are easy to miss when the list is compared with the struct. Among the start members the
  // order differs again: startThird comes ahead of startValueA and startValueB, although useValueA
  // and useValueB come ahead of useThird.
  static const RTDTMirrorMember kSMBlendPointLightParams[] = {
      M(SM_BlendPointLight_Params, usePos),
      M(SM_BlendPointLight_Params, relative),
      M(SM_BlendPointLight_Params, x),
      M(SM_BlendPointLight_Params, y),
      M(SM_BlendPointLight_Params, z),
      M(SM_BlendPointLight_Params, useDiffuse),
      M(SM_BlendPointLight_Params, dr),
      M(SM_BlendPointLight_Params, dg),
      M(SM_BlendPointLight_Params, db),
      M(SM_BlendPointLight_Params, useDiffuseIntensity),
      M(SM_BlendPointLight_Params, diffuseIntensity),
      M(SM_BlendPointLight_Params, useSpecular),
      M(SM_BlendPointLight_Params, sr),
      M(SM_BlendPointLight_Params, sg),
      M(SM_BlendPointLight_Params, sb),
      M(SM_BlendPointLight_Params, useSpecularIntensity),
      M(SM_BlendPointLight_Params, specularIntensity),
      M(SM_BlendPointLight_Params, useValueA),
      M(SM_BlendPointLight_Params, valueA),
      M(SM_BlendPointLight_Params, useValueB),
      M(SM_BlendPointLight_Params, valueB),
      M(SM_BlendPointLight_Params, ms),
      M(SM_BlendPointLight_Params, useThird),
      M(SM_BlendPointLight_Params, tr),
      M(SM_BlendPointLight_Params, tg),
      M(SM_BlendPointLight_Params, tb),
      M(SM_BlendPointLight_Params, useThirdIntensity),
      M(SM_BlendPointLight_Params, thirdIntensity),
      M(SM_BlendPointLight_Params, startPos),
      M(SM_BlendPointLight_Params, startDiffuse),
      M(SM_BlendPointLight_Params, startDiffuseIntensity),
      M(SM_BlendPointLight_Params, startSpecular),
      M(SM_BlendPointLight_Params, startSpecularIntensity),
      M(SM_BlendPointLight_Params, startThird),
      M(SM_BlendPointLight_Params, startThirdIntensity),
      M(SM_BlendPointLight_Params, startValueA),
      M(SM_BlendPointLight_Params, startValueB),
      {}};
  // Position and rotation each have their own switch for relative values, named relative and
  // rotRelative, so one can be relative while the other is not. The four spot values have a use
  // member each but share the single startSpot at the end. There is no valueA or valueB here,
  // unlike the point light.
  static const RTDTMirrorMember kSMBlendSpotLightParams[] = {
      M(SM_BlendSpotLight_Params, usePos),
      M(SM_BlendSpotLight_Params, relative),
      M(SM_BlendSpotLight_Params, x),
      M(SM_BlendSpotLight_Params, y),
      M(SM_BlendSpotLight_Params, z),
      M(SM_BlendSpotLight_Params, useRot),
      M(SM_BlendSpotLight_Params, rotRelative),
      M(SM_BlendSpotLight_Params, rx),
      M(SM_BlendSpotLight_Params, ry),
      M(SM_BlendSpotLight_Params, rz),
      M(SM_BlendSpotLight_Params, useDiffuse),
      M(SM_BlendSpotLight_Params, dr),
      M(SM_BlendSpotLight_Params, dg),
      M(SM_BlendSpotLight_Params, db),
      M(SM_BlendSpotLight_Params, useDiffuseIntensity),
      M(SM_BlendSpotLight_Params, diffuseIntensity),
      M(SM_BlendSpotLight_Params, useSpecular),
      M(SM_BlendSpotLight_Params, sr),
      M(SM_BlendSpotLight_Params, sg),
      M(SM_BlendSpotLight_Params, sb),
      M(SM_BlendSpotLight_Params, useSpecularIntensity),
      M(SM_BlendSpotLight_Params, specularIntensity),
      M(SM_BlendSpotLight_Params, useSpot1),
      M(SM_BlendSpotLight_Params, spot1),
      M(SM_BlendSpotLight_Params, useSpot2),
      M(SM_BlendSpotLight_Params, spot2),
      M(SM_BlendSpotLight_Params, useSpot3),
      M(SM_BlendSpotLight_Params, spot3),
      M(SM_BlendSpotLight_Params, useSpot4),
      M(SM_BlendSpotLight_Params, spot4),
      M(SM_BlendSpotLight_Params, ms),
      M(SM_BlendSpotLight_Params, useThird),
      M(SM_BlendSpotLight_Params, tr),
      M(SM_BlendSpotLight_Params, tg),
      M(SM_BlendSpotLight_Params, tb),
      M(SM_BlendSpotLight_Params, useThirdIntensity),
      M(SM_BlendSpotLight_Params, thirdIntensity),
      M(SM_BlendSpotLight_Params, startPos),
      M(SM_BlendSpotLight_Params, startRot),
      M(SM_BlendSpotLight_Params, startDiffuse),
      M(SM_BlendSpotLight_Params, startDiffuseIntensity),
      M(SM_BlendSpotLight_Params, startSpecular),
      M(SM_BlendSpotLight_Params, startSpecularIntensity),
      M(SM_BlendSpotLight_Params, startThird),
      M(SM_BlendSpotLight_Params, startThirdIntensity),
      M(SM_BlendSpotLight_Params, startSpot),
      {}};
  // This struct has a rotation but no position and no third colour. The member called value has no
  // use member beside it, unlike the colours and intensities, though it does have a startValue.
  static const RTDTMirrorMember kSMBlendDirectionalLightParams[] = {
      M(SM_BlendDirectionalLight_Params, useRot),
      M(SM_BlendDirectionalLight_Params, rotRelative),
      M(SM_BlendDirectionalLight_Params, rx),
      M(SM_BlendDirectionalLight_Params, ry),
      M(SM_BlendDirectionalLight_Params, rz),
      M(SM_BlendDirectionalLight_Params, useDiffuse),
      M(SM_BlendDirectionalLight_Params, dr),
      M(SM_BlendDirectionalLight_Params, dg),
      M(SM_BlendDirectionalLight_Params, db),
      M(SM_BlendDirectionalLight_Params, useDiffuseIntensity),
      M(SM_BlendDirectionalLight_Params, diffuseIntensity),
      M(SM_BlendDirectionalLight_Params, useSpecular),
      M(SM_BlendDirectionalLight_Params, sr),
      M(SM_BlendDirectionalLight_Params, sg),
      M(SM_BlendDirectionalLight_Params, sb),
      M(SM_BlendDirectionalLight_Params, useSpecularIntensity),
      M(SM_BlendDirectionalLight_Params, specularIntensity),
      M(SM_BlendDirectionalLight_Params, ms),
      M(SM_BlendDirectionalLight_Params, value),
      M(SM_BlendDirectionalLight_Params, startRot),
      M(SM_BlendDirectionalLight_Params, startDiffuse),
      M(SM_BlendDirectionalLight_Params, startDiffuseIntensity),
      M(SM_BlendDirectionalLight_Params, startSpecular),
      M(SM_BlendDirectionalLight_Params, startSpecularIntensity),
      M(SM_BlendDirectionalLight_Params, startValue),
      {}};
  // A small use and value pair that is registered as a type of its own, with its own kTypes row,
  // so its inner layout is checked separately from any struct that holds it.
  static const RTDTMirrorMember kSMLightColorPart[] = {
      M(SM_LightColorPart, use), M(SM_LightColorPart, value), {}};
  // No use members appear here, in contrast to the blend structs above; the use and value pair is
  // SM_LightColorPart's. One member, start, stands where the blend structs list a start member per
  // colour or intensity, and mul and add have no counterpart in them.
  static const RTDTMirrorMember kSMSetLightColorParams[] = {
      M(SM_SetLightColor_Params, diffuseR),
      M(SM_SetLightColor_Params, diffuseG),
      M(SM_SetLightColor_Params, diffuseB),
      M(SM_SetLightColor_Params, diffuseIntensity),
      M(SM_SetLightColor_Params, specularR),
      M(SM_SetLightColor_Params, specularG),
      M(SM_SetLightColor_Params, specularB),
      M(SM_SetLightColor_Params, specularIntensity),
      M(SM_SetLightColor_Params, ms),
      M(SM_SetLightColor_Params, mul),
      M(SM_SetLightColor_Params, add),
      M(SM_SetLightColor_Params, start),
      {}};
  // The diffuse colour goes by the plain names r, g and b here, while the blend struct for the
  // same light calls it dr, dg and db. Of the colours, the specular one has use members and the
  // third has none. With no ms and no start members, the struct carries nothing for a change over
  // time.
  static const RTDTMirrorMember kSMCreatePointLightParams[] = {
      M(SM_CreatePointLight_Params, x),
      M(SM_CreatePointLight_Params, y),
      M(SM_CreatePointLight_Params, z),
      M(SM_CreatePointLight_Params, r),
      M(SM_CreatePointLight_Params, g),
      M(SM_CreatePointLight_Params, b),
      M(SM_CreatePointLight_Params, diffuseIntensity),
      M(SM_CreatePointLight_Params, useSpecular),
      M(SM_CreatePointLight_Params, sr),
      M(SM_CreatePointLight_Params, sg),
      M(SM_CreatePointLight_Params, sb),
      M(SM_CreatePointLight_Params, useSpecularIntensity),
      M(SM_CreatePointLight_Params, specularIntensity),
      M(SM_CreatePointLight_Params, valueA),
      M(SM_CreatePointLight_Params, valueB),
      M(SM_CreatePointLight_Params, tr),
      M(SM_CreatePointLight_Params, tg),
      M(SM_CreatePointLight_Params, tb),
      M(SM_CreatePointLight_Params, thirdIntensity),
      {}};
  // The blend struct spells its values out as spot1 to spot4, but here there is one member, spot,
  // and a further spotValue5 at the very end, after the third colour. A change to the spot values
  // therefore touches two places in this list and different names in kSMBlendSpotLightParams.
  static const RTDTMirrorMember kSMCreateSpotLightParams[] = {
      M(SM_CreateSpotLight_Params, x),
      M(SM_CreateSpotLight_Params, y),
      M(SM_CreateSpotLight_Params, z),
      M(SM_CreateSpotLight_Params, rx),
      M(SM_CreateSpotLight_Params, ry),
      M(SM_CreateSpotLight_Params, rz),
      M(SM_CreateSpotLight_Params, r),
      M(SM_CreateSpotLight_Params, g),
      M(SM_CreateSpotLight_Params, b),
      M(SM_CreateSpotLight_Params, diffuseIntensity),
      M(SM_CreateSpotLight_Params, useSpecular),
      M(SM_CreateSpotLight_Params, sr),
      M(SM_CreateSpotLight_Params, sg),
      M(SM_CreateSpotLight_Params, sb),
      M(SM_CreateSpotLight_Params, useSpecularIntensity),
      M(SM_CreateSpotLight_Params, specularIntensity),
      M(SM_CreateSpotLight_Params, spot),
      M(SM_CreateSpotLight_Params, shadow),
      M(SM_CreateSpotLight_Params, image),
      M(SM_CreateSpotLight_Params, tr),
      M(SM_CreateSpotLight_Params, tg),
      M(SM_CreateSpotLight_Params, tb),
      M(SM_CreateSpotLight_Params, thirdIntensity),
      M(SM_CreateSpotLight_Params, spotValue5),
      {}};
  // The smallest of the create lists: a colour and an intensity with no use members, so the struct
  // itself has no way to mark one of them as left out.
  static const RTDTMirrorMember kSMCreateAmbientLightParams[] = {
      M(SM_CreateAmbientLight_Params, r),
      M(SM_CreateAmbientLight_Params, g),
      M(SM_CreateAmbientLight_Params, b),
      M(SM_CreateAmbientLight_Params, intensity),
      {}};
  // Two colour groups laid out alike, each with three components, an intensity and a value. The
  // names match the targets of the blend struct, but the use members and the start members of that
  // struct are absent.
  static const RTDTMirrorMember kSMCreateHemiAmbientLightParams[] = {
      M(SM_CreateHemiAmbientLight_Params, r1),
      M(SM_CreateHemiAmbientLight_Params, g1),
      M(SM_CreateHemiAmbientLight_Params, b1),
      M(SM_CreateHemiAmbientLight_Params, intensity1),
      M(SM_CreateHemiAmbientLight_Params, valueA),
      M(SM_CreateHemiAmbientLight_Params, r2),
      M(SM_CreateHemiAmbientLight_Params, g2),
      M(SM_CreateHemiAmbientLight_Params, b2),
      M(SM_CreateHemiAmbientLight_Params, intensity2),
      M(SM_CreateHemiAmbientLight_Params, valueB),
      {}};
  // The shadow settings are spread over several members, and of these only shadowRange has a use
  // member. The last member is directionalValue, while the blend struct for directional lights has
  // a member called just value.
  static const RTDTMirrorMember kSMCreateDirectionalLightParams[] = {
      M(SM_CreateDirectionalLight_Params, rx),
      M(SM_CreateDirectionalLight_Params, ry),
      M(SM_CreateDirectionalLight_Params, rz),
      M(SM_CreateDirectionalLight_Params, r),
      M(SM_CreateDirectionalLight_Params, g),
      M(SM_CreateDirectionalLight_Params, b),
      M(SM_CreateDirectionalLight_Params, diffuseIntensity),
      M(SM_CreateDirectionalLight_Params, useSpecular),
      M(SM_CreateDirectionalLight_Params, sr),
      M(SM_CreateDirectionalLight_Params, sg),
      M(SM_CreateDirectionalLight_Params, sb),
      M(SM_CreateDirectionalLight_Params, useSpecularIntensity),
      M(SM_CreateDirectionalLight_Params, specularIntensity),
      M(SM_CreateDirectionalLight_Params, shadow),
      M(SM_CreateDirectionalLight_Params, sun),
      M(SM_CreateDirectionalLight_Params, shadowValue),
      M(SM_CreateDirectionalLight_Params, useShadowRange),
      M(SM_CreateDirectionalLight_Params, shadowRange),
      M(SM_CreateDirectionalLight_Params, directionalValue),
      {}};
  // This struct repeats the group member of SM_LightGroup_Params and adds an intensity. They are
  // separate types with separate rows, so a change to group in one is not carried to the other.
  static const RTDTMirrorMember kSMLightGroupSetShadIntensityParams[] = {
      M(SM_LightGroupSetShadIntensity_Params, group),
      M(SM_LightGroupSetShadIntensity_Params, intensity),
      {}};
  // A list with one member still needs the closing empty entry. This is also the simplest case of
  // what has to be kept by hand: if SM_LightGroup_Params gained a second member, sizeof in its row
  // would follow by itself, but this list would go on naming group alone.
  static const RTDTMirrorMember kSMLightGroupParams[] = {M(SM_LightGroup_Params, group), {}};
  // The on switch and the step count are separate members, so a step count can be present while
  // the switch is off.
  static const RTDTMirrorMember kSMLightsDiscretizeParams[] = {
      M(SM_LightsDiscretize_Params, on), M(SM_LightsDiscretize_Params, steps), {}};
  // The struct has a speed but no offset or rotation members, unlike the one for attaching effects
  // to an actor further down.
  static const RTDTMirrorMember kSMAttachLightParams[] = {M(SM_AttachLight_Params, light),
                                                          M(SM_AttachLight_Params, joint),
                                                          M(SM_AttachLight_Params, speed),
                                                          {}};
  // The member called values is listed as one entry. A list has one entry per member, whatever
  // that member holds, so the length of a list says nothing about the size of the struct; the size
  // comes from sizeof in kTypes.
  static const RTDTMirrorMember kSMSetProjShadParams[] = {
      M(SM_SetProjShad_Params, on), M(SM_SetProjShad_Params, values), {}};
  // The sphere map and cube map structs both consist of an image member. They keep separate lists
  // because M names the struct as well as the member, and an entry made for one type does not
  // describe the other.
  static const RTDTMirrorMember kSMSetSphereMapParams[] = {M(SM_SetSphereMap_Params, image), {}};
  static const RTDTMirrorMember kSMSetCubeMapParams[] = {M(SM_SetCubeMap_Params, image), {}};
  // This one has an index next to the image, which the sphere map and cube map structs do not, so
  // it cannot share their form.
  static const RTDTMirrorMember kSMSetProxyMapParams[] = {
      M(SM_SetProxyMap_Params, image), M(SM_SetProxyMap_Params, index), {}};
  // The member called pad is listed like a real value. It takes up room between enable and image,
  // and leaving it out would make the list say less than the struct holds.
  static const RTDTMirrorMember kSMSkyboxSetParams[] = {M(SM_SkyboxSet_Params, enable),
                                                        M(SM_SkyboxSet_Params, pad),
                                                        M(SM_SkyboxSet_Params, image),
                                                        {}};
  // Here the effect is picked by name and the time is in ms; there is no member for a value to
  // reach or for one to start from.
  static const RTDTMirrorMember kSMToneMappingParams[] = {
      M(SM_ToneMapping_Params, name), M(SM_ToneMapping_Params, ms), {}};
  // The struct has a target value and a time but no start member, unlike the light blends and the
  // glow map struct, so a start value is not part of what is checked here.
  static const RTDTMirrorMember kSMPostFxBlendParamParams[] = {
      M(SM_PostFx_BlendParam_Params, param),
      M(SM_PostFx_BlendParam_Params, value),
      M(SM_PostFx_BlendParam_Params, ms),
      {}};
  // Swipes count their length in frames, whereas the tone mapping, post effect and glow map
  // structs have ms. The channel member corresponds to the pairs in the ACT_SWIPE layout of
  // acteffects.h, where a channel's slot is the base plus its number: for channel 1 the fraction
  // is at 0 + 1 = 1, the value at 2 + 1 = 3 and the direction at 4 + 1 = 5.
  static const RTDTMirrorMember kSMSwipeParams[] = {
      M(SM_Swipe_Params, frames),  M(SM_Swipe_Params, value),  M(SM_Swipe_Params, channel),
      M(SM_Swipe_Params, reverse), M(SM_Swipe_Params, extent), {}};
  // Compared with the first swipe struct, this one has from and to and no extent. The shared names
  // frames, value, channel and reverse sit in a different type, so a change to one of them has to
  // be made in each swipe list it concerns.
  static const RTDTMirrorMember kSMSwipe2Params[] = {M(SM_Swipe2_Params, from),
                                                     M(SM_Swipe2_Params, to),
                                                     M(SM_Swipe2_Params, frames),
                                                     M(SM_Swipe2_Params, value),
                                                     M(SM_Swipe2_Params, channel),
                                                     M(SM_Swipe2_Params, reverse),
                                                     {}};
  // The second value is listed ahead of the first here: value2, then value. There is no reverse
  // member, and swipeValue3 and swipeValue4 are new. In the ACT_SWIPE layout the second value has
  // a slot per channel, at 6 and 7, while values 3 and 4 have one slot each, at 8 and 9, and so do
  // not depend on the channel.
  static const RTDTMirrorMember kSMSwipe3Params[] = {M(SM_Swipe3_Params, from),
                                                     M(SM_Swipe3_Params, to),
                                                     M(SM_Swipe3_Params, frames),
                                                     M(SM_Swipe3_Params, value2),
                                                     M(SM_Swipe3_Params, value),
                                                     M(SM_Swipe3_Params, channel),
                                                     M(SM_Swipe3_Params, swipeValue3),
                                                     M(SM_Swipe3_Params, swipeValue4),
                                                     {}};
  // The two targets have their own use members, so either can be given without the other, but they
  // share one ms. startA and startB come after the inputs, as the start members do in the light
  // blends.
  static const RTDTMirrorMember kSMGlowMapPlayParams[] = {
      M(SM_GlowMapPlay_Params, useA),   M(SM_GlowMapPlay_Params, targetA),
      M(SM_GlowMapPlay_Params, useB),   M(SM_GlowMapPlay_Params, targetB),
      M(SM_GlowMapPlay_Params, ms),     M(SM_GlowMapPlay_Params, startA),
      M(SM_GlowMapPlay_Params, startB), {}};
  // The offset x, y, z does not directly follow its useOffset switch, because jointMode stands
  // between them. The struct has no rotation members; those appear in SM_AttachFXToActor_Params.
  static const RTDTMirrorMember kSMAttachFXGroupParams[] = {M(SM_AttachFXGroup_Params, fxGroup),
                                                            M(SM_AttachFXGroup_Params, joint),
                                                            M(SM_AttachFXGroup_Params, useOffset),
                                                            M(SM_AttachFXGroup_Params, jointMode),
                                                            M(SM_AttachFXGroup_Params, x),
                                                            M(SM_AttachFXGroup_Params, y),
                                                            M(SM_AttachFXGroup_Params, z),
                                                            M(SM_AttachFXGroup_Params, noDetach),
                                                            {}};
  // The effect group is the whole of the struct, so there is no option here for how the group
  // ends.
  static const RTDTMirrorMember kSMKillFXGroupParams[] = {M(SM_KillFXGroup_Params, fxGroup), {}};
  // The same fxGroup name as in the attach and kill structs, with realTime added;
  // SM_AttachFXToActor_Params has a realTime member of its own as well.
  static const RTDTMirrorMember kSMCreateFXGroupParams[] = {
      M(SM_CreateFXGroup_Params, fxGroup), M(SM_CreateFXGroup_Params, realTime), {}};
  // The largest of the effect structs, and one to edit with care, since its groups are not kept
  // together. The attach flags come in the order 10, 4, 8, 2, with attachValue, the animation and
  // the offset between them. The offset has a useOffset switch, while the rotation rx, ry, rz has
  // no use member. The second target has a mode of its own in target2Mode. Sorting or regrouping
  // the entries would make them harder to compare with the struct.
  static const RTDTMirrorMember kSMAttachFXToActorParams[] = {
      M(SM_AttachFXToActor_Params, fxGroup),
      M(SM_AttachFXToActor_Params, joint),
      M(SM_AttachFXToActor_Params, jointMode),
      M(SM_AttachFXToActor_Params, attachFlag10),
      M(SM_AttachFXToActor_Params, attachValue),
      M(SM_AttachFXToActor_Params, attachFlag4),
      M(SM_AttachFXToActor_Params, attachFlag8),
      M(SM_AttachFXToActor_Params, anim),
      M(SM_AttachFXToActor_Params, useOffset),
      M(SM_AttachFXToActor_Params, x),
      M(SM_AttachFXToActor_Params, y),
      M(SM_AttachFXToActor_Params, z),
      M(SM_AttachFXToActor_Params, attachFlag2),
      M(SM_AttachFXToActor_Params, placeOnce),
      M(SM_AttachFXToActor_Params, rx),
      M(SM_AttachFXToActor_Params, ry),
      M(SM_AttachFXToActor_Params, rz),
      M(SM_AttachFXToActor_Params, modeB),
      M(SM_AttachFXToActor_Params, modeD),
      M(SM_AttachFXToActor_Params, target2),
      M(SM_AttachFXToActor_Params, target2Mode),
      M(SM_AttachFXToActor_Params, realTime),
      M(SM_AttachFXToActor_Params, inheritMotion),
      M(SM_AttachFXToActor_Params, program),
      {}};
  // The options and values after angle have neutral letter names and no use members, so nothing in
  // this list tells which of them apply together; the code that reads them has to be consulted
  // before one is renamed or reused.
  static const RTDTMirrorMember kSMEmitFromMeParams[] = {M(SM_EmitFromMe_Params, fxGroup),
                                                         M(SM_EmitFromMe_Params, x),
                                                         M(SM_EmitFromMe_Params, y),
                                                         M(SM_EmitFromMe_Params, z),
                                                         M(SM_EmitFromMe_Params, angle),
                                                         M(SM_EmitFromMe_Params, optionA),
                                                         M(SM_EmitFromMe_Params, optionB),
                                                         M(SM_EmitFromMe_Params, valueA),
                                                         M(SM_EmitFromMe_Params, valueB),
                                                         M(SM_EmitFromMe_Params, valueC),
                                                         M(SM_EmitFromMe_Params, valueD),
                                                         M(SM_EmitFromMe_Params, valueE),
                                                         {}};
  // A lifeMs of 0 does not mean a life of zero length: by the note in acteffects.h,
  // ActProjectileLife turns 0 into 1000 and keeps other values, so 250 stays 250. The struct has
  // two names, name and name2, with the life and the modes between them.
  static const RTDTMirrorMember kSMProjectileParams[] = {
      M(SM_Projectile_Params, name),  M(SM_Projectile_Params, lifeMs),
      M(SM_Projectile_Params, modeA), M(SM_Projectile_Params, modeB),
      M(SM_Projectile_Params, name2), {}};
  // The first member is called unused but is listed all the same, because it still takes up room
  // in the struct and is counted by sizeof. The same holds for the unused members in the lists
  // below.
  static const RTDTMirrorMember kSMUpdateTimeParams[] = {
      M(SM_UpdateTime_Params, unused), M(SM_UpdateTime_Params, source), {}};
  // The object to emit from is the struct's one member; there is no effect group member here,
  // unlike in the other effect structs such as SM_EmitFromMe_Params.
  static const RTDTMirrorMember kSMFXGEmitMeshParams[] = {M(SM_FXGEmitMesh_Params, object), {}};
  // This is the struct that ActTweakEmitterRate takes, although the one is named for ejecting and
  // the other for the rate. Rate, maximum and total each have a use member just before the value,
  // so the three can be changed separately.
  static const RTDTMirrorMember kSMTweekEmitterEjectParams[] = {
      M(SM_TweekEmitterEject_Params, unused0),        M(SM_TweekEmitterEject_Params, emitter),
      M(SM_TweekEmitterEject_Params, unused1),        M(SM_TweekEmitterEject_Params, useRate),
      M(SM_TweekEmitterEject_Params, ejectionRate),   M(SM_TweekEmitterEject_Params, useMax),
      M(SM_TweekEmitterEject_Params, maxParticles),   M(SM_TweekEmitterEject_Params, useTotal),
      M(SM_TweekEmitterEject_Params, totalParticles), {}};
  // A use and value pair with an unused member after it, registered under its own name. It differs
  // from SM_LightColorPart by that third member, so neither list can stand in for the other.
  static const RTDTMirrorMember kSMTweekEmitterVec[] = {
      M(SM_TweekEmitterVec, use), M(SM_TweekEmitterVec, value), M(SM_TweekEmitterVec, unused), {}};
  // Taken by ActTweakEmitterPosVel. Position, velocity and acceleration each have a second member
  // ending in Var, and the list has no use members at this level, unlike the eject, dynamics and
  // image structs.
  static const RTDTMirrorMember kSMTweekEmitterPosVelParams[] = {
      M(SM_TweekEmitterPosVel_Params, unused0), M(SM_TweekEmitterPosVel_Params, emitter),
      M(SM_TweekEmitterPosVel_Params, unused1), M(SM_TweekEmitterPosVel_Params, pos),
      M(SM_TweekEmitterPosVel_Params, posVar),  M(SM_TweekEmitterPosVel_Params, vel),
      M(SM_TweekEmitterPosVel_Params, velVar),  M(SM_TweekEmitterPosVel_Params, acc),
      M(SM_TweekEmitterPosVel_Params, accVar),  {}};
  // Taken by ActTweakEmitterDynamics. There is one use member per group, not per value: useSize
  // stands before size, xsize, ysize and sizeVar, useSizeVel before a value and its Var, and
  // useLifetime likewise. A value added to a group therefore has no switch of its own. The unused
  // members lie between the groups and must keep their entries.
  static const RTDTMirrorMember kSMTweekEmitterDynamicsParams[] = {
      M(SM_TweekEmitterDynamics_Params, unused0),
      M(SM_TweekEmitterDynamics_Params, emitter),
      M(SM_TweekEmitterDynamics_Params, unused1),
      M(SM_TweekEmitterDynamics_Params, useSize),
      M(SM_TweekEmitterDynamics_Params, size),
      M(SM_TweekEmitterDynamics_Params, xsize),
      M(SM_TweekEmitterDynamics_Params, ysize),
      M(SM_TweekEmitterDynamics_Params, sizeVar),
      M(SM_TweekEmitterDynamics_Params, unused2),
      M(SM_TweekEmitterDynamics_Params, useSizeVel),
      M(SM_TweekEmitterDynamics_Params, sizeVel),
      M(SM_TweekEmitterDynamics_Params, sizeVelVar),
      M(SM_TweekEmitterDynamics_Params, unused3),
      M(SM_TweekEmitterDynamics_Params, useLifetime),
      M(SM_TweekEmitterDynamics_Params, lifetime),
      M(SM_TweekEmitterDynamics_Params, lifetimeVar),
      {}};
  // Taken by ActTweakEmitterColor. Unlike the other emitter structs it has neither use members nor
  // unused ones, so the struct has no mark for a colour that should be left alone. It holds two
  // sets of four, c1 to c3 with alpha and b1 to b3 with balpha, and blendColor comes before both.
  static const RTDTMirrorMember kSMTweekEmitterColorParams[] = {
      M(SM_TweekEmitterColor_Params, emitter),
      M(SM_TweekEmitterColor_Params, blendColor),
      M(SM_TweekEmitterColor_Params, c1),
      M(SM_TweekEmitterColor_Params, c2),
      M(SM_TweekEmitterColor_Params, c3),
      M(SM_TweekEmitterColor_Params, alpha),
      M(SM_TweekEmitterColor_Params, b1),
      M(SM_TweekEmitterColor_Params, b2),
      M(SM_TweekEmitterColor_Params, b3),
      M(SM_TweekEmitterColor_Params, balpha),
      {}};
  // Taken by ActTweakEmitterImg. One switch, useImages, stands before both resource names, and
  // another, useFrameDim, before width and height, so these are given in pairs. The names res_name
  // and normals_res_name break the style of the others, but they are the struct's own member names
  // and have to be written as declared.
  static const RTDTMirrorMember kSMTweekEmitterImgParams[] = {
      M(SM_TweekEmitterImg_Params, unused0),
      M(SM_TweekEmitterImg_Params, emitter),
      M(SM_TweekEmitterImg_Params, unused1),
      M(SM_TweekEmitterImg_Params, useImages),
      M(SM_TweekEmitterImg_Params, res_name),
      M(SM_TweekEmitterImg_Params, normals_res_name),
      M(SM_TweekEmitterImg_Params, useFrameDim),
      M(SM_TweekEmitterImg_Params, frameW),
      M(SM_TweekEmitterImg_Params, frameH),
      M(SM_TweekEmitterImg_Params, unused2),
      M(SM_TweekEmitterImg_Params, useFrames),
      M(SM_TweekEmitterImg_Params, frames),
      {}};
  // A part and the level for it. SM_DestructSM_Params at the end has members partLevel and
  // partHits, and the two structs are checked independently.
  static const RTDTMirrorMember kSMDestructSetDamParams[] = {
      M(SM_Destruct_SetDam_Params, part), M(SM_Destruct_SetDam_Params, level), {}};
  // The four camera members are separate entries and not an array, so adding another camera means
  // a new member and a new entry here.
  static const RTDTMirrorMember kSMPhys2dSetCamParams[] = {
      M(SM_Phys2d_SetCam_Params, unused), M(SM_Phys2d_SetCam_Params, cam1),
      M(SM_Phys2d_SetCam_Params, cam2),   M(SM_Phys2d_SetCam_Params, cam3),
      M(SM_Phys2d_SetCam_Params, cam4),   {}};
  // The 2D struct says dynamic where the 3D ones say isStatic, so the two flags have opposite
  // senses by name; a value must not be copied from one kind to the other unchanged.
  static const RTDTMirrorMember kSMPhys2dInitParams[] = {
      M(SM_Phys2d_Init_Params, dynamic), M(SM_Phys2d_Init_Params, inherit), {}};
  // The offset is split into offsetX and offsetY here, while the 3D sphere and box have a single
  // offset member. Mass comes last in the 2D shapes and first in the 3D ones.
  static const RTDTMirrorMember kSMPhys2dAddCircleParams[] = {
      M(SM_Phys2d_AddCircle_Params, radius),
      M(SM_Phys2d_AddCircle_Params, offsetX),
      M(SM_Phys2d_AddCircle_Params, offsetY),
      M(SM_Phys2d_AddCircle_Params, mass),
      {}};
  // The two end points are given as four separate members, ax, ay, bx and by, and radius is a
  // member as it is for the circle.
  static const RTDTMirrorMember kSMPhys2dAddLineSegmentParams[] = {
      M(SM_Phys2d_AddLineSegment_Params, ax),
      M(SM_Phys2d_AddLineSegment_Params, ay),
      M(SM_Phys2d_AddLineSegment_Params, bx),
      M(SM_Phys2d_AddLineSegment_Params, by),
      M(SM_Phys2d_AddLineSegment_Params, radius),
      M(SM_Phys2d_AddLineSegment_Params, mass),
      {}};
  // No corner members appear; the struct has a model in their place, together with the mass.
  static const RTDTMirrorMember kSMPhys2dAddPolygonParams[] = {
      M(SM_Phys2d_AddPolygon_Params, model), M(SM_Phys2d_AddPolygon_Params, mass), {}};
  // Width, height and mass only: unlike the 2D circle and the 3D box, this box has no offset
  // member.
  static const RTDTMirrorMember kSMPhys2dAddBoxParams[] = {M(SM_Phys2d_AddBox_Params, width),
                                                           M(SM_Phys2d_AddBox_Params, height),
                                                           M(SM_Phys2d_AddBox_Params, mass),
                                                           {}};
  // The 2D joint structs from here to the motor joint all begin with name and actor, followed by
  // what is special to the joint. That common start is repeated in each struct and each list, so a
  // change to it has to be made in all of them.
  static const RTDTMirrorMember kSMPhys2dPinJointParams[] = {M(SM_Phys2d_PinJoint_Params, name),
                                                             M(SM_Phys2d_PinJoint_Params, actor),
                                                             M(SM_Phys2d_PinJoint_Params, anchorA),
                                                             M(SM_Phys2d_PinJoint_Params, anchorB),
                                                             {}};
  // The pin joint's members with one distance added. It is one value and not a pair of minimum and
  // maximum, in contrast to the rotation limit joint below.
  static const RTDTMirrorMember kSMPhys2dSlideJointParams[] = {
      M(SM_Phys2d_SlideJoint_Params, name),     M(SM_Phys2d_SlideJoint_Params, actor),
      M(SM_Phys2d_SlideJoint_Params, anchorA),  M(SM_Phys2d_SlideJoint_Params, anchorB),
      M(SM_Phys2d_SlideJoint_Params, distance), {}};
  // A single pivot takes the place of the two anchors. SM_Phys2d_SetPivotAnchors_Params further
  // down does have anchorA and anchorB, so the two structs describe the joint's placement in
  // different ways.
  static const RTDTMirrorMember kSMPhys2dPivotJointParams[] = {
      M(SM_Phys2d_PivotJoint_Params, name),
      M(SM_Phys2d_PivotJoint_Params, actor),
      M(SM_Phys2d_PivotJoint_Params, pivot),
      {}};
  // There is no anchorA: the first side is given by the two groove members, and anchorB is listed
  // before them. An entry for anchorA copied from the pin or slide joint would name a member this
  // list does not have.
  static const RTDTMirrorMember kSMPhys2dGrooveJointParams[] = {
      M(SM_Phys2d_GrooveJoint_Params, name),    M(SM_Phys2d_GrooveJoint_Params, actor),
      M(SM_Phys2d_GrooveJoint_Params, anchorB), M(SM_Phys2d_GrooveJoint_Params, grooveA),
      M(SM_Phys2d_GrooveJoint_Params, grooveB), {}};
  // Rest length, stiffness and damping follow the anchors. The rotating spring below has the last
  // two as well, but an angle in place of the length.
  static const RTDTMirrorMember kSMPhys2dSpringJointParams[] = {
      M(SM_Phys2d_SpringJoint_Params, name),       M(SM_Phys2d_SpringJoint_Params, actor),
      M(SM_Phys2d_SpringJoint_Params, anchorA),    M(SM_Phys2d_SpringJoint_Params, anchorB),
      M(SM_Phys2d_SpringJoint_Params, restLength), M(SM_Phys2d_SpringJoint_Params, stiffness),
      M(SM_Phys2d_SpringJoint_Params, damping),    {}};
  // With no anchor members, this spring is described by an angle, a stiffness and a damping alone.
  static const RTDTMirrorMember kSMPhys2dRotSpringJointParams[] = {
      M(SM_Phys2d_RotSpringJoint_Params, name),      M(SM_Phys2d_RotSpringJoint_Params, actor),
      M(SM_Phys2d_RotSpringJoint_Params, restAngle), M(SM_Phys2d_RotSpringJoint_Params, stiffness),
      M(SM_Phys2d_RotSpringJoint_Params, damping),   {}};
  // The limits are two separate members, and nothing in the struct itself keeps min at or below
  // max.
  static const RTDTMirrorMember kSMPhys2dRotLimitJointParams[] = {
      M(SM_Phys2d_RotLimitJoint_Params, name),
      M(SM_Phys2d_RotLimitJoint_Params, actor),
      M(SM_Phys2d_RotLimitJoint_Params, min),
      M(SM_Phys2d_RotLimitJoint_Params, max),
      {}};
  // Phase also occurs in the gear joint below, so the two lists differ by just one name, ratchet
  // here against ratio there. Their rows in kTypes are easy to swap by mistake.
  static const RTDTMirrorMember kSMPhys2dRatchetJointParams[] = {
      M(SM_Phys2d_RatchetJoint_Params, name),
      M(SM_Phys2d_RatchetJoint_Params, actor),
      M(SM_Phys2d_RatchetJoint_Params, phase),
      M(SM_Phys2d_RatchetJoint_Params, ratchet),
      {}};
  // Apart from ratio this matches the ratchet list, but each M entry is tied to its own struct,
  // which is why the entries are written out again.
  static const RTDTMirrorMember kSMPhys2dGearJointParams[] = {M(SM_Phys2d_GearJoint_Params, name),
                                                              M(SM_Phys2d_GearJoint_Params, actor),
                                                              M(SM_Phys2d_GearJoint_Params, phase),
                                                              M(SM_Phys2d_GearJoint_Params, ratio),
                                                              {}};
  // The shortest of the 2D joint structs that have an actor: after name and actor there is just
  // the rate.
  static const RTDTMirrorMember kSMPhys2dMotorJointParams[] = {
      M(SM_Phys2d_MotorJoint_Params, name),
      M(SM_Phys2d_MotorJoint_Params, actor),
      M(SM_Phys2d_MotorJoint_Params, rate),
      {}};
  // The struct has a joint name but no actor, unlike the structs that describe a whole joint, so
  // the name is all it offers for telling which joint is meant.
  static const RTDTMirrorMember kSMPhys2dSetJointErrorBiasParams[] = {
      M(SM_Phys2d_SetJointErrorBias_Params, name), M(SM_Phys2d_SetJointErrorBias_Params, bias), {}};
  // Again a name without an actor. Both anchors are plain members with no use switches, so the
  // struct cannot mark one of them as unchanged.
  static const RTDTMirrorMember kSMPhys2dSetPivotAnchorsParams[] = {
      M(SM_Phys2d_SetPivotAnchors_Params, name),
      M(SM_Phys2d_SetPivotAnchors_Params, anchorA),
      M(SM_Phys2d_SetPivotAnchors_Params, anchorB),
      {}};
  // This group belongs to the 2D physics struct and has no tie to the group member of the light
  // group structs, in spite of the same name.
  static const RTDTMirrorMember kSMPhys2dSetGroupParams[] = {M(SM_Phys2d_SetGroup_Params, group),
                                                             {}};
  // Friction and elasticity have a struct each, so neither carries a value for the other.
  static const RTDTMirrorMember kSMPhys2dSetFrictionParams[] = {
      M(SM_Phys2d_SetFriction_Params, friction), {}};
  // Same form as the friction struct, but with its own type name and row, so that a mismatch can
  // be told apart by type.
  static const RTDTMirrorMember kSMPhys2dSetElasticityParams[] = {
      M(SM_Phys2d_SetElasticity_Params, elasticity), {}};
  // Two components and no world member. The 3D gravity struct has one gravity member and a world,
  // so the two lists are not interchangeable.
  static const RTDTMirrorMember kSMPhys2dSetGravityParams[] = {
      M(SM_Phys2d_SetGravity_Params, x), M(SM_Phys2d_SetGravity_Params, y), {}};
  // This damping stands alone; the spring joints have damping members of their own in their
  // structs.
  static const RTDTMirrorMember kSMPhys2dSetDampingParams[] = {
      M(SM_Phys2d_SetDamping_Params, damping), {}};
  // A single count with no use member; the struct itself sets no lower or upper limit on it.
  static const RTDTMirrorMember kSMPhys2dSetIterationsParams[] = {
      M(SM_Phys2d_SetIterations_Params, iterations), {}};
  // isStatic and kinematic are two independent members, so the struct can hold all four
  // combinations, including both set; nothing in the struct rules that one out.
  static const RTDTMirrorMember kSMPhys3dInitParams[] = {M(SM_Phys3d_Init_Params, unused),
                                                         M(SM_Phys3d_Init_Params, isStatic),
                                                         M(SM_Phys3d_Init_Params, kinematic),
                                                         {}};
  // Starts with the same three names as the plain 3D init and adds a resource and a world. The
  // common part is repeated, not shared, so a change to the first three has to be made in both
  // lists.
  static const RTDTMirrorMember kSMPhys3dInitFromResParams[] = {
      M(SM_Phys3d_InitFromRes_Params, unused),    M(SM_Phys3d_InitFromRes_Params, isStatic),
      M(SM_Phys3d_InitFromRes_Params, kinematic), M(SM_Phys3d_InitFromRes_Params, res),
      M(SM_Phys3d_InitFromRes_Params, world),     {}};
  // Shares the world member with the resource version but has no isStatic or kinematic flag.
  static const RTDTMirrorMember kSMPhys3dInitVehicleParams[] = {
      M(SM_Phys3d_InitVehicle_Params, vehicle), M(SM_Phys3d_InitVehicle_Params, world), {}};
  // Here the offset is a single entry, against offsetX and offsetY in the 2D circle.
  static const RTDTMirrorMember kSMPhys3dAddSphereParams[] = {M(SM_Phys3d_AddSphere_Params, mass),
                                                              M(SM_Phys3d_AddSphere_Params, radius),
                                                              M(SM_Phys3d_AddSphere_Params, offset),
                                                              {}};
  // The three sizes are separate members while the offset is a single one, so the same kind of
  // value appears in two forms within one list.
  static const RTDTMirrorMember kSMPhys3dAddBoxParams[] = {
      M(SM_Phys3d_AddBox_Params, mass),   M(SM_Phys3d_AddBox_Params, sizeX),
      M(SM_Phys3d_AddBox_Params, sizeY),  M(SM_Phys3d_AddBox_Params, sizeZ),
      M(SM_Phys3d_AddBox_Params, offset), {}};
  // The type is spelled with a capital D, unlike the neighbouring Phys3d names. The text in its
  // kTypes row carries the same spelling, and the two must stay alike. There is no mass member, in
  // contrast to the sphere and the box.
  static const RTDTMirrorMember kSMPhys3DAddStaticMeshParams[] = {
      M(SM_Phys3D_AddStaticMesh_Params, model), {}};
  // The world is the only member, so a direction or speed is not part of this struct.
  static const RTDTMirrorMember kSMPhys3dLaunchParams[] = {M(SM_Phys3d_Launch_Params, world), {}};
  // One material member stands here where 2D physics has separate structs for friction and
  // elasticity.
  static const RTDTMirrorMember kSMPhys3dSetMaterialParams[] = {
      M(SM_Phys3d_SetMaterial_Params, material), {}};
  // Gravity is one entry and is paired with the world it is meant for, whereas the 2D struct lists
  // x and y and no world.
  static const RTDTMirrorMember kSMPhys3dSetGravityParams[] = {
      M(SM_Phys3d_SetGravity_Params, gravity), M(SM_Phys3d_SetGravity_Params, world), {}};
  // The five 3D joint structs, from this one to the 6DOF joint, all list just name and actor. They
  // stay separate types because each has its own row and name in kTypes, and because one of them
  // may gain members of its own later without affecting the rest.
  static const RTDTMirrorMember kSMPhys3dJointPoint2pointParams[] = {
      M(SM_Phys3d_Joint_Point2point_Params, name),
      M(SM_Phys3d_Joint_Point2point_Params, actor),
      {}};
  // Carries no axis or angle limit, although the 2D rotation limit joint has min and max.
  static const RTDTMirrorMember kSMPhys3dJointHingeParams[] = {
      M(SM_Phys3d_Joint_Hinge_Params, name), M(SM_Phys3d_Joint_Hinge_Params, actor), {}};
  // Carries no distance or limits, unlike the 2D slide joint with its anchors and distance.
  static const RTDTMirrorMember kSMPhys3dJointSliderParams[] = {
      M(SM_Phys3d_Joint_Slider_Params, name), M(SM_Phys3d_Joint_Slider_Params, actor), {}};
  // Lists the same two names as its neighbours, so a row that used a neighbour's list by mistake
  // would still compile and look plausible.
  static const RTDTMirrorMember kSMPhys3dJointConeTwistParams[] = {
      M(SM_Phys3d_Joint_ConeTwist_Params, name), M(SM_Phys3d_Joint_ConeTwist_Params, actor), {}};
  // No limits per axis appear in the struct; it is again name and actor alone.
  static const RTDTMirrorMember kSMPhys3dJoint6DOFParams[] = {
      M(SM_Phys3d_Joint_6DOF_Params, name), M(SM_Phys3d_Joint_6DOF_Params, actor), {}};
  // One struct holds both what the object is set up with, such as baseName and the hit, damage and
  // die effects, and what by its names is counted as hits come in, such as partHits, totalHits and
  // destroyedParts. partCount goes with partNames, but the list records them as two unrelated
  // entries, so keeping them in step is up to the code that fills the struct.
  static const RTDTMirrorMember kSMDestructSMParams[] = {M(SM_DestructSM_Params, destructKey),
                                                         M(SM_DestructSM_Params, keepModel),
                                                         M(SM_DestructSM_Params, randomTint),
                                                         M(SM_DestructSM_Params, baseName),
                                                         M(SM_DestructSM_Params, hitFx),
                                                         M(SM_DestructSM_Params, dmgFx),
                                                         M(SM_DestructSM_Params, dieFx),
                                                         M(SM_DestructSM_Params, partCount),
                                                         M(SM_DestructSM_Params, partNames),
                                                         M(SM_DestructSM_Params, hitsPerLevel),
                                                         M(SM_DestructSM_Params, partLevel),
                                                         M(SM_DestructSM_Params, partHits),
                                                         M(SM_DestructSM_Params, totalHits),
                                                         M(SM_DestructSM_Params, destroyedParts),
                                                         {}};
#undef M
  // Each row has three parts that must agree: the type's name as text, its size and its member
  // list. The compiler ties none of them together. All lists have the same element type, so a row
  // with a neighbour's list still compiles, and a renamed struct breaks the sizeof but leaves the
  // text as it was. The rows follow the order of the lists above, which makes it easy to see that
  // none is left out.
  static const RTDTMirrorType kTypes[] = {
      {"SM_BlendAmbientLight_Params", sizeof(SM_BlendAmbientLight_Params),
       kSMBlendAmbientLightParams},
      {"SM_BlendHemiAmbientLight_Params", sizeof(SM_BlendHemiAmbientLight_Params),
       kSMBlendHemiAmbientLightParams},
      {"SM_BlendPointLight_Params", sizeof(SM_BlendPointLight_Params), kSMBlendPointLightParams},
      {"SM_BlendSpotLight_Params", sizeof(SM_BlendSpotLight_Params), kSMBlendSpotLightParams},
      {"SM_BlendDirectionalLight_Params", sizeof(SM_BlendDirectionalLight_Params),
       kSMBlendDirectionalLightParams},
      {"SM_LightColorPart", sizeof(SM_LightColorPart), kSMLightColorPart},
      {"SM_SetLightColor_Params", sizeof(SM_SetLightColor_Params), kSMSetLightColorParams},
      {"SM_CreatePointLight_Params", sizeof(SM_CreatePointLight_Params), kSMCreatePointLightParams},
      {"SM_CreateSpotLight_Params", sizeof(SM_CreateSpotLight_Params), kSMCreateSpotLightParams},
      {"SM_CreateAmbientLight_Params", sizeof(SM_CreateAmbientLight_Params),
       kSMCreateAmbientLightParams},
      {"SM_CreateHemiAmbientLight_Params", sizeof(SM_CreateHemiAmbientLight_Params),
       kSMCreateHemiAmbientLightParams},
      {"SM_CreateDirectionalLight_Params", sizeof(SM_CreateDirectionalLight_Params),
       kSMCreateDirectionalLightParams},
      {"SM_LightGroupSetShadIntensity_Params", sizeof(SM_LightGroupSetShadIntensity_Params),
       kSMLightGroupSetShadIntensityParams},
      {"SM_LightGroup_Params", sizeof(SM_LightGroup_Params), kSMLightGroupParams},
      {"SM_LightsDiscretize_Params", sizeof(SM_LightsDiscretize_Params), kSMLightsDiscretizeParams},
      {"SM_AttachLight_Params", sizeof(SM_AttachLight_Params), kSMAttachLightParams},
      {"SM_SetProjShad_Params", sizeof(SM_SetProjShad_Params), kSMSetProjShadParams},
      {"SM_SetSphereMap_Params", sizeof(SM_SetSphereMap_Params), kSMSetSphereMapParams},
      {"SM_SetCubeMap_Params", sizeof(SM_SetCubeMap_Params), kSMSetCubeMapParams},
      {"SM_SetProxyMap_Params", sizeof(SM_SetProxyMap_Params), kSMSetProxyMapParams},
      {"SM_SkyboxSet_Params", sizeof(SM_SkyboxSet_Params), kSMSkyboxSetParams},
      {"SM_ToneMapping_Params", sizeof(SM_ToneMapping_Params), kSMToneMappingParams},
      {"SM_PostFx_BlendParam_Params", sizeof(SM_PostFx_BlendParam_Params),
       kSMPostFxBlendParamParams},
      {"SM_Swipe_Params", sizeof(SM_Swipe_Params), kSMSwipeParams},
      {"SM_Swipe2_Params", sizeof(SM_Swipe2_Params), kSMSwipe2Params},
      {"SM_Swipe3_Params", sizeof(SM_Swipe3_Params), kSMSwipe3Params},
      {"SM_GlowMapPlay_Params", sizeof(SM_GlowMapPlay_Params), kSMGlowMapPlayParams},
      {"SM_AttachFXGroup_Params", sizeof(SM_AttachFXGroup_Params), kSMAttachFXGroupParams},
      {"SM_KillFXGroup_Params", sizeof(SM_KillFXGroup_Params), kSMKillFXGroupParams},
      {"SM_CreateFXGroup_Params", sizeof(SM_CreateFXGroup_Params), kSMCreateFXGroupParams},
      {"SM_AttachFXToActor_Params", sizeof(SM_AttachFXToActor_Params), kSMAttachFXToActorParams},
      {"SM_EmitFromMe_Params", sizeof(SM_EmitFromMe_Params), kSMEmitFromMeParams},
      {"SM_Projectile_Params", sizeof(SM_Projectile_Params), kSMProjectileParams},
      {"SM_UpdateTime_Params", sizeof(SM_UpdateTime_Params), kSMUpdateTimeParams},
      {"SM_FXGEmitMesh_Params", sizeof(SM_FXGEmitMesh_Params), kSMFXGEmitMeshParams},
      {"SM_TweekEmitterEject_Params", sizeof(SM_TweekEmitterEject_Params),
       kSMTweekEmitterEjectParams},
      {"SM_TweekEmitterVec", sizeof(SM_TweekEmitterVec), kSMTweekEmitterVec},
      {"SM_TweekEmitterPosVel_Params", sizeof(SM_TweekEmitterPosVel_Params),
       kSMTweekEmitterPosVelParams},
      {"SM_TweekEmitterDynamics_Params", sizeof(SM_TweekEmitterDynamics_Params),
       kSMTweekEmitterDynamicsParams},
      {"SM_TweekEmitterColor_Params", sizeof(SM_TweekEmitterColor_Params),
       kSMTweekEmitterColorParams},
      {"SM_TweekEmitterImg_Params", sizeof(SM_TweekEmitterImg_Params), kSMTweekEmitterImgParams},
      {"SM_Destruct_SetDam_Params", sizeof(SM_Destruct_SetDam_Params), kSMDestructSetDamParams},
      {"SM_Phys2d_SetCam_Params", sizeof(SM_Phys2d_SetCam_Params), kSMPhys2dSetCamParams},
      {"SM_Phys2d_Init_Params", sizeof(SM_Phys2d_Init_Params), kSMPhys2dInitParams},
      {"SM_Phys2d_AddCircle_Params", sizeof(SM_Phys2d_AddCircle_Params), kSMPhys2dAddCircleParams},
      {"SM_Phys2d_AddLineSegment_Params", sizeof(SM_Phys2d_AddLineSegment_Params),
       kSMPhys2dAddLineSegmentParams},
      {"SM_Phys2d_AddPolygon_Params", sizeof(SM_Phys2d_AddPolygon_Params),
       kSMPhys2dAddPolygonParams},
      {"SM_Phys2d_AddBox_Params", sizeof(SM_Phys2d_AddBox_Params), kSMPhys2dAddBoxParams},
      {"SM_Phys2d_PinJoint_Params", sizeof(SM_Phys2d_PinJoint_Params), kSMPhys2dPinJointParams},
      {"SM_Phys2d_SlideJoint_Params", sizeof(SM_Phys2d_SlideJoint_Params),
       kSMPhys2dSlideJointParams},
      {"SM_Phys2d_PivotJoint_Params", sizeof(SM_Phys2d_PivotJoint_Params),
       kSMPhys2dPivotJointParams},
      {"SM_Phys2d_GrooveJoint_Params", sizeof(SM_Phys2d_GrooveJoint_Params),
       kSMPhys2dGrooveJointParams},
      {"SM_Phys2d_SpringJoint_Params", sizeof(SM_Phys2d_SpringJoint_Params),
       kSMPhys2dSpringJointParams},
      {"SM_Phys2d_RotSpringJoint_Params", sizeof(SM_Phys2d_RotSpringJoint_Params),
       kSMPhys2dRotSpringJointParams},
      {"SM_Phys2d_RotLimitJoint_Params", sizeof(SM_Phys2d_RotLimitJoint_Params),
       kSMPhys2dRotLimitJointParams},
      {"SM_Phys2d_RatchetJoint_Params", sizeof(SM_Phys2d_RatchetJoint_Params),
       kSMPhys2dRatchetJointParams},
      {"SM_Phys2d_GearJoint_Params", sizeof(SM_Phys2d_GearJoint_Params), kSMPhys2dGearJointParams},
      {"SM_Phys2d_MotorJoint_Params", sizeof(SM_Phys2d_MotorJoint_Params),
       kSMPhys2dMotorJointParams},
      {"SM_Phys2d_SetJointErrorBias_Params", sizeof(SM_Phys2d_SetJointErrorBias_Params),
       kSMPhys2dSetJointErrorBiasParams},
      {"SM_Phys2d_SetPivotAnchors_Params", sizeof(SM_Phys2d_SetPivotAnchors_Params),
       kSMPhys2dSetPivotAnchorsParams},
      {"SM_Phys2d_SetGroup_Params", sizeof(SM_Phys2d_SetGroup_Params), kSMPhys2dSetGroupParams},
      {"SM_Phys2d_SetFriction_Params", sizeof(SM_Phys2d_SetFriction_Params),
       kSMPhys2dSetFrictionParams},
      {"SM_Phys2d_SetElasticity_Params", sizeof(SM_Phys2d_SetElasticity_Params),
       kSMPhys2dSetElasticityParams},
      {"SM_Phys2d_SetGravity_Params", sizeof(SM_Phys2d_SetGravity_Params),
       kSMPhys2dSetGravityParams},
      {"SM_Phys2d_SetDamping_Params", sizeof(SM_Phys2d_SetDamping_Params),
       kSMPhys2dSetDampingParams},
      {"SM_Phys2d_SetIterations_Params", sizeof(SM_Phys2d_SetIterations_Params),
       kSMPhys2dSetIterationsParams},
      {"SM_Phys3d_Init_Params", sizeof(SM_Phys3d_Init_Params), kSMPhys3dInitParams},
      {"SM_Phys3d_InitFromRes_Params", sizeof(SM_Phys3d_InitFromRes_Params),
       kSMPhys3dInitFromResParams},
      {"SM_Phys3d_InitVehicle_Params", sizeof(SM_Phys3d_InitVehicle_Params),
       kSMPhys3dInitVehicleParams},
      {"SM_Phys3d_AddSphere_Params", sizeof(SM_Phys3d_AddSphere_Params), kSMPhys3dAddSphereParams},
      {"SM_Phys3d_AddBox_Params", sizeof(SM_Phys3d_AddBox_Params), kSMPhys3dAddBoxParams},
      {"SM_Phys3D_AddStaticMesh_Params", sizeof(SM_Phys3D_AddStaticMesh_Params),
       kSMPhys3DAddStaticMeshParams},
      {"SM_Phys3d_Launch_Params", sizeof(SM_Phys3d_Launch_Params), kSMPhys3dLaunchParams},
      {"SM_Phys3d_SetMaterial_Params", sizeof(SM_Phys3d_SetMaterial_Params),
       kSMPhys3dSetMaterialParams},
      {"SM_Phys3d_SetGravity_Params", sizeof(SM_Phys3d_SetGravity_Params),
       kSMPhys3dSetGravityParams},
      {"SM_Phys3d_Joint_Point2point_Params", sizeof(SM_Phys3d_Joint_Point2point_Params),
       kSMPhys3dJointPoint2pointParams},
      {"SM_Phys3d_Joint_Hinge_Params", sizeof(SM_Phys3d_Joint_Hinge_Params),
       kSMPhys3dJointHingeParams},
      {"SM_Phys3d_Joint_Slider_Params", sizeof(SM_Phys3d_Joint_Slider_Params),
       kSMPhys3dJointSliderParams},
      {"SM_Phys3d_Joint_ConeTwist_Params", sizeof(SM_Phys3d_Joint_ConeTwist_Params),
       kSMPhys3dJointConeTwistParams},
      {"SM_Phys3d_Joint_6DOF_Params", sizeof(SM_Phys3d_Joint_6DOF_Params),
       kSMPhys3dJoint6DOFParams},
      {"SM_DestructSM_Params", sizeof(SM_DestructSM_Params), kSMDestructSMParams},
  };
  // The count is the size of the whole table divided by the size of one row, so a new row is
  // included without any number to update, and kTypes itself needs no empty last row. This works
  // because kTypes is still an array here; on a pointer the division would give a wrong count. The
  // checker's result is passed back unchanged, and it is left to the caller to act on it.
  return CoreRTDT_CheckMirrors(kTypes, int(sizeof kTypes / sizeof kTypes[0]), 1);
}
