// Fuzz target: the TLS engine after StartHandshake, with randomness from a
// fixed sequence restarted for every input, so each input replays exactly.
//
// The first byte chooses the mode (its top two bits) and how the bytes are
// cut into Feed calls (its low six: 0 one whole call, else pieces of 1 to
// 64 bytes):
//   0, 1  the rest is fed as it is, as if a server had sent it;
//   2     a fake server answers the ClientHello with its own ServerHello
//         (x25519, the suite the second byte picks) and then protects the
//         fuzzer's bytes as its encrypted handshake records, so the parsers
//         behind the handshake keys see shaped input;
//   3     the fake server completes the handshake itself (EncryptedExtensions,
//         its certificate, a real CertificateVerify and the right Finished),
//         the engine must reach tsEstablished, and the fuzzer's bytes follow
//         as records under the application keys: KeyUpdate, NewSessionTicket,
//         application data, alerts.  A well-formed KeyUpdate from the fuzzer
//         moves the fake server to its next keys, as a real server would.
// In modes 2 and 3 the rest is a list of records: a content-type byte and
// a 16-bit length, then that many bytes (cut short at the end).  A type
// byte with its top bit set sends the bytes unprotected, as they are; any
// other is taken modulo 3 from 21 (alert, handshake, application data) as
// the protected record's inner type.
//
// The certificate check is the program's own verifier with the fake
// server's leaf pinned and a fixed clock, so the certificate step does not
// stop every run.  Feed must never raise; once it reports frFailed the
// engine must stay failed, hold no keys and still hand out its queued alert.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_tls_server_identity.h"
#include "kinlet/crypto/crypto.h"
#include "kinlet/net/tls/tls_certificate_verifier.h"
#include "kinlet/net/tls/tls_policy.h"
#include "kinlet/net/tls/tls_client.h"
#include "kinlet/net/tls/tls_key_derivation.h"
#include "kinlet/net/tls/tls_random.h"
#include "kinlet/net/tls/tls_reader.h"
#include "kinlet/net/tls/tls_record_protection.h"
#include "kinlet/net/tls/tls_transcript.h"
#include "kinlet/net/tls/tls_writer.h"

using namespace Kinlet;
using Crypto::TBigInteger;
using Crypto::TKinletCryptoHashAlgorithm;

