// The node states as the node record stores them: sixteen bits that the
// tree's own thread writes and the position-cache worker reads at the same
// time.  The worker only looks at visibility, expansion and filtering, which
// never change while it walks (every structural change stops it first), but
// the owner thread keeps setting other bits of the same word - selection,
// initialisation, the free-call flag - meanwhile.  A plain integer would make
// that a data race, so the word is a relaxed atomic of the same width.
//
// Only the owner thread ever writes, so a change is a relaxed load and a
// relaxed store, not a locked read-modify-write: the same instructions as a
// plain integer, and no cost on the paths that touch millions of nodes.
#pragma once

#include <atomic>
#include <cstdint>

#include "vellum/core/vellum_types.h"

namespace Vellum {

class TVellumNodeStateWord {
 public:
  using TBits = uint16_t;

  TVellumNodeStateWord() = default;
  TVellumNodeStateWord(const TVellumNodeStateWord&) = delete;
  TVellumNodeStateWord& operator=(const TVellumNodeStateWord&) = delete;

  TVellumNodeStates Load() const { return TVellumNodeStates::FromBits(Bits.load(std::memory_order_relaxed)); }
  TBits ToBits() const { return Bits.load(std::memory_order_relaxed); }
  bool Contains(TVellumNodeState M) const { return Load().Contains(M); }
  bool Intersects(TVellumNodeStates S) const { return Load().Intersects(S); }

  TVellumNodeStateWord& operator=(TVellumNodeStates S) {
    Store(S);
    return *this;
  }
  void Include(TVellumNodeState M) { Store(Load() + TVellumNodeStates{M}); }
  void Exclude(TVellumNodeState M) { Store(Load() - TVellumNodeStates{M}); }
  void Set(TVellumNodeState M, bool On) { On ? Include(M) : Exclude(M); }
  TVellumNodeStateWord& operator+=(TVellumNodeStates S) {
    Store(Load() + S);
    return *this;
  }
  TVellumNodeStateWord& operator-=(TVellumNodeStates S) {
    Store(Load() - S);
    return *this;
  }

 private:
  void Store(TVellumNodeStates S) { Bits.store(S.ToBits(), std::memory_order_relaxed); }
  std::atomic<TBits> Bits{0};
};

static_assert(sizeof(TVellumNodeStateWord) == sizeof(uint16_t));
static_assert(std::atomic<uint16_t>::is_always_lock_free);

}  // namespace Vellum
