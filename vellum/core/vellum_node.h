// One row of a tree.  A node is a single zero-filled block: this 64-byte
// record, then the area the tree classes reserve for themselves (in steps of
// 8 bytes), then the owner's user data.  The record's fields keep the order
// and widths of the format every window relies on; the asserts below hold the
// layout still, since the user data's address is computed from it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vellum/core/vellum_node_state_word.h"
#include "vellum/core/vellum_types.h"

namespace Vellum {

struct TVellumNode;
using PVellumNode = TVellumNode*;

struct TVellumNode {
  uint32_t Index;        // position among the siblings, 0-based, consecutive
  uint32_t ChildCount;   // direct children
  uint16_t NodeHeight;   // own row height in pixels
  TVellumNodeStateWord States;  // read by the cache worker too
  uint8_t Align;         // vertical anchor of lines, button and images
  TCheckState CheckState;
  TCheckType CheckType;
  uint8_t Reserved;      // keeps the counts below on a 4-byte boundary
  uint32_t TotalCount;   // nodes in the subtree, this one included
  uint32_t TotalHeight;  // own height (none while filtered away) plus the
                         // totals of the visible children while expanded
  PVellumNode Parent;
  PVellumNode PrevSibling;
  PVellumNode NextSibling;
  PVellumNode FirstChild;
  PVellumNode LastChild;
};

constexpr size_t NodeRecordSize = 64;
static_assert(sizeof(TVellumNode) == NodeRecordSize);
static_assert(offsetof(TVellumNode, NodeHeight) == 8);
static_assert(offsetof(TVellumNode, States) == 10);
static_assert(offsetof(TVellumNode, Align) == 12);
static_assert(offsetof(TVellumNode, TotalCount) == 16);
static_assert(offsetof(TVellumNode, Parent) == 24);
static_assert(offsetof(TVellumNode, LastChild) == 56);

}  // namespace Vellum