namespace {

uint32_t RandomState = 1;

TBytes Fixed(int32_t Count) {
  TBytes Out(static_cast<size_t>(Count));
  for (auto& B : Out) {
    RandomState = RandomState * 1103515245u + 12345u;
    B = static_cast<uint8_t>(RandomState >> 24);
  }
  return Out;
}

[[noreturn]] void Broken() { std::abort(); }

const TBytes& ServerCertificate() {
  static const TBytes Der(std::begin(FuzzTlsServerIdentity::CertificateDer),
                          std::end(FuzzTlsServerIdentity::CertificateDer));
  return Der;
}

// Well inside the certificate's century of validity.
int64_t FixedClock() { return 1893456000; }  // 2030-01-01 00:00:00 UTC

const TKinletTlsCertificateVerifier& Verifier() {
  static const TKinletTlsCertificateVerifier Instance = [] {
    auto Policy = std::make_shared<TKinletTlsPolicy>();
    Policy->PinnedLeaves.push_back(Crypto::HashBytes(TKinletCryptoHashAlgorithm::haSHA256, ServerCertificate()));
    return TKinletTlsCertificateVerifier(Policy, "fuzz.example", &FixedClock);
  }();
  return Instance;
}

TBytes Handshake(uint8_t Type, const TBytes& Body) {
  TKinletTlsWriter W;
  W.WriteUInt8(Type);
  W.WriteUInt24(static_cast<uint32_t>(Body.size()));
  W.WriteBytes(Body);
  return W.ToBytes();
}

TBytes PlainRecord(uint8_t Type, const TBytes& Body) {
  TKinletTlsWriter W;
  W.WriteUInt8(Type);
  W.WriteUInt16(0x0303);
  W.WriteVector16(Body);
  return W.ToBytes();
}

// MGF1 with SHA-256.
TBytes Mgf1(const TBytes& Seed, size_t Length) {
  TBytes Mask;
  for (uint32_t Counter = 0; Mask.size() < Length; ++Counter) {
    TBytes Block = Seed;
    for (int Shift = 24; Shift >= 0; Shift -= 8) Block.push_back(static_cast<uint8_t>(Counter >> Shift));
    const TBytes Digest = Crypto::HashBytes(TKinletCryptoHashAlgorithm::haSHA256, Block);
    Mask.insert(Mask.end(), Digest.begin(), Digest.end());
  }
  Mask.resize(Length);
  return Mask;
}

// RSASSA-PSS with SHA-256 and a 32-byte salt over the fake server's
// 2048-bit key; the exponentiation is the plain variable-time one, which
// is all a fake server needs.
TBytes SignPss(const TBytes& Message) {
  static const TBigInteger Modulus(FuzzTlsServerIdentity::ModulusHex, 16);
  static const TBigInteger Exponent(FuzzTlsServerIdentity::PrivateExponentHex, 16);
  constexpr size_t EmLength = 256, HashLength32 = 32;
  const TBytes MessageHash = Crypto::HashBytes(TKinletCryptoHashAlgorithm::haSHA256, Message);
  const TBytes Salt(HashLength32, 0x5A);
  TBytes Prefixed(8, 0);
  Prefixed.insert(Prefixed.end(), MessageHash.begin(), MessageHash.end());
  Prefixed.insert(Prefixed.end(), Salt.begin(), Salt.end());
  const TBytes H = Crypto::HashBytes(TKinletCryptoHashAlgorithm::haSHA256, Prefixed);
  TBytes Db(EmLength - HashLength32 - HashLength32 - 2, 0);
  Db.push_back(0x01);
  Db.insert(Db.end(), Salt.begin(), Salt.end());
  const TBytes Mask = Mgf1(H, Db.size());
  for (size_t I = 0; I < Db.size(); ++I) Db[I] ^= Mask[I];
  Db[0] &= 0x7F;  // the modulus has 2048 bits: the encoding 2047
  TBytes Encoded = Db;
  Encoded.insert(Encoded.end(), H.begin(), H.end());
  Encoded.push_back(0xBC);
  return TBigInteger::ToBytes(TBigInteger::ModPow(TBigInteger(Encoded), Exponent, Modulus), 256);
}

// The transcript up to the CertificateVerify repeats across inputs (the
// randomness restarts), so each signature is made once.
const TBytes& CachedSignature(const TBytes& Content) {
  static std::map<TBytes, TBytes> Cache;
  auto It = Cache.find(Content);
  if (It == Cache.end()) It = Cache.emplace(Content, SignPss(Content)).first;
  return It->second;
}

class TFakeServer {
 public:
  TFakeServer(TKinletTlsClient& Client, uint32_t Cut) : FClient(Client), FCut(Cut) {}

  // Sends Bytes to the client in the input's cutting; false once it failed.
  bool Deliver(const TBytes& Bytes) {
    size_t At = 0;
    while (At < Bytes.size()) {
      size_t Piece = Bytes.size() - At;
      if (FCut != 0) {
        FCut = FCut * 1103515245u + 12345u;
        Piece = std::min<size_t>(Piece, 1 + (FCut >> 16) % 64);
      }
      const TKinletTlsFeedResult Result = FClient.Feed(Bytes, static_cast<int32_t>(At), static_cast<int32_t>(Piece));
      At += Piece;
      Drain();
      if (Result == TKinletTlsFeedResult::frFailed) {
        CheckFailed(Bytes);
        return false;
      }
    }
    return true;
  }

  // What the client sent, kept for the ClientHello.
  void Drain() {
    while (FClient.PendingOutput() > 0) {
      TBytes Sink(1 << 16);
      const int32_t Got = FClient.TakeOutput(Sink, 0, static_cast<int32_t>(Sink.size()));
      FSent.insert(FSent.end(), Sink.begin(), Sink.begin() + Got);
    }
    while (FClient.PendingPlaintext() > 0) {
      TBytes Sink(1 << 14);
      FClient.ReadPlaintext(Sink, 0, static_cast<int32_t>(Sink.size()));
    }
  }

  void CheckFailed(const TBytes& Input) {
    if (FClient.State() != TKinletTlsState::tsFailed || !FClient.ClientHandshakeSecret().empty() ||
        FClient.ReadProtection() != nullptr || FClient.WriteProtection() != nullptr ||
        FClient.ErrorMessage().empty())
      Broken();
    if (FClient.Feed(Input, 0, 0) != TKinletTlsFeedResult::frFailed) Broken();
  }

