// The TLS 1.3 handshake against a scripted server built in the test: it
// answers the ClientHello with its own X25519 share, protects its flight
// under the server handshake keys and signs the CertificateVerify with the
// test PKI's P-256 leaf key through OpenSSL.  Each case spoils one thing a
// real server never would and expects the engine's text and alert; the good
// flight must complete, with the client's Finished checked by the test.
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

// Lays an extension out as TLS does: type, length, data. Extension(43, U16(0x0304)) gives the six
// bytes 00 2B 00 02 03 04.
TBytes Extension(uint16_t Type, const TBytes& Data) { return Cat({U16(Type), U16(Data.size()), Data}); }

// The counter is static, so it runs on from call to call and from one connection to the next,
// wrapping after 255. A first call for 32 bytes returns 7 to 38 and the next starts at 39, so the
// bytes a connection draws depend on what ran before it.
TBytes Sequential(int32_t Count) {
  static uint8_t Next = 7;
  TBytes Out(static_cast<size_t>(Count));
  for (auto& B : Out) B = Next++;
  return Out;
}

// ECDSA P-256 with SHA-256 by OpenSSL, DER as TLS carries it.
TBytes SignP256(const TBytes& Content) {
  FILE* File = std::fopen(TestPkiFile("p256.key").c_str(), "r");
  // A key file that can't be opened yields an empty signature, which still goes out in the
  // CertificateVerify. A good flight that fails there may just mean that the test PKI is missing.
  if (!File) return {};
  EVP_PKEY* Key = PEM_read_PrivateKey(File, nullptr, nullptr, nullptr);
  std::fclose(File);
  EVP_MD_CTX* Context = EVP_MD_CTX_new();
  size_t Length = 0;
  TBytes Signature;
  // The signing call with a null buffer only reports the largest size the DER signature can take,
  // 72 bytes for P-256.
  if (Key && EVP_DigestSignInit(Context, nullptr, EVP_sha256(), nullptr, Key) == 1 &&
      EVP_DigestSign(Context, nullptr, &Length, Content.data(), Content.size()) == 1) {
    Signature.resize(Length);
    // The second call writes the signature and sets Length to its true size, often 70 or 71 bytes.
    // The resize after it cuts the spare bytes, which would otherwise travel as part of the
    // signature.
    if (EVP_DigestSign(Context, Signature.data(), &Length, Content.data(), Content.size()) == 1)
      Signature.resize(Length);
    else
      Signature.clear();
  }
  EVP_MD_CTX_free(Context);
  EVP_PKEY_free(Key);
  return Signature;
}

const auto Sha256 = Crypto::TKinletCryptoHashAlgorithm::haSHA256;

// Turns a traffic secret into record protection by expanding the labels "key" and "iv" with an
// empty context. It serves handshake and application secrets alike, and a fresh object is needed
// whenever the secret changes.
std::unique_ptr<TKinletTlsRecordProtection> Protection(const TKinletTlsCipherSuiteInfo& Info, const TBytes& Secret) {
  return std::make_unique<TKinletTlsRecordProtection>(TKinletTlsVersion::tvTls13, Info,
                                                      HkdfExpandLabel(Sha256, Secret, "key", {}, Info.KeyLength),
                                                      HkdfExpandLabel(Sha256, Secret, "iv", {}, Info.FixedIvLength),
                                                      TBytes());
}

// One scripted connection, suite TLS_AES_128_GCM_SHA256, leaf P-256.
struct TScripted {
  // Declared before Client because members are initialised in declaration order: the fixed byte
  // source is in place before the client can draw from it. The destructor puts the previous source
  // back, so overlapping instances would have to end in reverse order of creation.
  TKinletTlsRandomSource Previous = SetTlsRandomSource(&Sequential);
  TKinletTlsClient Client{"localhost"};
  TBytes Leaf = PemCertificateDer(TestPkiFile("p256.pem"));
  // The handshake messages so far, in order and without record headers. Signatures, Finished
  // values and application secrets hash it as it stands when they are computed, so a message added
  // too early or too late changes them all.
  TBytes Transcript;
  // Copies held by the test, because the client empties its own once its Finished is queued and
  // the expected client Finished is computed after that.
  TBytes ClientSecret, ServerSecret;
  // The server's sending side and the reading side for the client's records, both under handshake
  // keys. TLS 1.3 nonces count records, so one object per direction must see the records in order
  // with none skipped.
  std::unique_ptr<TKinletTlsRecordProtection> ServerWrite, ClientRead;
  bool CheckRan = false;
  // Starts at a value the good flight does not expect, so that test passes only if the check was
  // really handed luDigitalSignature.
  TKinletTlsLeafKeyUsage CheckedUsage = TKinletTlsLeafKeyUsage::luKeyEncipherment;
  // The X25519 result from the server's side, kept so that the post-handshake test can run the key
  // schedule without asking the client for its secrets.
  TBytes SharedSecret;

