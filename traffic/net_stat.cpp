// The portable part of the connection table: filters, order, texts and the
// value semantics the window relies on.
#include "traffic/net_stat.h"

#include <algorithm>
#include <cstring>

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
int CompareTextNoCase(const std::string& A, const std::string& B) {
  const size_t N = std::min(A.size(), B.size());
  for (size_t I = 0; I < N; ++I) {
    uint8_t X = uint8_t(A[I]), Y = uint8_t(B[I]);
    if (X >= 'A' && X <= 'Z') X = uint8_t(X + 32);
    if (Y >= 'A' && Y <= 'Z') Y = uint8_t(Y + 32);
    if (X != Y) return X < Y ? -1 : 1;
  }
  return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
}

template <class T>
int Compare3(T A, T B) {
  return A < B ? -1 : (A > B ? 1 : 0);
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

void TNetStat::Refresh() {
  FItems.clear();
  Fill();
  Sort();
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
  const uint8_t Mode = SortMode;
  std::stable_sort(FItems.begin(), FItems.end(), [Mode](const auto& PA, const auto& PB) {
    const TNetStatItem& A = *PA;
    const TNetStatItem& B = *PB;
    int C = 0;
    if (Mode == 0) C = Compare3(A.PID, B.PID);
    else if (Mode == 1) C = CompareTextNoCase(A.ModuleName, B.ModuleName);
    if (C == 0) C = Compare3(A.Protocol, B.Protocol);
    if (C == 0) C = Compare3(A.State, B.State);
    if (C == 0) C = CompareIPAddr(A.LocalAddr, B.LocalAddr);
    if (C == 0) C = Compare3(A.LocalPort, B.LocalPort);
    if (C == 0) C = CompareIPAddr(A.RemoteAddr, B.RemoteAddr);
    if (C == 0) C = Compare3(A.RemotePort, B.RemotePort);
    return C < 0;
  });
}

}  // namespace Meterix