  // Reads the ClientHello, answers it and installs the handshake keys.
  bool Hello(uint8_t SuiteChoice) {
    static const uint16_t Suites[] = {0x1301, 0x1302, 0x1303};
    const uint16_t Suite = Suites[SuiteChoice % 3];
    if (!LookupCipherSuite(Suite, TKinletTlsVersion::tvTls13, FInfo)) Broken();
    // Our own ClientHello: one plaintext record holding one message.
    if (FSent.size() < 5 || FSent[0] != 22) Broken();
    const TBytes ClientHello(FSent.begin() + 5, FSent.end());
    FSent.clear();
    TBytes SessionId, ClientShare;
    TKinletTlsReader R(ClientHello, 4, static_cast<int32_t>(ClientHello.size()) - 4);
    R.ReadUInt16();
    R.ReadBytes(32);
    SessionId = R.ReadVector8();
    R.ReadVector16();
    R.ReadVector8();
    // The reader keeps a reference: each vector it walks is held here.
    const TBytes ExtensionBytes = R.ReadVector16();
    TKinletTlsReader Extensions(ExtensionBytes);
    while (Extensions.Remaining() > 0) {
      const uint16_t Type = Extensions.ReadUInt16();
      const TBytes Data = Extensions.ReadVector16();
      if (Type != 51) continue;
      TKinletTlsReader Shares(Data);
      const TBytes ShareList = Shares.ReadVector16();
      TKinletTlsReader List(ShareList);
      while (List.Remaining() > 0) {
        const uint16_t Group = List.ReadUInt16();
        const TBytes Key = List.ReadVector16();
        if (Group == 29) ClientShare = Key;
      }
    }
    if (ClientShare.size() != 32) Broken();

    const TBytes Private = Fixed(32);
    TKinletTlsWriter Body;
    Body.WriteUInt16(0x0303);
    Body.WriteBytes(Fixed(32));
    Body.WriteVector8(SessionId);
    Body.WriteUInt16(Suite);
    Body.WriteUInt8(0);
    TKinletTlsWriter Ext;
    Ext.WriteUInt16(43);
    Ext.WriteVector16(TBytes{0x03, 0x04});
    TKinletTlsWriter Share;
    Share.WriteUInt16(29);
    Share.WriteVector16(Crypto::X25519PublicKey(Private));
    Ext.WriteUInt16(51);
    Ext.WriteVector16(Share.ToBytes());
    Body.WriteVector16(Ext.ToBytes());
    const TBytes ServerHello = Handshake(2, Body.ToBytes());
    FTranscript.AddMessage(ClientHello);
    FTranscript.AddMessage(ServerHello);

    const auto H = FInfo.PrfHash;
    const TBytes Zeros(static_cast<size_t>(HashLength(H)), 0);
    const TBytes EmptyHash = Crypto::HashBytes(H, {});
    const TBytes Early = Crypto::HkdfExtract(H, Zeros, Zeros);
    const TBytes HandshakeSecret =
        Crypto::HkdfExtract(H, DeriveSecret(H, Early, "derived", EmptyHash), Crypto::X25519SharedSecret(Private, ClientShare));
    FHandshakeSecret = DeriveSecret(H, HandshakeSecret, "s hs traffic", FTranscript.Hash(H));
    FMasterSecret = Crypto::HkdfExtract(H, DeriveSecret(H, HandshakeSecret, "derived", EmptyHash), Zeros);
    Install(FHandshakeSecret);
    return Deliver(PlainRecord(22, ServerHello));
  }

  // EncryptedExtensions, Certificate, CertificateVerify and Finished, all
  // correct; then the application keys.
  bool CompleteHandshake() {
    const auto H = FInfo.PrfHash;
    const TBytes Extensions = Handshake(8, TBytes{0, 0});
    TKinletTlsWriter Entry;
    Entry.WriteUInt8(0);
    TKinletTlsWriter List;
    List.WriteUInt24(static_cast<uint32_t>(ServerCertificate().size()));
    List.WriteBytes(ServerCertificate());
    List.WriteUInt16(0);
    const TBytes ListBytes = List.ToBytes();
    Entry.WriteUInt24(static_cast<uint32_t>(ListBytes.size()));
    Entry.WriteBytes(ListBytes);
    const TBytes Certificate = Handshake(11, Entry.ToBytes());
    FTranscript.AddMessage(Extensions);
    FTranscript.AddMessage(Certificate);

    TBytes Content(64, 0x20);
    const std::string Label = "TLS 1.3, server CertificateVerify";
    Content.insert(Content.end(), Label.begin(), Label.end());
    Content.push_back(0);
    const TBytes Th = FTranscript.Hash(H);
    Content.insert(Content.end(), Th.begin(), Th.end());
    TKinletTlsWriter Verify;
    Verify.WriteUInt16(0x0804);
    Verify.WriteVector16(CachedSignature(Content));
    const TBytes CertificateVerify = Handshake(15, Verify.ToBytes());
    FTranscript.AddMessage(CertificateVerify);
    const TBytes Finished = Handshake(20, ComputeFinished13(H, FHandshakeSecret, FTranscript.Hash(H)));
    FTranscript.AddMessage(Finished);

    for (const TBytes* Message : {&Extensions, &Certificate, &CertificateVerify, &Finished})
      if (!Deliver(FWrite->Protect(22, *Message))) return false;
    if (FClient.State() != TKinletTlsState::tsEstablished || !FClient.HandshakeComplete()) Broken();
    FTrafficSecret = DeriveSecret(H, FMasterSecret, "s ap traffic", FTranscript.Hash(H));
    Install(FTrafficSecret);
    return true;
  }