  // Plays the connection up to and including the ServerHello. Afterwards the client holds its
  // handshake secrets, both protections are ready and the next message due is EncryptedExtensions.
  TScripted() {
    // The check trusts exactly the test's leaf, byte for byte.
    Client.SetCertificateCheck([this](const std::vector<TBytes>& Certificates, std::string& Text, uint8_t& Alert,
                                      TKinletTlsLeafKeyUsage Usage) {
      CheckRan = true;
      CheckedUsage = Usage;
      if (!Certificates.empty() && Certificates[0] == Leaf) return true;
      // The refused-leaf case expects this text and alert 48 to come out of the client unchanged.
      Text = "not the expected leaf";
      Alert = 48;
      return false;
    });
    Client.StartHandshake();
    TBytes Hello = Take();
    // Skips the 5-byte record header, as the transcript covers handshake messages and not the
    // records that carry them.
    Transcript = TBytes(Hello.begin() + 5, Hello.end());
    // The session id starts after 5 bytes of record header, 4 of handshake header, 2 of version,
    // 32 of random and 1 of length: 5 + 4 + 2 + 32 + 1 = 44. It is 32 bytes long, hence 76, and
    // the ServerHello must echo it.
    const TBytes SessionId(Hello.begin() + 44, Hello.begin() + 76);
    const TBytes Share = Crypto::X25519PublicKey(TBytes(32, 0x42));
    SharedSecret = Crypto::X25519SharedSecret(TBytes(32, 0x42), ClientHelloKeyShare(Hello));
    // Extension 43 is what selects TLS 1.3; the version field of the ServerHello itself stays at
    // 0x0303. Extension 51 carries the server's 32-byte share for group 29, X25519.
    const TBytes Extensions = Cat({Extension(43, U16(0x0304)), Extension(51, Cat({U16(29), U16(32), Share}))});
    const TBytes ServerHello = BuildHandshakeMessage(
        2, Cat({U16(0x0303), TBytes(32, 0x55), {32}, SessionId, U16(0x1301), {0}, U16(Extensions.size()), Extensions}));
    Transcript = Cat({Transcript, ServerHello});
    Feed(BuildPlainRecord(22, ServerHello, 0x0303));
    // The client has these secrets only after it has processed the ServerHello, so the order of
    // Feed and the reads below matters.
    ClientSecret = Client.ClientHandshakeSecret();
    ServerSecret = Client.ServerHandshakeSecret();
    ServerWrite = Protection(Client.SuiteInfo(), ServerSecret);
    ClientRead = Protection(Client.SuiteInfo(), ClientSecret);
  }
  ~TScripted() { SetTlsRandomSource(Previous); }

  // Drains what the client has queued. Tests also call it just to discard output, so that the next
  // call starts at a fresh record.
  TBytes Take() {
    TBytes Out(static_cast<size_t>(Client.PendingOutput()));
    Client.TakeOutput(Out, 0, static_cast<int32_t>(Out.size()));
    return Out;
  }
  TKinletTlsFeedResult Feed(const TBytes& Bytes) { return Client.Feed(Bytes, 0, static_cast<int32_t>(Bytes.size())); }
  // Messages in one protected record (several when they exceed one); the
  // transcript takes them all.
  TKinletTlsFeedResult Send(std::initializer_list<TBytes> Messages) {
    const TBytes All = Cat(Messages);
    // The arguments are built before this line runs, so a CertificateVerify() or Finished() passed
    // to Send hashes the messages before it and not itself, as TLS 1.3 requires.
    Transcript = Cat({Transcript, All});
    TKinletTlsFeedResult Result = TKinletTlsFeedResult::frNeedMoreData;
    // A record holds at most 16384 bytes of plaintext, so 40000 bytes go out as 16384, 16384 and
    // 7232. The result returned is that of the last record; earlier ones are not looked at.
    for (size_t At = 0; At < All.size(); At += 16384) {
      const size_t End = std::min(All.size(), At + 16384);
      Result = Feed(ServerWrite->Protect(22, TBytes(All.begin() + static_cast<std::ptrdiff_t>(At),
                                                    All.begin() + static_cast<std::ptrdiff_t>(End))));
    }
    return Result;
  }
  TBytes Hash() const { return Crypto::HashBytes(Sha256, Transcript); }

