/*
 * Keeps one JSON object on disk that maps a key to an object of up to three strings. Get, Put and
 * Remove each take the mutex, parse the whole file into a document and work on its root; Put and
 * Remove then write the whole document back. Nothing is cached between calls, so a change is
 * complete only once Save has returned.
 */
#include "services/router_secrets.h"

#include <mutex>
#include <stdexcept>

#include "core/formats/json_reader.h"
#include "core/settings/secret_file.h"

namespace Meterix {

namespace {

// Device threads and the GUI thread read and write the one file.
std::mutex FileMutex;

// The order must match Field: index 1 is "authpass" here and AuthPass there, and the loops below
// pair the two by index alone.
const char* const Fields[] = {"community", "authpass", "privpass"};

std::string* Field(TRouterSecret& S, int I) { return I == 0 ? &S.Community : I == 1 ? &S.AuthPass : &S.PrivPass; }

// The stored object; an absent file is an empty one.
void Load(TJsonDocument& Doc) {
  const std::string Text = ReadSecretFile(RouterSecretsFile());
  if (Text.empty()) {
    Doc.NewRoot(TJsonKind::jkObject);
    return;
  }
  // Raising here stops Put and Remove before Save, so a file that does not parse is not replaced
  // by a nearly empty one.
  if (!ParseJson(Text, Doc) || Doc.Root()->Kind() != TJsonKind::jkObject)
    throw std::runtime_error(RouterSecretsFile() + " is damaged");
}

void Save(const TJsonDocument& Doc) {
  WriteSecretFile(RouterSecretsFile(), Doc.Root()->Count() == 0 ? std::string() : Doc.SaveToString(false));
}

// A copy of Doc's root without the member Key.
std::unique_ptr<TJsonNode> Without(const TJsonNode& Root, const std::string& Key) {
  auto Copy = std::make_unique<TJsonNode>(TJsonKind::jkObject);
  for (TJsonNode* N = Root.FirstChild(); N; N = N->NextSibling()) {
    // Members that are not objects are dropped too, so a Put for one key also sheds stray values
    // elsewhere in the root.
    if (N->Name() == Key || N->Kind() != TJsonKind::jkObject) continue;
    TJsonNode* Entry = Copy->AddObject(N->Name());
    for (TJsonNode* F = N->FirstChild(); F; F = F->NextSibling())
      if (F->Kind() == TJsonKind::jkString) Entry->AddString(F->Name(), F->GetString());
  }
  return Copy;
}

}  // namespace

std::string RouterSecretsFile() { return UserConfigFolder() + "/router-secrets"; }

bool GetRouterSecret(const std::string& Key, TRouterSecret& Secret) {
  std::lock_guard<std::mutex> Guard(FileMutex);
  TJsonDocument Doc;
  Load(Doc);
  const TJsonNode* Entry = Doc.Root()->Find(Key);
  if (!Entry || Entry->Kind() != TJsonKind::jkObject) return false;
  // Fields the entry lacks come back empty instead of keeping the caller's old values; when
  // nothing is found, Secret is left untouched.
  Secret = TRouterSecret();
  for (int I = 0; I < 3; ++I) {
    const TJsonNode* F = Entry->Find(Fields[I]);
    if (F && F->Kind() == TJsonKind::jkString) *Field(Secret, I) = F->GetString();
  }
  return true;
}

void PutRouterSecret(const std::string& Key, const TRouterSecret& Secret) {
  std::lock_guard<std::mutex> Guard(FileMutex);
  TJsonDocument Doc;
  Load(Doc);
  // The old entry goes first, so that AddObject cannot leave two members with the same name.
  Doc.SetRoot(Without(*Doc.Root(), Key));
  TJsonNode* Entry = Doc.Root()->AddObject(Key);
  TRouterSecret S = Secret;
  for (int I = 0; I < 3; ++I)
    if (!Field(S, I)->empty()) Entry->AddString(Fields[I], *Field(S, I));
  Save(Doc);
}

void RemoveRouterSecret(const std::string& Key) {
  std::lock_guard<std::mutex> Guard(FileMutex);
  TJsonDocument Doc;
  Load(Doc);
  if (!Doc.Root()->Find(Key)) return;
  Doc.SetRoot(Without(*Doc.Root(), Key));
  Save(Doc);
}

}  // namespace Meterix
