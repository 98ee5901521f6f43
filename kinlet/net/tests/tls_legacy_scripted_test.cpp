// The TLS 1.0-1.2 handshake against a scripted server built in the test,
// for what no real server will send: the downgrade sentinel, a second
// CertificateRequest, a ChangeCipherSpec too early, a short Finished, a
// leaf of the wrong kind, finite-field groups that are too small, even or
// carry degenerate values, a version below the minimum, and HelloRequests
// after the handshake.  The server answers with its own x25519 share, signs
// its key exchange with the test PKI's keys through OpenSSL, checks the
// client's Finished and protects its own flight under the derived keys.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "kinlet/crypto/crypto.h"
#include "kinlet/net/tests/tls_test_bytes.h"
#include "kinlet/net/tests/tls_test_pins.h"
#include "kinlet/net/tls/tls_client.h"
#include "kinlet/net/tls/tls_error.h"
#include "kinlet/net/tls/tls_framing.h"
#include "kinlet/net/tls/tls_key_derivation.h"
#include "kinlet/net/tls/tls_random.h"
#include "kinlet/net/tls/tls_record_protection.h"

using namespace Kinlet;
using Meterix::Testing::Cat;
using Meterix::Testing::ClientHelloKeyShare;
using Meterix::Testing::U16;
using Meterix::Testing::U24;
using Meterix::Testing::PemCertificateDer;
using Meterix::Testing::TestPkiFile;

namespace {

// Puts a two-byte length before the data, the form in which TLS carries extension lists, DHE
// parameters and signatures.
TBytes Vector16(const TBytes& Data) { return Cat({U16(Data.size()), Data}); }

// Stands in for the client's random source. The counter is static and is not reset between
// servers, so the bytes depend on what ran earlier in the process; tests must not pin them. After
// 255 it wraps to 0.
TBytes Sequential(int32_t Count) {
  static uint8_t Next = 3;
  TBytes Out(static_cast<size_t>(Count));
  for (auto& B : Out) B = Next++;
  return Out;
}

// A signature by a test-PKI key through OpenSSL, as TLS carries it.
TBytes Sign(const std::string& Leaf, const EVP_MD* Digest, const TBytes& Content) {
  FILE* File = std::fopen(TestPkiFile(Leaf + ".key").c_str(), "r");
  // A key that cannot be opened gives an empty signature and no test failure of its own; the
  // handshake then fails at the key exchange.
  if (!File) return {};
  EVP_PKEY* Key = PEM_read_PrivateKey(File, nullptr, nullptr, nullptr);
  std::fclose(File);
  EVP_MD_CTX* Context = EVP_MD_CTX_new();
  size_t Length = 0;
  TBytes Signature;
  if (Key && EVP_DigestSignInit(Context, nullptr, Digest, nullptr, Key) == 1 &&
      EVP_DigestSign(Context, nullptr, &Length, Content.data(), Content.size()) == 1) {
    // The first call reports only an upper bound. A DER-coded ECDSA signature varies in length, so
    // the second call sets the real one and the buffer is cut to it.
    Signature.resize(Length);
    if (EVP_DigestSign(Context, Signature.data(), &Length, Content.data(), Content.size()) == 1)
      Signature.resize(Length);
    else
      Signature.clear();
  }
  EVP_MD_CTX_free(Context);
  // Key is null when the PEM did not parse; OpenSSL's free functions accept that.
  EVP_PKEY_free(Key);
  return Signature;
}

// The RFC 3526 2048-bit MODP prime: a real group to spoil.
TBytes Modp2048() {
  const char* Hex =
      "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DD"
      "EF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
      "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE45B3DC2007CB8A163BF0598DA48361C55D39A69163FA8FD24CF5F"
      "83655D23DCA3AD961C62F356208552BB9ED529077096966D670C354E4ABC9804F1746C08CA18217C32905E462E36CE3B"
      "E39E772C180E86039B2783A2EC07A28FB5C55DF06F4C52C9DE2BCBF6955817183995497CEA956AE515D2261898FA0510"
      "15728E5A8AACAA68FFFFFFFFFFFFFFFF";
  TBytes Out;
  // Two hex digits make one byte, so 512 digits give 256. The top byte is 0xFF, so there is no
  // leading zero and the size is exactly 2048 bits.
  for (size_t I = 0; Hex[I] && Hex[I + 1]; I += 2) Out.push_back(static_cast<uint8_t>(std::stoul(std::string(Hex + I, 2), nullptr, 16)));
  return Out;
}

// Subtracts one from a big-endian number in place of its own copy. The test looks at the byte
// before the decrement: a zero byte wraps to 0xFF and the borrow moves left, a nonzero byte ends
// the loop. So 01 00 becomes 00 FF, with the size unchanged.
TBytes MinusOne(TBytes P) {
  for (size_t I = P.size(); I-- > 0;) {
    if (P[I]-- != 0) break;
  }
  return P;
}

// What a case changes in the server's behaviour.
struct TScript {
  uint16_t Version = 0x0303;
  uint16_t Suite = 0xC02B;  // ECDHE_ECDSA_WITH_AES_128_GCM_SHA256
  // Names the .pem and .key files of the test PKI. A leading 'p' also tells ServerKeyExchange that
  // the key is an EC one, so new leaf names must keep to that.
  std::string Leaf = "p256";
  bool Ems = true;
  TBytes ServerRandom = TBytes(32, 0x55);
  int CertificateRequests = 0;
  bool ChangeCipherSpecBeforeDone = false;
  bool KeyExchangeForRsa = false;  // send a ServerKeyExchange under RSA key exchange
  bool SpoilSignature = false;
  bool Sha1Signature = false;  // sign a TLS 1.2 key exchange with SHA-1
  // DHE parameters (suite 0x009E): prime, generator, server share.
  TBytes DhPrime, DhGenerator, DhShare;
  // A size above 12 pads the correct verify data with zeros, so that only the length is wrong.
  int32_t FinishedSize = 12;
  bool SpoilFinished = false;
  // Applied to the client, not the server: a script with an older Version must lower this as well
  // for the handshake to complete.
  TKinletTlsVersion MinVersion = TKinletTlsVersion::tvTls12;
};

// Plays the server inside the test's own thread by handing bytes straight to the client, with no
// socket. FTranscript must receive the handshake messages in the order the client sees them,
// because the master secret and both Finished values are computed over it. The keys come from
// LegacyPrf, which the key derivation tests compare with OpenSSL.
class TScriptedServer {
 public:
  explicit TScriptedServer(const TScript& Script) : FScript(Script) {
    // The random source is shared beyond this object, so the previous one is kept and the
    // destructor puts it back. Servers with overlapping lifetimes must therefore end in reverse
    // order.
    FPrevious = SetTlsRandomSource(&Sequential);
    FClient.SetMinVersion(Script.MinVersion);
    // Accepts the script's leaf by comparing its DER bytes; no chain is built. The lambda keeps
    // this, so the server must stay where it was constructed.
    FClient.SetCertificateCheck([this](const std::vector<TBytes>& Certificates, std::string& Text, uint8_t& Alert,
                                       TKinletTlsLeafKeyUsage Usage) {
      CheckRan = true;
      UsageAsked = Usage;
      if (!Certificates.empty() && Certificates[0] == PemCertificateDer(TestPkiFile(FScript.Leaf + ".pem")))
        return true;
      Text = "not the expected leaf";
      // 48 is the unknown_ca alert.
      Alert = 48;
      return false;
    });
  }
  ~TScriptedServer() { SetTlsRandomSource(FPrevious); }