  static TBytes EncryptedExtensions(const TBytes& Extensions = {}) {
    return BuildHandshakeMessage(8, Cat({U16(Extensions.size()), Extensions}));
  }
  // The leading zero is an empty request context, and each entry ends with an empty extension
  // list. With no certificates the body is four zero bytes, which the "no certificate" case relies
  // on.
  static TBytes Certificate(const std::vector<TBytes>& Ders) {
    TBytes List;
    for (const TBytes& Der : Ders) List = Cat({List, U24(Der.size()), Der, U16(0)});
    return BuildHandshakeMessage(11, Cat({{0}, U24(List.size()), List}));
  }
  // The signed content is 64 spaces, the 33-character label, a zero byte and the 32-byte
  // transcript hash, 130 bytes in all. Scheme changes only the number sent: the signature is made
  // with P-256 and SHA-256 whatever is passed.
  TBytes CertificateVerify(uint16_t Scheme = 0x0403) const {
    TBytes Content(64, 0x20);
    const std::string Label = "TLS 1.3, server CertificateVerify";
    Content.insert(Content.end(), Label.begin(), Label.end());
    Content.push_back(0);
    Content = Cat({Content, Hash()});
    const TBytes Signature = SignP256(Content);
    return BuildHandshakeMessage(15, Cat({U16(Scheme), U16(Signature.size()), Signature}));
  }
  // Keyed with the server's handshake secret over the transcript so far, so it must be called
  // after the CertificateVerify has been sent.
  TBytes Finished() const { return BuildHandshakeMessage(20, ComputeFinished13(Sha256, ServerSecret, Hash())); }

  // EncryptedExtensions, Certificate and CertificateVerify, one record each.
  void SendUpToFinished() {
    Send({EncryptedExtensions()});
    Send({Certificate({Leaf})});
    Send({CertificateVerify()});
  }
};

// The client's handshake messages in what it queued, under its handshake keys.
std::vector<TBytes> ClientMessages(TScripted& S, const TBytes& Output) {
  std::vector<TBytes> Messages;
  for (size_t At = 0; At + 5 <= Output.size();) {
    // The length is in the last two header bytes. A Finished is 36 bytes, plus 1 for the inner
    // type and 16 for the tag, so bytes 00 35 give 53 and the next record starts 58 bytes on.
    const size_t Length = (static_cast<size_t>(Output[At + 3]) << 8) | Output[At + 4];
    const TBytes Fragment(Output.begin() + static_cast<std::ptrdiff_t>(At + 5),
                          Output.begin() + static_cast<std::ptrdiff_t>(At + 5 + Length));
    uint8_t Inner = 0;
    TBytes Plain;
    S.ClientRead->Unprotect(Output[At], 0x0303, Fragment, Inner, Plain);
    // TLS 1.3 hides the real content type inside the encryption; 22 means handshake.
    EXPECT_EQ(Inner, 22);
    Messages.push_back(Plain);
    At += 5 + Length;
  }
  return Messages;
}

}  // namespace

