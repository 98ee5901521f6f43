// A string tree driven by synthetic input on the fake window.  Rows are 25
// pixels high, the client area is 200 x 100, every code point is 7 pixels
// wide and a text's width adds 2 x 4 pixels of text margin; with the
// default Margin 4, Indent 18 and toShowRoot a top-level text starts at
// x = 22.  Expected positions in the tests are counted from these numbers.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "vellum/core/vellum_string_tree.h"
#include "vellum/tests/fake_vellum_host.h"
#include "vellum/tests/tree_invariants.h"

namespace Vellum::Testing {

class TInputTree : public TCustomVellumStringTree {
 public:
  explicit TInputTree(TVellumHost* Host) : TCustomVellumStringTree(Host, true) {
    OnGetText = [this](TBaseVellumTree*, PVellumNode Node, TColumnIndex Column, TVSTTextType Type,
                       std::string& Text) {
      if (Type != ttNormal) return;
      auto It = Texts.find(Node);
      if (It == Texts.end()) return;
      const size_t Index = Column < 0 ? 0 : static_cast<size_t>(Column);
      if (Index < It->second.size()) Text = It->second[Index];
    };
  }
  using TBaseVellumTree::Remembered;

  std::map<PVellumNode, std::vector<std::string>> Texts;

  PVellumNode Add(std::vector<std::string> Cells, PVellumNode Parent = nullptr) {
    PVellumNode Node = AddChild(Parent);
    Texts[Node] = std::move(Cells);
    return Node;
  }
  PVellumNode Add(const char* Text, PVellumNode Parent = nullptr) {
    return Add(std::vector<std::string>{Text}, Parent);
  }
  void SetSelectionOption(TVellumSelectionOption Option, bool On) {
    auto S = TreeOptions().SelectionOptions();
    S.Set(Option, On);
    TreeOptions().SetSelectionOptions(S);
  }
  void SetMiscOption(TVellumMiscOption Option, bool On) {
    auto M = TreeOptions().MiscOptions();
    M.Set(Option, On);
    TreeOptions().SetMiscOptions(M);
  }
  void SetAutoOption(TVellumAutoOption Option, bool On) {
    auto A = TreeOptions().AutoOptions();
    A.Set(Option, On);
    TreeOptions().SetAutoOptions(A);
  }
  void SetPaintOption(TVellumPaintOption Option, bool On) {
    auto P = TreeOptions().PaintOptions();
    P.Set(Option, On);
    TreeOptions().SetPaintOptions(P);
  }
  std::vector<std::string> SelectedTexts() {
    std::vector<std::string> Out;
    for (PVellumNode Run = GetFirst(); Run; Run = GetNext(Run))
      if (GetSelected(Run)) Out.push_back(Texts[Run].empty() ? "" : Texts[Run][0]);
    return Out;
  }
  std::string FocusedText() {
    PVellumNode F = FocusedNode();
    return F ? Texts[F][0] : "(none)";
  }
};

struct TInputFixture {
  TFakeVellumHost Host;
  TInputTree Tree{&Host};
  TInputFixture() {
    Host.Tree = &Tree;
    Host.HasFocus = true;
    Tree.SetAutoOption(toAutoSort, false);
    // Full-row selection is the default; tests that need label hits on
    // their own switch it off.
  }
  void Click(TPoint P, TShiftState Shift = {}, TMouseButton Button = mbLeft) {
    Tree.MouseDown(Button, Shift, P);
    Tree.MouseUp(Button, Shift, P);
  }
  void Key(uint16_t Code, TShiftState Shift = {}) {
    Tree.KeyDown(Code, Shift);
    Tree.KeyUp(Code, Shift);
  }
  // A typed character: the key, its text, its release.
  void Type(const std::string& Text) {
    const auto Code = static_cast<uint16_t>(std::toupper(static_cast<unsigned char>(Text[0])));
    Tree.KeyDown(Code, {});
    Tree.CharInput(Text);
    Tree.KeyUp(Code, {});
  }
  std::string Invariants() { return TTreeInvariants(Tree).Check(); }
};

}  // namespace Vellum::Testing
