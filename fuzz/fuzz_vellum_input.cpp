// Bytes become a person's input on a string tree with columns, check
// boxes, multi-selection, a text filter, hints and incremental search:
// presses, releases, double clicks and moves of each button with any
// modifiers, the wheel, key presses with their text and releases, time
// passing (timers fire), hint requests, cancelled gestures, focus changes
// and, in between, nodes deleted and added under a running gesture.  After
// every event the tree's counts, heights, links, flags, selection and
// column bookkeeping are recomputed from the links; any difference or any
// memory fault is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "vellum/core/vellum_string_tree.h"
#include "vellum/tests/fake_vellum_host.h"
#include "vellum/tests/tree_invariants.h"

namespace {

using namespace Vellum;
using namespace Vellum::Testing;

// The text handler takes its index modulo 10, so the entry count and that modulus must change
// together.
const char* const Words[] = {"apple", "banana", "bar", "berry", "cherry", "b", "", "Äpfel", "zebra", "bb"};

// Each node's data is a 64-bit key, written once by OnInitNode and read back by OnGetText to
// choose a word. The text therefore follows the order in which nodes are initialised, not their
// position in the tree.
class TFuzzTree : public TCustomVellumStringTree {
 public:
  using TBaseVellumTree::Remembered;
  explicit TFuzzTree(TVellumHost* Host) : TCustomVellumStringTree(Host, true) {
    SetNodeDataSize(8);
    OnGetText = [this](TBaseVellumTree*, PVellumNode Node, TColumnIndex Column, TVSTTextType, std::string& Text) {
      uint64_t Key = 0;
      if (void* Data = GetNodeData(Node)) Key = *static_cast<uint64_t*>(Data);
      // Columns are shifted by three words each, and a negative column counts as column 0. Key 4
      // in column 2 gives (4 + 6) % 10 = 0, "apple".
      Text = Words[(Key + static_cast<uint64_t>(Column < 0 ? 0 : Column) * 3) % 10];
    };
    OnInitNode = [this](TBaseVellumTree*, PVellumNode, PVellumNode Node, TVellumNodeInitStates&) {
      *static_cast<uint64_t*>(GetNodeData(Node)) = NextKey++;
      SetCheckType(Node, ctCheckBox);
    };
  }
  uint64_t NextKey = 0;
};

// Events index this table by a byte modulo its length, so adding or removing a key changes what
// existing inputs press.
const uint16_t Keys[] = {VK_BACK, VK_TAB,   VK_RETURN,   VK_ESCAPE, VK_SPACE, VK_PRIOR,    VK_NEXT,   VK_END,
                         VK_HOME, VK_LEFT,  VK_UP,       VK_RIGHT,  VK_DOWN,  VK_DELETE,   VK_A,      VK_APPS,
                         VK_MULTIPLY, VK_ADD, VK_SUBTRACT, VK_DIVIDE, VK_F1,  'B',         'C',       'Z'};

// Only the low three bits count here; the caller takes the mouse button from the bits above them.
// A byte of 10 gives Ctrl and button value 1.
TShiftState ShiftFrom(uint8_t Bits) {
  TShiftState S;
  if (Bits & 1) S.Include(ssShift);
  if (Bits & 2) S.Include(ssCtrl);
  if (Bits & 4) S.Include(ssAlt);
  return S;
}

}  // namespace

