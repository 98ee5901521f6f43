// The tree the drag tests carry rows between, whether the drag comes from
// QTest on the offscreen platform or from xdotool on a real X server: rows
// of one height in the order added (no automatic sort), a drop mark, drags
// that start by themselves from a press anywhere on a row, and each row's
// text kept in the test's own map.
#pragma once

#include <map>
#include <string>

#include "vellum/qt/vellum_string_tree.h"

namespace Vellum {

inline void SetUpDragTree(TVellumStringTree& Tree, int32_t RowHeight, std::map<PVellumNode, std::string>& Texts) {
  Tree.SetDefaultNodeHeight(RowHeight);
  auto Auto = Tree.TreeOptions().AutoOptions();
  Auto.Exclude(toAutoSort);
  Tree.TreeOptions().SetAutoOptions(Auto);
  auto Paint = Tree.TreeOptions().PaintOptions();
  Paint.Include(toShowDropmark);
  Tree.TreeOptions().SetPaintOptions(Paint);
  Tree.SetDragMode(dmAutomatic);
  // Rows are selected whole: a press anywhere on one may start a drag.
  auto Misc = Tree.TreeOptions().MiscOptions();
  Misc.Include(toFullRowDrag);
  Tree.TreeOptions().SetMiscOptions(Misc);
  Tree.OnGetText = [&Texts](TBaseVellumTree*, PVellumNode Node, TColumnIndex, TVSTTextType Type, std::string& Text) {
    if (Type == ttNormal) Text = Texts[Node];
  };
  Tree.OnFreeNode = [&Texts](TBaseVellumTree*, PVellumNode Node) { Texts.erase(Node); };
}

}  // namespace Vellum
