/*
 * Turns a verb, a URL and optional data into one blocking HTTP exchange and collects the answer in
 * a string. Get and Post feed Request, which splits the address, rebuilds it with explicit scheme
 * and port, sends, then reads the body in slices. Each call resets StatusCode and FLastError, so
 * read them before the next one.
 */
#include "transfer/url_client.h"

#include <exception>

#include "kinlet/net/http/url.h"
#include "transfer/http_transfer_request.h"
#include "transfer/http_transfer_session.h"

namespace Meterix {

using namespace Kinlet;

bool TUrlClient::Get(const std::string& Url, std::string& Body) { return Request("GET", Url, "", Body); }

bool TUrlClient::Post(const std::string& Url, const std::string& Data, std::string& Body) {
  return Request("POST", Url, Data, Body);
}

void TUrlClient::SplitUrl(const std::string& Url, bool& Secure, std::string& Host, std::string& Path,
                          int32_t& Port) {
  const std::string Lower = LowerAscii(Url);
  std::string Rest = Url;
  Secure = true;
  Port = 443;
  if (Lower.rfind("https://", 0) == 0) {
    Rest = Url.substr(8);
  } else if (Lower.rfind("http://", 0) == 0) {
    Secure = false;
    Port = 80;
    Rest = Url.substr(7);
  }
  const size_t Slash = Rest.find('/');
  std::string HostPart = Slash == std::string::npos ? Rest : Rest.substr(0, Slash);
  Path = Slash == std::string::npos ? "/" : Rest.substr(Slash);
  // In "[::1]:8080" the colons inside the brackets are the address's own.
  const size_t Bracket = HostPart.rfind(']');
  const size_t Colon = HostPart.find(':', Bracket == std::string::npos ? 0 : Bracket);
  if (Colon != std::string::npos) {
    const std::string PortText = HostPart.substr(Colon + 1);
    // Five digits at most keep std::stoi from overflowing: "8080" is taken, "70000" is converted
    // but exceeds 65535, and "123456" is not converted at all. The last two leave the scheme's
    // port in place.
    bool Numeric = !PortText.empty() && PortText.size() <= 5;
    for (char C : PortText) Numeric = Numeric && C >= '0' && C <= '9';
    if (Numeric && std::stoi(PortText) <= 65535) Port = std::stoi(PortText);
    HostPart.resize(Colon);
  }
  Host = HostPart;
}

bool TUrlClient::Request(const std::string& Verb, const std::string& UrlText, const std::string& Data,
                         std::string& Body) {
  // Cleared before UrlText and Data are read, so Body must not be the same string as either of
  // them.
  Body.clear();
  StatusCode = 0;
  FLastError.clear();
  if (IgnoreCertificateErrors) {
    FLastError = "Certificate errors are never ignored";
    return false;
  }
  try {
    bool Secure = false;
    std::string Host, Path;
    int32_t Port = 0;
    SplitUrl(UrlText, Secure, Host, Path, Port);
    TKinletUrl Url;
    const std::string Normal = std::string(Secure ? "https://" : "http://") + Host + ":" + std::to_string(Port) + Path;
    if (Host.empty() || Port <= 0 || !ParseUrl(Normal, Url)) {
      FLastError = "Invalid URL: " + UrlForMessage(UrlText);
      return false;
    }
    THttpTransferSession Session;
    const int32_t Ms = Timeout > 0 ? Timeout * 1000 : 0;
    Session.ConnectTimeout = Session.SendTimeout = Session.ReceiveTimeout = Ms;
    if (UseProxy) Session.Proxy = THttpProxySettings::FromEnvironment();
    THttpTransferRequest R(Session, Verb, Url);
    R.FollowRedirects = AllowRedirects;
    R.Headers.Add("Cache-Control", "no-cache");
    R.Headers.Add("Pragma", "no-cache");
    if (!ContentType.empty()) R.Headers.Add("Content-Type", ContentType);
    R.Send(int64_t(Data.size()), Data.data(), Data.size());
    R.ReceiveResponse();
    StatusCode = R.StatusCode();
    const int64_t Expected = R.ContentLength();
    if (MaxBodySize > 0 && Expected > MaxBodySize) {
      FLastError = "The answer is larger than " + std::to_string(MaxBodySize) + " bytes";
      return false;
    }
    if (Expected > 0) Body.reserve(size_t(Expected));
    char Slice[16384];
    for (;;) {
      const size_t Got = R.ReadData(Slice, sizeof(Slice));
      if (Got == 0) break;
      // Tested before appending, so Body stays within the cap even when no length was announced;
      // exactly MaxBodySize bytes still pass.
      if (MaxBodySize > 0 && int64_t(Body.size() + Got) > MaxBodySize) {
        Body.clear();
        FLastError = "The answer is larger than " + std::to_string(MaxBodySize) + " bytes";
        return false;
      }
      Body.append(Slice, Got);
    }
    if (Expected >= 0 && int64_t(Body.size()) < Expected) {
      Body.clear();
      FLastError = "The answer ended before its announced length";
      return false;
    }
    // Any positive status counts as success, so a 404 that gets here returns true with its page in
    // Body; callers must look at StatusCode.
    return StatusCode > 0;
  } catch (const std::exception& E) {
    // Drops what was read before the exception; StatusCode keeps its value if the response had
    // already arrived.
    Body.clear();
    FLastError = E.what();
    return false;
  }
}

}  // namespace Meterix
