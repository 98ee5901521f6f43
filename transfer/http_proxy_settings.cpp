/*
 * Works out which proxy, if any, a request should connect to. The variables' texts are stored as
 * found, and none is parsed until ProxyFor runs, so a value that cannot be used shows up as a
 * direct connection, not as an error. ProxyFor asks Bypassed first, and only a host that is not
 * excluded gets the text for its scheme parsed.
 */
#include "transfer/http_proxy_settings.h"

#include <cstdlib>

#include "kinlet/net/http/url.h"

namespace Kinlet {

namespace {

std::string Variable(const std::function<const char*(const char*)>& Lookup, const char* Lower, const char* Upper) {
  for (const char* Name : {Lower, Upper}) {
    const char* Value = Lookup ? Lookup(Name) : std::getenv(Name);
    // A variable that is set but empty counts as unset, so the upper-case name still gets its
    // turn.
    if (Value && *Value) return Value;
  }
  return {};
}

std::string Trimmed(const std::string& Text) {
  const size_t First = Text.find_first_not_of(" \t");
  if (First == std::string::npos) return {};
  const size_t Last = Text.find_last_not_of(" \t");
  return Text.substr(First, Last - First + 1);
}

// "host:port", "http://host:port/", "[::1]:3128"; nothing for anything
// this layer cannot speak to.
THttpProxyEndpoint ParseProxy(const std::string& Text) {
  std::string Value = Trimmed(Text);
  if (Value.empty()) return {};
  if (Value.find("://") == std::string::npos) Value = "http://" + Value;
  TKinletUrl Url;
  if (!ParseUrl(Value, Url) || Url.Scheme != "http" || !Url.User.empty()) return {};
  return {Url.Host, Url.Port};
}

}  // namespace

THttpProxySettings THttpProxySettings::FromEnvironment(const std::function<const char*(const char*)>& Lookup) {
  THttpProxySettings S;
  S.HttpProxy = Variable(Lookup, "http_proxy", "HTTP_PROXY");
  S.HttpsProxy = Variable(Lookup, "https_proxy", "HTTPS_PROXY");
  S.NoProxy = Variable(Lookup, "no_proxy", "NO_PROXY");
  return S;
}

bool THttpProxySettings::Bypassed(const std::string& Host) const {
  const std::string Name = LowerAscii(Host);
  size_t Start = 0;
  while (Start <= NoProxy.size()) {
    size_t End = NoProxy.find_first_of(", ", Start);
    if (End == std::string::npos) End = NoProxy.size();
    std::string Entry = LowerAscii(Trimmed(NoProxy.substr(Start, End - Start)));
    // After the last entry this passes the end of the text and stops the loop. Two separators in a
    // row give an empty entry, skipped below.
    Start = End + 1;
    if (Entry.empty()) continue;
    if (Entry == "*") return true;
    // Hosts are compared without brackets, so "[::1]" has to become "::1" first.
    if (Entry.size() > 2 && Entry.front() == '[' && Entry.back() == ']') Entry = Entry.substr(1, Entry.size() - 2);
    if (Entry.front() == '.') Entry.erase(0, 1);
    if (Name == Entry) return true;
    if (Name.size() > Entry.size() && Name.compare(Name.size() - Entry.size(), Entry.size(), Entry) == 0 &&
        Name[Name.size() - Entry.size() - 1] == '.')
      return true;
  }
  return false;
}

THttpProxyEndpoint THttpProxySettings::ProxyFor(bool Secure, const std::string& Host) const {
  if (Bypassed(Host)) return {};
  return ParseProxy(Secure ? HttpsProxy : HttpProxy);
}

}  // namespace Kinlet