  TKinletTlsClient& Client() { return FClient; }

  // Plays the server's first flight and, when the client answers, its
  // ChangeCipherSpec and Finished.  Returns when the engine has settled.
  void Run() {
    FClient.StartHandshake();
    const TBytes Hello = Take();
    // The five-byte record header is left out, since the transcript covers handshake messages
    // only. This relies on the ClientHello filling a single record.
    FTranscript = TBytes(Hello.begin() + 5, Hello.end());
    // The client random starts after 5 bytes of record header, 4 of handshake header and 2 of
    // version, at offset 11, and ends 32 bytes later at 43.
    FClientRandom = TBytes(Hello.begin() + 11, Hello.begin() + 43);
    FClientShare = ClientHelloKeyShare(Hello);
    const uint16_t RecordVersion = FScript.Version;
    // 0xFF01 is renegotiation_info, whose one-byte body states an empty value, as a first
    // handshake requires. Extension 23 below is extended_master_secret and has no body.
    TBytes Extensions = Cat({U16(0xFF01), U16(1), {0}});
    if (FScript.Ems) Extensions = Cat({Extensions, U16(23), U16(0)});
    // The two single zero bytes are an empty session id and the null compression method.
    Handshake(2, Cat({U16(FScript.Version), FScript.ServerRandom, {0}, U16(FScript.Suite), {0}, Vector16(Extensions)}),
              RecordVersion);
    // The flight stops as soon as the client has failed, here and after each later message, so the
    // error a test reads belongs to the message that caused it.
    if (Settled()) return;
    const TBytes Leaf = PemCertificateDer(TestPkiFile(FScript.Leaf + ".pem"));
    // The outer length covers the whole list, that is the certificate plus its own three-byte
    // length, hence the + 3. The list has just the leaf.
    Handshake(11, Cat({U24(Leaf.size() + 3), U24(Leaf.size()), Leaf}), RecordVersion);
    if (Settled()) return;
    // With static RSA key exchange the client encrypts to the leaf's key, so no ServerKeyExchange
    // belongs in the flight unless the script asks for one.
    const bool Rsa = FScript.Suite == 0x009C || FScript.Suite == 0x002F;
    if (!Rsa || FScript.KeyExchangeForRsa) {
      Handshake(12, ServerKeyExchange(), RecordVersion);
      if (Settled()) return;
    }
    for (int I = 0; I < FScript.CertificateRequests; ++I) {
      TBytes Body = Cat({{1, 1}});  // rsa_sign
      // Only TLS 1.2 has the signature algorithm list in this message: two bytes, holding 0x0401
      // (RSA PKCS#1 with SHA-256). The zero length added next is an empty list of CA names.
      if (FScript.Version == 0x0303) Body = Cat({Body, U16(2), U16(0x0401)});
      Body = Cat({Body, U16(0)});
      Handshake(13, Body, RecordVersion);
      if (Settled()) return;
    }
    if (FScript.ChangeCipherSpecBeforeDone) {
      // ChangeCipherSpec is a record type of its own, not a handshake message, so it goes through
      // Feed and stays out of the transcript.
      Feed(BuildPlainRecord(20, {1}, RecordVersion));
      return;
    }
    Handshake(14, {}, RecordVersion);
    if (FClient.State() != TKinletTlsState::tsHandshaking) return;
    AnswerClientFlight();
  }

