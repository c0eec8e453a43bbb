/*
 * Names the nodes of the object tree and walks the tree depth first, handing out the nodes that
 * pass the caller's filters. A child list's head sits directly before its owner's node in memory,
 * so stepping one node forward from a head finds the parent and one back from an object finds its
 * children. Lists are rings, and meeting a head normally ends a child list. The walk keeps plain
 * pointers to saved siblings in the caller's ObjIter, so those nodes must stay valid between
 * calls.
 */
#include "objects/objiter.h"

#include <string.h>

#include "core/gamelog.h"
#include "core/strcopy.h"
#include "objects/obj_lib.h"
#include "objects/res.h"

// ---- Names -------------------------------------------------------------------------------------

static const char* WithEnd(const char* name, size_t max, const char** end) {
  // The scan stops at max, so a name that fills its field without a terminator still gets a
  // correct end. A null name leaves end untouched.
  if (name && end) *end = name + strnlen(name, max);
  return name;
}

const char* ObjGetName(const IListNode* node, const char** end) {
  if (!node) return nullptr;
  if (node->type == OBJ_NODE_RESOURCE) {
    return WithEnd(ResNodeName(reinterpret_cast<const ResNode*>(node)), OBJ_NAME_SIZE, end);
  }
  if (node->type != OBJ_NODE_OBJECT) return nullptr;
  const Obj* obj = reinterpret_cast<const Obj*>(node);
  const ObjSubtypeOps* ops = ObjGetSubtypeOps(node->sub);
  // A name function wins over an inline name; the lockup is logged only when the subtype offers
  // neither.
  if (!ops || (!ops->name && ops->nameOffset == OBJ_NAME_LOCKUP)) {
    GameLogLockup(OBJ_LOCKUP_NAMELESS);
    return nullptr;
  }
  if (ops->name) return WithEnd(ops->name(obj), OBJ_NAME_SIZE, end);
  return WithEnd(ObjInlineName(obj), OBJ_NAME_SIZE, end);
}

const char* ObjGetResName(const IListNode* node, const char** end) {
  if (!node) return nullptr;
  if (node->type == OBJ_NODE_RESOURCE) {
    return WithEnd(ResNodeName(reinterpret_cast<const ResNode*>(node)), OBJ_NAME_SIZE, end);
  }
  if (node->type != OBJ_NODE_OBJECT) return nullptr;
  const ObjSubtypeOps* ops = ObjGetSubtypeOps(node->sub);
  if (!ops || !ops->resName) return nullptr;
  return WithEnd(ops->resName(reinterpret_cast<const Obj*>(node)), OBJ_NAME_SIZE, end);
}

// ---- Parents -----------------------------------------------------------------------------------

static bool IsRootHead(const IListNode* head) {
  // These heads stand alone with no object behind them, so OwnerOfHead must rule them out before
  // it looks at head + 1.
  return head == &gObj.mainRoot || head == &gObj.detachedRoot || head == &gObj.killed;
}

// The object whose child-list head this is, or null for the root lists' heads.
static Obj* OwnerOfHead(IListNode* head) {
  if (IsRootHead(head)) return nullptr;
  IListNode* owner = head + 1;
  return owner->type == OBJ_NODE_OBJECT ? ObjFromNode(owner) : nullptr;
}

Obj* ObjNodeParent(IListNode* node) {
  if (!node || !node->next) return nullptr;
  if (node->type == OBJ_NODE_LIST_HEAD) return OwnerOfHead(node);
  // Siblings hold no parent pointer, so the ring is followed to its head; the cost grows with the
  // length of the list.
  for (IListNode* n = node->next; n && n != node; n = n->next) {
    if (n->type == OBJ_NODE_LIST_HEAD) return OwnerOfHead(n);
  }
  return nullptr;  // unlinked
}

// ---- The walk ----------------------------------------------------------------------------------

