// The engine against scripted server messages: the ClientHello's exact
// layout, the ServerHello and HelloRetryRequest rules, record framing
// limits, alerts, close and the interface's misuse checks.  Randomness
// comes from a fixed source, so the ClientHello is known byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "kinlet/crypto/crypto.h"
#include "kinlet/net/tests/tls_test_bytes.h"
#include "kinlet/net/tls/tls_client.h"
#include "kinlet/net/tls/tls_error.h"
#include "kinlet/net/tls/tls_framing.h"
#include "kinlet/net/tls/tls_hello_rules.h"
#include "kinlet/net/tls/tls_random.h"
#include "kinlet/net/tls/tls_writer.h"

using namespace Kinlet;
using Meterix::Testing::Cat;
using Meterix::Testing::U16;

namespace {

// The counter is static, so it runs on from one call to the next and across tests, and wraps from
// 255 to 0. A hello's random bytes therefore depend on what drew before it, which is why the tests
// compare with ClientRandom() or the first hello and not with literal bytes.
TBytes Counting(int32_t Count) {
  static uint8_t Next = 1;
  TBytes Out(static_cast<size_t>(Count));
  for (auto& B : Out) B = Next++;
  return Out;
}

// Swaps the counting source in for the life of the object and puts back the source it replaced. It
// must exist before StartHandshake is called, and nested objects must end in reverse order, as
// scopes do, for the right source to return.
class TFixedRandom {
 public:
  TFixedRandom() { FPrevious = SetTlsRandomSource(&Counting); }
  ~TFixedRandom() { SetTlsRandomSource(FPrevious); }

 private:
  TKinletTlsRandomSource FPrevious;
};

// Sizes the buffer from PendingOutput and drains the queue, so a second call returns only what was
// queued since the first. The tests rely on this to tell a reply from the ClientHello.
TBytes TakeAll(TKinletTlsClient& Client) {
  TBytes Out(static_cast<size_t>(Client.PendingOutput()));
  Client.TakeOutput(Out, 0, static_cast<int32_t>(Out.size()));
  return Out;
}

// Type, two-byte length, then the body: Extension(43, U16(0x0304)) gives 00 2B 00 02 03 04. Data
// must already hold any inner length prefix that the extension's own format asks for.
TBytes Extension(uint16_t Type, const TBytes& Data) { return Cat({U16(Type), U16(static_cast<uint16_t>(Data.size())), Data}); }

// A ServerHello with this random is a HelloRetryRequest; the message type is 2 for both.
// RuleHelpers recomputes the value as a SHA-256 hash, so a typing slip here shows up there.
const TBytes RetryRandom = {0xCF, 0x21, 0xAD, 0x74, 0xE5, 0x9A, 0x61, 0x11, 0xBE, 0x1D, 0x8C,
                            0x02, 0x1E, 0x65, 0xB8, 0x91, 0xC2, 0xA2, 0x11, 0x16, 0x7A, 0xBB,
                            0x8C, 0x5E, 0x07, 0x9E, 0x09, 0xE2, 0xC8, 0xA8, 0x33, 0x9C};

// A ServerHello message (handshake header included).
TBytes ServerHello(uint16_t LegacyVersion, const TBytes& Random, const TBytes& SessionId, uint16_t Suite,
                   const TBytes& Extensions, bool WithExtensionBlock = true) {
  // The single 0 after the suite is the compression method. The compression case in
  // ServerHelloRules finds that byte by this order, so a change of layout here must be followed
  // there.
  TBytes Body = Cat({U16(LegacyVersion), Random, {static_cast<uint8_t>(SessionId.size())}, SessionId, U16(Suite), {0}});
  // Without the block even its two length bytes are absent, which differs from an empty block,
  // written as 00 00. Both forms occur in the accepted and refused 1.2 cases.
  if (WithExtensionBlock) Body = Cat({Body, U16(static_cast<uint16_t>(Extensions.size())), Extensions});
  return BuildHandshakeMessage(2, Body);
}

// The default type 22 is handshake; the tests pass 21 for alerts and 20 for ChangeCipherSpec.
// Message may hold several handshake messages back to back, which is how the cases put data behind
// a hello in one record.
TBytes Record(const TBytes& Message, uint8_t Type = 22, uint16_t Version = 0x0303) {
  return BuildPlainRecord(Type, Message, Version);
}

// A client that has sent its ClientHello; SessionId is what it sent.
struct TStarted {
  // Must stay declared ahead of Client: members are built in declaration order and destroyed in
  // reverse, so the fixed source is in place before the client exists and outlives it.
  TFixedRandom Random;
  TKinletTlsClient Client{"localhost"};
  TBytes Hello;
  TBytes SessionId;
  // The minimum is TLS 1.0 unless asked: the full offer, every version.
  explicit TStarted(TKinletTlsVersion MinVersion = TKinletTlsVersion::tvTls10) {
    // The minimum decides which versions and signature schemes the hello lists, so it has to be
    // set before the handshake starts.
    Client.SetMinVersion(MinVersion);
    Client.StartHandshake();
    Hello = TakeAll(Client);
    // The session id's length byte is at 5 + 4 + 2 + 32 = 43, so its 32 bytes fill 44 to 75.
    // Server messages must echo them to be accepted as TLS 1.3.
    SessionId.assign(Hello.begin() + 44, Hello.begin() + 76);
  }
  TKinletTlsFeedResult Feed(const TBytes& Bytes) {
    return Client.Feed(Bytes, 0, static_cast<int32_t>(Bytes.size()));
  }
};

// A real public key, derived from a fixed private key of 32 bytes 0x42, so the client's key
// agreement succeeds. The body is group 29, length 32 and the key, 36 bytes.
TBytes X25519Share() {
  return Extension(51, Cat({U16(29), U16(32), Crypto::X25519PublicKey(TBytes(32, 0x42))}));
}

// Turns a thrown engine error into a comparable pair of text and alert; {"", 0} means nothing was
// thrown. Other exception types pass through and fail the test. Errors caused by server bytes
// don't come this way: Feed reports them as frFailed.
std::pair<std::string, int> Raised(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const EKinletTlsError& E) {
    return {E.what(), E.Alert};
  }
  return {"", 0};
}

}  // namespace

