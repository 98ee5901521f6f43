// Fuzz target: the TLS 1.0-1.2 handshake behind a fake server, with
// randomness from a fixed sequence so every run is reproducible.
//
// The first byte picks the version (1.2, 1.1, 1.0), the suite among those
// the version allows, whether the server acknowledges extended master
// secret, and one of two modes:
//  - raw: the harness answers the ClientHello with its ServerHello and
//    feeds the rest as plaintext handshake records, so the fuzzer's bytes
//    are the Certificate, ServerKeyExchange, CertificateRequest and
//    ServerHelloDone (and whatever else it invents);
//  - complete: an RSA key-exchange handshake with the leaf below, the
//    fuzzer's bytes as an optional CertificateRequest before the
//    ServerHelloDone; the harness reads the client's flight, answers with
//    the right ChangeCipherSpec and Finished, and then protects the rest as
//    records after the handshake (HelloRequests, alerts, data).
// The certificate check trusts exactly that one leaf, the way a pin does;
// the chain checks have their own target.  Feed must never raise, and once
// it fails the engine must hold no keys.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "kinlet/net/tls/tls_client.h"
#include "kinlet/net/tls/tls_framing.h"
#include "kinlet/net/tls/tls_key_derivation.h"
#include "kinlet/net/tls/tls_random.h"
#include "kinlet/net/tls/tls_record_protection.h"

using namespace Kinlet;

