/*
 * Writes a gateway's configuration as JSON text and reads it back; both directions must use the
 * same three keys.
 */
#include "services/upnp_config.h"

#include "core/formats/json_reader.h"

namespace Meterix {

namespace {

std::string StringOf(const TJsonNode& Root, const char* Name) {
  const TJsonNode* N = Root.Find(Name);
  // Find gives null for an absent key, so N is tested before its kind.
  return N && N->Kind() == TJsonKind::jkString ? std::string(N->GetString()) : std::string();
}

}  // namespace

std::string TUPnPConfig::ToJson() const {
  std::string Out = "{";
  AppendJsonString(Out, "udn");
  Out.push_back(':');
  AppendJsonString(Out, UDN);
  Out.push_back(',');
  AppendJsonString(Out, "name");
  Out.push_back(':');
  AppendJsonString(Out, Name);
  if (!Host.empty()) {
    Out.push_back(',');
    AppendJsonString(Out, "host");
    Out.push_back(':');
    AppendJsonString(Out, Host);
  }
  Out.push_back('}');
  return Out;
}

void TUPnPConfig::FromJson(const std::string& Text) {
  TJsonDocument Doc;
  if (!ParseJson(Text, Doc) || Doc.Root()->Kind() != TJsonKind::jkObject) return;
  // All three fields are replaced together: {"udn":"x"} also empties Name and Host, which leaves
  // the gateway unbound.
  UDN = StringOf(*Doc.Root(), "udn");
  Name = StringOf(*Doc.Root(), "name");
  Host = StringOf(*Doc.Root(), "host");
}

}  // namespace Meterix
