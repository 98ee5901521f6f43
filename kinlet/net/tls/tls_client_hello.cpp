// The opening of every connection: the one ClientHello the client builds
// (TLS 1.3 down to 1.0 offered at once, the same suites, groups and
// extensions in the same order every time), its ephemeral key share, and
// the strict check of the server's answer: a HelloRetryRequest, a TLS 1.3
// ServerHello or a TLS 1.0-1.2 ServerHello.
#include <algorithm>

#include "kinlet/crypto/crypto.h"
#include "kinlet/crypto/secure_wipe.h"
#include "kinlet/net/tls/tls_client.h"
#include "kinlet/net/tls/tls_error.h"
#include "kinlet/net/tls/tls_framing.h"
#include "kinlet/net/tls/tls_hello_rules.h"
#include "kinlet/net/tls/tls_peer_key.h"
#include "kinlet/net/tls/tls_random.h"
#include "kinlet/net/tls/tls_reader.h"
#include "kinlet/net/tls/tls_writer.h"

namespace Kinlet {

namespace {

using Crypto::TKinletCryptoEcCurve;

// Builds the client's opening message and turns the server's reply into agreed connection state.
// GenerateKeyShare must have filled the key-share fields before BuildClientHello reads them.
// HandleServerHello parses the whole reply first, settles version and suite, and then takes one of
// three ways out: legacy certificates, a retry that makes a new share and a second hello, or TLS
// 1.3 key derivation. FSniSent, FCookie, FSessionId and FKeyShareGroup link the two directions,
// since the reply is judged against what the hello carried. FTranscript must receive messages in
// wire order because later hashes cover it.
constexpr uint16_t ExtServerName = 0, ExtSupportedGroups = 10, ExtPointFormats = 11, ExtSignatureAlgorithms = 13,
                   ExtExtendedMasterSecret = 23, ExtSupportedVersions = 43, ExtCookie = 44, ExtKeyShare = 51,
                   ExtRenegotiationInfo = 0xFF01;

[[noreturn]] void Refuse(const std::string& Text, uint8_t Alert) { throw EKinletTlsError(Text, Alert); }

}  // namespace

// Replaces the current pair, wiping the old one first, so the group, private and public fields
// describe the same key when it returns. The retry branch of HandleServerHello and the legacy
// ServerKeyExchange both call it when the server picks another group.
void TKinletTlsClient::GenerateKeyShare(uint16_t Group) {
  if (!IsSupportedGroup(Group)) Refuse("Unsupported TLS key-share group", TlsAlert::IllegalParameter);
  WipeTlsBytes(FKeySharePrivate);
  WipeTlsBytes(FKeySharePublic);
  FKeyShareGroup = Group;
  if (Group == 29) {
    // Any 32 random bytes serve as an X25519 private key because the function clamps them itself,
    // so this branch needs no retry loop.
    FKeySharePrivate = TlsRandomBytes(32);
    FKeySharePublic = Crypto::X25519PublicKey(FKeySharePrivate);
    return;
  }
  // Whatever is not 23 is treated as P-384 from here on, so IsSupportedGroup must admit nothing
  // beyond 23, 24 and 29 unless this choice is extended too.
  const TKinletCryptoEcCurve Curve = Group == 23 ? TKinletCryptoEcCurve::ecP256 : TKinletCryptoEcCurve::ecP384;
  const int32_t Size = Group == 23 ? 32 : 48;
  // A random 32-byte value falls outside the P-256 range about once in 2^32 draws, so a second
  // round is already rare. The bound turns a persistent failure into an error instead of an
  // endless loop.
  for (int Attempt = 0; Attempt < 128; ++Attempt) {
    WipeTlsBytes(FKeySharePrivate);
    FKeySharePrivate = TlsRandomBytes(Size);
    try {
      FKeySharePublic = Crypto::NistEcPublicKey(Curve, FKeySharePrivate);
      return;
    } catch (const Crypto::EKinletCryptoError&) {
      // A scalar the curve refuses (zero or not below the order): draw again.
      WipeTlsBytes(FKeySharePublic);
    }
  }
  WipeTlsBytes(FKeySharePrivate);
  Refuse("Unable to generate a TLS key share", TlsAlert::InternalError);
}

// Runs once for the first hello and again after a retry. The random and session ID come from
// fields the retry leaves alone, so the second hello differs from the first just in its key share
// and cookie.
TBytes TKinletTlsClient::BuildClientHello() {
  // Server-name indication carries host names, not addresses, so an IP literal goes without it.
  // The result is remembered because a legacy server may acknowledge the name only if it was sent.
  FSniSent = !FServerName.empty() && !IsIpLiteral(FServerName);
  TKinletTlsWriter Extensions;
  if (FSniSent) {
    const TBytes Name = ServerNameBytes(FServerName);
    Extensions.WriteUInt16(ExtServerName);
    // The lengths nest. For an 11-byte name the vector takes 13 bytes with its own length, the
    // type byte makes the list 14 (size + 3), and the list length makes the extension 16 (size +
    // 5).
    Extensions.WriteUInt16(static_cast<uint16_t>(Name.size() + 5));
    Extensions.WriteUInt16(static_cast<uint16_t>(Name.size() + 3));
    Extensions.WriteUInt8(0);
    Extensions.WriteVector16(Name);
  }
  Extensions.WriteUInt16(ExtSupportedGroups);
  // The first two bytes are the inner list length, 6, followed by groups 29, 23 and 24 in order of
  // preference. WriteVector16 adds the outer extension length.
  Extensions.WriteVector16({0x00, 0x06, 0x00, 0x1D, 0x00, 0x17, 0x00, 0x18});
  Extensions.WriteUInt16(ExtPointFormats);
  Extensions.WriteVector16({0x01, 0x00});
  TKinletTlsWriter Schemes;
  // SHA-1 signatures are as weak here as on certificates; only a user who
  // lets TLS 1.0 or 1.1 in has accepted them.
  const bool Sha1Allowed = VersionCode(FMinVersion) < VersionCode(TKinletTlsVersion::tvTls12);
  for (const uint16_t Code : TlsSignatureSchemeCodes)
    if (Sha1Allowed || !IsSha1SignatureScheme(Code)) Schemes.WriteUInt16(Code);
  TKinletTlsWriter SchemeList;
  // Two wrappings are needed, one for the list length and one for the extension length. Eight
  // schemes would give 16 bytes of codes, an inner length of 16 and an outer length of 18.
  SchemeList.WriteVector16(Schemes.ToBytes());
  Extensions.WriteUInt16(ExtSignatureAlgorithms);
  Extensions.WriteVector16(SchemeList.ToBytes());
  Extensions.WriteUInt16(ExtExtendedMasterSecret);
  Extensions.WriteVector16({});
  Extensions.WriteUInt16(ExtRenegotiationInfo);
  // The single zero is the length of an empty renegotiation value, which is what a first handshake
  // must send.
  Extensions.WriteVector16({0x00});
  // Newest first, down to the minimum and no further: a version below it
  // is never offered, so no server can be talked into it.
  TKinletTlsWriter Versions;
  for (const uint16_t Code : {0x0304, 0x0303, 0x0302, 0x0301})
    if (Code >= VersionCode(FMinVersion)) Versions.WriteUInt16(Code);
  TKinletTlsWriter VersionList;
  TBytes VersionCodes = Versions.ToBytes();
  // This list has a one-byte length, unlike its neighbours. With a minimum of TLS 1.2 it holds
  // 0x0304 and 0x0303, so the length byte is 4 and the extension is 5 bytes long.
  VersionList.WriteVector8(VersionCodes);
  Extensions.WriteUInt16(ExtSupportedVersions);
  Extensions.WriteVector16(VersionList.ToBytes());
  // Filled by a HelloRetryRequest that carried a cookie; the server expects the same bytes back in
  // the second hello.
  if (!FCookie.empty()) {
    TKinletTlsWriter Cookie;
    Cookie.WriteVector16(FCookie);
    Extensions.WriteUInt16(ExtCookie);
    Extensions.WriteVector16(Cookie.ToBytes());
  }
  TKinletTlsWriter Share;
  // One share is offered. For X25519 the entry is 2 + 2 + 32 = 36 bytes, so the list length is 36
  // and the extension length 38.
  Share.WriteUInt16(FKeyShareGroup);
  Share.WriteVector16(FKeySharePublic);
  TKinletTlsWriter Shares;
  Shares.WriteVector16(Share.ToBytes());
  Extensions.WriteUInt16(ExtKeyShare);
  Extensions.WriteVector16(Shares.ToBytes());

  TKinletTlsWriter Body;
  // This field stays at TLS 1.2 even though 1.3 is offered, because 1.3 is negotiated through the
  // supported-versions extension.
  Body.WriteUInt16(0x0303);
  Body.WriteBytes(FClientRandom);
  Body.WriteVector8(FSessionId);
  TKinletTlsWriter Suites;
  for (size_t I = 0; I < TlsCipherSuiteCount; ++I) Suites.WriteUInt16(TlsCipherSuites[I].Suite);
  // The signalling suite says the same as the empty renegotiation extension, for servers that look
  // at suites but not at extensions.
  Suites.WriteUInt16(TlsEmptyRenegotiationInfoScsv);
  Body.WriteVector16(Suites.ToBytes());
  Body.WriteVector8({0x00});
  Body.WriteVector16(Extensions.ToBytes());
  TBytes BodyBytes = Body.ToBytes();
  TBytes Message = BuildHandshakeMessage(1, BodyBytes);
  WipeTlsBytes(BodyBytes);
  return Message;
}

// Message includes its 4-byte handshake header, which the reader skips. FVersion and FSuiteInfo
// are assigned before the last checks have run, so an exception from here has to end the
// handshake.
void TKinletTlsClient::HandleServerHello(const TBytes& Message) {
  TKinletTlsReader Reader(Message, 4, static_cast<int32_t>(Message.size()) - 4);
  const uint16_t LegacyVersion = Reader.ReadUInt16();
  if (LegacyVersion < 0x0301 || LegacyVersion > 0x0303)
    Refuse("Invalid TLS ServerHello version", TlsAlert::ProtocolVersion);
  TBytes Random = Reader.ReadBytes(32);
  TBytes SessionId = Reader.ReadVector8();
  TBytes KeyShareData, CookieData, Cookie;
  Crypto::TWipeGuard Wipe(Random, SessionId, KeyShareData, CookieData, Cookie);
  // A HelloRetryRequest has the layout of a ServerHello and is told apart by a fixed value in the
  // random field.
  const bool Retry = IsHelloRetryRandom(Random);
  const uint16_t Suite = Reader.ReadUInt16();
  if (Reader.ReadUInt8() != 0) Refuse("TLS compression is unsupported", TlsAlert::IllegalParameter);
  TBytes ExtensionBlock;
  // Older servers may leave out the extension block altogether, so the message may end after the
  // compression byte.
  if (Reader.Remaining() > 0) ExtensionBlock = Reader.ReadVector16();
  Reader.ExpectEnd();

  TKinletTlsExtensionSet Seen;
  // Extensions come in any order, and whether one is allowed depends on the version, which may
  // itself arrive last. The loop therefore records what it saw, and the checks after it decide.
  bool HasVersions = false, HasKeyShare = false, HasCookie = false, HasEms = false, HasReneg = false,
       HasName = false, HasPoints = false;
  uint16_t Selected = 0;
  TKinletTlsReader Extensions(ExtensionBlock);
  while (Extensions.Remaining() > 0) {
    const uint16_t Type = Extensions.ReadUInt16();
    AddExtensionType(Seen, Type);
    TBytes Data = Extensions.ReadVector16();
    TKinletTlsReader Body(Data);
    switch (Type) {
      case ExtServerName:
        if (!Data.empty()) Refuse("Malformed server-name response", TlsAlert::DecodeError);
        HasName = true;
        break;
      case ExtPointFormats: {
        const TBytes Formats = Body.ReadVector8();
        Body.ExpectEnd();
        if (std::find(Formats.begin(), Formats.end(), 0) == Formats.end())
          Refuse("Unsupported EC point format", TlsAlert::IllegalParameter);
        HasPoints = true;
        break;
      }
      case ExtExtendedMasterSecret:
        if (!Data.empty()) Refuse("Malformed extended-master-secret extension", TlsAlert::DecodeError);
        HasEms = true;
        break;
      case ExtSupportedVersions:
        Selected = Body.ReadUInt16();
        Body.ExpectEnd();
        HasVersions = true;
        break;
      case ExtCookie:
        Cookie = Body.ReadVector16();
        Body.ExpectEnd();
        if (Cookie.empty()) Refuse("Empty TLS retry cookie", TlsAlert::IllegalParameter);
        HasCookie = true;
        break;
      case ExtKeyShare:
        // Kept unparsed because its layout depends on the message: a retry names a group alone, a
        // final ServerHello adds the server's key.
        KeyShareData = Data;
        HasKeyShare = true;
        break;
      case ExtRenegotiationInfo: {
        const TBytes Renegotiated = Body.ReadVector8();
        Body.ExpectEnd();
        if (!Renegotiated.empty()) Refuse("TLS renegotiation is unsupported", TlsAlert::HandshakeFailure);
        HasReneg = true;
        break;
      }
      default: Refuse("Unsolicited TLS ServerHello extension", TlsAlert::UnsupportedExtension);
    }
  }

  if (HasVersions) {
    // The extension may select TLS 1.3 and nothing else; an older version has to be chosen through
    // the legacy field, which 1.3 freezes at 0x0303.
    if (Selected != 0x0304 || LegacyVersion != 0x0303)
      Refuse("Unsupported selected TLS version", TlsAlert::ProtocolVersion);
    FVersion = TKinletTlsVersion::tvTls13;
  } else {
    if (Retry) Refuse("HelloRetryRequest has no TLS version", TlsAlert::MissingExtension);
    FVersion = LegacyVersion == 0x0303   ? TKinletTlsVersion::tvTls12
               : LegacyVersion == 0x0302 ? TKinletTlsVersion::tvTls11
                                         : TKinletTlsVersion::tvTls10;
  }
  if (VersionCode(FVersion) < VersionCode(FMinVersion))
    Refuse("Server chose " + TlsVersionName(FVersion) + ", below the minimum " + TlsVersionName(FMinVersion),
           TlsAlert::ProtocolVersion);
  if (!IsSuiteValidForVersion(Suite, FVersion) || !LookupCipherSuite(Suite, FVersion, FSuiteInfo))
    Refuse("Server selected an unoffered cipher", TlsAlert::IllegalParameter);

  if (FVersion != TKinletTlsVersion::tvTls13) {
    if (SessionId.size() > 32) Refuse("TLS session ID is too long", TlsAlert::IllegalParameter);
    if (HasKeyShare || HasCookie) Refuse("Invalid legacy ServerHello extension", TlsAlert::UnsupportedExtension);
    if (HasName && !FSniSent) Refuse("Unsolicited server-name response", TlsAlert::UnsupportedExtension);
    // A server able to speak a newer version marks its random when it settles for an older one.
    // Reaching this branch means the minimum lies below 1.3, so the hello did offer 1.3 and a
    // marker shows that the offer was lost on the way.
    if (HasDowngradeMarker(Random)) Refuse("TLS downgrade marker received", TlsAlert::IllegalParameter);
    FCipherSuite = Suite;
    FExtendedMasterSecret = HasEms;
    FServerRandom = Random;
    FTranscript.AddMessage(Message);
    FStep = TKinletTlsHandshakeStep::hsLegacyCertificate;
    return;
  }

  if (!SameTlsBytes(SessionId, FSessionId)) Refuse("TLS 1.3 session ID was not echoed", TlsAlert::IllegalParameter);
  if (!HasKeyShare) Refuse("TLS ServerHello has no key share", TlsAlert::MissingExtension);
  if (HasEms || HasReneg || HasName || HasPoints)
    Refuse("Invalid TLS 1.3 ServerHello extension", TlsAlert::UnsupportedExtension);
  TKinletTlsReader Share(KeyShareData);
  const uint16_t Group = Share.ReadUInt16();

  if (Retry) {
    Share.ExpectEnd();
    // The server must wait for the second hello, so handshake messages already queued behind the
    // retry are out of order.
    if (FHandshakeQueue.Count() != 0)
      Refuse("Handshake data follows TLS HelloRetryRequest", TlsAlert::UnexpectedMessage);
    if (FRetryDone) Refuse("Second TLS HelloRetryRequest", TlsAlert::UnexpectedMessage);
    // A retry has to name a group other than the one already sent, since repeating it would change
    // nothing.
    if (!IsSupportedGroup(Group) || Group == FKeyShareGroup)
      Refuse("Invalid TLS retry key-share group", TlsAlert::IllegalParameter);
    // The order matters: the first hello is replaced by its hash, then the retry and the second
    // hello are appended. It cannot happen earlier because the hash function belongs to the suite
    // just selected.
    FTranscript.ReplaceWithMessageHash(FSuiteInfo.PrfHash);
    FTranscript.AddMessage(Message);
    FRetryDone = true;
    FRetrySuite = Suite;
    WipeTlsBytes(FCookie);
    // Without a cookie in the retry this leaves the field empty, and BuildClientHello then omits
    // the extension.
    FCookie = Cookie;
    GenerateKeyShare(Group);
    TBytes Hello = BuildClientHello();
    FTranscript.AddMessage(Hello);
    SendHandshakeMessage(Hello, false);
    WipeTlsBytes(Hello);
    // FStep is left unchanged, so the next ServerHello is still awaited and is checked against
    // FRetrySuite and the new group.
    return;
  }

  TBytes PeerShare = Share.ReadVector16();
  Share.ExpectEnd();
  TBytes Shared;
  Crypto::TWipeGuard WipeShared(PeerShare, Shared);
  if (HasCookie) Refuse("Cookie in final TLS ServerHello", TlsAlert::UnsupportedExtension);
  if (FRetryDone && Suite != FRetrySuite) Refuse("TLS retry changed cipher suite", TlsAlert::IllegalParameter);
  if (Group != FKeyShareGroup) Refuse("Server selected the wrong key share", TlsAlert::IllegalParameter);
  // Messages after the ServerHello are encrypted under keys not yet derived, so anything already
  // queued arrived too early.
  if (FHandshakeQueue.Count() != 0) Refuse("Handshake data follows TLS ServerHello", TlsAlert::UnexpectedMessage);
  FCipherSuite = Suite;
  FServerRandom = Random;
  // Must precede DeriveHandshakeKeys, because the TLS 1.3 handshake secrets cover the transcript
  // up to and including the ServerHello.
  FTranscript.AddMessage(Message);
  if (Group == 29) {
    if (PeerShare.size() != 32) Refuse("Invalid X25519 server key share", TlsAlert::IllegalParameter);
    // A refusal here (an all-zero secret) fails the engine as a crypto error.
    Shared = Crypto::X25519SharedSecret(FKeySharePrivate, PeerShare);
  } else {
    try {
      Shared = Crypto::NistEcdhSharedSecret(Group == 23 ? TKinletCryptoEcCurve::ecP256 : TKinletCryptoEcCurve::ecP384,
                                            FKeySharePrivate, PeerShare);
    } catch (const Crypto::EKinletCryptoError&) {
      Refuse("Invalid TLS server key share", TlsAlert::IllegalParameter);
    }
  }
  DeriveHandshakeKeys(Shared);
  WipeTlsBytes(FKeySharePrivate);
  FStep = TKinletTlsHandshakeStep::hsEncryptedExtensions;
}

}  // namespace Kinlet
