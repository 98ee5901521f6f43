// The index of each visible top-level row, for striped backgrounds.  A
// top-level row's index is its sibling index less the hidden top-level nodes
// before it; hidden ones are few (only SetVisible makes them), so only they
// are tracked, and a query costs a binary search over their indexes instead
// of a walk over every top-level row after each change.
#include <algorithm>

#include "vellum/core/vellum_tree.h"

namespace Vellum {

void TBaseVellumTree::NoteRootVisibility(PVellumNode Node, bool Hidden) {
  auto Found = std::find(FHiddenRoots.begin(), FHiddenRoots.end(), Node);
  if (Hidden) {
    if (Found == FHiddenRoots.end()) FHiddenRoots.push_back(Node);
  } else if (Found != FHiddenRoots.end()) {
    *Found = FHiddenRoots.back();
    FHiddenRoots.pop_back();
  }
  FRowMapDirty = true;
}

void TBaseVellumTree::RebuildRowMap() {
  FHiddenRootIndexes.clear();
  for (PVellumNode Hidden : FHiddenRoots) FHiddenRootIndexes.push_back(Hidden->Index);
  std::sort(FHiddenRootIndexes.begin(), FHiddenRootIndexes.end());
  FRowMapDirty = false;
}

uint32_t TBaseVellumTree::GetRootRowIndex(PVellumNode Node) {
  if (!Node || IsRoot(Node) || !IsRoot(Node->Parent) || !Node->States.Contains(vsVisible)) return 0;
  if (FHiddenRoots.empty()) return Node->Index;
  if (FRowMapDirty) RebuildRowMap();
  const auto Before = std::lower_bound(FHiddenRootIndexes.begin(), FHiddenRootIndexes.end(), Node->Index);
  return Node->Index - static_cast<uint32_t>(Before - FHiddenRootIndexes.begin());
}

}  // namespace Vellum
