/*
 * Prepares the texts and rates shown for rows of the connection table. A TNetStatItemEx forms its
 * fixed cell texts once, at construction, and afterwards takes new rates. TConnectionRates
 * snapshots the tracked rates in Read, and Find looks a table row up in that snapshot; both build
 * their key with KeyOf, which lets the two sources match. Find returns received before sent, the
 * order UpdateRates and SetRates expect.
 */
#include "windows/net_stat_rows.h"

#include <cstring>

#include "core/formats/text_encoding.h"
#include "core/settings/formatter.h"
#include "core/settings/language.h"
#include "core/settings/text_format.h"
#include "traffic/crc32.h"
#include "traffic/process_track.h"

namespace Meterix {

namespace {

std::string Tr(const std::string& Text) { return Language().Translate(Text); }

constexpr const char* Replacement = "\xEF\xBF\xBD";  // U+FFFD

// PID 0 is tested first, so a module name on such an item is ignored. Without a module name, PID
// 4660 gives "Unknown (0x1234)", with the words translated.
std::string ApplicationText(const TNetStatItem& Item) {
  if (Item.PID == 0) return Tr("System");
  if (!Item.ModuleName.empty()) return ShownText(Item.ModuleName);
  char Hex[16];
  std::snprintf(Hex, sizeof Hex, "%x", Item.PID);
  // The pattern's "%x" is not one the program's formatting reads: the
  // number goes in as a text.
  std::string Pattern = "%s (0x%x)";
  Pattern.replace(Pattern.find("%x"), 2, "%s");
  return FormatText(Pattern, {Tr("Unknown"), std::string(Hex)});
}

}  // namespace

// The byte tests rely on the sanitizing: in valid UTF-8 the later bytes of a character are 0x80 or
// above, so a control byte is always a whole character. Tabs and line breaks are replaced too.
std::string ShownText(const std::string& Text) {
  std::string Valid;
  AppendSanitizedUtf8(Text, Valid);
  std::string Out;
  Out.reserve(Valid.size());
  for (size_t I = 0; I < Valid.size(); ++I) {
    const auto B = static_cast<unsigned char>(Valid[I]);
    if (B < 0x20 || B == 0x7F) {
      Out += Replacement;
      continue;
    }
    // The directional embeddings, overrides and isolates (U+202A-U+202E,
    // U+2066-U+2069): one in a name would turn the rest of a copied line
    // around, its addresses and ports read backwards.
    if (B == 0xE2 && I + 2 < Valid.size()) {
      const auto B1 = static_cast<unsigned char>(Valid[I + 1]), B2 = static_cast<unsigned char>(Valid[I + 2]);
      // U+202E is E2 80 AE and matches; the euro sign, E2 82 AC, fails both tests and is copied
      // byte by byte.
      if ((B1 == 0x80 && B2 >= 0xAA && B2 <= 0xAE) || (B1 == 0x81 && B2 >= 0xA6 && B2 <= 0xA9)) {
        Out += Replacement;
        // Together with the loop's own step this skips all three bytes, leaving one replacement
        // character.
        I += 2;
        continue;
      }
    }
    Out += Valid[I];
  }
  return Out;
}

TNetStatItemEx::TNetStatItemEx(const TNetStatItem& Item) : TNetStatItem(Item) {
  Texts[ncApplication] = ApplicationText(Item);
  Texts[ncProtocol] = Protocol == NetStatProtocolUdp ? "UDP" : "TCP";
  Texts[ncLocalAddress] = LocalText();
  Texts[ncRemoteAddress] = RemoteText();
  Texts[ncState] = StateText();
}

// Stores the numbers only; the texts stay as they were until SetRates sees a further change.
bool TNetStatItemEx::UpdateRates(uint64_t Recv, uint64_t Sent) {
  if (Recv == RecvRate && Sent == SentRate) return false;
  RecvRate = Recv;
  SentRate = Sent;
  return true;
}

// True only when a shown text changed. Going from 100 to 200 stores new numbers, yet both texts
// stay empty and the result is false. The numbers are stored first because the texts are built
// from the fields.
bool TNetStatItemEx::SetRates(uint64_t Recv, uint64_t Sent) {
  if (!UpdateRates(Recv, Sent)) return false;
  std::string Up = RateText("▲", SentRate), Down = RateText("▼", RecvRate);
  if (Up == UploadText && Down == DownloadText) return false;
  UploadText = std::move(Up);
  DownloadText = std::move(Down);
  return true;
}

// Returns a reference, so the fallback for an unknown column must be a static string. The fixed
// columns index Texts directly and must stay numbered below ncUpload.
const std::string& TNetStatItemEx::CellText(int Column) const {
  static const std::string Empty;
  if (Column >= 0 && Column < ncUpload) return Texts[size_t(Column)];
  if (Column == ncUpload) return UploadText;
  if (Column == ncDownload) return DownloadText;
  return Empty;
}

std::string TNetStatItemEx::RateText(const char* Arrow, uint64_t Rate) {
  if (Rate < 1024) return {};
  return std::string(Arrow) + " " + Formatter().FormatRate(Rate);
}

// K starts zeroed, so the 12 bytes an IPv4 address leaves unused are the same in each key.
TConnectionRates::TKey TConnectionRates::KeyOf(uint32_t PID, uint8_t Protocol, const TIPAddr& Local,
                                               uint16_t LocalPort, const TIPAddr& Remote, uint16_t RemotePort) {
  TKey K{};
  K.PID = PID;
  K.Protocol = Protocol;
  K.LocalPort = LocalPort;
  K.RemotePort = RemotePort;
  // Only the bytes the family uses, so stray bytes never tell equal ends apart.
  const auto Copy = [](std::array<uint8_t, 16>& To, uint8_t& Family, const TIPAddr& From) {
    Family = From.Family;
    std::memcpy(To.data(), From.Address.data(), From.Family == IPAddrFamilyIPv6 ? 16 : 4);
  };
  Copy(K.Local, K.LocalFamily, Local);
  Copy(K.Remote, K.RemoteFamily, Remote);
  return K;
}

// Hashes a packed record instead of the struct, whose padding could differ between equal keys.
// Byte 7 and bytes 44 to 47 are not filled and stay zero.
size_t TConnectionRates::TKeyHash::operator()(const TKey& K) const {
  uint8_t Record[48] = {};
  std::memcpy(Record, &K.PID, 4);
  Record[4] = K.Protocol;
  Record[5] = K.LocalFamily;
  Record[6] = K.RemoteFamily;
  std::memcpy(Record + 8, &K.LocalPort, 2);
  std::memcpy(Record + 10, &K.RemotePort, 2);
  std::memcpy(Record + 12, K.Local.data(), 16);
  std::memcpy(Record + 28, K.Remote.data(), 16);
  return Crc32(0, Record, sizeof Record);
}

// Replaces the previous snapshot. The guard is held for the whole walk because the connections are
// read in place.
void TConnectionRates::Read(TProcessTrack& Track) {
  FRates.clear();
  TProcessTrack::TGuard Guard(Track);
  for (const auto& [PID, Process] : Guard.Processes()) {
    if (!Process) continue;
    for (const auto& [Id, Connection] : Process->Connections) {
      if (!Connection) continue;
      const TConnectionInfo& I = Connection->Info;
      TRates& R = FRates[KeyOf(PID, I.Protocol, I.Local, I.LocalPort, I.Remote, I.RemotePort)];
      // Connections may share a key; the most recently active one wins. After an activity of 50,
      // one with 40 is skipped, while 50 or 60 replaces it. An Activity of 0 marks a new entry.
      if (R.Activity != 0 && Connection->LastActivity < R.Activity) continue;
      R.Activity = Connection->LastActivity;
      R.Recv = Connection->GetRecvRate();
      R.Sent = Connection->GetSentRate();
    }
  }
}

std::pair<uint64_t, uint64_t> TConnectionRates::Find(const TNetStatItem& Item) const {
  // The snapshot's keys carry IP protocol numbers, 17 for UDP and 6 for TCP, so the table's own
  // constant is translated first.
  const uint8_t Protocol = Item.Protocol == NetStatProtocolUdp ? 17 : 6;
  const auto It = FRates.find(KeyOf(Item.PID, Protocol, Item.LocalAddr, Item.LocalPort, Item.RemoteAddr,
                                    Item.RemotePort));
  if (It == FRates.end()) return {0, 0};
  return {It->second.Recv, It->second.Sent};
}

}  // namespace Meterix
