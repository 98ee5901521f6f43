// A list that owns the objects it holds: whatever leaves it by deletion,
// removal or clearing is freed.  Tree structures keep their children in it
// so that freeing a node frees its whole subtree.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <vector>

namespace Kinlet::Crypto {

template <typename T>
class TKinletCryptoObjectList {
 public:
  size_t Count() const { return Items.size(); }
  T* operator[](size_t Index) const { return Items.at(Index).get(); }

  T* Add(std::unique_ptr<T> Item) {
    Items.push_back(std::move(Item));
    return Items.back().get();
  }
  T* Insert(size_t Index, std::unique_ptr<T> Item) {
    if (Index > Items.size()) throw std::out_of_range("List index out of bounds");
    return Items.insert(Items.begin() + static_cast<std::ptrdiff_t>(Index), std::move(Item))->get();
  }
  // Frees the item at Index.
  void Delete(size_t Index) {
    if (Index >= Items.size()) throw std::out_of_range("List index out of bounds");
    Items.erase(Items.begin() + static_cast<std::ptrdiff_t>(Index));
  }
  // Frees Item when the list holds it; returns its former index or -1.
  std::ptrdiff_t Remove(const T* Item) {
    auto It = std::find_if(Items.begin(), Items.end(), [Item](const auto& P) { return P.get() == Item; });
    if (It == Items.end()) return -1;
    const auto Index = It - Items.begin();
    Items.erase(It);
    return Index;
  }
  std::ptrdiff_t IndexOf(const T* Item) const {
    for (size_t I = 0; I < Items.size(); ++I)
      if (Items[I].get() == Item) return static_cast<std::ptrdiff_t>(I);
    return -1;
  }
  void Clear() { Items.clear(); }

 private:
  std::vector<std::unique_ptr<T>> Items;
};

}  // namespace Kinlet::Crypto