  // After the handshake: a record of ours under the server keys.
  TKinletTlsFeedResult SendProtected(uint8_t Type, const TBytes& Plain) { return Feed(FServerWrite->Protect(Type, Plain)); }
  // The client's queued records, opened under its keys.
  std::vector<std::pair<uint8_t, TBytes>> OpenClientRecords() {
    std::vector<std::pair<uint8_t, TBytes>> Out;
    const TBytes All = Take();
    for (size_t At = 0; At + 5 <= All.size();) {
      // Bytes 3 and 4 of the record header are the big-endian fragment length.
      const size_t Length = (static_cast<size_t>(All[At + 3]) << 8) | All[At + 4];
      const TBytes Fragment(All.begin() + static_cast<std::ptrdiff_t>(At + 5),
                            All.begin() + static_cast<std::ptrdiff_t>(At + 5 + Length));
      uint8_t Inner = 0;
      TBytes Plain;
      // The read keys count records, so each one must be opened once and in the order sent; this
      // continues from the Finished that AnswerClientFlight opened.
      FClientRead->Unprotect(All[At], static_cast<uint16_t>((All[At + 1] << 8) | All[At + 2]), Fragment, Inner, Plain);
      Out.emplace_back(Inner, Plain);
      At += 5 + Length;
    }
    return Out;
  }

  bool CheckRan = false;
  // The starting value equals one of the expected answers, so a test for luKeyEncipherment proves
  // nothing unless it also checks CheckRan.
  TKinletTlsLeafKeyUsage UsageAsked = TKinletTlsLeafKeyUsage::luKeyEncipherment;
  std::vector<TBytes> ClientPlainMessages;  // the client's flight before its ChangeCipherSpec

 private:
  // Any code other than 0x0303 and 0x0302 counts as TLS 1.0.
  TKinletTlsVersion Version() const {
    return FScript.Version == 0x0303 ? TKinletTlsVersion::tvTls12
           : FScript.Version == 0x0302 ? TKinletTlsVersion::tvTls11 : TKinletTlsVersion::tvTls10;
  }
  bool Settled() const { return FClient.State() != TKinletTlsState::tsHandshaking; }
  TBytes Take() {
    TBytes Out(static_cast<size_t>(FClient.PendingOutput()));
    FClient.TakeOutput(Out, 0, static_cast<int32_t>(Out.size()));
    return Out;
  }
  TKinletTlsFeedResult Feed(const TBytes& Bytes) { return FClient.Feed(Bytes, 0, static_cast<int32_t>(Bytes.size())); }
  // Sends one message per plaintext record and logs it in the transcript. Anything sent through
  // Feed alone is left out of the hashes.
  void Handshake(uint8_t Type, const TBytes& Body, uint16_t RecordVersion) {
    const TBytes Message = BuildHandshakeMessage(Type, Body);
    FTranscript = Cat({FTranscript, Message});
    Feed(BuildPlainRecord(22, Message, RecordVersion));
  }

