// The refresh's table of socket holders by inode: every entry found again
// after the table grew past the size it was made for, a reset that forgets
// all, and the holder and the walk's mark kept apart in one word.
#include "traffic/inode_owner_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Meterix {
namespace {

// Inodes as the kernel hands them out (neighbours), and spread ones whose
// low bits agree, which a table indexed by low bits would pile up.
std::vector<uint32_t> Inodes(const std::string& Kind, size_t Count) {
  std::vector<uint32_t> Out;
  for (size_t I = 0; I < Count; ++I)
    Out.push_back(Kind == "neighbours" ? uint32_t(40000 + I) : uint32_t((I + 1) << 16 | 7));
  return Out;
}

TEST(NetStatOwnerTable, MoreInodesThanItWasSizedForAreAllFoundWithTheirHolders) {
  struct TCase {
    const char* Kind;
    size_t SizedFor, Added;
  };
  const TCase Cases[] = {
      {"neighbours", 4, 1000},      // grows many times
      {"spread", 4, 1000},
      {"neighbours", 1000, 1000},   // exactly as sized
      {"spread", 0, 3},
      {"neighbours", 10000, 25000}, // a dump far larger than the last
  };
  for (const auto& C : Cases) {
    TInodeOwnerTable Table;
    Table.Reset(C.SizedFor);
    const auto List = Inodes(C.Kind, C.Added);
    for (size_t I = 0; I < List.size(); ++I) {
      bool Added = false;
      TInodeOwnerTable::TEntry& E = Table.Add(List[I], Added);
      ASSERT_TRUE(Added) << C.Kind << " " << I;
      E.SetPID(uint32_t(100 + I));
      if (I % 3 == 0) E.MarkWalked();
    }
    EXPECT_EQ(Table.Size(), C.Added) << C.Kind;
    size_t Lost = 0, Wrong = 0;
    for (size_t I = 0; I < List.size(); ++I) {
      const TInodeOwnerTable::TEntry* E = Table.Find(List[I]);
      if (!E) {
        ++Lost;
        continue;
      }
      Wrong += E->Inode != List[I] || E->PID() != 100 + I || E->Walked() != (I % 3 == 0);
    }
    EXPECT_EQ(Lost, 0u) << C.Kind << " sized for " << C.SizedFor;
    EXPECT_EQ(Wrong, 0u) << C.Kind << " sized for " << C.SizedFor;
    // Adding one again gives its entry, unchanged.
    bool Added = true;
    EXPECT_EQ(Table.Add(List.back(), Added).PID(), 100 + List.size() - 1) << C.Kind;
    EXPECT_FALSE(Added);
    EXPECT_EQ(Table.Size(), C.Added);
    // Neither a missing inode, nor 0, nor one beyond 32 bits.
    EXPECT_EQ(Table.Find(7), nullptr) << C.Kind;
    EXPECT_EQ(Table.Find(0), nullptr) << C.Kind;
    EXPECT_EQ(Table.Find(uint64_t(List[0]) | uint64_t(1) << 32), nullptr) << C.Kind;
  }
}

TEST(NetStatOwnerTable, AResetForgetsEveryEntryWhetherItKeepsItsBlockOrNot) {
  // Sized for 1,000, then reset for fewer (the block kept), as many, and
  // far more (a new block).
  for (const size_t Next : {size_t(0), size_t(300), size_t(1000), size_t(100000)}) {
    TInodeOwnerTable Table;
    Table.Reset(1000);
    bool Added = false;
    for (uint32_t I = 1; I <= 1000; ++I) Table.Add(I, Added).SetPID(I);
    Table.Reset(Next);
    EXPECT_EQ(Table.Size(), 0u) << Next;
    size_t Left = 0;
    for (uint32_t I = 1; I <= 1000; ++I) Left += Table.Find(I) != nullptr;
    EXPECT_EQ(Left, 0u) << "reset for " << Next;
    // And it fills again from empty.
    TInodeOwnerTable::TEntry& E = Table.Add(5, Added);
    EXPECT_TRUE(Added) << Next;
    EXPECT_EQ(E.PID(), 0u);
    EXPECT_FALSE(E.Walked());
  }
}

TEST(NetStatOwnerTable, TheHolderAndTheWalksMarkDoNotDisturbEachOther) {
  TInodeOwnerTable Table;
  Table.Reset(1);
  bool Added = false;
  TInodeOwnerTable::TEntry& E = Table.Add(9, Added);
  E.MarkWalked();
  EXPECT_EQ(E.PID(), 0u);
  E.SetPID(TInodeOwnerTable::PIDMask);  // the highest holder the entry can keep
  EXPECT_TRUE(E.Walked());
  EXPECT_EQ(E.PID(), TInodeOwnerTable::PIDMask);
  E.SetPID(4194304);  // Linux's largest process id
  EXPECT_TRUE(E.Walked());
  EXPECT_EQ(E.PID(), 4194304u);
  TInodeOwnerTable::TEntry Plain = Table.Add(10, Added);
  Plain.SetPID(12);
  EXPECT_FALSE(Plain.Walked());
  EXPECT_EQ(Plain.PID(), 12u);
}

}  // namespace
}  // namespace Meterix
