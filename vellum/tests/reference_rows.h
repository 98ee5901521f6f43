// The rows of a tree as a person would list them, by a recursive walk over
// the nodes' own links and flags - none of the tree's steps - with each
// row's absolute top.  Tests of the position cache and of the geometry
// compare the tree's answers with it.
#pragma once

#include <cstdint>
#include <vector>

#include "vellum/core/vellum_tree.h"

namespace Vellum::Testing {

struct TRow {
  PVellumNode Node;
  uint32_t Top;
};

// Rows in display order: a node shows when it has vsVisible and is not
// filtered away, below visible, expanded ancestors; with children above, an
// expanded node's rows come after its children's.
inline void CollectRows(TBaseVellumTree& Tree, PVellumNode Parent, bool Above, std::vector<PVellumNode>& Out) {
  for (PVellumNode Node = Parent->FirstChild; Node; Node = Node->NextSibling) {
    if (!Node->States.Contains(vsVisible)) continue;
    const bool Own = !Tree.IsEffectivelyFiltered(Node);
    const bool Open = Node->States.Contains(vsExpanded);
    if (Own && !(Above && Open)) Out.push_back(Node);
    if (Open) CollectRows(Tree, Node, Above, Out);
    if (Own && Above && Open) Out.push_back(Node);
  }
}

inline std::vector<TRow> ReferenceRows(TBaseVellumTree& Tree) {
  std::vector<PVellumNode> Nodes;
  CollectRows(Tree, Tree.RootNode(), Tree.TreeOptions().PaintOptions().Contains(toChildrenAbove), Nodes);
  std::vector<TRow> Rows;
  uint32_t Top = 0;
  for (PVellumNode N : Nodes) {
    Rows.push_back({N, Top});
    Top += N->NodeHeight;
  }
  return Rows;
}

}  // namespace Vellum::Testing