  TBytes ServerKeyExchange() {
    TBytes Params;
    if (FScript.Suite == 0x009E) {
      Params = Cat({Vector16(FScript.DhPrime), Vector16(FScript.DhGenerator), Vector16(FScript.DhShare)});
    } else {
      // Kept in a member because AnswerClientFlight needs it for the shared secret. The DHE branch
      // sets no private key, so DHE scripts serve only for flights the client refuses.
      FServerPrivate = TBytes(32, 0x42);
      const TBytes Public = Crypto::X25519PublicKey(FServerPrivate);
      // Curve type 3 is named_curve and group 29 is x25519; the public value follows a one-byte
      // length.
      Params = Cat({{3}, U16(29), {static_cast<uint8_t>(Public.size())}, Public});
    }
    // The signature covers both randoms as well as the parameters, which ties the key share to
    // this handshake.
    const TBytes Content = Cat({FClientRandom, FScript.ServerRandom, Params});
    const bool Ec = FScript.Leaf[0] == 'p';
    TBytes Signature;
    TBytes Algorithm;
    // TLS 1.2 names the signature algorithm before the signature: 0x0203 and 0x0201 are ECDSA and
    // RSA with SHA-1, 0x0403 and 0x0401 the same with SHA-256. In older versions Algorithm stays
    // empty and the key type fixes the digest: SHA-1 for ECDSA, MD5 and SHA-1 together for RSA.
    if (FScript.Version == 0x0303 && FScript.Sha1Signature) {
      Signature = Sign(FScript.Leaf, EVP_sha1(), Content);
      Algorithm = U16(Ec ? 0x0203 : 0x0201);
    } else if (FScript.Version == 0x0303) {
      Signature = Sign(FScript.Leaf, EVP_sha256(), Content);
      Algorithm = U16(Ec ? 0x0403 : 0x0401);
    } else if (Ec) {
      Signature = Sign(FScript.Leaf, EVP_sha1(), Content);
    } else {
      Signature = Sign(FScript.Leaf, EVP_md5_sha1(), Content);
    }
    // One bit changes but the length does not, so the message still parses and the refusal comes
    // from the signature check.
    if (FScript.SpoilSignature) Signature[Signature.size() / 2] ^= 1;
    return Cat({Params, Algorithm, Vector16(Signature)});
  }

  // Walks the client's records in order: plaintext handshake messages, ChangeCipherSpec, then the
  // encrypted Finished. It derives the master secret at the ClientKeyExchange and the record keys
  // at the ChangeCipherSpec, and finally sends the server's own two records.
  void AnswerClientFlight() {
    const TBytes All = Take();
    TKinletTlsCipherSuiteInfo Info;
    ASSERT_TRUE(LookupCipherSuite(FScript.Suite, Version(), Info));
    const auto H = Info.PrfHash;
    const TKinletTlsVersion V = Version();
    size_t At = 0;
    TBytes Master;
    std::unique_ptr<TKinletTlsRecordProtection> ClientWrite;
    while (At + 5 <= All.size()) {
      const size_t Length = (static_cast<size_t>(All[At + 3]) << 8) | All[At + 4];
      const TBytes Fragment(All.begin() + static_cast<std::ptrdiff_t>(At + 5),
                            All.begin() + static_cast<std::ptrdiff_t>(At + 5 + Length));
      const uint8_t Type = All[At];
      At += 5 + Length;
      // FClientRead stays null until the ChangeCipherSpec, so it separates plaintext handshake
      // records from encrypted ones. Each plaintext record is taken to hold one whole message.
      if (Type == 22 && !FClientRead) {
        ClientPlainMessages.push_back(Fragment);
        // Must come before the derivation below: the extended master secret hashes the transcript
        // up to and including the ClientKeyExchange.
        FTranscript = Cat({FTranscript, Fragment});
        if (Fragment[0] == 16) {
          // x25519 only: the client's public value is a vector8.
          const TBytes Public(Fragment.begin() + 5, Fragment.end());
          const TBytes Premaster = Crypto::X25519SharedSecret(FServerPrivate, Public);
          Master = FScript.Ems ? LegacyPrf(V, H, Premaster, "extended master secret", TranscriptHash(V, H, FTranscript), 48)
                               : LegacyPrf(V, H, Premaster, "master secret", Cat({FClientRandom, FScript.ServerRandom}), 48);
        }
      } else if (Type == 20) {
        const int32_t Mac = Info.MacLength, Key = Info.KeyLength, Iv = Info.FixedIvLength;
        // Here the server random comes first, the reverse of the plain master secret's seed. The
        // block holds client and server MAC keys, then both keys, then both IVs. With no MAC key,
        // a 16-byte key and a 4-byte IV it has 40 bytes: keys at 0 and 16, IVs at 32 and 36.
        const TBytes Block = LegacyPrf(V, H, Master, "key expansion", Cat({FScript.ServerRandom, FClientRandom}),
                                       2 * (Mac + Key + Iv));
        auto Cut = [&](int32_t From, int32_t Count) {
          return TBytes(Block.begin() + From, Block.begin() + From + Count);
        };
        FClientRead = std::make_unique<TKinletTlsRecordProtection>(V, Info, Cut(2 * Mac, Key),
                                                                   Cut(2 * Mac + 2 * Key, Iv), Cut(0, Mac));
        FServerWrite = std::make_unique<TKinletTlsRecordProtection>(V, Info, Cut(2 * Mac + Key, Key),
                                                                    Cut(2 * Mac + 2 * Key + Iv, Iv), Cut(Mac, Mac));
      } else if (Type == 22) {
        uint8_t Inner = 0;
        TBytes Finished;
        FClientRead->Unprotect(Type, FScript.Version, Fragment, Inner, Finished);
        // The expected value is computed before the client's Finished joins the transcript,
        // because a Finished does not cover itself. The server's Finished does cover the client's,
        // hence the append afterwards.
        const TBytes Expected = BuildHandshakeMessage(
            20, LegacyPrf(V, H, Master, "client finished", TranscriptHash(V, H, FTranscript), 12));
        EXPECT_EQ(Finished, Expected) << "the client's Finished";
        FTranscript = Cat({FTranscript, Finished});
      }
    }
    // Without a ChangeCipherSpec there are no server keys to protect the Finished with, so the
    // function leaves here.
    ASSERT_TRUE(FServerWrite) << "no ChangeCipherSpec from the client";
    Feed(BuildPlainRecord(20, {1}, FScript.Version));
    TBytes VerifyData = LegacyPrf(V, H, Master, "server finished", TranscriptHash(V, H, FTranscript), 12);
    VerifyData.resize(static_cast<size_t>(FScript.FinishedSize), 0);
    if (FScript.SpoilFinished) VerifyData[0] ^= 1;
    Feed(FServerWrite->Protect(22, BuildHandshakeMessage(20, VerifyData)));
  }