// Two bytes configure the tree and every further group of four is one event: kind, X, Y and
// modifiers. An input of just two bytes still builds the tree and runs the final check.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 2) return 0;
  // Declared before the tree, which is given its address, so the host is destroyed last.
  TFakeVellumHost Host;
  Host.Client = {220, 120};
  TFuzzTree Tree(&Host);
  Host.Tree = &Tree;
  Host.HasFocus = true;

  // Configuration from the first two bytes.
  const uint8_t A = Data[0], B = Data[1];
  auto Sel = Tree.TreeOptions().SelectionOptions();
  Sel.Set(toMultiSelect, A & 1);
  Sel.Set(toFullRowSelect, A & 2);
  Sel.Set(toExtendedFocus, A & 4);
  Sel.Set(toAlwaysSelectNode, A & 8);
  Sel.Set(toSimpleDrawSelection, A & 16);
  Tree.TreeOptions().SetSelectionOptions(Sel);
  auto Misc = Tree.TreeOptions().MiscOptions();
  Misc.Include(toCheckSupport);
  Misc.Set(toNodeHeightResize, A & 32);
  Misc.Set(toGridExtensions, A & 64);
  Misc.Set(toFullRowDrag, A & 128);
  Tree.TreeOptions().SetMiscOptions(Misc);
  auto Auto = Tree.TreeOptions().AutoOptions();
  Auto.Set(toAutoScroll, B & 1);
  Auto.Set(toAutoSpanColumns, B & 2);
  Auto.Set(toAutoExpand, B & 4);
  Tree.TreeOptions().SetAutoOptions(Auto);
  Tree.SetIncrementalSearch((B & 8) ? isAll : isVisibleOnly);
  Tree.SetHintMode(static_cast<TVellumHintMode>((B >> 4) & 3));
  Tree.SetWantTabs(B & 64);
  Tree.SetDragMode((B & 128) ? dmAutomatic : dmManual);
  Tree.SetHint("tree|hint");
  // Bit 4 is also the low bit of the hint mode above, so this sets the header visible only
  // together with hint mode values 1 and 3.
  if (B & 16) {
    auto H = Tree.Header().Options.Value();
    H.Include(hoVisible);
    Tree.Header().Options = H;
  }
  for (int32_t Width : {70, 90, 60}) Tree.Header().Columns().Add().SetWidth(Width);
  Tree.SetRootNodeCount(12);
  // Roots 0, 3, 6 and 9 get three children each, which makes 24 nodes with the 12 roots.
  for (PVellumNode Run = Tree.GetFirst(); Run; Run = Tree.GetNextSibling(Run))
    if (Run->Index % 3 == 0) Tree.SetChildCount(Run, 3);

  std::string Trace;
  size_t At = 2;
  // A tail shorter than four bytes is ignored, and the cap bounds the time one input can take.
  for (int Steps = 0; At + 4 <= Size && Steps < 2000; ++Steps, At += 4) {
    const uint8_t Kind = Data[At], X = Data[At + 1], Y = Data[At + 2], M = Data[At + 3];
    // Coordinates run from -10 to 245, so points can fall outside the initial 220 by 120 client
    // area on every side.
    const TPoint P{static_cast<int32_t>(X) - 10, static_cast<int32_t>(Y) - 10};
    const TShiftState Shift = ShiftFrom(M);
    const TMouseButton Button = static_cast<TMouseButton>((M >> 3) % 3);
    Host.Mouse = P;
    Trace = std::to_string(Kind % 24);
    switch (Kind % 24) {
      case 0: case 1: Tree.MouseDown(Button, Shift, P); break;
      case 2: case 3: Tree.MouseUp(Button, Shift, P); break;
      case 4: Tree.MouseDblClick(Button, Shift, P); break;
      case 5: case 6: case 7: Tree.MouseMove(Shift, P); break;
      // X is read as signed so the wheel turns both ways: 200 becomes -56.
      case 8: Tree.MouseWheel(static_cast<int8_t>(X), Shift); break;
      case 9: case 10: Tree.KeyDown(Keys[X % (sizeof Keys / sizeof Keys[0])], Shift); break;
      case 11: Tree.KeyUp(Keys[X % (sizeof Keys / sizeof Keys[0])], Shift); break;
      case 12: {
        const char Text[2] = {static_cast<char>('a' + X % 26), 0};
        Tree.KeyDown(static_cast<uint16_t>('A' + X % 26), Shift);
        // An even Y sends a backspace character after a letter key, so key and text need not
        // agree.
        Tree.CharInput(Y & 1 ? std::string(Text) : std::string("\b"));
        break;
      }
      case 13: Host.AdvanceClock(static_cast<uint64_t>(X) * 8); break;
      case 14: Tree.HintRequest(P); break;
      case 15: Tree.CancelMode(); break;
      case 16: (M & 1) ? Tree.FocusIn() : Tree.FocusOut(); break;
      case 17: (M & 1) ? Tree.MouseEnter() : Tree.MouseLeave(); break;
      case 18: {
        // A node goes away, perhaps the one a gesture holds.
        PVellumNode Node = Tree.GetNodeAt(0, static_cast<int32_t>(Y));
        // With no node at that height, the remembered check node goes first, then the focused one.
        // This lets a deletion hit a node that a press still refers to.
        if (!Node) Node = Tree.Remembered().Check ? Tree.Remembered().Check : Tree.FocusedNode();
        if (Node) Tree.DeleteNode(Node);
        break;
      }
      case 19: Tree.AddChild((X & 1) ? Tree.FocusedNode() : nullptr); break;
      // The letters run from a to d, and no word contains d, so X = 7 filters by a letter that
      // matches nothing.
      case 20: Tree.FilterByText(X % 3 == 0 ? "" : std::string(1, static_cast<char>('a' + X % 4))); break;
      case 21: Tree.ContextMenu((M & 1) ? TPoint{-1, -1} : P); break;
      case 22: Tree.SetOffsetXY(-static_cast<int32_t>(X), -static_cast<int32_t>(Y) * 2); break;
      case 23: Host.Client = {static_cast<int32_t>(X) + 1, static_cast<int32_t>(Y) + 1}; break;
    }
    // Checking after each event ties a fault to the step that caused it, before later events can
    // blur it.
    const std::string Fault = TTreeInvariants(Tree).Check();
    if (!Fault.empty()) {
      std::fprintf(stderr, "after step %d (event %s):\n%s", Steps, Trace.c_str(), Fault.c_str());
      std::abort();
    }
  }
  // A gesture still running when the input ends is cancelled first, so the last check covers that
  // path too.
  Tree.CancelMode();
  const std::string Fault = TTreeInvariants(Tree).Check();
  if (!Fault.empty()) {
    std::fprintf(stderr, "at the end:\n%s", Fault.c_str());
    std::abort();
  }
  return 0;
}
