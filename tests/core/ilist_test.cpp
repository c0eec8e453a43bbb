/*
 * Exercises ring-shaped lists whose links sit inside the listed objects, and the object trees,
 * dead-member sweeps, tags and single-linked chains that go with them. The list head is itself
 * part of the ring, so a walk starts at head->next and ends when it is back at the head. Linking
 * copies nothing, which is why the tests compare node addresses and can keep members on the stack;
 * only the value items come from an allocator.
 */
#include "core/ilist.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <vector>

namespace {

struct Item {
  // Has to stay the first member: the casts from IListNode* to Item* rely on both having the same
  // address.
  IListNode node;
  int id;
};

std::vector<int> Ids(IListNode* head) {
  std::vector<int> ids;
  // The head is no Item, so the loop stops before casting it; an empty ring gives an empty vector.
  for (IListNode* n = head->next; n != head; n = n->next) ids.push_back(((Item*)n)->id);
  return ids;
}

// Works like strcmp: 0 means the node matches the key, anything else means it does not.
int ById(const void* key, IListNode* node) { return ((Item*)node)->id != *(const int*)key; }

struct ListOf {
  IListNode head;
  Item items[5];
  ListOf() {
    IListInit(&head);
    for (int i = 0; i < 5; i++) {
      // Assigned before linking, because the assignment overwrites the node's links as well. The
      // type starts at 0 here.
      items[i] = Item{{nullptr, nullptr, 0, 0, 0}, i};
      IListAppend(&head, &items[i].node);
    }
  }
};

}  // namespace

TEST(IList, LinkAndRemove) {
  ListOf l;
  EXPECT_EQ(Ids(&l.head), (std::vector<int>{0, 1, 2, 3, 4}));
  // The node was made with type 0; appending turned that into 1. A type that is already set stays,
  // as KindSurvivesRelinking shows with 3.
  EXPECT_EQ(l.items[0].node.type, 1);

  EXPECT_EQ(IListRemove(&l.head), nullptr);  // a head is never removed
  EXPECT_EQ(IListRemoveFirst(&l.head), &l.items[0].node);
  EXPECT_EQ(IListRemoveLast(&l.head), &l.items[4].node);
  EXPECT_EQ(Ids(&l.head), (std::vector<int>{1, 2, 3}));

  IListInsertAfter(&l.head, &l.items[4].node);
  EXPECT_EQ(Ids(&l.head), (std::vector<int>{4, 1, 2, 3}));
  // Removing an unlinked member again is harmless.
  EXPECT_EQ(IListRemove(&l.items[0].node), &l.items[0].node);

  IListNode empty;
  IListInit(&empty);
  EXPECT_EQ(IListRemoveFirst(&empty), nullptr);
}

TEST(IList, KindSurvivesRelinking) {
  IListNode head;
  IListInit(&head);
  Item item = {{nullptr, nullptr, 3, 0, 0}, 7};
  IListAppend(&head, &item.node);
  IListUnlink(&item.node);
  IListAppend(&head, &item.node);
  EXPECT_EQ(item.node.type, 3);
}

TEST(IList, FindStartsAtMembersOnly) {
  ListOf l;
  int key = 2;
  // Item 2 is in the list, yet a search that starts at the head itself finds nothing; callers pass
  // the first member instead.
  EXPECT_EQ(IListFind(&l.head, &key, ById), nullptr);
  EXPECT_EQ(IListFind(l.head.next, &key, ById), &l.items[2].node);
  EXPECT_EQ(IListFind(l.head.next, &key, nullptr), nullptr);
  key = 9;
  EXPECT_EQ(IListFind(l.head.next, &key, ById), nullptr);
}

TEST(IList, ForEachMayUnlinkTheVisitedNode) {
  ListOf l;
  std::vector<int> seen;
  struct Ctx {
    std::vector<int>* seen;
  } ctx = {&seen};
  // The lambda captures nothing so that it converts to a plain function pointer; its state travels
  // through the user pointer.
  IListForEach(&l.head, &ctx, [](void* user, IListNode* n) {
    ((Ctx*)user)->seen->push_back(((Item*)n)->id);
    // Takes out 0, 2 and 4 while each is being visited. The walk still reaches all five, so it
    // cannot depend on the visited node's links after the callback.
    if (((Item*)n)->id % 2 == 0) IListUnlink(n);
    return 0;
  });
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(Ids(&l.head), (std::vector<int>{1, 3}));

  seen.clear();
  IListForEach(&l.head, &ctx, [](void* user, IListNode* n) {
    ((Ctx*)user)->seen->push_back(((Item*)n)->id);
    return -1;  // a negative answer stops the walk
  });
  EXPECT_EQ(seen, (std::vector<int>{1}));
}