  // AddMessage takes exactly one framed message, so the joined bytes are split again by the 24-bit
  // length in each header. Messages must hold whole messages only.
  static TBytes TranscriptHash(TKinletTlsVersion V, Crypto::TKinletCryptoHashAlgorithm H, const TBytes& Messages) {
    TKinletTlsTranscript Log;
    for (size_t At = 0; At < Messages.size();) {
      const size_t Length = (static_cast<size_t>(Messages[At + 1]) << 16) | (Messages[At + 2] << 8) | Messages[At + 3];
      Log.AddMessage(TBytes(Messages.begin() + static_cast<std::ptrdiff_t>(At),
                            Messages.begin() + static_cast<std::ptrdiff_t>(At + 4 + Length)));
      At += 4 + Length;
    }
    return LegacyTranscriptHash(V, H, Log);
  }

  TScript FScript;
  TKinletTlsRandomSource FPrevious = nullptr;
  TKinletTlsClient FClient{"localhost"};
  TBytes FTranscript, FClientRandom, FClientShare, FServerPrivate;
  // Both are named from the server's side: FClientRead opens what the client sends, FServerWrite
  // protects what the server sends.
  std::unique_ptr<TKinletTlsRecordProtection> FClientRead, FServerWrite;
};

}  // namespace

TEST(TlsLegacyScripted, GoodFlightsComplete) {
  struct TCase {
    const char* Name;
    TScript Script;
    bool Requested;
  };
  TScript Tls11;
  Tls11.Version = 0x0302;
  Tls11.Suite = 0xC009;  // ECDHE_ECDSA_WITH_AES_128_CBC_SHA: no algorithm field
  // The client's default minimum is TLS 1.2, so without this it would refuse the version.
  Tls11.MinVersion = TKinletTlsVersion::tvTls11;
  TScript Tls10Rsa = Tls11;
  Tls10Rsa.Version = 0x0301;
  Tls10Rsa.Suite = 0xC013;
  Tls10Rsa.Leaf = "rsa2048";
  Tls10Rsa.MinVersion = TKinletTlsVersion::tvTls10;
  TScript NoEms;
  NoEms.Ems = false;
  TScript Requested;
  Requested.CertificateRequests = 1;
  // A user who lets TLS 1.0 in accepts SHA-1 from a TLS 1.2 server too.
  TScript Sha1Lowered;
  Sha1Lowered.Sha1Signature = true;
  Sha1Lowered.MinVersion = TKinletTlsVersion::tvTls10;
  TScript Sha1LoweredRsa = Sha1Lowered;
  Sha1LoweredRsa.Suite = 0xC02F;
  Sha1LoweredRsa.Leaf = "rsa2048";
  const TCase Cases[] = {
      {"TLS 1.2 ECDSA with SHA-1 below the default minimum", Sha1Lowered, false},
      {"TLS 1.2 RSA with SHA-1 below the default minimum", Sha1LoweredRsa, false},
      {"TLS 1.2 ECDHE-ECDSA GCM", TScript{}, false},
      {"TLS 1.1 ECDHE-ECDSA CBC", Tls11, false},
      {"TLS 1.0 ECDHE-RSA CBC", Tls10Rsa, false},
      {"no extended master secret", NoEms, false},
      {"certificate requested", Requested, true},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TScriptedServer Server(Case.Script);
    Server.Run();
    EXPECT_EQ(Server.Client().State(), TKinletTlsState::tsEstablished) << Server.Client().ErrorMessage();
    EXPECT_EQ(Server.Client().ExtendedMasterSecret(), Case.Script.Ems);
    EXPECT_TRUE(Server.CheckRan);
    // The suites in this table are all ECDHE, where the leaf's key only signs.
    EXPECT_EQ(Server.UsageAsked, TKinletTlsLeafKeyUsage::luDigitalSignature);
    // An empty Certificate comes first when asked, then the key exchange;
    // nothing else is sent in the clear (no CertificateVerify).
    ASSERT_EQ(Server.ClientPlainMessages.size(), Case.Requested ? 2u : 1u);
    if (Case.Requested) {
      // Type 11 with a three-byte body that is itself a list length of zero: a Certificate message
      // without certificates.
      EXPECT_EQ(Server.ClientPlainMessages[0], (TBytes{11, 0, 0, 3, 0, 0, 0}));
    }
    // 16 is ClientKeyExchange, the last message before the client's ChangeCipherSpec.
    EXPECT_EQ(Server.ClientPlainMessages.back()[0], 16);
  }
}