TEST(TlsClientHello, LayoutAndServerName) {
  struct TCase {
    std::string Name;
    bool Sni;
  };
  const TCase Cases[] = {
      {"", false},          {"127.0.0.1", false}, {"::1", false},          {"fe80::1%eth0", false},
      {"1.2.3.256", true},  {"1.2.3", true},      {"1.2.3.4.", true},    {"localhost", true},
      {"001.02.3.4", false}, {"a", true},         {std::string(253, 'h'), true},
  };
  // At a minimum of TLS 1.0 supported_versions lists four versions; at the
  // default TLS 1.2 two, four bytes less, and signature_algorithms leaves
  // out the two SHA-1 schemes, four bytes more.
  for (const auto& [Minimum, Base] : {std::pair{TKinletTlsVersion::tvTls10, size_t{260}},
                                      std::pair{TKinletTlsVersion::tvTls12, size_t{252}}})
  for (const TCase& Case : Cases) {
    TFixedRandom Random;
    TKinletTlsClient Client(Case.Name);
    Client.SetMinVersion(Minimum);
    Client.StartHandshake();
    const TBytes Out = TakeAll(Client);
    EXPECT_EQ(Client.SniSent(), Case.Sni) << Case.Name;
    // A server_name extension costs 9 bytes plus the name: type 2, length 2, list length 2, name
    // type 1, name length 2. With Base 252 the term Base - 260 wraps in size_t, but adding 260 or
    // 255 later wraps it back: "localhost" gives 9 + 9 - 8 = 10, so 270 bytes in total and 265 in
    // the record header.
    const size_t Extra = (Case.Sni ? Case.Name.size() + 9 : 0) + Base - 260;
    ASSERT_EQ(Out.size(), 260 + Extra) << Case.Name;
    // The first hello's record carries version 0x0301, not 0x0303, and its length leaves out the
    // five header bytes, hence 255 where the total uses 260.
    EXPECT_EQ(TBytes(Out.begin(), Out.begin() + 5), (TBytes{22, 3, 1, U16(static_cast<uint16_t>(255 + Extra))[0],
                                                          U16(static_cast<uint16_t>(255 + Extra))[1]}));
    EXPECT_EQ(Out[5], 1);
    // The random starts at 11: record header 5, handshake header 4, version 2.
    EXPECT_EQ(TBytes(Out.begin() + 11, Out.begin() + 43), Client.ClientRandom());
    if (Case.Sni) {
      // The first extension is server_name with the name as given.
      const size_t At = 5 + 4 + 2 + 32 + 33 + 2 + 68 + 2 + 2;
      // At comes to 150: the headers, version, random, session id with its length, suites with
      // theirs, two compression bytes and the length of the extension block. The name itself
      // starts 9 bytes further on.
      EXPECT_EQ(TBytes(Out.begin() + static_cast<std::ptrdiff_t>(At), Out.begin() + static_cast<std::ptrdiff_t>(At + 2)), U16(0));
      EXPECT_EQ(std::string(Out.begin() + static_cast<std::ptrdiff_t>(At + 9),
                            Out.begin() + static_cast<std::ptrdiff_t>(At + 9 + Case.Name.size())),
                Case.Name);
    }
  }
}

TEST(TlsClientHello, BadServerNamesFailTheStart) {
  struct TCase {
    std::string Name;
    std::string Error;
  };
  // 254 is one more than the longest accepted name. The second literal is split because the c of
  // "cher" is a hex digit and would be read as part of the \xBC escape. The third needs its
  // explicit length 3, or the string would end at the zero byte.
  const TCase Cases[] = {{std::string(254, 'h'), "TLS server name has an invalid length"},
                         {std::string("b\xC3\xBC") + "cher.example", "TLS server name must be an ASCII DNS name"},
                         {std::string("a\0b", 3), "TLS server name must be an ASCII DNS name"}};
  for (const TCase& Case : Cases) {
    TKinletTlsClient Client(Case.Name);
    // A bad name is reported twice: thrown to the caller and kept in the client as a failed state
    // with the same text. Nothing is queued, not even an alert, because no server has been spoken
    // to yet.
    EXPECT_EQ(Raised([&] { Client.StartHandshake(); }), (std::pair<std::string, int>{Case.Error, 80}));
    EXPECT_EQ(Client.State(), TKinletTlsState::tsFailed);
    EXPECT_EQ(Client.ErrorMessage(), Case.Error);
    EXPECT_EQ(Client.PendingOutput(), 0);
    EXPECT_TRUE(Client.ClientRandom().empty());
  }
}