namespace {

// An RSA-2048 server leaf (CN=localhost) made once by the tests' PKI script;
// only its public key matters here.
const uint8_t Leaf[] = {
    0x30, 0x82, 0x02, 0xA9, 0x30, 0x82, 0x02, 0x50, 0xA0, 0x03, 0x02, 0x01, 0x02, 0x02, 0x14, 0x17, 0x22, 0x28, 0x3B, 0x98,
    0xBC, 0xAA, 0x34, 0xFA, 0xD5, 0xA6, 0xAE, 0x56, 0x54, 0x61, 0x2D, 0xDE, 0x7D, 0x41, 0xC7, 0x30, 0x0A, 0x06, 0x08, 0x2A,
    0x86, 0x48, 0xCE, 0x3D, 0x04, 0x03, 0x02, 0x30, 0x24, 0x31, 0x22, 0x30, 0x20, 0x06, 0x03, 0x55, 0x04, 0x03, 0x0C, 0x19,
    0x4D, 0x65, 0x74, 0x65, 0x72, 0x69, 0x78, 0x20, 0x54, 0x65, 0x73, 0x74, 0x20, 0x49, 0x6E, 0x74, 0x65, 0x72, 0x6D, 0x65,
    0x64, 0x69, 0x61, 0x74, 0x65, 0x30, 0x1E, 0x17, 0x0D, 0x32, 0x36, 0x31, 0x32, 0x31, 0x35, 0x30, 0x32, 0x34, 0x33, 0x30,
    0x37, 0x5A, 0x17, 0x0D, 0x33, 0x31, 0x31, 0x32, 0x31, 0x34, 0x30, 0x32, 0x34, 0x33, 0x30, 0x37, 0x5A, 0x30, 0x14, 0x31,
    0x12, 0x30, 0x10, 0x06, 0x03, 0x55, 0x04, 0x03, 0x0C, 0x09, 0x6C, 0x6F, 0x63, 0x61, 0x6C, 0x68, 0x6F, 0x73, 0x74, 0x30,
    0x82, 0x01, 0x22, 0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01, 0x05, 0x00, 0x03, 0x82,
    0x01, 0x0F, 0x00, 0x30, 0x82, 0x01, 0x0A, 0x02, 0x82, 0x01, 0x01, 0x00, 0xB4, 0xF8, 0xBC, 0x5E, 0x67, 0x30, 0x21, 0xA6,
    0xFD, 0xDB, 0x91, 0x73, 0x07, 0xB7, 0xE6, 0x79, 0xB6, 0x4C, 0xC4, 0x1A, 0x05, 0xA5, 0xF2, 0x74, 0x54, 0x00, 0x01, 0x50,
    0x2F, 0xDA, 0xDB, 0xD9, 0xE3, 0xF2, 0x61, 0xB0, 0x5D, 0x67, 0xD4, 0xC6, 0x63, 0xF1, 0x00, 0x50, 0xB0, 0x23, 0xC5, 0x01,
    0x3D, 0xFA, 0x9A, 0x9A, 0x49, 0xE2, 0x1A, 0x08, 0x6C, 0xFB, 0xFB, 0x46, 0x70, 0xE3, 0x58, 0x76, 0x70, 0xB6, 0xB2, 0xF6,
    0x1C, 0x6E, 0x9F, 0xE7, 0x14, 0x2F, 0xCD, 0x1E, 0x60, 0x24, 0xF4, 0x80, 0x29, 0xCA, 0x21, 0xDB, 0x9A, 0x41, 0xC0, 0xE9,
    0x08, 0xE8, 0x7E, 0xC9, 0x18, 0x2A, 0xBD, 0x04, 0x14, 0x23, 0xE1, 0x3F, 0xEA, 0x53, 0x05, 0xE8, 0xEB, 0xA2, 0xDB, 0x8F,
    0x97, 0x0D, 0x81, 0x23, 0xAD, 0x58, 0xB8, 0xB5, 0x65, 0x5F, 0x39, 0x52, 0x00, 0x84, 0xBB, 0x51, 0x34, 0x46, 0x12, 0x22,
    0x5C, 0xED, 0x10, 0xE7, 0x64, 0x3E, 0x53, 0x3C, 0x43, 0xB7, 0x21, 0xCA, 0x57, 0xCF, 0x73, 0xA2, 0x56, 0x87, 0x4F, 0x8D,
    0x8E, 0xE9, 0x39, 0x0B, 0x02, 0x72, 0x9B, 0x17, 0x80, 0x2B, 0x81, 0xB9, 0xF8, 0x28, 0x48, 0x76, 0x83, 0xF7, 0x46, 0x80,
    0xE0, 0x82, 0xF2, 0x41, 0xA1, 0xB6, 0xDD, 0x41, 0x82, 0xAC, 0x37, 0x2F, 0xB7, 0x97, 0xB0, 0x53, 0x0F, 0xE1, 0xB0, 0x50,
    0x94, 0xB5, 0xF2, 0x9E, 0xE7, 0x2A, 0x5B, 0xAD, 0x6B, 0x39, 0xEC, 0x43, 0xA0, 0xF9, 0x48, 0xC1, 0xEF, 0x0D, 0x80, 0x95,
    0x38, 0x94, 0xF7, 0x94, 0xC2, 0x40, 0xA8, 0xA8, 0xA0, 0x43, 0x65, 0x6C, 0xD3, 0xAD, 0xA5, 0x14, 0xBE, 0xC2, 0x73, 0xC0,
    0x7D, 0x28, 0xCD, 0xA3, 0x7C, 0xD0, 0x25, 0xA9, 0xA4, 0x4F, 0x8A, 0xF9, 0x98, 0xCD, 0x76, 0xCA, 0xC6, 0x5B, 0x59, 0x2E,
    0x9B, 0xD0, 0xF4, 0xDB, 0xA3, 0x97, 0x33, 0x19, 0x02, 0x03, 0x01, 0x00, 0x01, 0xA3, 0x81, 0xA4, 0x30, 0x81, 0xA1, 0x30,
    0x0C, 0x06, 0x03, 0x55, 0x1D, 0x13, 0x01, 0x01, 0xFF, 0x04, 0x02, 0x30, 0x00, 0x30, 0x0E, 0x06, 0x03, 0x55, 0x1D, 0x0F,
    0x01, 0x01, 0xFF, 0x04, 0x04, 0x03, 0x02, 0x05, 0xA0, 0x30, 0x13, 0x06, 0x03, 0x55, 0x1D, 0x25, 0x04, 0x0C, 0x30, 0x0A,
    0x06, 0x08, 0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 0x01, 0x30, 0x2C, 0x06, 0x03, 0x55, 0x1D, 0x11, 0x04, 0x25, 0x30,
    0x23, 0x82, 0x09, 0x6C, 0x6F, 0x63, 0x61, 0x6C, 0x68, 0x6F, 0x73, 0x74, 0x87, 0x04, 0x7F, 0x00, 0x00, 0x01, 0x87, 0x10,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x30, 0x1D, 0x06, 0x03,
    0x55, 0x1D, 0x0E, 0x04, 0x16, 0x04, 0x14, 0x7E, 0xE2, 0x41, 0x63, 0x05, 0xD1, 0xC9, 0x92, 0xDD, 0x84, 0x94, 0x93, 0x83,
    0x24, 0x5E, 0x49, 0x4E, 0x87, 0x00, 0xBC, 0x30, 0x1F, 0x06, 0x03, 0x55, 0x1D, 0x23, 0x04, 0x18, 0x30, 0x16, 0x80, 0x14,
    0x58, 0x45, 0x32, 0x73, 0x9D, 0xAF, 0x7E, 0x7D, 0x2C, 0xFA, 0x97, 0x55, 0xE8, 0x24, 0xCE, 0xCB, 0x6A, 0x90, 0x66, 0xEA,
    0x30, 0x0A, 0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x03, 0x02, 0x03, 0x47, 0x00, 0x30, 0x44, 0x02, 0x20, 0x77,
    0xCA, 0xD5, 0x8D, 0x70, 0x99, 0x8D, 0x40, 0xD5, 0x10, 0x02, 0x67, 0x43, 0x06, 0x56, 0x2E, 0x70, 0x85, 0x84, 0xE1, 0x8C,
    0x1A, 0x42, 0x4B, 0xCD, 0xE6, 0x13, 0x8B, 0x21, 0x0B, 0x68, 0xD3, 0x02, 0x20, 0x02, 0x57, 0x18, 0xAC, 0xA2, 0xE4, 0x60,
    0xD1, 0xFE, 0x58, 0x28, 0xA7, 0x37, 0xF1, 0x2D, 0xDA, 0xB4, 0x61, 0xDC, 0x9E, 0xD9, 0xD1, 0x54, 0x8D, 0x31, 0x4D, 0xA4,
    0xB1, 0x12, 0x49, 0x69, 0x78,
};

TBytes Fixed(int32_t Count) {
  static uint32_t State = 1;
  TBytes Out(static_cast<size_t>(Count));
  for (auto& B : Out) {
    State = State * 1103515245u + 12345u;
    B = static_cast<uint8_t>(State >> 24);
  }
  return Out;
}

TBytes Cat(std::initializer_list<TBytes> Parts) {
  TBytes Out;
  for (const TBytes& P : Parts) Out.insert(Out.end(), P.begin(), P.end());
  return Out;
}
TBytes U16(size_t V) { return {static_cast<uint8_t>(V >> 8), static_cast<uint8_t>(V)}; }
TBytes U24(size_t V) { return {static_cast<uint8_t>(V >> 16), static_cast<uint8_t>(V >> 8), static_cast<uint8_t>(V)}; }

TBytes Take(TKinletTlsClient& Client) {
  TBytes Out(static_cast<size_t>(Client.PendingOutput()));
  Client.TakeOutput(Out, 0, static_cast<int32_t>(Out.size()));
  return Out;
}

void Feed(TKinletTlsClient& Client, const TBytes& Bytes) {
  Client.Feed(Bytes, 0, static_cast<int32_t>(Bytes.size()));
  Take(Client);
}

void CheckFailedState(TKinletTlsClient& Client) {
  if (Client.State() != TKinletTlsState::tsFailed) return;
  if (!Client.LegacyMasterSecret().empty() || Client.ReadProtection() != nullptr ||
      Client.WriteProtection() != nullptr || Client.ErrorMessage().empty())
    std::abort();
}

// Cuts Input into plaintext or protected records of at most 255 bytes.
void FeedRecords(TKinletTlsClient& Client, const TBytes& Input, uint16_t Version, TKinletTlsRecordProtection* Write) {
  for (size_t At = 0; At < Input.size() && Client.State() != TKinletTlsState::tsFailed;) {
    // Each record: one type byte, then up to 255 bytes of body as the
    // next byte says.
    const uint8_t Type = Input[At++];
    size_t Length = 0;
    if (At < Input.size()) {
      Length = Input[At];
      ++At;
      Length = std::min(Length, Input.size() - At);
    }
    const TBytes Body(Input.begin() + static_cast<std::ptrdiff_t>(At),
                      Input.begin() + static_cast<std::ptrdiff_t>(At + Length));
    At += Length;
    // Under keys the record layer protects alerts, handshake and data only;
    // a ChangeCipherSpec then is sent in the clear, as a confused peer would.
    const uint8_t ContentType = static_cast<uint8_t>(20 + Type % 4);
    if (Write && ContentType != 20) {
      Feed(Client, Write->Protect(ContentType, Body));
    } else {
      Feed(Client, BuildPlainRecord(ContentType, Body, Version));
    }
    CheckFailedState(Client);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  SetTlsRandomSource(&Fixed);
  const uint8_t Mode = Data[0];
  const TBytes Input(Data + 1, Data + Size);
  const TKinletTlsVersion Versions[] = {TKinletTlsVersion::tvTls12, TKinletTlsVersion::tvTls11,
                                        TKinletTlsVersion::tvTls10, TKinletTlsVersion::tvTls12};
  const TKinletTlsVersion Version = Versions[Mode & 3];
  const bool Ems = (Mode & 4) != 0;
  const bool Complete = (Mode & 8) != 0;
  uint16_t Suite = 0;
  if (Complete) {
    Suite = Version == TKinletTlsVersion::tvTls12 && (Mode & 16) ? 0x009C : 0x002F;
  } else {
    size_t Pick = Mode >> 4, Seen = 0;
    for (size_t I = 0; I < TlsCipherSuiteCount && Suite == 0; ++I)
      if (IsSuiteValidForVersion(TlsCipherSuites[I].Suite, Version) && Seen++ == Pick) Suite = TlsCipherSuites[I].Suite;
    if (Suite == 0) Suite = 0xC013;
  }
  const uint16_t Code = VersionCode(Version);
  const TBytes LeafDer(Leaf, Leaf + sizeof Leaf);

  TKinletTlsClient Client("fuzz.example");
  Client.SetMinVersion(TKinletTlsVersion::tvTls10);
  Client.SetCertificateCheck([&](const std::vector<TBytes>& Certificates, std::string& Text, uint8_t& Alert,
                                 TKinletTlsLeafKeyUsage) {
    if (!Certificates.empty() && Certificates[0] == LeafDer) return true;
    Text = "not the pinned leaf";
    Alert = 42;
    return false;
  });
  Client.StartHandshake();
  const TBytes Hello = Take(Client);
  TBytes Transcript(Hello.begin() + 5, Hello.end());
  const TBytes ClientRandom(Hello.begin() + 11, Hello.begin() + 43);
  const TBytes ServerRandom(32, 0x5E);
  TBytes Extensions = Cat({U16(0xFF01), U16(1), {0}});
  if (Ems) Extensions = Cat({Extensions, U16(23), U16(0)});
  auto Send = [&](uint8_t Type, const TBytes& Body) {
    const TBytes Message = BuildHandshakeMessage(Type, Body);
    Transcript = Cat({Transcript, Message});
    Feed(Client, BuildPlainRecord(22, Message, Code));
  };
  Send(2, Cat({U16(Code), ServerRandom, {0}, U16(Suite), {0}, U16(Extensions.size()), Extensions}));
  if (!Complete) {
    FeedRecords(Client, Input, Code, nullptr);
    return 0;
  }

  Send(11, Cat({U24(LeafDer.size() + 3), U24(LeafDer.size()), LeafDer}));
  // The fuzzer's first bytes, up to the first 0xFF, are the body of a
  // CertificateRequest when there are any.
  const auto Split = std::find(Input.begin(), Input.end(), 0xFF);
  if (Split != Input.begin()) Send(13, TBytes(Input.begin(), Split));
  if (Client.State() != TKinletTlsState::tsHandshaking) {
    CheckFailedState(Client);
    return 0;
  }
  const TBytes Done = BuildHandshakeMessage(14, {});
  Transcript = Cat({Transcript, Done});
  const TBytes DoneRecord = BuildPlainRecord(22, Done, Code);
  Client.Feed(DoneRecord, 0, static_cast<int32_t>(DoneRecord.size()));
  const TBytes Master = Client.LegacyMasterSecret();
  const TBytes Flight = Take(Client);
  if (Client.State() != TKinletTlsState::tsHandshaking || Master.size() != 48) std::abort();

  TKinletTlsCipherSuiteInfo Info;
  LookupCipherSuite(Suite, Version, Info);
  const auto H = Info.PrfHash;
  const int32_t Mac = Info.MacLength, Key = Info.KeyLength, Iv = Info.FixedIvLength;
  const TBytes Block = LegacyPrf(Version, H, Master, "key expansion", Cat({ServerRandom, ClientRandom}), 2 * (Mac + Key + Iv));
  auto Cut = [&](int32_t From, int32_t Count) { return TBytes(Block.begin() + From, Block.begin() + From + Count); };
  TKinletTlsRecordProtection ClientWrite(Version, Info, Cut(2 * Mac, Key), Cut(2 * Mac + 2 * Key, Iv), Cut(0, Mac));
  TKinletTlsRecordProtection ServerWrite(Version, Info, Cut(2 * Mac + Key, Key), Cut(2 * Mac + 2 * Key + Iv, Iv),
                                         Cut(Mac, Mac));
  // The client's plaintext messages join the transcript; its Finished is
  // opened under its keys and must be the right one.
  bool Keyed = false;
  for (size_t At = 0; At + 5 <= Flight.size();) {
    const size_t Length = (static_cast<size_t>(Flight[At + 3]) << 8) | Flight[At + 4];
    const TBytes Fragment(Flight.begin() + static_cast<std::ptrdiff_t>(At + 5),
                          Flight.begin() + static_cast<std::ptrdiff_t>(At + 5 + Length));
    if (Flight[At] == 20) {
      Keyed = true;
    } else if (!Keyed) {
      Transcript = Cat({Transcript, Fragment});
    } else {
      uint8_t Inner = 0;
      TBytes Finished;
      ClientWrite.Unprotect(Flight[At], Code, Fragment, Inner, Finished);
      TKinletTlsTranscript Log;
      for (size_t M = 0; M < Transcript.size();) {
        const size_t L = (static_cast<size_t>(Transcript[M + 1]) << 16) | (Transcript[M + 2] << 8) | Transcript[M + 3];
        Log.AddMessage(TBytes(Transcript.begin() + static_cast<std::ptrdiff_t>(M),
                              Transcript.begin() + static_cast<std::ptrdiff_t>(M + 4 + L)));
        M += 4 + L;
      }
      const TBytes Expected = BuildHandshakeMessage(
          20, LegacyPrf(Version, H, Master, "client finished", LegacyTranscriptHash(Version, H, Log), 12));
      if (Finished != Expected) std::abort();
      Log.AddMessage(Finished);
      const TBytes Ours = BuildHandshakeMessage(
          20, LegacyPrf(Version, H, Master, "server finished", LegacyTranscriptHash(Version, H, Log), 12));
      Feed(Client, BuildPlainRecord(20, {1}, Code));
      Feed(Client, ServerWrite.Protect(22, Ours));
    }
    At += 5 + Length;
  }
  if (Client.State() != TKinletTlsState::tsEstablished) std::abort();
  const TBytes Rest = Split == Input.end() ? TBytes() : TBytes(Split + 1, Input.end());
  FeedRecords(Client, Rest, Code, &ServerWrite);
  return 0;
}