TEST(TlsLegacyScripted, RsaKeyExchangeAsksForKeyEnciphermentAndTakesNoServerKeyExchange) {
  TScript Script;
  // 0x009C is RSA key exchange with AES-128-GCM, so the unrequested ServerKeyExchange arrives
  // where only a CertificateRequest or ServerHelloDone may follow.
  Script.Suite = 0x009C;
  Script.Leaf = "rsa2048";
  Script.KeyExchangeForRsa = true;
  TScriptedServer Server(Script);
  Server.Run();
  EXPECT_TRUE(Server.CheckRan);
  EXPECT_EQ(Server.UsageAsked, TKinletTlsLeafKeyUsage::luKeyEncipherment);
  EXPECT_EQ(Server.Client().ErrorMessage(), "Expected TLS ServerHelloDone");
  EXPECT_EQ(Server.Client().ErrorAlert(), 10);
}

TEST(TlsLegacyScripted, FlightsWeRefuse) {
  struct TCase {
    const char* Name;
    std::function<void(TScript&)> Spoil;
    std::string Error;
    uint8_t Alert;
  };
  const TBytes P = Modp2048();
  // Sets up an acceptable DHE exchange. The share is the prime without its last byte, 255 bytes
  // long and so well inside the range. Rows must call this first and then spoil one value, or it
  // would overwrite their change.
  auto Dhe = [P](TScript& S) {
    S.Suite = 0x009E;
    S.Leaf = "rsa2048";
    S.DhPrime = P;
    S.DhGenerator = {2};
    S.DhShare = TBytes(P.begin(), P.end() - 1);
  };
  TBytes Downgrade(32, 0x55);
  const TBytes Marker = {0x44, 0x4F, 0x57, 0x4E, 0x47, 0x52, 0x44, 0x01};
  // The marker takes the last eight of the 32 random bytes, 24 to 31, where RFC 8446 places it.
  std::copy(Marker.begin(), Marker.end(), Downgrade.begin() + 24);
  TBytes Prime1016(127, 0xFF);  // 1,016 bits, odd
  TBytes EvenPrime = P;
  // The prime's last byte 0xFF becomes 0xFE, which makes it even while it keeps its 2048 bits.
  EvenPrime.back() ^= 1;
  // The alerts tell the kinds of refusal apart: 10 unexpected_message, 47 illegal_parameter, 50
  // decode_error, 51 decrypt_error, 70 protocol_version and 71 insufficient_security. The SHA-1
  // rows carry correct signatures, so only the algorithm is at issue. The generator 00 01 checks
  // that a leading zero does not hide the value 1.
  const TCase Cases[] = {
      {"downgrade sentinel", [&](TScript& S) { S.ServerRandom = Downgrade; }, "TLS downgrade marker received", 47},
      {"TLS 1.0 below the minimum", [](TScript& S) { S.Version = 0x0301; S.Suite = 0xC009; },
       "Server chose TLS 1.0, below the minimum TLS 1.2", 70},
      {"TLS 1.1 below a minimum of 1.2", [](TScript& S) { S.Version = 0x0302; S.Suite = 0xC009; },
       "Server chose TLS 1.1, below the minimum TLS 1.2", 70},
      {"second CertificateRequest", [](TScript& S) { S.CertificateRequests = 2; }, "Duplicate TLS CertificateRequest",
       10},
      {"ChangeCipherSpec before ServerHelloDone", [](TScript& S) { S.ChangeCipherSpecBeforeDone = true; },
       "Unexpected TLS ChangeCipherSpec", 10},
      {"13-byte Finished", [](TScript& S) { S.FinishedSize = 13; }, "Invalid TLS Finished size", 50},
      {"wrong Finished", [](TScript& S) { S.SpoilFinished = true; }, "TLS Finished verification failed", 51},
      {"bad key-exchange signature", [](TScript& S) { S.SpoilSignature = true; },
       "TLS ServerKeyExchange signature failed", 51},
      {"SHA-1 key-exchange signature at the default minimum", [](TScript& S) { S.Sha1Signature = true; },
       "TLS ServerKeyExchange signed with SHA-1, which was not offered", 47},
      {"SHA-1 RSA key-exchange signature at the default minimum",
       [](TScript& S) { S.Sha1Signature = true; S.Suite = 0xC02F; S.Leaf = "rsa2048"; },
       "TLS ServerKeyExchange signed with SHA-1, which was not offered", 47},
      {"ECDSA leaf under ECDHE_RSA", [](TScript& S) { S.Suite = 0xC02F; },
       "Certificate key does not match the selected cipher suite", 47},
      {"RSA leaf under ECDHE_ECDSA", [](TScript& S) { S.Leaf = "rsa2048"; },
       "Certificate key does not match the selected cipher suite", 47},
      {"1,016-bit prime", [&](TScript& S) { Dhe(S); S.DhPrime = Prime1016; S.DhShare = {5}; },
       "TLS DHE group has fewer than 2048 bits", 71},
      {"even prime", [&](TScript& S) { Dhe(S); S.DhPrime = EvenPrime; }, "Unsupported TLS DHE modulus", 47},
      {"9,000-bit prime", [&](TScript& S) { Dhe(S); S.DhPrime = TBytes(1125, 0xFF); },
       "Unsupported TLS DHE modulus", 47},
      {"g = 1", [&](TScript& S) { Dhe(S); S.DhGenerator = {0, 1}; }, "Invalid TLS DHE generator", 47},
      {"g = p - 1", [&](TScript& S) { Dhe(S); S.DhGenerator = MinusOne(P); }, "Invalid TLS DHE generator", 47},
      {"Ys = 1", [&](TScript& S) { Dhe(S); S.DhShare = {1}; }, "Invalid TLS DHE server share", 47},
      {"Ys = p - 1", [&](TScript& S) { Dhe(S); S.DhShare = MinusOne(P); }, "Invalid TLS DHE server share", 47},
      {"Ys = p", [&](TScript& S) { Dhe(S); S.DhShare = P; }, "Invalid TLS DHE server share", 47},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TScript Script;
    Case.Spoil(Script);
    TScriptedServer Server(Script);
    Server.Run();
    EXPECT_EQ(Server.Client().State(), TKinletTlsState::tsFailed);
    EXPECT_EQ(Server.Client().ErrorMessage(), Case.Error);
    EXPECT_EQ(Server.Client().ErrorAlert(), Case.Alert);
    // In the Finished rows the client had already derived the master secret to send its own
    // Finished, so an empty value shows that failing discards it.
    EXPECT_TRUE(Server.Client().LegacyMasterSecret().empty());
  }
}