TEST(TlsClientHello, TheOfferIsFixed) {
  TStarted Started;
  const TBytes& Out = Started.Hello;
  // Suites: 34 codes, the table's order, then 00 FF.
  const size_t SuitesAt = 5 + 4 + 2 + 32 + 33;
  // 68 is a length in bytes: 34 codes of two bytes, with the closing 00 FF counted among them.
  ASSERT_EQ((Out[SuitesAt] << 8) | Out[SuitesAt + 1], 68);
  for (size_t I = 0; I < TlsCipherSuiteCount; ++I)
    EXPECT_EQ((Out[SuitesAt + 2 + 2 * I] << 8) | Out[SuitesAt + 3 + 2 * I], TlsCipherSuites[I].Suite);
  // The last pair of the list: the codes start at SuitesAt + 2 and the 34th lies 66 bytes further
  // on. It is a signal and no real suite, so ServerHelloRules expects a server that picks it to be
  // refused.
  EXPECT_EQ((Out[SuitesAt + 68] << 8) | Out[SuitesAt + 69], 0x00FF);
  // Extensions in order, with their exact bodies (no server_name here).
  size_t At = SuitesAt + 70 + 2 + 2;
  // The bodies include their inner length prefixes, so {0, 6, ...} is six bytes holding three
  // groups. The order is checked too, because the loop below walks the hello from one extension to
  // the next. The signature list and the versions are those of a TLS 1.0 minimum, TStarted's
  // default.
  const std::vector<std::pair<uint16_t, TBytes>> Expected = {
      {10, {0, 6, 0, 0x1D, 0, 0x17, 0, 0x18}},
      {11, {1, 0}},
      {13, {0, 22, 8, 4, 4, 3, 8, 5, 5, 3, 8, 6, 6, 3, 4, 1, 5, 1, 6, 1, 2, 3, 2, 1}},
      {23, {}},
      {0xFF01, {0}},
      {43, {8, 3, 4, 3, 3, 3, 2, 3, 1}},
  };
  // server_name comes first (the client here is made for "localhost").
  EXPECT_EQ((Out[At] << 8) | Out[At + 1], 0);
  // Steps over server_name by its own length, 4 bytes of header plus the body, so the walk doesn't
  // depend on the name used.
  At += 4 + ((static_cast<size_t>(Out[At + 2]) << 8) | Out[At + 3]);
  for (const auto& [Type, Body] : Expected) {
    EXPECT_EQ((Out[At] << 8) | Out[At + 1], Type);
    const size_t Length = (static_cast<size_t>(Out[At + 2]) << 8) | Out[At + 3];
    EXPECT_EQ(TBytes(Out.begin() + static_cast<std::ptrdiff_t>(At + 4), Out.begin() + static_cast<std::ptrdiff_t>(At + 4 + Length)), Body) << Type;
    At += 4 + Length;
  }
  EXPECT_EQ((Out[At] << 8) | Out[At + 1], 51);
  // The list length 36 covers group 29, the key length 32 and the key. Only one share is offered,
  // which is what lets a server ask for another group by a retry.
  EXPECT_EQ(TBytes(Out.begin() + static_cast<std::ptrdiff_t>(At + 4), Out.begin() + static_cast<std::ptrdiff_t>(At + 10)),
            (TBytes{0, 36, 0, 29, 0, 32}));
  // The body is 38 bytes, the list length plus 36, and ends exactly where the hello ends:
  // key_share is the last extension.
  EXPECT_EQ(At + 4 + 38, Out.size());
}

