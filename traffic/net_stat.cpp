// The portable part of the connection table: filters, order, texts and the
// value semantics the window relies on.
#include "traffic/net_stat.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "traffic/crc32.h"
#include "traffic/ip_addr_text.h"

namespace Meterix {

namespace {

std::string EndpointText(const TIPAddr& Addr, uint16_t Port) {
  const std::string Address = IPAddrToStr(Addr);
  const std::string Host = Addr.Family == IPAddrFamilyIPv6 ? "[" + Address + "]" : Address;
  return Host + ":" + std::to_string(Port);
}

// The address as hashed: a fixed record whose unused bytes are zero, so an
// IPv4 address with stray bytes after its four, or padding the compiler
// left, can never make equal items hash apart.
void HashAddr(uint32_t& Crc, const TIPAddr& Addr) {
  uint8_t Record[24] = {};
  Record[0] = Addr.Family;
  const size_t Used = Addr.Family == IPAddrFamilyIPv6 ? 16 : 4;
  std::memcpy(Record + 1, Addr.Address.data(), Used);
  const uint32_t Scope = Addr.Family == IPAddrFamilyIPv6 ? Addr.ScopeId : 0;
  for (int I = 0; I < 4; ++I) Record[20 + I] = uint8_t(Scope >> (8 * I));
  Crc = Crc32(Crc, Record, sizeof Record);
}

// ASCII case folded, other bytes compared as unsigned.
int CompareTextNoCase(std::string_view A, std::string_view B) {
  const size_t N = std::min(A.size(), B.size());
  for (size_t I = 0; I < N; ++I) {
    uint8_t X = uint8_t(A[I]), Y = uint8_t(B[I]);
    if (X >= 'A' && X <= 'Z') X = uint8_t(X + 32);
    if (Y >= 'A' && Y <= 'Z') Y = uint8_t(Y + 32);
    if (X != Y) return X < Y ? -1 : 1;
  }
  return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
}

// The sort key: primary key, protocol, state, local address and port,
// remote address and port, then the row's index; numbers big-endian, so
// that comparing the bytes compares the values.  The bytes are held as
// big-endian words, compared a word at a time: the rows of one program
// agree on their first dozens of bytes, which a byte compare walks through
// at every step of the sort.
struct TSortKey {
  static constexpr size_t AddrSize = 1 + 16 + 4;
  static constexpr size_t Size = 4 + 1 + 1 + AddrSize + 2 + AddrSize + 2 + 4;
  static_assert(Size % 8 == 0, "whole words");
  uint64_t Words[Size / 8];
  // The index ends the last word.
  uint32_t Index() const { return uint32_t(Words[Size / 8 - 1]); }
  bool operator<(const TSortKey& Other) const {
    for (size_t I = 0; I < Size / 8; ++I)
      if (Words[I] != Other.Words[I]) return Words[I] < Other.Words[I];
    return false;
  }
};

uint8_t* PutBigEndian(uint8_t* At, uint32_t Value, size_t Size) {
  for (size_t I = 0; I < Size; ++I) At[I] = uint8_t(Value >> (8 * (Size - 1 - I)));
  return At + Size;
}

// IPv4 before IPv6; the bytes an address uses, the rest zero; the zone of
// IPv6 addresses last.  Addresses of any other family sort after both.
uint8_t* PutAddr(uint8_t* At, const TIPAddr& Addr) {
  const bool V4 = Addr.Family == IPAddrFamilyIPv4, V6 = Addr.Family == IPAddrFamilyIPv6;
  *At++ = V4 ? 0 : (V6 ? 1 : 2);
  std::memset(At, 0, 16);
  if (V4 || V6) std::memcpy(At, Addr.Address.data(), V4 ? 4 : 16);
  return PutBigEndian(At + 16, V6 ? Addr.ScopeId : 0, 4);
}

void MakeSortKey(const TNetStatItem& Item, uint32_t Primary, uint32_t Index, TSortKey& Key) {
  uint8_t Bytes[TSortKey::Size];
  uint8_t* At = PutBigEndian(Bytes, Primary, 4);
  *At++ = Item.Protocol;
  *At++ = Item.State;
  At = PutAddr(At, Item.LocalAddr);
  At = PutBigEndian(At, Item.LocalPort, 2);
  At = PutAddr(At, Item.RemoteAddr);
  At = PutBigEndian(At, Item.RemotePort, 2);
  PutBigEndian(At, Index, 4);
  for (size_t W = 0; W < TSortKey::Size / 8; ++W) {
    uint64_t Word = 0;
    for (size_t B = 0; B < 8; ++B) Word = Word << 8 | Bytes[8 * W + B];
    Key.Words[W] = Word;
  }
}

// Each row's module name as a rank in the by-name order: names equal but
// for ASCII case share a rank.  A table has few distinct names, so they
// are ranked once rather than compared at every step of the sort.
std::vector<uint32_t> RankNames(const std::vector<std::unique_ptr<TNetStatItem>>& Items) {
  std::unordered_map<std::string_view, uint32_t> Rank;
  for (const auto& Item : Items) Rank.emplace(Item->ModuleName, 0);
  std::vector<std::string_view> Distinct;
  Distinct.reserve(Rank.size());
  for (const auto& [Name, Unused] : Rank) Distinct.push_back(Name);
  std::sort(Distinct.begin(), Distinct.end(),
            [](std::string_view A, std::string_view B) { return CompareTextNoCase(A, B) < 0; });
  uint32_t Next = 0;
  for (size_t I = 0; I < Distinct.size(); ++I) {
    if (I > 0 && CompareTextNoCase(Distinct[I - 1], Distinct[I]) != 0) ++Next;
    Rank[Distinct[I]] = Next;
  }
  std::vector<uint32_t> Out;
  Out.reserve(Items.size());
  for (const auto& Item : Items) Out.push_back(Rank.at(Item->ModuleName));
  return Out;
}

}  // namespace

std::string TNetStatItem::LocalText() const { return EndpointText(LocalAddr, LocalPort); }

std::string TNetStatItem::RemoteText() const {
  if (Protocol == NetStatProtocolUdp) return "*:*";
  return EndpointText(RemoteAddr, RemotePort);
}

std::string TNetStatItem::StateText() const {
  static const char* const Names[] = {"",           "CLOSED",      "LISTENING", "SYN_SENT",
                                      "SYN_RECEIVED", "ESTABLISHED", "FIN_WAIT",  "FIN_WAIT2",
                                      "CLOSE_WAIT", "CLOSING",     "LAST_ACK",  "TIME_WAIT"};
  return State < std::size(Names) ? Names[State] : "";
}

bool TNetStatItem::Equals(const TNetStatItem& Other) const {
  return Protocol == Other.Protocol && State == Other.State && SameIPAddr(LocalAddr, Other.LocalAddr) &&
         SameIPAddr(RemoteAddr, Other.RemoteAddr) && LocalPort == Other.LocalPort &&
         RemotePort == Other.RemotePort && PID == Other.PID && ModulePath == Other.ModulePath &&
         ModuleName == Other.ModuleName;
}

uint32_t TNetStatItem::GetHashCode() const {
  uint32_t Crc = 0;
  Crc = Crc32(Crc, &Protocol, 1);
  Crc = Crc32(Crc, &State, 1);
  HashAddr(Crc, LocalAddr);
  HashAddr(Crc, RemoteAddr);
  const uint8_t Ports[4] = {uint8_t(LocalPort), uint8_t(LocalPort >> 8), uint8_t(RemotePort),
                            uint8_t(RemotePort >> 8)};
  Crc = Crc32(Crc, Ports, 2);
  Crc = Crc32(Crc, Ports + 2, 2);
  const uint8_t Pid[4] = {uint8_t(PID), uint8_t(PID >> 8), uint8_t(PID >> 16), uint8_t(PID >> 24)};
  Crc = Crc32(Crc, Pid, 4);
  if (!ModulePath.empty()) Crc = Crc32(Crc, ModulePath.data(), ModulePath.size());
  if (!ModuleName.empty()) Crc = Crc32(Crc, ModuleName.data(), ModuleName.size());
  return Crc;
}

bool TNetStat::Refresh() {
  FCanKeep = FHeld && FFilled == Filters();
  FKeep = false;
  std::vector<std::unique_ptr<TNetStatItem>> Held;
  Held.swap(FItems);
  FHeld = false;
  Fill();
  if (FKeep) {
    FItems.swap(Held);
    FHeld = true;
    return false;
  }
  Sort();
  FHeld = true;
  FFilled = Filters();
  return true;
}

void TNetStat::AddEntry(const TIPAddr& LocalAddr, const TIPAddr& RemoteAddr, uint16_t LocalPort,
                        uint16_t RemotePort, uint8_t Protocol, uint8_t State, uint32_t PID,
                        const std::string& ModuleName, const std::string& ModulePath) {
  if (LocalPort == 0) return;
  if (IsLoopbackAddr(LocalAddr) || IsLoopbackAddr(RemoteAddr)) return;
  if (HideUnnamed && ModuleName.empty() && ModulePath.empty()) return;
  if (Protocol == NetStatProtocolTcp && StateMask != 0 && (State > 15 || !(StateMask & (1u << State)))) return;
  auto Item = std::make_unique<TNetStatItem>();
  Item->LocalAddr = LocalAddr;
  Item->RemoteAddr = RemoteAddr;
  Item->LocalPort = LocalPort;
  Item->RemotePort = RemotePort;
  Item->Protocol = Protocol;
  Item->State = State;
  Item->PID = PID;
  Item->ModuleName = ModuleName;
  Item->ModulePath = ModulePath;
  FItems.push_back(std::move(Item));
}

void TNetStat::Sort() {
  // Each row's place is told by a key of bytes made once, compared whole:
  // at thousands of rows the comparisons of the fields one by one, each
  // through the items' pointers, cost more than reading the table.  The
  // row's index ends the key, so equal rows keep their order.
  const size_t Count = FItems.size();
  std::vector<uint32_t> NameRanks;
  if (SortMode == 1) NameRanks = RankNames(FItems);
  std::vector<TSortKey> Keys(Count);
  for (size_t I = 0; I < Count; ++I) {
    const TNetStatItem& Item = *FItems[I];
    const uint32_t Primary = SortMode == 0 ? Item.PID : (SortMode == 1 ? NameRanks[I] : 0);
    MakeSortKey(Item, Primary, uint32_t(I), Keys[I]);
  }
  std::sort(Keys.begin(), Keys.end());
  std::vector<std::unique_ptr<TNetStatItem>> Sorted(Count);
  for (size_t I = 0; I < Count; ++I) Sorted[I] = std::move(FItems[Keys[I].Index()]);
  FItems = std::move(Sorted);
}

}  // namespace Meterix