TEST(TlsLegacyScripted, DhValueBounds) {
  const TBytes P = {0x00, 0x01, 0x01};  // 257 with a leading zero
  struct TCase {
    TBytes Value;
    bool Valid;
  };
  // With p = 257 the valid values run from 2 to p - 2 = 255: FF passes, while 01 00 (256, p - 1),
  // 01 01 (p) and 01 02 fail. Leading zeros must not matter, so 00 FF passes and 00 00 01 fails
  // like 1.
  const TCase Cases[] = {{{}, false},          {{0}, false},      {{1}, false},        {{0, 0, 1}, false},
                         {{2}, true},          {{0, 2}, true},    {{0xFF}, true},      {{0x01, 0x00}, false},
                         {{0x00, 0xFF}, true}, {{0x01, 0x01}, false}, {{0x01, 0x02}, false}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(testing::PrintToString(Case.Value));
    EXPECT_EQ(TKinletTlsClient::IsValidDhValue(Case.Value, P), Case.Valid);
  }
}

// Once up, a HelloRequest is declined with a warning and the connection
// carries data on; a HelloRequest with a body, or any other handshake
// message, ends it.
TEST(TlsLegacyScripted, HelloRequestAfterTheHandshake) {
  struct TCase {
    const char* Name;
    TBytes Message;
    bool StaysUp;
  };
  const TCase Cases[] = {
      {"empty HelloRequest", {0, 0, 0, 0}, true},
      {"HelloRequest with a body", {0, 0, 0, 1, 0}, false},
      {"ServerHello", BuildHandshakeMessage(2, TBytes(38, 0)), false},
      {"Finished", BuildHandshakeMessage(20, TBytes(12, 0)), false},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TScriptedServer Server(TScript{});
    Server.Run();
    ASSERT_EQ(Server.Client().State(), TKinletTlsState::tsEstablished) << Server.Client().ErrorMessage();
    Server.OpenClientRecords();  // the client Finished, already judged
    Server.SendProtected(22, Case.Message);
    if (!Case.StaysUp) {
      EXPECT_EQ(Server.Client().State(), TKinletTlsState::tsFailed);
      // The three refused rows share one error, so the client does not tell a malformed
      // HelloRequest from another handshake message here.
      EXPECT_EQ(Server.Client().ErrorMessage(), "TLS renegotiation is unsupported");
      EXPECT_EQ(Server.Client().ErrorAlert(), 10);
      continue;
    }
    // Exactly one warning no_renegotiation, and no ClientHello.
    const auto Answer = Server.OpenClientRecords();
    ASSERT_EQ(Answer.size(), 1u);
    EXPECT_EQ(Answer[0].first, 21);
    // Level 1 is a warning and 100 is no_renegotiation.
    EXPECT_EQ(Answer[0].second, (TBytes{1, 100}));
    // Data still flows both ways.
    ASSERT_EQ(Server.Client().State(), TKinletTlsState::tsEstablished);
    Server.SendProtected(23, {'p', 'i', 'n', 'g'});
    TBytes Plain(4);
    EXPECT_EQ(Server.Client().ReadPlaintext(Plain, 0, 4), 4);
    EXPECT_EQ(Plain, (TBytes{'p', 'i', 'n', 'g'}));
    const TBytes Pong = {'p', 'o', 'n', 'g'};
    Server.Client().WritePlaintext(Pong, 0, 4);
    const auto Data = Server.OpenClientRecords();
    ASSERT_EQ(Data.size(), 1u);
    EXPECT_EQ(Data[0].second, Pong);
  }
}