TEST(TlsClientHello, HelloRetryRequests) {
  // Despite its name this is supported_versions with TLS 1.3 selected. A retry without it is
  // refused, as the fourth case shows.
  const TBytes Ems = Extension(43, U16(0x0304));
  struct TCase {
    const char* Name;
    std::function<TBytes(const TBytes& SessionId)> Server;
    std::string Error;
    int Alert;
  };
  // Builds a retry that is valid but for its extensions: the session id is echoed and the suite is
  // an offered one, so each case fails on what its extensions say.
  auto Hrr = [&](const TBytes& Sid, const TBytes& Extensions) { return Record(ServerHello(0x0303, RetryRandom, Sid, 0x1301, Extensions)); };
  // Group 29 is refused because the first hello already held a share for it, and 25 because it
  // isn't among the offered groups 29, 23 and 24. Alert 47 marks an illegal value, 109 a missing
  // extension and 10 a message out of turn.
  const TCase Cases[] = {
      {"x25519 again", [&](const TBytes& S) { return Hrr(S, Cat({Ems, Extension(51, U16(29))})); },
       "Invalid TLS retry key-share group", 47},
      {"unsupported group", [&](const TBytes& S) { return Hrr(S, Cat({Ems, Extension(51, U16(25))})); },
       "Invalid TLS retry key-share group", 47},
      {"cookie, no key share", [&](const TBytes& S) { return Hrr(S, Cat({Ems, Extension(44, Cat({U16(2), {7, 7}}))})); },
       "TLS ServerHello has no key share", 109},
      {"no supported_versions", [&](const TBytes& S) { return Hrr(S, Extension(51, U16(23))); },
       "HelloRetryRequest has no TLS version", 109},
      {"empty cookie", [&](const TBytes& S) { return Hrr(S, Cat({Ems, Extension(44, U16(0)), Extension(51, U16(23))})); },
       "Empty TLS retry cookie", 47},
      {"second retry", [&](const TBytes& S) {
         // Both retries arrive in one Feed call. The first is valid and is acted on before the
         // second is parsed, so the error is about the second and not about its group.
         const TBytes One = Hrr(S, Cat({Ems, Extension(51, U16(23))}));
         return Cat({One, Hrr(S, Cat({Ems, Extension(51, U16(24))}))});
       }, "Second TLS HelloRetryRequest", 10},
      {"data after it", [&](const TBytes& S) {
         // The added bytes are a well-formed EncryptedExtensions message with an empty list. It is
         // refused for its place alone: after a retry the server has to wait for the new
         // ClientHello.
         return Record(Cat({ServerHello(0x0303, RetryRandom, S, 0x1301, Cat({Ems, Extension(51, U16(23))})), {8, 0, 0, 2, 0, 0}}));
       }, "Handshake data follows TLS HelloRetryRequest", 10},
  };
  // A failed client stays failed, so each case needs its own; the session id must come from that
  // same client to be echoed correctly.
  for (const TCase& Case : Cases) {
    TStarted Started;
    EXPECT_EQ(Started.Feed(Case.Server(Started.SessionId)), TKinletTlsFeedResult::frFailed) << Case.Name;
    EXPECT_EQ(Started.Client.ErrorMessage(), Case.Error) << Case.Name;
    EXPECT_EQ(Started.Client.ErrorAlert(), Case.Alert) << Case.Name;
  }

  // secp256r1 with a cookie: a second ClientHello with a 65-byte share and
  // the cookie, on a record of version 0x0303.
  TStarted Started;
  const TBytes Cookie = {1, 2, 3, 4, 5};
  // Group 23 was offered but had no share in the first hello, so this retry is legitimate. Started
  // is kept for the checks below, which look at the reply and then feed the final ServerHello to
  // the same client.
  EXPECT_EQ(Started.Feed(Hrr(Started.SessionId, Cat({Ems, Extension(44, Cat({U16(5), Cookie})), Extension(51, U16(23))}))),
            TKinletTlsFeedResult::frProgress);
  EXPECT_EQ(Started.Client.State(), TKinletTlsState::tsHandshaking);
  EXPECT_TRUE(Started.Client.RetryDone());
  const TBytes Second = TakeAll(Started.Client);
  ASSERT_GT(Second.size(), 5u);
  EXPECT_EQ(TBytes(Second.begin(), Second.begin() + 3), (TBytes{22, 3, 3}));
  // Same random and session id as the first hello.
  EXPECT_EQ(TBytes(Second.begin() + 11, Second.begin() + 76), TBytes(Started.Hello.begin() + 11, Started.Hello.begin() + 76));
  const TBytes CookieExtension = Extension(44, Cat({U16(5), Cookie}));
  EXPECT_NE(std::search(Second.begin(), Second.end(), CookieExtension.begin(), CookieExtension.end()), Second.end());
  // The nested lengths, from the inside out: the point is 65 bytes and starts with 4 for the
  // uncompressed form; group and length make 69; the list length makes 71.
  const TBytes ShareHead = Cat({U16(51), U16(71), U16(69), U16(23), U16(65), {4}});
  EXPECT_NE(std::search(Second.begin(), Second.end(), ShareHead.begin(), ShareHead.end()), Second.end());
  // The new share replaces the old one: 65 bytes for 32 adds 33. The cookie extension adds 4 + 2 +
  // 5 = 11, so the hello grows by 44 and nothing else is queued with it.
  EXPECT_EQ(Second.size(), Started.Hello.size() + 33 + CookieExtension.size());

  // The final ServerHello must keep the retry's suite and group.
  const TBytes Final = Record(ServerHello(0x0303, TBytes(32, 9), Started.SessionId, 0x1302,
                                          Cat({Ems, Extension(51, Cat({U16(23), U16(65), TBytes(65, 4)}))})));
  // The group matches the retry but the suite is 0x1302 where the retry named 0x1301. The suite is
  // what gets reported, although the share is only filler bytes.
  EXPECT_EQ(Started.Feed(Final), TKinletTlsFeedResult::frFailed);
  EXPECT_EQ(Started.Client.ErrorMessage(), "TLS retry changed cipher suite");
}