TEST(TlsHandshake13, AGoodFlightCompletesAndTheClientFinishedIsRight) {
  for (const bool Requested : {false, true}) {
    SCOPED_TRACE(Requested ? "with CertificateRequest" : "without");
    TScripted S;
    S.Send({TScripted::EncryptedExtensions(Extension(10, Cat({U16(4), U16(29), U16(23)})))});
    // The 8 is the size of the one extension: 4 bytes of type and length, 2 of list length and 2
    // for the single scheme.
    if (Requested) S.Send({BuildHandshakeMessage(13, Cat({{0}, U16(8), Extension(13, Cat({U16(2), U16(0x0403)}))}))});
    S.Send({TScripted::Certificate({S.Leaf})});
    // The check must have run on the Certificate alone, before any CertificateVerify arrived.
    EXPECT_TRUE(S.CheckRan);
    // TLS 1.3 only ever signs with the leaf's key.
    EXPECT_EQ(S.CheckedUsage, TKinletTlsLeafKeyUsage::luDigitalSignature);
    S.Send({S.CertificateVerify()});
    EXPECT_FALSE(S.SharedSecret.empty());
    EXPECT_EQ(S.Send({S.Finished()}), TKinletTlsFeedResult::frProgress) << S.Client.ErrorMessage();
    ASSERT_EQ(S.Client.State(), TKinletTlsState::tsEstablished) << S.Client.ErrorMessage();
    const std::vector<TBytes> Sent = ClientMessages(S, S.Take());
    // A client asked for a certificate must answer even when it has none, so a Certificate message
    // precedes its Finished.
    ASSERT_EQ(Sent.size(), Requested ? 2u : 1u);
    if (Requested) {
      EXPECT_EQ(Sent[0], (TBytes{11, 0, 0, 4, 0, 0, 0, 0}));
      // The client's Certificate is part of what its Finished covers; without this line the
      // expected value below would be wrong.
      S.Transcript = Cat({S.Transcript, Sent[0]});
    }
    EXPECT_EQ(Sent.back(), BuildHandshakeMessage(20, ComputeFinished13(Sha256, S.ClientSecret, S.Hash())));
    // The handshake secrets are gone once the client's Finished is queued.
    EXPECT_TRUE(S.Client.ClientHandshakeSecret().empty());
    EXPECT_TRUE(S.Client.ServerHandshakeSecret().empty());
  }
}