TEST(TlsLegacyScripted, SupportedVersionsFollowTheMinimum) {
  struct TCase {
    TKinletTlsVersion Minimum;
    TBytes Versions;  // the extension's body
  };
  // The first byte counts the bytes of the list that follows, two for each version, newest first:
  // TLS 1.3 to 1.0 makes four versions and a count of 8.
  const TCase Cases[] = {
      {TKinletTlsVersion::tvTls10, {8, 3, 4, 3, 3, 3, 2, 3, 1}},
      {TKinletTlsVersion::tvTls11, {6, 3, 4, 3, 3, 3, 2}},
      {TKinletTlsVersion::tvTls12, {4, 3, 4, 3, 3}},
      {TKinletTlsVersion::tvTls13, {2, 3, 4}},
  };
  for (const TCase& Case : Cases) {
    TKinletTlsClient Client("localhost");
    Client.SetMinVersion(Case.Minimum);
    Client.StartHandshake();
    TBytes Hello(static_cast<size_t>(Client.PendingOutput()));
    Client.TakeOutput(Hello, 0, static_cast<int32_t>(Hello.size()));
    // Extension type 43 and both lengths are part of the pattern, so an extra or missing version
    // breaks the match; the extension's place in the ClientHello does not matter.
    const TBytes Needle = Cat({U16(43), U16(Case.Versions.size()), Case.Versions});
    EXPECT_NE(std::search(Hello.begin(), Hello.end(), Needle.begin(), Needle.end()), Hello.end())
        << VersionCode(Case.Minimum);
  }
  TKinletTlsClient Client("localhost");
  EXPECT_EQ(Client.MinVersion(), TKinletTlsVersion::tvTls12);
  // tvNone is not accepted as "no minimum"; it throws.
  EXPECT_THROW(Client.SetMinVersion(TKinletTlsVersion::tvNone), EKinletTlsError);
}