TEST(TlsClientHello, ServerHelloRules) {
  const TBytes V13 = Extension(43, U16(0x0304));
  // The marker fills bytes 24 to 30 of the random and byte 31 tells the kind: 1 in the 1.2 case, 0
  // in the 1.1 case. The filler 0x33 keeps the rest from looking like a marker or a retry.
  TBytes Downgrade12(32, 0x33), Downgrade11(32, 0x33);
  const TBytes Marker = {0x44, 0x4F, 0x57, 0x4E, 0x47, 0x52, 0x44};
  std::copy(Marker.begin(), Marker.end(), Downgrade12.begin() + 24);
  Downgrade12[31] = 1;
  std::copy(Marker.begin(), Marker.end(), Downgrade11.begin() + 24);
  Downgrade11[31] = 0;
  const TBytes R(32, 0x33);
  struct TCase {
    const char* Name;
    std::function<TBytes(const TBytes& Sid)> Server;
    std::string Error;
    int Alert;
    TKinletTlsHandshakeStep Step;  // when it is accepted
  };
  using S = TKinletTlsHandshakeStep;
  // The version is settled before the suite is judged: 0x1301 without supported_versions means TLS
  // 1.2, where that suite doesn't count as offered. The marker matters only below TLS 1.3, so the
  // same random passes in the second case and fails in the third.
  const TCase Cases[] = {
      {"1.3 accepted", [&](const TBytes& Sid) { return Record(ServerHello(0x0303, R, Sid, 0x1301, Cat({V13, X25519Share()}))); }, "", 0,
       S::hsEncryptedExtensions},
      {"1.3 with a downgrade random", [&](const TBytes& Sid) {
         return Record(ServerHello(0x0303, Downgrade12, Sid, 0x1303, Cat({V13, X25519Share()})));
       }, "", 0, S::hsEncryptedExtensions},
      {"1.2 with DOWNGRD 01", [&](const TBytes& Sid) { return Record(ServerHello(0x0303, Downgrade12, Sid, 0xC02F, {})); },
       "TLS downgrade marker received", 47, S::hsNone},
      {"1.1 with DOWNGRD 00", [&](const TBytes& Sid) { return Record(ServerHello(0x0302, Downgrade11, Sid, 0xC013, {}), 22, 0x0302); },
       "TLS downgrade marker received", 47, S::hsNone},
      {"1.2 accepted", [&](const TBytes& Sid) {
         return Record(ServerHello(0x0303, R, Sid, 0xC02F, Cat({Extension(23, {}), Extension(0xFF01, {0}), Extension(11, {1, 0})})));
       }, "", 0, S::hsLegacyCertificate},
      {"1.2 without extensions", [&](const TBytes&) { return Record(ServerHello(0x0303, R, {}, 0x009C, {}, false)); }, "", 0,
       S::hsLegacyCertificate},
      {"0x00FF", [&](const TBytes& Sid) { return Record(ServerHello(0x0303, R, Sid, 0x00FF, {})); },
       "Server selected an unoffered cipher", 47, S::hsNone},
      {"1.3 suite without supported_versions", [&](const TBytes& Sid) { return Record(ServerHello(0x0303, R, Sid, 0x1301, {})); },
       "Server selected an unoffered cipher", 47, S::hsNone},
      {"1.2 suite under 1.1", [&](const TBytes& Sid) { return Record(ServerHello(0x0302, R, Sid, 0xC02F, {}), 22, 0x0302); },
       "Server selected an unoffered cipher", 47, S::hsNone},
      {"supported_versions 0x0303", [&](const TBytes& Sid) {
         return Record(ServerHello(0x0303, R, Sid, 0x1301, Cat({Extension(43, U16(0x0303)), X25519Share()})));
       }, "Unsupported selected TLS version", 70, S::hsNone},
      {"duplicate extension", [&](const TBytes& Sid) {
         // The second body, {9, 9}, would be malformed too, and the hello lacks what TLS 1.3
         // needs. The duplicate is still the error reported, so repeated types are caught before
         // the bodies are judged.
         return Record(ServerHello(0x0303, R, Sid, 0x1301, Cat({Extension(0xFF01, {0}), Extension(0xFF01, {9, 9})})));
       }, "Duplicate TLS extension", 47, S::hsNone},
      {"unsolicited extension", [&](const TBytes& Sid) { return Record(ServerHello(0x0303, R, Sid, 0xC02F, Extension(16, {0}))); },
       "Unsolicited TLS ServerHello extension", 110, S::hsNone},
      {"ServerHello then more, 1.3", [&](const TBytes& Sid) {
         // In TLS 1.3 whatever follows the ServerHello must be under the handshake keys, so
         // plaintext left in its record is refused.
         return Record(Cat({ServerHello(0x0303, R, Sid, 0x1301, Cat({V13, X25519Share()})), {8, 0, 0, 2, 0, 0}}));
       }, "Handshake data follows TLS ServerHello", 10, S::hsNone},
      {"ServerHello then more, 1.2", [&](const TBytes& Sid) {
         // In TLS 1.2 the same arrangement is legal, because the keys don't change here. The
         // engine reads on, and the error comes from the next message, a Certificate whose list is
         // empty.
         return Record(Cat({ServerHello(0x0303, R, Sid, 0xC02F, {}), {11, 0, 0, 3, 0, 0, 0}}));
       }, "Server sent no certificate", 42, S::hsNone},
      {"session id not echoed", [&](const TBytes&) { return Record(ServerHello(0x0303, R, TBytes(32, 0), 0x1301, Cat({V13, X25519Share()}))); },
       "TLS 1.3 session ID was not echoed", 47, S::hsNone},
      {"1.3 with extended_master_secret", [&](const TBytes& Sid) {
         // Extension 23 was offered, so it isn't unsolicited, but it belongs to the older versions
         // and has no place in a TLS 1.3 ServerHello.
         return Record(ServerHello(0x0303, R, Sid, 0x1301, Cat({V13, X25519Share(), Extension(23, {})})));
       }, "Invalid TLS 1.3 ServerHello extension", 110, S::hsNone},
      {"wrong group", [&](const TBytes& Sid) {
         return Record(ServerHello(0x0303, R, Sid, 0x1301, Cat({V13, Extension(51, Cat({U16(23), U16(65), TBytes(65, 4)}))})));
       }, "Server selected the wrong key share", 47, S::hsNone},
      {"short x25519 share", [&](const TBytes& Sid) {
         return Record(ServerHello(0x0303, R, Sid, 0x1301, Cat({V13, Extension(51, Cat({U16(29), U16(31), TBytes(31, 4)}))})));
       }, "Invalid X25519 server key share", 47, S::hsNone},
      {"all-zero x25519 share", [&](const TBytes& Sid) {
         // The length is right, so the share passes the format check; only the key agreement
         // rejects it, because the result is all zeros. The failure comes up from the crypto layer
         // and is reported as alert 80, not 47.
         return Record(ServerHello(0x0303, R, Sid, 0x1301, Cat({V13, Extension(51, Cat({U16(29), U16(32), TBytes(32, 0)}))})));
       }, "TLS crypto failure: X25519 produced an all-zero secret", 80, S::hsNone},
      {"compression", [&](const TBytes& Sid) {
         TBytes M = ServerHello(0x0303, R, Sid, 0xC02F, {});
         // Index of the compression byte: handshake header 4, version 2, random 32, session id
         // with its length byte, suite 2. With a 32-byte id that is 73.
         M[4 + 2 + 32 + 1 + Sid.size() + 2] = 1;
         return Record(M);
       }, "TLS compression is unsupported", 47, S::hsNone},
      {"version 0x0300", [&](const TBytes& Sid) { return Record(ServerHello(0x0300, R, Sid, 0xC02F, {})); },
       "Invalid TLS ServerHello version", 70, S::hsNone},
      {"renegotiation", [&](const TBytes& Sid) { return Record(ServerHello(0x0303, R, Sid, 0xC02F, Extension(0xFF01, {1, 5}))); },
       "TLS renegotiation is unsupported", 40, S::hsNone},
      {"no uncompressed points", [&](const TBytes& Sid) { return Record(ServerHello(0x0303, R, Sid, 0xC02F, Extension(11, {1, 1}))); },
       "Unsupported EC point format", 47, S::hsNone},
      {"trailing data", [&](const TBytes& Sid) {
         TBytes M = ServerHello(0x0303, R, Sid, 0xC02F, {});
         M.push_back(0);
         // The message length must grow with the added byte, or the byte would count as the start
         // of a next message. Only the low length byte changes: the body goes from 72 to 73, so
         // there is no carry.
         M[3] += 1;
         return Record(M);
       }, "Trailing data in TLS message", 50, S::hsNone},
      {"a Certificate first", [&](const TBytes&) { return Record({11, 0, 0, 0}); }, "Expected TLS ServerHello", 10, S::hsNone},
  };
  for (const TCase& Case : Cases) {
    TStarted Started;
    const TKinletTlsFeedResult Result = Started.Feed(Case.Server(Started.SessionId));
    EXPECT_EQ(Started.Client.ErrorMessage(), Case.Error) << Case.Name;
    if (Case.Error.empty()) {
      EXPECT_EQ(Result, TKinletTlsFeedResult::frProgress) << Case.Name;
      // Step shows which message the client waits for next, and so which version it took:
      // EncryptedExtensions for 1.3, the legacy Certificate for 1.2.
      EXPECT_EQ(Started.Client.Step(), Case.Step) << Case.Name;
    } else {
      EXPECT_EQ(Result, TKinletTlsFeedResult::frFailed) << Case.Name;
      EXPECT_EQ(Started.Client.ErrorAlert(), Case.Alert) << Case.Name;
      // Our fatal alert, in plaintext: no keys yet.
      const TBytes Alert = TakeAll(Started.Client);
      // Five header bytes plus level and code. Level 2 is fatal, and the code sent must be the one
      // ErrorAlert gives the caller.
      ASSERT_EQ(Alert.size(), 7u) << Case.Name;
      EXPECT_EQ(Alert[0], 21);
      EXPECT_EQ(Alert[5], 2);
      EXPECT_EQ(Alert[6], Case.Alert);
    }
  }
}

