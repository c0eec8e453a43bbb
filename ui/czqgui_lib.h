// Private to the GUI layout modules: XML element walking and bounded text copies.
#pragma once
#include <stddef.h>
#include <string.h>

#include "core/list.h"
#include "core/tree.h"
#include "core/xmltree.h"

// The element's name, or "" for a text node or null.
inline const char* CzqgElementName(const NTreeNode* node) {
  const XmlNode* x = XmlNodeOf(node);
  return x && x->kind == XML_NODE_ELEMENT && x->name ? x->name : "";
}
inline bool CzqgIsElement(const NTreeNode* node, const char* name) {
  return strcmp(CzqgElementName(node), name) == 0;
}
inline bool CzqgHasElementChildren(const NTreeNode* node) {
  for (ListNode* n = node ? node->children.head : nullptr; n; n = n->next) {
    if (CzqgElementName(static_cast<NTreeNode*>(n->data))[0]) return true;
  }
  return false;
}
// Calls fn(child) for each element child in order; stops when fn returns false.
template <class F>
inline void CzqgForEachElement(const NTreeNode* node, F fn) {
  for (ListNode* n = node ? node->children.head : nullptr; n; n = n->next) {
    NTreeNode* child = static_cast<NTreeNode*>(n->data);
    if (!CzqgElementName(child)[0]) continue;
    if (!fn(child)) return;
  }
}
// The elements a file reads: the children of a root "body" that has element children, else the
// root alone.
template <class F>
inline void CzqgForEachTopElement(NTreeNode* root, F fn) {
  if (CzqgIsElement(root, "body") && CzqgHasElementChildren(root)) {
    CzqgForEachElement(root, fn);
  } else if (CzqgElementName(root)[0]) {
    fn(root);
  }
}
// Calls fn(name, value) for each attribute in document order.
template <class F>
inline void CzqgForEachAttribute(const NTreeNode* node, F fn) {
  const XmlNode* x = XmlNodeOf(node);
  if (!x) return;
  for (ListNode* n = x->attributes.head; n; n = n->next) {
    const XmlAttr* a = static_cast<const XmlAttr*>(n->data);
    fn(a->name ? a->name : "", a->value ? a->value : "");
  }
}
// Copies at most max characters of src (null: "") into dst, terminated.
inline void CzqgCopy(char* dst, const char* src, size_t max) {
  size_t n = src ? strnlen(src, max) : 0;
  if (n) memcpy(dst, src, n);
  dst[n] = '\0';
}
