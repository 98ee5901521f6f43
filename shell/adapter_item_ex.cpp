#include "shell/adapter_item_ex.h"

namespace Meterix {

TGraphMainActions TAdapterItemEx::MainActions;

TAdapterItemEx::~TAdapterItemEx() {
  if (TfmGraph* G = FGraph.data()) {
    // The item is going: the window must not call back into it.
    G->OnDestroyed = nullptr;
    delete G;
  }
}

void TAdapterItemEx::ShowGraph() {
  if (TfmGraph* G = FGraph.data()) {
    G->show();
    G->raise();
    G->activateWindow();
    return;
  }
  auto* G = new TfmGraph(Name, MainActions);
  G->setWindowTitle(QString::fromStdString(Description));
  G->OnDestroyed = [this] {
    FGraph.clear();
    if (OnGraphChange) OnGraphChange(*this);
  };
  FGraph = G;
  G->show();
  if (OnGraphChange) OnGraphChange(*this);
}

void TAdapterItemEx::CloseGraph() {
  TfmGraph* G = FGraph.data();
  if (!G) return;
  G->close();  // saves the place and state
  delete G;    // at once: a caller asks HasGraph right after
}

}  // namespace Meterix