TEST(TlsClientRecords, FramingLimitsAndOneByteFeeding) {
  {
    // A record fed byte by byte: nothing happens until its last byte.
    TStarted Started;
    const TBytes Alert = Record({1, 0}, 21);
    // Stops one short of the end, so the last byte is fed on its own below and must be what
    // completes the record.
    for (size_t I = 0; I + 1 < Alert.size(); ++I)
      EXPECT_EQ(Started.Client.Feed(Alert, static_cast<int32_t>(I), 1), TKinletTlsFeedResult::frNeedMoreData);
    EXPECT_EQ(Started.Client.Feed(Alert, static_cast<int32_t>(Alert.size() - 1), 1), TKinletTlsFeedResult::frProgress);
    EXPECT_EQ(Started.Client.State(), TKinletTlsState::tsClosed);
  }
  {
    TStarted Started;
    // 0x4800 is 18432, or 16384 + 2048, the largest length accepted: the client just waits for the
    // body. One more, 0x4801 in the first case below, fails on the header alone, before a body
    // could be buffered.
    EXPECT_EQ(Started.Feed({22, 3, 3, 0x48, 0x00}), TKinletTlsFeedResult::frNeedMoreData);
    EXPECT_EQ(Started.Client.State(), TKinletTlsState::tsHandshaking);
  }
  struct TCase {
    const char* Name;
    TBytes Input;
    std::string Error;
    int Alert;
  };
  const TCase Cases[] = {
      {"18433-byte header", {22, 3, 3, 0x48, 0x01}, "TLS record is too large", 22},
      {"record version 0x0300", {22, 3, 0, 0, 1, 0}, "Unsupported TLS record version", 70},
      {"record version 0x0304", {22, 3, 4, 0, 1, 0}, "Unsupported TLS record version", 70},
      {"CCS 0x0301 in 1.3", {20, 3, 1, 0, 1, 1}, "Invalid TLS ChangeCipherSpec version", 70},
      {"CCS with another body", {20, 3, 3, 0, 1, 2}, "Unexpected TLS ChangeCipherSpec", 10},
      {"content type 24", {24, 3, 3, 0, 1, 0}, "Unknown TLS record content type", 10},
      {"application data", {23, 3, 3, 0, 1, 0}, "Application data before TLS handshake", 10},
      {"short alert", {21, 3, 3, 0, 1, 2}, "Malformed TLS alert", 50},
      {"alert level 3", {21, 3, 3, 0, 2, 3, 40}, "Malformed TLS alert level", 50},
  };
  for (const TCase& Case : Cases) {
    TStarted Started;
    EXPECT_EQ(Started.Feed(Case.Input), TKinletTlsFeedResult::frFailed) << Case.Name;
    EXPECT_EQ(Started.Client.ErrorMessage(), Case.Error) << Case.Name;
    EXPECT_EQ(Started.Client.ErrorAlert(), Case.Alert) << Case.Name;
  }
}

TEST(TlsClientRecords, CompatibilityChangeCipherSpecIsDropped) {
  TStarted Started;
  // Before the ServerHello the version isn't known yet, and the record is dropped all the same. It
  // counts as progress because the record was consumed.
  EXPECT_EQ(Started.Feed(Record({1}, 20, 0x0303)), TKinletTlsFeedResult::frProgress);
  EXPECT_EQ(Started.Client.State(), TKinletTlsState::tsHandshaking);
  const TBytes Hello = Record(ServerHello(0x0303, TBytes(32, 5), Started.SessionId, 0x1301,
                                          Cat({Extension(43, U16(0x0304)), X25519Share()})));
  EXPECT_EQ(Started.Feed(Hello), TKinletTlsFeedResult::frProgress);
  ASSERT_NE(Started.Client.ReadProtection(), nullptr);
  // Under the handshake keys it is still dropped, never decrypted.
  EXPECT_EQ(Started.Feed(Record({1}, 20, 0x0303)), TKinletTlsFeedResult::frProgress);
  // The sequence number feeds the nonce of each protected record. Had the plaintext
  // ChangeCipherSpec advanced it, the server's first encrypted record would fail to authenticate.
  EXPECT_EQ(Started.Client.ReadProtection()->Sequence(), 0u);
  EXPECT_EQ(Started.Client.State(), TKinletTlsState::tsHandshaking);
  EXPECT_EQ(Started.Feed(Record({1}, 20, 0x0301)), TKinletTlsFeedResult::frFailed);
  EXPECT_EQ(Started.Client.ErrorMessage(), "Invalid TLS ChangeCipherSpec version");
}

