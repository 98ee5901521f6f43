/*
 * Opens, raises and closes the one graph window of an adapter item and lists the item's addresses
 * as text. The window pointer and OnGraphChange tie these together: opening sets the pointer, the
 * window's OnDestroyed clears it, and both report the change.
 */
#include "shell/adapter_item_ex.h"

#include <arpa/inet.h>

#include "traffic/if_list.h"
#include "traffic/remote_device.h"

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
    // Cleared before the listener is told, so HasGraph already answers false inside OnGraphChange.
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

std::string TAdapterItemEx::GetAddressText() const {
  if (Kind == akSNMPRouter || Kind == akUPnPRouter) return Device() ? Device()->ToString() : std::string();
  if (Kind != akAdapter) return {};
  // The list is built anew for each call; if no interface carries this Name, the text stays empty.
  std::unique_ptr<TIfList> List = TIfList::CreatePlatform();
  std::string Text;
  auto Append = [&Text](int Family, const void* Address) {
    // Sized for the longest IPv6 text, which also covers IPv4.
    char Buffer[INET6_ADDRSTRLEN] = {};
    if (!inet_ntop(Family, Address, Buffer, sizeof Buffer)) return;
    if (!Text.empty()) Text += ", ";
    Text += Buffer;
  };
  for (int I = 0; I < List->Count(); ++I) {
    const TIfItem& If = (*List)[I];
    if (If.Name != Name) continue;
    for (uint32_t A : If.IPv4Addrs) Append(AF_INET, &A);
    for (const TIn6_addr& A : If.IPv6Addrs) Append(AF_INET6, A.data());
    break;
  }
  return Text;
}

}  // namespace Meterix