TEST(IList, ForEachMatchVisitsEveryMatch) {
  ListOf l;
  // The ids are now 0, 1, 2, 1, 4, so key 1 matches two members.
  l.items[3].id = 1;
  int key = 1, calls = 0;
  IListForEachMatch(&l.head, &key, ById, &calls, [](void* user, IListNode*) {
    ++*(int*)user;
    return 0;
  });
  EXPECT_EQ(calls, 2);
}

TEST(IList, ValueItems) {
  IListNode head;
  IListInit(&head);
  // Each failure has its own code: -1 for no list, -2 for no allocator, -3 when the allocator
  // returns null.
  EXPECT_EQ(IListAddValue(nullptr, malloc, 1, 0), -1);
  EXPECT_EQ(IListAddValue(&head, nullptr, 1, 0), -2);
  EXPECT_EQ(IListAddValue(
                &head, [](size_t) -> void* { return nullptr; }, 1, 0),
            -3);
  EXPECT_EQ(IListAddValue(&head, malloc, 10, 0), 0);
  // A last argument of 1 puts the item in front, so 20 comes before the older 10.
  EXPECT_EQ(IListAddValue(&head, malloc, 20, 1), 0);
  EXPECT_EQ(((IListValueItem*)head.next)->value, 20);
  // A member of type 2 shares the ring but is not counted as a value: three members, count 2.
  Item other = {{nullptr, nullptr, 2, 0, 0}, 0};
  IListAppend(&head, &other.node);
  EXPECT_EQ(IListCountValues(&head), 2);
  // This member lives on the stack, so it must leave the ring before the loop below passes every
  // remaining node to free.
  IListUnlink(&other.node);
  while (IListNode* n = IListRemoveFirst(&head)) free(n);
}

// An object as the tree walks see it: its child-list head directly in front of its node.
struct TreeObj {
  IListNode children;
  IListNode node;
};

TEST(IList, TreeCountStopsAfterNineLevels) {
  IListNode root;
  IListInit(&root);
  TreeObj objs[12];
  IListNode* parentList = &root;
  for (TreeObj& o : objs) {
    IListInit(&o.children);
    o.node = IListNode{nullptr, nullptr, 3, 0, ILIST_FLAG_HAS_CHILDREN};
    IListAppend(parentList, &o.node);
    // Each object becomes the only child of the one before, giving a chain twelve levels deep.
    parentList = &o.children;
  }
  EXPECT_EQ(ObjTreeCount(root.next), 9);
  // The parent is found by way of the ring: the head of the ring that holds node 5 is
  // objs[4].children, and the node right behind that head is the parent.
  EXPECT_EQ(ObjTreeParent(&objs[5].node), &objs[4].node);
  EXPECT_EQ(ObjTreeCount(&objs[11].node), 1);
  // A node on a ring of its own, or of members without a head, lies in no tree.
  IListNode alone = {nullptr, nullptr, 2, 0, 0};
  alone.next = alone.prev = &alone;
  EXPECT_EQ(nullptr, ObjTreeParent(&alone));
  // Each node is both the next and the previous of the other, so following the links never meets a
  // head.
  IListNode pair[2] = {{&pair[1], &pair[1], 2, 0, 0}, {&pair[0], &pair[0], 2, 0, 0}};
  EXPECT_EQ(nullptr, ObjTreeParent(&pair[1]));
}