TEST(TlsClientRecords, AlertsAndClose) {
  // Every alert the server sends is named in the text a user reads, and
  // its code reaches the caller.
  struct TAlertCase {
    uint8_t Level, Code;
    const char* Text;
  };
  // The first case has warning level and still ends the connection: apart from close_notify, the
  // level doesn't save it. ErrorAlert holds the server's code here, and no alert of ours is sent
  // in answer.
  const TAlertCase Alerts[] = {
      {1, 90, "the server sent alert 90 (user_canceled)"},
      {2, 40, "the server sent alert 40 (handshake_failure)"},
      {2, 48, "the server sent alert 48 (unknown_ca)"},
      {2, 112, "the server sent alert 112 (unrecognized_name)"},
      {2, 120, "the server sent alert 120 (no_application_protocol)"},
      {2, 200, "the server sent alert 200 (unknown)"},
  };
  for (const TAlertCase& Case : Alerts) {
    SCOPED_TRACE(int(Case.Code));
    TStarted Started;
    EXPECT_EQ(Started.Feed(Record({Case.Level, Case.Code}, 21)), TKinletTlsFeedResult::frFailed);
    EXPECT_EQ(Started.Client.ErrorMessage(), Case.Text);
    EXPECT_EQ(Started.Client.ErrorAlert(), Case.Code);
    EXPECT_EQ(Started.Client.PendingOutput(), 0);
  }
  {
    TStarted Started;
    // Code 0 decides, not the level: a close_notify marked fatal is still an orderly close. The
    // client answers with its own at level 1 and is closed at once, though the handshake never
    // completed.
    EXPECT_EQ(Started.Feed(Record({2, 0}, 21)), TKinletTlsFeedResult::frProgress);
    EXPECT_EQ(Started.Client.State(), TKinletTlsState::tsClosed);
    EXPECT_TRUE(Started.Client.PeerClosed());
    EXPECT_TRUE(Started.Client.CloseSent());
    EXPECT_FALSE(Started.Client.HandshakeComplete());
    EXPECT_EQ(TakeAll(Started.Client), Record({1, 0}, 21));
    Started.Client.Close();
    EXPECT_EQ(Started.Client.PendingOutput(), 0);
  }
  {
    TStarted Started;
    Started.Client.Close();
    // Closing is two-sided: after our close_notify the client stays in tsClosing until the peer's
    // arrives. A repeated Close queues nothing more.
    EXPECT_EQ(Started.Client.State(), TKinletTlsState::tsClosing);
    EXPECT_EQ(TakeAll(Started.Client), Record({1, 0}, 21));
    Started.Client.Close();
    EXPECT_EQ(Started.Client.PendingOutput(), 0);
    // The peer's close_notify then closes it, without a second one of ours.
    EXPECT_EQ(Started.Feed(Record({1, 0}, 21)), TKinletTlsFeedResult::frProgress);
    EXPECT_EQ(Started.Client.State(), TKinletTlsState::tsClosed);
    EXPECT_EQ(Started.Client.PendingOutput(), 0);
  }
  {
    TKinletTlsClient Idle("localhost");
    // Before the handshake there is no peer to tell, so Close only marks the close as sent; the
    // queue stays empty and the state stays idle.
    Idle.Close();
    EXPECT_TRUE(Idle.CloseSent());
    EXPECT_EQ(Idle.PendingOutput(), 0);
    EXPECT_EQ(Idle.State(), TKinletTlsState::tsIdle);
  }
}

TEST(TlsClientRecords, FailuresKeepTheFirstAndWipeTheKeys) {
  TStarted Started;
  const TBytes Hello = Record(ServerHello(0x0303, TBytes(32, 5), Started.SessionId, 0x1301,
                                          Cat({Extension(43, U16(0x0304)), X25519Share()})));
  EXPECT_EQ(Started.Feed(Hello), TKinletTlsFeedResult::frProgress);
  EXPECT_FALSE(Started.Client.ClientHandshakeSecret().empty());
  // 17 bytes is one encrypted byte plus a 16-byte tag, long enough to reach the authentication
  // check, which the made-up bytes then fail.
  EXPECT_EQ(Started.Feed({23, 3, 3, 0, 17, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}),
            TKinletTlsFeedResult::frFailed);
  EXPECT_EQ(Started.Client.ErrorMessage(), "TLS record authentication failed");
  EXPECT_EQ(Started.Client.ErrorAlert(), 20);
  EXPECT_TRUE(Started.Client.ClientHandshakeSecret().empty());
  EXPECT_TRUE(Started.Client.ServerHandshakeSecret().empty());
  EXPECT_EQ(Started.Client.ReadProtection(), nullptr);
  EXPECT_EQ(Started.Client.WriteProtection(), nullptr);
  // Later input is ignored; the first failure stands.
  EXPECT_EQ(Started.Feed(Record({2, 40}, 21)), TKinletTlsFeedResult::frFailed);
  EXPECT_EQ(Started.Client.ErrorMessage(), "TLS record authentication failed");
  // The fatal alert went out under the handshake keys: one protected record.
  const TBytes Out = TakeAll(Started.Client);
  // Level and code 2, inner content type 1, tag 16: 19 bytes behind the header. The outer type is
  // 23, as for any protected TLS 1.3 record. The alert has to be sealed before the keys are wiped,
  // or it couldn't go out this way.
  ASSERT_EQ(Out.size(), 5u + 2 + 1 + 16);
  EXPECT_EQ(TBytes(Out.begin(), Out.begin() + 5), (TBytes{23, 3, 3, 0, 19}));
}

