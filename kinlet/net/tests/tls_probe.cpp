// tls_probe: one TLS connection by hand, for looking at a server the way the
// program would see it.
//
//   tls_probe [--ca-file F] [--pin SHA256HEX] [--name SERVERNAME] [--get PATH]
//             [--min-version 1.0|1.1|1.2|1.3] HOST PORT
//
// It connects, runs the handshake with the same certificate checks as the
// program (the system store, plus F as an extra authority, plus a pinned
// leaf), and prints the version, the suite's code and its name, e.g.
// "TLSv1.3 0x1301 TLS_AES_128_GCM_SHA256" or "TLSv1.2 0xC02F
// ECDHE_RSA_WITH_AES_128_GCM_SHA256" (older suites by the program's own
// short names).  --min-version lowers or raises the oldest version offered,
// as the program's TlsMinVersion does (default 1.2).  With --get it then asks for
// PATH and prints the response's status line.  Any failure prints its text
// and exits 1; a bad command line exits 2.  There is no option that skips
// the checks: a private server is trusted by its CA file or its pin.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "kinlet/net/socket/tcp_socket.h"
#include "kinlet/net/tls/tls_policy.h"
#include "kinlet/net/tls/tls_transport.h"
#include "kinlet/net/tls/tls_cipher_suite.h"

using namespace Kinlet;

namespace {

struct TProbeOptions {
  std::string CaFile;
  std::string Pin;
  std::string Name;
  std::string GetPath;
  std::string MinVersion;
  std::string Host;
  uint16_t Port = 0;
};

const char* Usage =
    "usage: tls_probe [--ca-file F] [--pin SHA256HEX] [--name SERVERNAME] [--get PATH] "
    "[--min-version 1.0|1.1|1.2|1.3] HOST PORT\n";

bool ParsePort(const std::string& Text, uint16_t& Port) {
  if (Text.empty() || Text.size() > 5 || Text.find_first_not_of("0123456789") != std::string::npos) return false;
  const unsigned long Value = std::strtoul(Text.c_str(), nullptr, 10);
  if (Value == 0 || Value > 65535) return false;
  Port = static_cast<uint16_t>(Value);
  return true;
}

// The TlsMinVersion setting's number for "1.0" … "1.3"; 0 for anything else.
int32_t MinVersionSetting(const std::string& Text) {
  for (const auto& [Name, Setting] : {std::pair{"1.0", 10}, {"1.1", 11}, {"1.2", 12}, {"1.3", 13}})
    if (Text == Name) return Setting;
  return 0;
}

bool ParseArguments(int Argc, char** Argv, TProbeOptions& Options) {
  int At = 1;
  for (; At < Argc; ++At) {
    const std::string Word = Argv[At];
    std::string* Target = Word == "--ca-file" ? &Options.CaFile
                          : Word == "--pin"   ? &Options.Pin
                          : Word == "--name"  ? &Options.Name
                          : Word == "--get"   ? &Options.GetPath
                          : Word == "--min-version" ? &Options.MinVersion
                                              : nullptr;
    if (Target == nullptr) break;
    if (At + 1 >= Argc || std::string(Argv[At + 1]).empty()) return false;
    *Target = Argv[++At];
  }
  if (Argc - At != 2) return false;
  Options.Host = Argv[At];
  if (Options.Host.empty() || Options.Host[0] == '-') return false;
  if (!ParsePort(Argv[At + 1], Options.Port)) return false;
  if (Options.Name.empty()) Options.Name = Options.Host;
  if (!Options.MinVersion.empty() && MinVersionSetting(Options.MinVersion) == 0) return false;
  // A request line carries the path as it is: no room for a line break.
  if (!Options.GetPath.empty() &&
      (Options.GetPath[0] != '/' || Options.GetPath.find_first_of("\r\n ") != std::string::npos))
    return false;
  return true;
}

const char* VersionText(TKinletTlsVersion Version) {
  switch (Version) {
    case TKinletTlsVersion::tvTls13: return "TLSv1.3";
    case TKinletTlsVersion::tvTls12: return "TLSv1.2";
    case TKinletTlsVersion::tvTls11: return "TLSv1.1";
    case TKinletTlsVersion::tvTls10: return "TLSv1.0";
    case TKinletTlsVersion::tvNone: break;
  }
  return "none";
}

// The response until the server's orderly end, so that a cut stream fails
// the probe as it would fail the program.
std::string ReadResponse(TKinletTlsTransport& Transport) {
  std::string Response;
  char Buffer[16384];
  for (;;) {
    const size_t Got = Transport.Read(Buffer, sizeof Buffer);
    if (Got == 0) return Response;
    Response.append(Buffer, Got);
  }
}

int Probe(const TProbeOptions& Options) {
  auto Policy = std::make_shared<TKinletTlsPolicy>(*TKinletTlsPolicy::Current());
  Policy->ExtraCaFile = Options.CaFile;
  if (!Options.MinVersion.empty())
    Policy->MinVersion = TKinletTlsPolicy::MinVersionFromSetting(MinVersionSetting(Options.MinVersion));
  if (!Options.Pin.empty()) {
    TBytes Pin;
    if (!TKinletTlsPolicy::ParsePin(Options.Pin, Pin)) {
      std::fprintf(stderr, "tls_probe: a pin is the SHA-256 of the leaf's DER, 64 hexadecimal digits\n");
      return 2;
    }
    Policy->PinnedLeaves.push_back(Pin);
  }
  auto Socket = std::make_unique<TKinletTcpSocket>();
  Socket->SetConnectTimeout(10000);
  Socket->ConnectHost(Options.Host, Options.Port);
  TKinletTlsTransport Transport(std::move(Socket), Options.Name, Policy);
  Transport.SetTimeout(10000);
  Transport.Handshake();
  const TKinletTlsClient& Engine = Transport.Engine();
  // The registered names all begin "TLS_"; the suites before TLS 1.3 go by
  // the shorter form the program's suite table uses.
  std::string Name = CipherSuiteName(Engine.CipherSuite());
  if (Engine.Version() != TKinletTlsVersion::tvTls13 && Name.rfind("TLS_", 0) == 0) Name.erase(0, 4);
  std::printf("%s 0x%04X %s\n", VersionText(Engine.Version()), Engine.CipherSuite(), Name.c_str());
  if (!Options.GetPath.empty()) {
    const std::string Request = "GET " + Options.GetPath + " HTTP/1.1\r\nHost: " + Options.Name +
                                "\r\nUser-Agent: tls_probe\r\nConnection: close\r\n\r\n";
    Transport.Write(Request.data(), Request.size());
    const std::string Response = ReadResponse(Transport);
    const size_t End = Response.find("\r\n");
    if (End == std::string::npos || Response.compare(0, 5, "HTTP/") != 0) {
      std::fprintf(stderr, "the server's answer is not an HTTP response\n");
      return 1;
    }
    std::printf("%s\n", Response.substr(0, End).c_str());
  }
  Transport.Close();
  return 0;
}

}  // namespace

int main(int Argc, char** Argv) {
  TProbeOptions Options;
  if (!ParseArguments(Argc, Argv, Options)) {
    std::fputs(Usage, stderr);
    return 2;
  }
  try {
    return Probe(Options);
  } catch (const std::exception& E) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", E.what());
    return 1;
  }
}