  // The fuzzer's records, protected under the current keys unless marked.
  void Records(const uint8_t* Data, size_t Size) {
    size_t At = 0;
    while (At < Size) {
      const bool Raw = (Data[At] & 0x80) != 0;
      // Our record protection makes only alerts, handshake messages and
      // application data, at most 2^14 bytes: protected records stay
      // within what it can build.
      const uint8_t Type = Raw ? Data[At] : static_cast<uint8_t>(21 + Data[At] % 3);
      ++At;
      size_t Length = 0;
      for (int I = 0; I < 2 && At < Size; ++I) Length = Length << 8 | Data[At++];
      Length = std::min(Length, Size - At);
      if (!Raw) Length = std::min<size_t>(Length, 16384);
      const TBytes Body(Data + At, Data + At + Length);
      At += Length;
      const bool Sent = Raw ? Deliver(Body) : Deliver(FWrite->Protect(Type, Body));
      if (!Sent) return;
      // A lone, well-formed KeyUpdate moves our side to its next keys.
      if (!Raw && Type == 22 && Body.size() == 5 && Body[0] == 24 && Body[3] == 1 && Body[4] <= 1 &&
          FTrafficSecret.size() > 0) {
        const auto H = FInfo.PrfHash;
        FTrafficSecret = HkdfExpandLabel(H, FTrafficSecret, "traffic upd", {}, HashLength(H));
        Install(FTrafficSecret);
      }
      // Once established, the client writes as well: its KeyUpdate answers
      // must leave it able to protect data.
      if (FClient.State() == TKinletTlsState::tsEstablished && !FClient.CloseSent()) {
        const TBytes Reply = Fixed(static_cast<int32_t>(Length % 40));
        if (FClient.WritePlaintext(Reply, 0, static_cast<int32_t>(Reply.size())) !=
            static_cast<int32_t>(Reply.size()))
          Broken();
        Drain();
      }
    }
  }

 private:
  void Install(const TBytes& Secret) {
    const auto H = FInfo.PrfHash;
    FWrite = std::make_unique<TKinletTlsRecordProtection>(
        TKinletTlsVersion::tvTls13, FInfo, HkdfExpandLabel(H, Secret, "key", {}, FInfo.KeyLength),
        HkdfExpandLabel(H, Secret, "iv", {}, FInfo.FixedIvLength), TBytes());
  }

  TKinletTlsClient& FClient;
  uint32_t FCut;
  TBytes FSent;
  TKinletTlsCipherSuiteInfo FInfo{};
  TKinletTlsTranscript FTranscript;
  TBytes FHandshakeSecret;
  TBytes FMasterSecret;
  TBytes FTrafficSecret;
  std::unique_ptr<TKinletTlsRecordProtection> FWrite;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  RandomState = 1;
  SetTlsRandomSource(&Fixed);
  const uint8_t Mode = Data[0] >> 6;
  const uint32_t Cut = Data[0] & 0x3F;
  TKinletTlsClient Client("fuzz.example");
  Client.SetCertificateCheck([](const std::vector<TBytes>& Certificates, std::string& Text, uint8_t& Alert,
                                 TKinletTlsLeafKeyUsage Usage) {
    return Verifier().Check(Certificates, Text, Alert, Usage);
  });
  Client.StartHandshake();
  TFakeServer Server(Client, Cut);
  Server.Drain();
  if (Mode < 2) {
    Server.Deliver(TBytes(Data + 1, Data + Size));
    return 0;
  }
  if (Size < 2) return 0;
  // A correct ServerHello and, in mode 3, a correct flight must be taken.
  if (!Server.Hello(Data[1])) Broken();
  if (Mode == 3 && !Server.CompleteHandshake()) Broken();
  Server.Records(Data + 2, Size - 2);
  return 0;
}
