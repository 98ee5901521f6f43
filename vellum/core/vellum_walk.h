// Walks over a tree for range-based loops: a small record saying what to
// visit (all nodes, the selected ones, the visible ones below a node, ...)
// whose iterator asks the tree for one step at a time.  Nothing is copied,
// so a walk sees the tree as it is at each step; a handler that deletes the
// node the loop stands on ends the walk's validity, as with any linked list.
#pragma once

#include <cstdint>
#include <iterator>

#include "vellum/core/vellum_node.h"
#include "vellum/core/vellum_types.h"

namespace Vellum {

class TBaseVellumTree;

enum TVellumEnumerationMode : uint8_t {
  emAll,
  emChecked,
  emChildren,
  emInitialized,
  emLeaves,
  emLevel,
  emAllNoInit,
  emSelected,
  emSelectedAgain,
  emVisible,
  emVisibleChildren,
  emVisibleChildrenNoInit,
  emVisibleNoInit,
};

struct TVellumNodeEnumeration {
  TVellumEnumerationMode Mode = emAll;
  TBaseVellumTree* Tree = nullptr;
  bool ConsiderChildrenAbove = false;
  TCheckState State = csUncheckedNormal;
  PVellumNode Start = nullptr;
  uint32_t Level = 0;
  bool IncludeFiltered = false;

  // The node after Current (the first one for nil); nil at the end.
  PVellumNode GetNext(PVellumNode Current) const;

  class TEnumerator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = PVellumNode;
    using difference_type = std::ptrdiff_t;
    using pointer = const PVellumNode*;
    using reference = PVellumNode;

    TEnumerator() = default;
    explicit TEnumerator(const TVellumNodeEnumeration* Walk) : FWalk(Walk), FCurrent(Walk->GetNext(nullptr)) {}
    PVellumNode operator*() const { return FCurrent; }
    TEnumerator& operator++() {
      FCurrent = FWalk->GetNext(FCurrent);
      return *this;
    }
    void operator++(int) { ++*this; }
    friend bool operator==(const TEnumerator& A, const TEnumerator& B) { return A.FCurrent == B.FCurrent; }

   private:
    const TVellumNodeEnumeration* FWalk = nullptr;
    PVellumNode FCurrent = nullptr;
  };

  TEnumerator begin() const { return TEnumerator(this); }
  TEnumerator end() const { return TEnumerator(); }
};

}  // namespace Vellum