TEST(TlsClientRecords, InterfaceMisuse) {
  TKinletTlsClient Client("localhost");
  TBytes Buffer(10);
  EXPECT_EQ(Raised([&] { Client.Feed(Buffer, 0, 1); }), (std::pair<std::string, int>{"Start the TLS handshake before input", 80}));
  // The range ends at 11 in a buffer of 10. The client is still idle, so this text also shows that
  // the range is checked before the state; the two WritePlaintext calls below show the same order.
  EXPECT_EQ(Raised([&] { Client.Feed(Buffer, 5, 6); }), (std::pair<std::string, int>{"TLS input range is out of bounds", 80}));
  EXPECT_EQ(Raised([&] { Client.TakeOutput(Buffer, 8, 3); }), (std::pair<std::string, int>{"TLS output range is out of bounds", 80}));
  EXPECT_EQ(Raised([&] { Client.ReadPlaintext(Buffer, -1, 3); }), (std::pair<std::string, int>{"TLS output range is out of bounds", 80}));
  EXPECT_EQ(Raised([&] { Client.WritePlaintext(Buffer, 0, 11); }), (std::pair<std::string, int>{"TLS plaintext range is out of bounds", 80}));
  EXPECT_EQ(Raised([&] { Client.WritePlaintext(Buffer, 0, 10); }), (std::pair<std::string, int>{"TLS application-data writes are closed", 80}));
  EXPECT_EQ(Raised([&] { Client.PeerCertificate(0); }), (std::pair<std::string, int>{"TLS peer-certificate index is out of bounds", 80}));
  // Misuse throws and leaves the client as it was, so the caller can still start the handshake.
  // Only bad input from the server moves it to the failed state.
  EXPECT_EQ(Client.State(), TKinletTlsState::tsIdle);
  TFixedRandom Random;
  Client.StartHandshake();
  EXPECT_EQ(Raised([&] { Client.StartHandshake(); }), (std::pair<std::string, int>{"TLS handshake has already been started", 80}));
  EXPECT_EQ(Client.State(), TKinletTlsState::tsHandshaking);
  // The input queue's limit: 4 MiB of unparsed bytes.
  TBytes Big(0x400001, 0);
  EXPECT_EQ(Client.Feed(Big, 0, static_cast<int32_t>(Big.size())), TKinletTlsFeedResult::frFailed);
  EXPECT_EQ(Client.ErrorMessage(), "TLS input queue is full");
  EXPECT_EQ(Client.ErrorAlert(), 22);
}

TEST(TlsClientHello, RuleHelpers) {
  struct TIp {
    const char* Name;
    bool Literal;
  };
  // The dotted form needs exactly four parts, none empty, each of at most three digits and at most
  // 255. A name with a colon such as a:b counts as an address as well, since a DNS name can't
  // contain one.
  const TIp Names[] = {{"1.2.3.4", true}, {"255.255.255.255", true}, {"0.0.0.0", true}, {"1.2.3.256", false},
                       {"1.2.3", false},  {"1.2.3.4.", false},       {".1.2.3", false}, {"1..2.3", false},
                       {"1.2.3.4.5", false}, {"0001.2.3.4", false},  {"::", true},     {"a:b", true},
                       {"example.com", false}, {"", false}};
  for (const TIp& Case : Names) EXPECT_EQ(IsIpLiteral(Case.Name), Case.Literal) << Case.Name;
  TBytes Random(32, 0);
  EXPECT_FALSE(HasDowngradeMarker(Random));
  const TBytes Marker = {0x44, 0x4F, 0x57, 0x4E, 0x47, 0x52, 0x44};
  std::copy(Marker.begin(), Marker.end(), Random.begin() + 24);
  // Only 0 and 1 in the last byte complete the marker; 2 and 3 after the same seven bytes must not
  // match.
  for (int Last = 0; Last < 4; ++Last) {
    Random[31] = static_cast<uint8_t>(Last);
    EXPECT_EQ(HasDowngradeMarker(Random), Last < 2);
  }
  EXPECT_TRUE(IsHelloRetryRandom(RetryRandom));
  EXPECT_EQ(Crypto::HashBytes(Crypto::TKinletCryptoHashAlgorithm::haSHA256, TBytes{'H', 'e', 'l', 'l', 'o', 'R', 'e', 't', 'r', 'y', 'R', 'e', 'q', 'u', 'e', 's', 't'}),
            RetryRandom);
  TKinletTlsExtensionSet Seen;
  // Fills the set with 64 different types, its limit. Type 100 isn't among them, so the next call
  // fails on the count and not as a duplicate.
  for (uint16_t T = 0; T < 64; ++T) AddExtensionType(Seen, T);
  EXPECT_EQ(Raised([&] { AddExtensionType(Seen, 100); }), (std::pair<std::string, int>{"Too many TLS extensions", 50}));
  EXPECT_EQ(Raised([] { ParseExtensionTypes(Cat({Extension(5, {1}), Extension(5, {})})); }),
            (std::pair<std::string, int>{"Duplicate TLS extension", 47}));
  // Type 5 announces two bytes of body but only one follows.
  EXPECT_EQ(Raised([] { ParseExtensionTypes({0, 5, 0, 2, 1}); }), (std::pair<std::string, int>{"Truncated TLS message", 50}));
}