TEST(TlsHandshake13, FlightsThatAreRefused) {
  struct TCase {
    const char* Name;
    // Takes over a connection that has just processed the ServerHello, and sends whatever leads to
    // the refusal.
    std::function<void(TScripted&)> Flight;
    std::string Error;
    uint8_t Alert;
  };
  const TBytes Leaf = PemCertificateDer(TestPkiFile("p256.pem"));
  const TCase Cases[] = {
      {"server_name with content",
       [](TScripted& S) { S.Send({TScripted::EncryptedExtensions(Extension(0, {1}))}); },
       "Invalid server-name response", 110},
      {"ALPN", [](TScripted& S) { S.Send({TScripted::EncryptedExtensions(Extension(16, Cat({U16(3), {2, 'h', '2'}})))}); },
       "Unsolicited encrypted extension", 110},
      {"odd supported_groups", [](TScripted& S) { S.Send({TScripted::EncryptedExtensions(Extension(10, Cat({U16(3), {0, 29, 0}})))}); },
       "Malformed supported-groups response", 50},
      {"request without algorithms",
       [](TScripted& S) {
         S.Send({TScripted::EncryptedExtensions()});
         S.Send({BuildHandshakeMessage(13, Cat({{0}, U16(0)}))});
       },
       "CertificateRequest has no signature algorithms", 109},
      {"65 certificates",
       [](TScripted& S) {
         S.Send({TScripted::EncryptedExtensions()});
         // The list repeats the leaf that the check accepts, so the refusal must come from the
         // count.
         S.Send({TScripted::Certificate(std::vector<TBytes>(65, S.Leaf))});
       },
       "Too many server certificates", 42},
      {"no certificate",
       [](TScripted& S) {
         S.Send({TScripted::EncryptedExtensions()});
         S.Send({TScripted::Certificate({})});
       },
       "Server sent no certificate", 42},
      {"leaf the check refuses",
       [](TScripted& S) {
         S.Send({TScripted::EncryptedExtensions()});
         S.Send({TScripted::Certificate({PemCertificateDer(TestPkiFile("rsa2048.pem"))})});
       },
       "not the expected leaf", 48},
      {"no certificate check at all",
       [](TScripted& S) {
         // Removes the check the constructor installed. The client must then refuse even the right
         // leaf.
         S.Client.SetCertificateCheck(nullptr);
         S.Send({TScripted::EncryptedExtensions()});
         S.Send({TScripted::Certificate({S.Leaf})});
       },
       "No TLS certificate check is installed", 80},
      {"PKCS#1 v1.5 scheme in CertificateVerify",
       [](TScripted& S) {
         S.Send({TScripted::EncryptedExtensions()});
         S.Send({TScripted::Certificate({S.Leaf})});
         // The signature is genuine and covers the right transcript; only the scheme number
         // differs, so the refusal rests on that.
         S.Send({S.CertificateVerify(0x0401)});
       },
       "TLS CertificateVerify failed", 51},
      {"signature over another transcript",
       [](TScripted& S) {
         S.Send({TScripted::EncryptedExtensions()});
         const TBytes Verify = S.CertificateVerify();  // before the Certificate joins the transcript
         S.Send({TScripted::Certificate({S.Leaf})});
         S.Send({Verify});
       },
       "TLS CertificateVerify failed", 51},
      {"Finished of 31 bytes",
       [](TScripted& S) {
         S.SendUpToFinished();
         // One byte short of a SHA-256 result, and expected to fail with a size error rather than
         // as a mismatch like the next case.
         S.Send({BuildHandshakeMessage(20, TBytes(31, 1))});
       },
       "Invalid TLS Finished size", 50},
      {"wrong Finished",
       [](TScripted& S) {
         S.SendUpToFinished();
         S.Send({BuildHandshakeMessage(20, TBytes(32, 1))});
       },
       "TLS Finished verification failed", 51},
      {"ticket in the Finished's record",
       [](TScripted& S) {
         S.SendUpToFinished();
         // The Finished itself is correct. Keys change right after it, so nothing may follow in
         // the same record, not even a well-formed ticket.
         S.Send({S.Finished(), BuildHandshakeMessage(4, Cat({TBytes(8, 0), {0}, U16(1), {9}, U16(0)}))});
       },
       "Handshake data follows TLS Finished", 10},
      {"KeyUpdate before Finished",
       [](TScripted& S) {
         S.SendUpToFinished();
         S.Send({BuildHandshakeMessage(24, {0})});
       },
       "Expected TLS Finished", 10},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TScripted S;
    Case.Flight(S);
    EXPECT_EQ(S.Client.State(), TKinletTlsState::tsFailed);
    EXPECT_EQ(S.Client.ErrorMessage(), Case.Error);
    EXPECT_EQ(S.Client.ErrorAlert(), Case.Alert);
    // What went out is the fatal alert alone, never a Finished.
    const TBytes Output = S.Take();
    ASSERT_FALSE(Output.empty());
    uint8_t Inner = 0;
    TBytes Plain;
    // Everything after the first header is taken as one record, so a second record behind the
    // alert would break the decryption. The handshake keys still apply because the client did not
    // complete the handshake.
    S.ClientRead->Unprotect(Output[0], 0x0303, TBytes(Output.begin() + 5, Output.end()), Inner, Plain);
    EXPECT_EQ(Inner, 21);
    EXPECT_EQ(Plain, (TBytes{2, Case.Alert}));
  }
}

