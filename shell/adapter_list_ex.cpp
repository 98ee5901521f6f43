#include "shell/adapter_list_ex.h"

#include "shell/adapter_item_ex.h"

namespace Meterix {

std::unique_ptr<TAdapterItem> TAdapterListEx::NewItem(std::string Name, std::string Description, uint8_t Kind) {
  return std::make_unique<TAdapterItemEx>(std::move(Name), std::move(Description), Kind);
}

}  // namespace Meterix
