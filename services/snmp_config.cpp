/*
 * Turns an SNMP configuration into compact JSON and back, and passes its credentials in and out as
 * a separate record. ToJson leaves the credentials out, while FromJson accepts them and notes
 * whether the text held one that is not empty. ToJson's text also serves as the key the
 * credentials are stored under, so a change to its keys or their order would lose the way to
 * entries already stored.
 */
#include "services/snmp_config.h"

#include "core/formats/json_reader.h"

namespace Meterix {

namespace {

void Member(std::string& Out, const char* Name) {
  // Out starts as "{", one character long, so the first member gets no comma before it.
  if (Out.size() > 1) Out.push_back(',');
  AppendJsonString(Out, Name);
  Out.push_back(':');
}

void StringMember(std::string& Out, const char* Name, const std::string& Value) {
  Member(Out, Name);
  AppendJsonString(Out, Value);
}

void NumberMember(std::string& Out, const char* Name, int64_t Value) {
  Member(Out, Name);
  Out += std::to_string(Value);
}

std::string StringOf(const TJsonNode& Root, const char* Name) {
  const TJsonNode* N = Root.Find(Name);
  return N && N->Kind() == TJsonKind::jkString ? std::string(N->GetString()) : std::string();
}

// A number that is an integer from Low to High; otherwise Default.
int64_t NumberOf(const TJsonNode& Root, const char* Name, int64_t Low, int64_t High, int64_t Default) {
  const TJsonNode* N = Root.Find(Name);
  if (!N || N->Kind() != TJsonKind::jkNumber) return Default;
  try {
    const int64_t V = N->GetInt64();
    return V >= Low && V <= High ? V : Default;
  } catch (const std::exception&) {
    return Default;
  }
}

}  // namespace

std::string TSNMPConfig::ToJson() const {
  std::string Out = "{";
  const TCommInfo& C = CommInfo;
  StringMember(Out, "wanifname", WanIfName);
  StringMember(Out, "target", C.Target);
  NumberMember(Out, "version", C.Version);
  if (C.Version == 3) {
    StringMember(Out, "username", C.UserName);
    NumberMember(Out, "authpriv", C.AuthPriv);
    NumberMember(Out, "authtype", C.AuthType);
    NumberMember(Out, "privtype", C.PrivType);
  }
  Out.push_back('}');
  return Out;
}

void TSNMPConfig::FromJson(const std::string& Text) {
  TJsonDocument Doc;
  // A text that does not parse leaves the object as it was, FHeldCredentials included.
  if (!ParseJson(Text, Doc) || Doc.Root()->Kind() != TJsonKind::jkObject) return;
  const TJsonNode& Root = *Doc.Root();
  // Filled from fresh defaults, so that fields the loaded version does not use keep nothing of an
  // earlier configuration.
  TCommInfo C;
  C.Target = StringOf(Root, "target");
  const TJsonNode* Version = Root.Find("version");
  if (!Version || Version->Kind() != TJsonKind::jkNumber) {
    C.Version = 1;
  } else {
    // Out of range of 32 bits: a version no device speaks.
    C.Version = int32_t(NumberOf(Root, "version", INT32_MIN, INT32_MAX, 0));
  }
  if (C.Version == 1 || C.Version == 2) {
    C.Community = StringOf(Root, "community");
  } else if (C.Version == 3) {
    C.UserName = StringOf(Root, "username");
    C.AuthPass = StringOf(Root, "authpass");
    C.PrivPass = StringOf(Root, "privpass");
    // The range is checked before the narrowing: 258 becomes 0 here, where a bare cast would make
    // it 2.
    C.AuthPriv = uint8_t(NumberOf(Root, "authpriv", 0, 2, 0));
    C.AuthType = uint8_t(NumberOf(Root, "authtype", 0, AuthTypeAuto, 0));
    C.PrivType = uint8_t(NumberOf(Root, "privtype", 0, PrivTypeAuto, 0));
    if (C.AuthType == AuthTypeAuto) C.AuthType = 0;
    if (C.PrivType == PrivTypeAuto) C.PrivType = 0;
  }
  CommInfo = C;
  WanIfName = StringOf(Root, "wanifname");
  FHeldCredentials = false;
  // The three are looked for whatever the version is: a version 2 text with a left-over "authpass"
  // counts as holding credentials, though the branch above did not load it.
  for (const char* Key : {"community", "authpass", "privpass"}) {
    const TJsonNode* N = Root.Find(Key);
    FHeldCredentials = FHeldCredentials || (N && N->Kind() == TJsonKind::jkString && !N->GetString().empty());
  }
}

TRouterSecret TSNMPConfig::Secret() const {
  TRouterSecret S;
  // Only what the version uses is handed out, so a left-over passphrase does not reach the store
  // under a version 2 key.
  if (CommInfo.Version == 1 || CommInfo.Version == 2) S.Community = CommInfo.Community;
  if (CommInfo.Version == 3) {
    S.AuthPass = CommInfo.AuthPass;
    S.PrivPass = CommInfo.PrivPass;
  }
  return S;
}

void TSNMPConfig::SetSecret(const TRouterSecret& Secret) {
  CommInfo.Community = Secret.Community;
  CommInfo.AuthPass = Secret.AuthPass;
  CommInfo.PrivPass = Secret.PrivPass;
}

}  // namespace Meterix