// After the handshake: tickets are dropped, KeyUpdate switches keys (and
// asks for ours when requested), other messages end the session.  The test
// derives the application secrets on its own, from the shared secret.
TEST(TlsHandshake13, PostHandshakeMessages) {
  struct TCase {
    const char* Name;
    TBytes Message;
    std::string Error;  // empty: accepted
    int KeyUpdate;      // -1 none, else the request byte
  };
  const TBytes Ticket = BuildHandshakeMessage(4, Cat({TBytes(8, 0), {2, 1, 2}, U16(3), {9, 9, 9}, U16(0)}));
  const TCase Cases[] = {
      {"ticket", Ticket, "", -1},
      {"empty ticket", BuildHandshakeMessage(4, Cat({TBytes(8, 0), {0}, U16(0), U16(0)})), "Empty TLS session ticket", -1},
      {"KeyUpdate not requested", BuildHandshakeMessage(24, {0}), "", 0},
      {"KeyUpdate requested", BuildHandshakeMessage(24, {1}), "", 1},
      {"KeyUpdate 2", BuildHandshakeMessage(24, {2}), "Invalid TLS KeyUpdate request", -1},
      {"CertificateRequest", BuildHandshakeMessage(13, Cat({{0}, U16(0)})), "Unsupported post-handshake message", -1},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TScripted S;
    S.SendUpToFinished();
    S.Send({S.Finished()});
    ASSERT_EQ(S.Client.State(), TKinletTlsState::tsEstablished);
    // Drops the client's Finished, so the output read further down begins with application-key
    // records.
    S.Take();
    // The zeros stand in for the pre-shared key this handshake lacks and for the last extract's
    // input. Empty is the hash of no messages, used in both "derived" steps.
    const TBytes Zeros(32, 0), Empty = Crypto::HashBytes(Sha256, {});
    const TBytes Early = Crypto::HkdfExtract(Sha256, Zeros, Zeros);
    const TBytes Handshake =
        Crypto::HkdfExtract(Sha256, DeriveSecret(Sha256, Early, "derived", Empty), S.SharedSecret);
    const TBytes Master = Crypto::HkdfExtract(Sha256, DeriveSecret(Sha256, Handshake, "derived", Empty), Zeros);
    // The transcript must still end at the server's Finished here, so the client's Finished is not
    // added to it.
    const TBytes ServerApp = DeriveSecret(Sha256, Master, "s ap traffic", S.Hash());
    // Both application secrets hash the transcript up to the server's Finished.
    const TBytes ClientApp = DeriveSecret(Sha256, Master, "c ap traffic", S.Hash());
    auto ServerWrite = Protection(S.Client.SuiteInfo(), ServerApp);
    auto ClientRead = Protection(S.Client.SuiteInfo(), ClientApp);
    // Uses Feed and not Send: the message needs the application keys, and post-handshake messages
    // do not join the transcript.
    S.Feed(ServerWrite->Protect(22, Case.Message));
    if (!Case.Error.empty()) {
      EXPECT_EQ(S.Client.State(), TKinletTlsState::tsFailed);
      EXPECT_EQ(S.Client.ErrorMessage(), Case.Error);
      continue;
    }
    ASSERT_EQ(S.Client.State(), TKinletTlsState::tsEstablished) << S.Client.ErrorMessage();
    // Both request bytes, 0 and 1, move the server to its next secret. The KeyUpdate itself went
    // out under the old one, so the switch comes after it was fed.
    if (Case.KeyUpdate >= 0) ServerWrite = Protection(S.Client.SuiteInfo(), HkdfExpandLabel(Sha256, ServerApp, "traffic upd", {}, 32));
    // Data from the server under its (possibly new) keys reads back.
    S.Feed(ServerWrite->Protect(23, {'h', 'i'}));
    ASSERT_EQ(S.Client.PendingPlaintext(), 2) << S.Client.ErrorMessage();
    // Data from the client: after a requested update, first our KeyUpdate(0)
    // under the old keys, then the data under the new ones.
    const TBytes Data = {'y', 'o'};
    S.Client.WritePlaintext(Data, 0, 2);
    TBytes Output = S.Take();
    if (Case.KeyUpdate == 1) {
      ASSERT_GT(Output.size(), 5u);
      // A KeyUpdate is 5 bytes, plus 1 for the inner type and 16 for the tag, so its record is 5 +
      // 22 = 27 bytes.
      const size_t First = 5 + ((static_cast<size_t>(Output[3]) << 8) | Output[4]);
      uint8_t Inner = 0;
      TBytes Plain;
      ClientRead->Unprotect(23, 0x0303, TBytes(Output.begin() + 5, Output.begin() + static_cast<std::ptrdiff_t>(First)),
                            Inner, Plain);
      EXPECT_EQ(Inner, 22);
      EXPECT_EQ(Plain, BuildHandshakeMessage(24, {0}));
      // Leaves the data record at the front, where the check below expects it. The reading keys
      // change only now, as the KeyUpdate had to be read under the old ones.
      Output.erase(Output.begin(), Output.begin() + static_cast<std::ptrdiff_t>(First));
      ClientRead = Protection(S.Client.SuiteInfo(), HkdfExpandLabel(Sha256, ClientApp, "traffic upd", {}, 32));
    }
    uint8_t Inner = 0;
    TBytes Plain;
    ClientRead->Unprotect(23, 0x0303, TBytes(Output.begin() + 5, Output.end()), Inner, Plain);
    EXPECT_EQ(Inner, 23);
    EXPECT_EQ(Plain, Data);
  }
}
