#include "services/speed_test_meta.h"

#include <cstdint>

#include "core/formats/json_reader.h"

namespace Meterix {

std::string CutMetaText(const std::string& Text) {
  constexpr size_t Limit = 255;
  if (Text.size() <= Limit) return Text;
  size_t End = Limit;
  // Back to the first byte of the character that would be split.
  while (End > 0 && (uint8_t(Text[End]) & 0xC0) == 0x80) --End;
  return Text.substr(0, End);
}

bool ReadSpeedTestMeta(const std::string& Body, TSpeedTestInfo& Info) {
  Info = TSpeedTestInfo();
  TJsonDocument Doc;
  if (!ParseJson(Body, Doc) || !Doc.Root() || Doc.Root()->Kind() != TJsonKind::jkObject) return false;
  auto Text = [](const TJsonNode* Parent, const char* Name) {
    TJsonNode* N = nullptr;
    if (!Parent || !Parent->TryFind(Name, N) || N->Kind() != TJsonKind::jkString) return std::string();
    return CutMetaText(std::string(N->Value()));
  };
  const TJsonNode* Root = Doc.Root();
  Info.ClientIp = Text(Root, "clientIp");
  Info.IspName = Text(Root, "asOrganization");
  TJsonNode* Colo = nullptr;
  if (Root->TryFind("colo", Colo) && Colo->Kind() == TJsonKind::jkObject) {
    Info.Iata = Text(Colo, "iata");
    Info.City = Text(Colo, "city");
    Info.CountryCode = Text(Colo, "cca2");
  }
  return !Info.Iata.empty() && !Info.ClientIp.empty();
}

}  // namespace Meterix
