/*
 * Makes the desktop's adapter list and its items, so that code working through the base list gets
 * items that can open graph windows.
 */
#include "shell/adapter_list_ex.h"

#include "shell/adapter_item_ex.h"
#include "traffic/process_track.h"
#include "traffic/process_usage_writer.h"

namespace Meterix {

std::unique_ptr<TAdapterItem> TAdapterListEx::NewItem(std::string Name, std::string Description, uint8_t Kind) {
  return std::make_unique<TAdapterItemEx>(std::move(Name), std::move(Description), Kind);
}

void InstallDesktopAdapterList() {
  SetAdapterList(std::make_unique<TAdapterListEx>(std::make_unique<TProcessUsageWriter>(ProcessTracker())));
}

}  // namespace Meterix
