// A small set over the members of an unscoped enumeration, bit n standing for
// the n-th member, stored in an unsigned integer of a fixed width.  The node
// record and the option objects keep their sets at the width the format
// fixes (16 bits of node states in a 64-byte record), so std::bitset, whose
// size is the library's choice, does not do.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <type_traits>

namespace Vellum {

template <typename E, typename TBits>
class TVellumSet {
  static_assert(std::is_unsigned_v<TBits>);

 public:
  constexpr TVellumSet() = default;
  constexpr TVellumSet(std::initializer_list<E> Members) {
    for (E M : Members) Bits |= Bit(M);
  }
  static constexpr TVellumSet FromBits(TBits Value) {
    TVellumSet S;
    S.Bits = Value;
    return S;
  }

  constexpr TBits ToBits() const { return Bits; }
  constexpr bool Contains(E M) const { return (Bits & Bit(M)) != 0; }
  constexpr bool Empty() const { return Bits == 0; }
  constexpr void Include(E M) { Bits |= Bit(M); }
  constexpr void Exclude(E M) { Bits &= static_cast<TBits>(~Bit(M)); }
  constexpr void Set(E M, bool On) { On ? Include(M) : Exclude(M); }

  constexpr TVellumSet operator+(TVellumSet O) const { return FromBits(static_cast<TBits>(Bits | O.Bits)); }
  constexpr TVellumSet operator-(TVellumSet O) const { return FromBits(static_cast<TBits>(Bits & ~O.Bits)); }
  constexpr TVellumSet operator*(TVellumSet O) const { return FromBits(static_cast<TBits>(Bits & O.Bits)); }
  constexpr TVellumSet& operator+=(TVellumSet O) { return *this = *this + O; }
  constexpr TVellumSet& operator-=(TVellumSet O) { return *this = *this - O; }
  constexpr bool operator==(const TVellumSet&) const = default;
  // Whether any member of O is in the set.
  constexpr bool Intersects(TVellumSet O) const { return (Bits & O.Bits) != 0; }

 private:
  static constexpr TBits Bit(E M) { return static_cast<TBits>(TBits{1} << static_cast<unsigned>(M)); }
  TBits Bits = 0;
};

}  // namespace Vellum