static bool Accept(ObjIter* it, uint32_t flags, IListNode* node) {
  if ((flags & OBJITER_SUBTYPE) &&
      (node->type != OBJ_NODE_OBJECT || node->sub != (flags & 0xFFFF))) {
    return false;
  }
  if (flags & OBJITER_NAME) {
    const char* end = nullptr;
    const char* name = ObjGetName(node, &end);
    // The name and resource-name filters share one pattern, so with both flags set both names must
    // match it.
    if (!name || StrMatchWildcard(it->pattern, it->patternEnd, name, end) != 0) return false;
  }
  if (flags & OBJITER_RESNAME) {
    const char* end = nullptr;
    const char* name = ObjGetResName(node, &end);
    if (!name || StrMatchWildcard(it->pattern, it->patternEnd, name, end) != 0) return false;
  }
  // The callback runs last, only for nodes that passed the other filters; without a filter
  // function nothing is accepted.
  if ((flags & OBJITER_CALLBACK) && (!it->filter || it->filter(it, node) != 0)) return false;
  return true;
}

// From node: into its children (an object whose child list begins with an object, while fewer
// than 8 siblings are saved), else to its next sibling.
static IListNode* Advance(ObjIter* it, uint32_t flags, IListNode* node) {
  if (!(flags & OBJITER_NO_DESCENT) && it->depth <= 7 && node->type == OBJ_NODE_OBJECT &&
      (node->flags & OBJ_FLAG_HAS_CHILDREN)) {
    IListNode* first = (node - 1)->next;
    if (first && first->type == OBJ_NODE_OBJECT) {
      // The sibling is saved before going down, and may itself be the list's head; the loop in
      // ObjIterNext deals with that after Pop.
      it->stack[it->depth++] = node->next;
      return first;
    }
  }
  return node->next;
}

// The saved sibling to go on with; false when nothing is left.
static bool Pop(ObjIter* it, IListNode** next) {
  if (it->depth <= 0) return false;
  *next = it->stack[--it->depth];
  return true;
}

IListNode* ObjIterNext(ObjIter* it, uint32_t flags, IListNode* node) {
  if (!it) return nullptr;
  // No filter applies here and the iterator is left unchanged.
  if (flags & OBJITER_PARENT) {
    Obj* parent = ObjNodeParent(node);
    return parent ? &parent->lnk : nullptr;
  }
  IListNode* candidate;
  bool startCall = false;
  if (flags & OBJITER_START) {
    IListNode* start = node;
    if (start && (flags & OBJITER_FIRST_CHILD)) {
      start = start->type == OBJ_NODE_OBJECT && (start->flags & OBJ_FLAG_HAS_CHILDREN) &&
                      (start - 1)->next->type != OBJ_NODE_LIST_HEAD
                  ? (start - 1)->next
                  : nullptr;
    }
    it->depth = 0;
    // With OBJITER_FIRST_CHILD the end is that first child, not the node passed in.
    it->end = (flags & OBJITER_END_AT_START) ? start : nullptr;
    if (!start) return nullptr;
    if (flags & OBJITER_SETUP_ONLY) return nullptr;
    candidate = start;
    startCall = true;
  } else {
    if (!node) return nullptr;
    // The node passed in was already handed out, so the search begins behind it.
    candidate = Advance(it, flags, node);
  }
  int headsPassed = 0;
  for (;;) {
    // The start equals the end on the first call; startCall lets it through once, or the walk
    // would finish before testing it.
    if (!candidate || (candidate == it->end && !startCall)) {
      if (!Pop(it, &candidate)) return nullptr;
      continue;
    }
    if (candidate->type == OBJ_NODE_LIST_HEAD) {
      // With an end node the top-level list is gone through once round its ring.
      if (it->end && it->depth == 0 && headsPassed++ == 0) {
        candidate = candidate->next;
        startCall = false;
        continue;
      }
      if (!Pop(it, &candidate)) return nullptr;
      continue;
    }
    startCall = false;
    if (Accept(it, flags, candidate)) return candidate;
    // A rejected node is still descended into, so its children can match.
    candidate = Advance(it, flags, candidate);
  }
}
