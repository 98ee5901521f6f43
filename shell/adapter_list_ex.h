// The program's adapter list on the desktop: its items are
// TAdapterItemEx, which own graph windows.  InstallDesktopAdapterList puts
// it in place, with the tracker's per-application writer, before anything
// asks for the list.
#pragma once

#include "traffic/adapter_list.h"

namespace Meterix {

class TAdapterListEx : public TAdapterList {
 public:
  using TAdapterList::TAdapterList;
  bool SupportsGraphs() const override { return true; }

 protected:
  std::unique_ptr<TAdapterItem> NewItem(std::string Name, std::string Description, uint8_t Kind) override;
};

void InstallDesktopAdapterList();

}  // namespace Meterix
