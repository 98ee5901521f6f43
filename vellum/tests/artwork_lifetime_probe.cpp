// A program of its own for one question: is the tree's shared artwork
// (glyph pictures, check image lists) gone by the time the application
// object is destroyed, and does the process then end cleanly?  It must own
// its application object from start to end, which a test program whose
// main made one cannot do, so the artwork tests start it as a child.
//
// It paints a tree with buttons, light and dark check boxes and the header's
// sort glyph, destroys tree and application, and prints what was alive
// before and after; the exit code is 0 only when something was made and
// nothing is left.
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "platform/ui/palette_colors.h"
#include "vellum/qt/vellum_shared_artwork.h"
#include "vellum/qt/vellum_string_tree.h"

int main(int Argc, char** Argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  size_t Before = 0;
  {
    QApplication App(Argc, Argv);
    Meterix::Platform::InstallPaletteColorResolver();
    {
      Vellum::TVellumStringTree Tree;
      Tree.resize(200, 150);
      Vellum::TVellumMiscOptions Misc = Tree.TreeOptions().MiscOptions();
      Misc.Include(Vellum::toCheckSupport);
      Tree.TreeOptions().SetMiscOptions(Misc);
      Tree.Header().Options.Include(Vellum::hoVisible);
      Tree.Header().Options.Include(Vellum::hoShowSortGlyphs);
      Tree.Header().Columns().Add().SetWidth(150);
      Tree.Header().SortColumn = 0;
      Tree.SetRootNodeCount(3);
      for (Vellum::PVellumNode Node = Tree.GetFirst(); Node; Node = Tree.GetNextSibling(Node))
        Tree.SetCheckType(Node, Vellum::ctCheckBox);
      Tree.SetHasChildren(Tree.GetFirst(), true);
      for (Vellum::TCheckImageKind Kind : {Vellum::ckLightCheck, Vellum::ckDarkCheck}) {
        Tree.SetCheckImageKind(Kind);
        Tree.grab();
      }
    }
    Before = Vellum::SharedArtworkCount();
  }
  const size_t After = Vellum::SharedArtworkCount();
  std::printf("shared artwork with the application: %zu, after it: %zu\n", Before, After);
  return Before > 0 && After == 0 ? 0 : 1;
}
