/*
 * Pairs registry type names with the sizes of the C structs that mirror them and, for the stores'
 * own records, with lists of member offsets. The public functions hand a table to one loop, which
 * passes the rows to CoreRTDT_CheckMirror and gives up at the first one that fails. Audits and
 * adjustments have separate tables, so either store can be checked without the other's records
 * deciding the result. The tables are constant and no state is kept between calls.
 */
#include "stores/health.h"

#include "datatypes/rtdtcore.h"
#include "stores/adjust.h"

namespace {

// A C struct that mirrors a record type; members lists the members whose offsets the stores
// rely on (null-terminated, names as declared in the header), each with its C offset.
typedef RTDTMirrorMember MemberOffset;

// One row of a check table. The size comes from sizeof, so it follows the struct when fields are
// added. A null members list names no offsets, and the row then rests on its size.
struct RecordLayout {
  const char* type;
  uint32_t size;
  const MemberOffset* members;
};

// Shortens the lists below; each use names the struct and one of its members, so renaming a field
// breaks the build here rather than the check at run time.
#define ZQ_MEMBER(T, m) RTDT_MIRROR_MEMBER(T, m)

// The empty entry ends the list and has to stay last, because no count is passed along with it.
const MemberOffset kAudDefMembers[] = {
    ZQ_MEMBER(AudDef, name), ZQ_MEMBER(AudDef, typeName), ZQ_MEMBER(AudDef, secure), {}};
const MemberOffset kAudFormatMembers[] = {ZQ_MEMBER(AudFormatBuf, cipherLen),
                                          ZQ_MEMBER(AudFormatBuf, textLen),
                                          ZQ_MEMBER(AudFormatBuf, text),
                                          {}};
const MemberOffset kAdjValMembers[] = {ZQ_MEMBER(AdjValStore, name),
                                       ZQ_MEMBER(AdjValStore, version),
                                       ZQ_MEMBER(AdjValStore, stamp),
                                       ZQ_MEMBER(AdjValStore, value),
                                       {}};
const MemberOffset kAdjDefMembers[] = {ZQ_MEMBER(AdjDef, name),
                                       ZQ_MEMBER(AdjDef, version),
                                       ZQ_MEMBER(AdjDef, resetOnVersion),
                                       ZQ_MEMBER(AdjDef, userFlag),
                                       ZQ_MEMBER(AdjDef, hidden),
                                       ZQ_MEMBER(AdjDef, readOnly),
                                       ZQ_MEMBER(AdjDef, level),
                                       ZQ_MEMBER(AdjDef, defaultValue),
                                       ZQ_MEMBER(AdjDef, minValue),
                                       ZQ_MEMBER(AdjDef, maxValue),
                                       ZQ_MEMBER(AdjDef, increment),
                                       ZQ_MEMBER(AdjDef, divisor),
                                       ZQ_MEMBER(AdjDef, showAsTime),
                                       ZQ_MEMBER(AdjDef, showNoValue),
                                       ZQ_MEMBER(AdjDef, showAsMoney),
                                       ZQ_MEMBER(AdjDef, showAsMoneyAlt),
                                       ZQ_MEMBER(AdjDef, moneyCurrencySource),
                                       ZQ_MEMBER(AdjDef, showAsPercent),
                                       ZQ_MEMBER(AdjDef, menuOrder),
                                       ZQ_MEMBER(AdjDef, lookupTable),
                                       ZQ_MEMBER(AdjDef, previewSound),
                                       {}};

#undef ZQ_MEMBER

// Rows are checked from the top, so when several types differ the one nearest the top is the one
// reported.
const RecordLayout kAuditLayouts[] = {
    {"AudDef", sizeof(AudDef), kAudDefMembers},
    {"AudFormatBuf", sizeof(AudFormatBuf), kAudFormatMembers},
    {"SystemAudit", sizeof(SystemAudit), nullptr},
    {"AudConnBlock", sizeof(AudConnBlock), nullptr},
    {"IoConnectionsAudit", sizeof(IoConnectionsAudit), nullptr},
    {"IoUmcConnAudit", sizeof(IoUmcConnAudit), nullptr},
    {"IrGunStats", sizeof(IrGunStats), nullptr},
    {"IoIrtrackAudit", sizeof(IoIrtrackAudit), nullptr},
    {"IoSwitchTelemAudit", sizeof(IoSwitchTelemAudit), nullptr},
};

const RecordLayout kAdjustLayouts[] = {
    {"AdjDef", sizeof(AdjDef), kAdjDefMembers},
    {"AdjValStore", sizeof(AdjValStore), kAdjValMembers},
};

// Returns at the first failing row, so later rows are not looked at; an empty table would pass
// with 0.
int Check(const RecordLayout* layouts, size_t count) {
  for (size_t i = 0; i < count; i++) {
    const RecordLayout& t = layouts[i];
    if (CoreRTDT_CheckMirror(t.type, t.size, t.members, 1) != 0) return -1;
  }
  return 0;
}

}  // namespace

int Health_CheckAuditLayouts() {
  // The count is taken from the array itself, so a new row is checked without any other change.
  return Check(kAuditLayouts, sizeof kAuditLayouts / sizeof kAuditLayouts[0]);
}

int Health_CheckAdjustLayouts() {
  return Check(kAdjustLayouts, sizeof kAdjustLayouts / sizeof kAdjustLayouts[0]);
}

int Health_CheckLayouts() {
  // Both checks run before their results are joined, so a mismatch in the audits does not keep one
  // in the adjustments from being reported in the same start.
  const int audits = Health_CheckAuditLayouts();
  const int adjustments = Health_CheckAdjustLayouts();
  return audits != 0 || adjustments != 0 ? -1 : 0;
}
