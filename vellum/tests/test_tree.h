// A tree for tests: opens the references the tree remembers, and offers a
// few builders that the test files share.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "vellum/core/vellum_tree.h"

namespace Vellum::Testing {

class TTestTree : public TBaseVellumTree {
 public:
  using TBaseVellumTree::TBaseVellumTree;
  using TBaseVellumTree::Remembered;
  using TBaseVellumTree::TRememberedNodes;

  // A 64-bit value in a node's user data (NodeDataSize must be 8 or more).
  uint64_t Key(PVellumNode Node) {
    uint64_t Value = 0;
    std::memcpy(&Value, GetNodeData(Node), sizeof Value);
    return Value;
  }
  void SetKey(PVellumNode Node, uint64_t Value) { std::memcpy(GetNodeData(Node), &Value, sizeof Value); }

  // Sorting on every insertion initialises the siblings; tests that watch
  // initialisation switch it off.
  void SetAutoSort(bool On) {
    TVellumAutoOptions A = TreeOptions().AutoOptions();
    A.Set(toAutoSort, On);
    TreeOptions().SetAutoOptions(A);
  }
};

// Children of a node in sibling order.
inline std::vector<PVellumNode> ChildrenOf(TBaseVellumTree& Tree, PVellumNode Node) {
  std::vector<PVellumNode> Out;
  for (PVellumNode Run = Tree.GetFirstChildNoInit(Node); Run; Run = Run->NextSibling) Out.push_back(Run);
  return Out;
}

}  // namespace Vellum::Testing