TEST(IList, ReapDeadMovesMarkedMembersWithTheirChildren) {
  IListNode root, killed;
  IListInit(&root);
  IListInit(&killed);
  TreeObj objs[5];
  for (TreeObj& o : objs) {
    IListInit(&o.children);
    o.node = IListNode{nullptr, nullptr, 3, 0, ILIST_FLAG_HAS_CHILDREN};
  }
  // 0 (1 (2 dead (3)) ) 4 dead
  IListAppend(&root, &objs[0].node);
  IListAppend(&objs[0].children, &objs[1].node);
  IListAppend(&objs[1].children, &objs[2].node);
  IListAppend(&objs[2].children, &objs[3].node);
  IListAppend(&root, &objs[4].node);
  objs[2].node.flags |= ILIST_FLAG_DEAD;
  objs[3].node.flags |= ILIST_FLAG_DEAD;
  objs[4].node.flags |= ILIST_FLAG_DEAD;
  // Three objects are marked but two are moved: object 3 travels below object 2 and is not counted
  // separately.
  EXPECT_EQ(2, ObjTreeReapDead(root.next, &killed));
  EXPECT_EQ(&objs[2].node, killed.next);
  EXPECT_EQ(&objs[4].node, killed.prev);
  EXPECT_EQ(&objs[3].node, objs[2].children.next);  // the child stays with its parent
  EXPECT_EQ(2, ObjTreeCount(root.next));
  EXPECT_EQ(0, ObjTreeReapDead(root.next, &killed));
  EXPECT_EQ(0, ObjTreeReapDead(root.next, nullptr));
}

// While the target is empty each dead member is offered first; from the first one declined on,
// the dead members go to the target as ObjTreeReapDead moves them.
TEST(IList, ReapDeadOffersMembersUntilTheFirstDeclined) {
  IListNode root, killed;
  IListInit(&root);
  IListInit(&killed);
  IListNode nodes[5];
  for (IListNode& n : nodes) {
    n = IListNode{nullptr, nullptr, 3, 0, ILIST_FLAG_DEAD};
    IListAppend(&root, &n);
  }
  nodes[3].flags = 0;  // alive: never offered, stays
  nodes[1].sub = 1;    // declined
  struct Offers {
    std::vector<IListNode*> seen;
  } offers;
  auto take = [](void* user, IListNode* node) {
    static_cast<Offers*>(user)->seen.push_back(node);
    // The callback unlinks a node it accepts before answering true; a declined node is left linked
    // for the sweep to move.
    if (node->sub) return false;
    IListUnlink(node);
    return true;
  };
  // Counts the accepted node 0 together with the moved nodes 1, 2 and 4.
  EXPECT_EQ(4, ObjTreeReapDeadOffer(root.next, &killed, take, &offers));
  // Once node 1 is in the target, the target is no longer empty, so nodes 2 and 4 are moved
  // without being offered.
  EXPECT_EQ((std::vector<IListNode*>{&nodes[0], &nodes[1]}), offers.seen);
  EXPECT_EQ(&nodes[1], killed.next);
  EXPECT_EQ(&nodes[2], killed.next->next);
  EXPECT_EQ(&nodes[4], killed.prev);
  EXPECT_EQ(&nodes[3], root.next);
  EXPECT_EQ(&nodes[3], root.prev);
}

TEST(IList, TagsAndChains) {
  IListNode a = {nullptr, nullptr, 3, 0, 0x1}, b = {nullptr, nullptr, 3, 0, 0};
  // Only the low two bits of 6 are kept, giving 2. They are stored four bits up as 0x20, and the
  // 0x1 that was already set survives: 0x21.
  EXPECT_EQ(ObjSetTag(&a, 6), 0);
  EXPECT_EQ(ObjGetTag(&a), 2);
  EXPECT_EQ(a.flags, 0x21);
  EXPECT_EQ(ObjCopyTag(&b, &a), 0);
  EXPECT_EQ(ObjGetTag(&b), 2);

  SListLink r1, r2, r3, stranger;
  SListLink* chain = nullptr;
  SListAppend(&chain, &r1);
  SListAppend(&chain, &r2);
  SListPushFront(&chain, &r3);
  // The chain is now r3, r1, r2, so removing r1 below must join r3 to r2.
  EXPECT_EQ(chain, &r3);
  EXPECT_EQ(SListRemove(&chain, &stranger), -1);
  EXPECT_EQ(SListRemove(&chain, &r1), 0);
  EXPECT_EQ(r3.next, &r2);
  EXPECT_EQ(r2.next, nullptr);
}
