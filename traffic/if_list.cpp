// The portable adapter list and item.
#include "traffic/if_list.h"

#include "platform/net/interface_names.h"
#include "traffic/platform_if_list.h"

namespace Meterix {

std::string TIfItem::GetDisplayName() const { return DisplayName.empty() ? Name : DisplayName; }

std::string TIfItem::ToString() const {
  const std::string SSID = GetSSID();
  // GetSSID is virtual and empty in this class, so the arrow form appears only for an item type
  // that overrides it.
  if (Wireless && !SSID.empty()) return GetDisplayName() + " \u2192 " + SSID;
  return GetDisplayName();
}

std::string TIfItem::GetSSID() const { return {}; }

uint32_t TIfItem::NameToIndex(const std::string& AName) {
  return Platform::InterfaceNameToIndex(AName);
}

std::string TIfItem::IndexToName(uint32_t Index) { return Platform::InterfaceIndexToName(Index); }

std::unique_ptr<TIfList> TIfList::CreatePlatform() {
  std::unique_ptr<TIfList> List(new TPlatformIfList());
  List->Refresh();
  return List;
}

void TIfList::Refresh() { Clear(); }

// The list keeps ownership. Items sit behind unique_ptr, so the returned pointer survives later
// additions, but not Delete of that item, Clear or a Refresh that empties the list.
TIfItem* TIfList::FindOrAdd(const std::string& Name) {
  for (auto& Item : FItems)
    if (Item->Name == Name) return Item.get();
  FItems.push_back(NewItem(Name));
  return FItems.back().get();
}

// Index must be from 0 to Count() - 1. Later items move down by one, so a loop that deletes should
// run backwards.
void TIfList::Delete(int Index) { FItems.erase(FItems.begin() + Index); }

std::unique_ptr<TIfItem> TIfList::NewItem(const std::string& Name) {
  return std::make_unique<TPlatformIfItem>(Name);
}

}  // namespace Meterix
