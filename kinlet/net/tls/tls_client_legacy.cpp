// The TLS 1.0-1.2 side of the engine: the server's Certificate,
// ServerKeyExchange (ECDHE or finite-field DHE), CertificateRequest and
// ServerHelloDone; our flight (an empty Certificate when asked, the
// ClientKeyExchange, ChangeCipherSpec and Finished); the master secret with
// or without the extended master secret; the server's ChangeCipherSpec and
// Finished; and the refusal of renegotiation once the connection is up.
//
// Full handshakes only: nothing is resumed, so no session state survives.
// Every secret on the way (key pairs, premaster, master secret, key block)
// is wiped as soon as the next step no longer needs it.
//
// Finite-field groups are held to the project's floor of 2048 bits: a
// server still offering a 1024-bit group is refused rather than trusted
// with a key exchange an attacker with a precomputation could break.
#include "kinlet/crypto/crypto.h"
#include "kinlet/crypto/secure_wipe.h"
#include "kinlet/net/tls/tls_client.h"
#include "kinlet/net/tls/tls_error.h"
#include "kinlet/net/tls/tls_framing.h"
#include "kinlet/net/tls/tls_key_derivation.h"
#include "kinlet/net/tls/tls_random.h"
#include "kinlet/net/tls/tls_reader.h"
#include "kinlet/net/tls/tls_writer.h"

namespace Kinlet {

namespace {

using Crypto::TKinletCryptoEcCurve;

// Carries a handshake of TLS 1.2 or older from the server's certificate to the established state.
// FStep decides which message may come next, and each handler moves it on after its checks, adding
// the message to FTranscript in wire order. The server's key-exchange values wait in fields until
// ServerHelloDone, when SendClientFlight turns them into the master secret and both directions'
// keys. Write protection starts at once with our Finished, while the read keys stay pending until
// the server's ChangeCipherSpec. The handshake ends when the server's Finished matches the
// transcript.
constexpr int32_t MinDhBits = 2048;
constexpr int32_t MaxDhBits = 8192;

[[noreturn]] void Refuse(const std::string& Text, uint8_t Alert) { throw EKinletTlsError(Text, Alert); }

// Prime - 1, both minimal big-endian; Prime is odd, so no borrow leaves
// the last byte and the length stays.
TBytes MinusOne(const TBytes& Prime) {
  TBytes Result = Prime;
  for (size_t I = Result.size(); I-- > 0;) {
    if (Result[I] != 0) {
      --Result[I];
      break;
    }
    Result[I] = 0xFF;
  }
  return StripTlsZeros(Result);
}

}  // namespace

// Rejects 0, 1, P - 1 and anything from P upwards, values that would confine the shared secret to
// a trivial result. With P = 23 the accepted range is 2 to 21. Leading zeros are stripped first
// because the comparison works on minimal numbers.
bool TKinletTlsClient::IsValidDhValue(const TBytes& Value, const TBytes& Prime) {
  const TBytes V = StripTlsZeros(Value);
  const TBytes P = StripTlsZeros(Prime);
  if (V.empty() || P.empty()) return false;
  // 2 <= V <= P - 2, that is 1 < V < P - 1.
  if (V.size() == 1 && V[0] <= 1) return false;
  return IsLessTlsNumber(V, MinusOne(P));
}

// Reads FVersion and FSuiteInfo, so it gives a meaningful answer only after HandleServerHello has
// set both.
TKinletTlsLeafKeyUsage TKinletTlsClient::RequiredLeafUsage() const {
  // RSA key transport encrypts the premaster to the leaf's key; every other
  // exchange has the leaf sign.
  return IsLegacyTlsVersion(FVersion) && FSuiteInfo.KeyExchange == TKinletTlsKeyExchange::kxRsa
             ? TKinletTlsLeafKeyUsage::luKeyEncipherment
             : TKinletTlsLeafKeyUsage::luDigitalSignature;
}

// Message is one whole handshake message with its 4-byte header, the type being the first byte. A
// type that does not fit the current step is fatal, which keeps the server from skipping or
// reordering messages.
void TKinletTlsClient::HandleLegacyHandshakeMessage(const TBytes& Message) {
  const uint8_t Type = Message[0];
  if (FState == TKinletTlsState::tsEstablished) {
    // We never renegotiate: a polite HelloRequest gets a polite no, and the
    // connection carries on.
    if (Type == 0 && Message.size() == 4) {
      // The alert has warning level 1, so it does not end the connection. Once our close has been
      // sent nothing more may follow it, and the request is dropped silently.
      if (!FCloseSent) SendAlert(1, TlsAlert::NoRenegotiation);
      return;
    }
    Refuse("TLS renegotiation is unsupported", TlsAlert::UnexpectedMessage);
  }
  switch (FStep) {
    case TKinletTlsHandshakeStep::hsLegacyCertificate:
      if (Type != 11) Refuse("Expected TLS Certificate", TlsAlert::UnexpectedMessage);
      HandleCertificateLegacy(Message);
      return;
    case TKinletTlsHandshakeStep::hsServerKeyExchange:
      if (Type != 12) Refuse("Expected TLS ServerKeyExchange", TlsAlert::UnexpectedMessage);
      HandleServerKeyExchange(Message);
      return;
    case TKinletTlsHandshakeStep::hsServerHelloDone:
      // The certificate request is optional and shares this step with ServerHelloDone, so its
      // handler leaves FStep alone and the next message is judged here again.
      if (Type == 13) {
        HandleCertificateRequestLegacy(Message);
        return;
      }
      if (Type != 14) Refuse("Expected TLS ServerHelloDone", TlsAlert::UnexpectedMessage);
      HandleServerHelloDone(Message);
      return;
    case TKinletTlsHandshakeStep::hsLegacyFinished:
      if (Type != 20) Refuse("Expected TLS Finished", TlsAlert::UnexpectedMessage);
      HandleFinishedLegacy(Message);
      return;
    default: Refuse("Unexpected legacy TLS handshake message", TlsAlert::UnexpectedMessage);
  }
}

void TKinletTlsClient::HandleCertificateLegacy(const TBytes& Message) {
  // Certificates from an earlier message must not mix with this chain, so the list starts empty.
  ClearPeerCertificates();
  TKinletTlsReader Reader(Message, 4, static_cast<int32_t>(Message.size()) - 4);
  TBytes List = Reader.ReadVector24();
  Reader.ExpectEnd();
  TKinletTlsReader Walk(List);
  // Handed to AddPeerCertificate with each certificate, so the count runs over the chain as a
  // whole.
  int64_t ChainBytes = 0;
  while (Walk.Remaining() > 0) {
    TBytes Der = Walk.ReadVector24();
    if (Der.empty()) Refuse("Empty server certificate", TlsAlert::BadCertificate);
    AddPeerCertificate(std::move(Der), ChainBytes);
  }
  // Must come before the key check, which relies on FPeerKey being set from the accepted leaf.
  AcceptPeerCertificates(RequiredLeafUsage());
  // The suite fixes the kind of key the server has to prove itself with, so an RSA certificate
  // under an ECDSA suite is refused even if the chain was accepted.
  const uint8_t Wanted =
      FSuiteInfo.Authentication == TKinletTlsAuthentication::auEcdsa ? TKinletTlsPeerKey::KindEc : TKinletTlsPeerKey::KindRsa;
  if (FPeerKey->Kind != Wanted)
    Refuse("Certificate key does not match the selected cipher suite", TlsAlert::IllegalParameter);
  FTranscript.AddMessage(Message);
  // With RSA key transport the certificate already holds all the client needs, so no
  // ServerKeyExchange is expected and one sent anyway fails as an unexpected message.
  FStep = FSuiteInfo.KeyExchange == TKinletTlsKeyExchange::kxRsa ? TKinletTlsHandshakeStep::hsServerHelloDone
                                                                  : TKinletTlsHandshakeStep::hsServerKeyExchange;
}

// Reads the server's ephemeral parameters, checks their shape and then their signature, and stores
// them for ClientKeyExchange. Nothing is kept in the fields until the signature has verified.
void TKinletTlsClient::HandleServerKeyExchange(const TBytes& Message) {
  TKinletTlsReader Reader(Message, 4, static_cast<int32_t>(Message.size()) - 4);
  // The start and end positions bracket the signed parameters, so they must be taken before the
  // first field and right after the last one.
  const int32_t ParamsStart = Reader.Position();
  uint16_t Group = 0;
  TBytes Public, Prime, Generator;
  Crypto::TWipeGuard Wipe(Public, Prime, Generator);
  if (FSuiteInfo.KeyExchange == TKinletTlsKeyExchange::kxEcdhe) {
    const uint8_t CurveType = Reader.ReadUInt8();
    Group = Reader.ReadUInt16();
    Public = Reader.ReadVector8();
    if (CurveType != 3) Refuse("Unsupported TLS ECDHE curve type", TlsAlert::IllegalParameter);
    if (!IsSupportedGroup(Group)) Refuse("Unsupported TLS ECDHE group", TlsAlert::IllegalParameter);
    // An uncompressed point is the byte 04 followed by two coordinates: 1 + 2 * 32 = 65 bytes for
    // P-256 and 1 + 2 * 48 = 97 for P-384.
    if (Group == 23 && (Public.size() != 65 || Public[0] != 0x04))
      Refuse("Invalid P-256 server key share", TlsAlert::IllegalParameter);
    if (Group == 24 && (Public.size() != 97 || Public[0] != 0x04))
      Refuse("Invalid P-384 server key share", TlsAlert::IllegalParameter);
    if (Group == 29 && Public.size() != 32) Refuse("Invalid X25519 server key share", TlsAlert::IllegalParameter);
  } else if (FSuiteInfo.KeyExchange == TKinletTlsKeyExchange::kxDhe) {
    Prime = StripTlsZeros(Reader.ReadVector16());
    Generator = Reader.ReadVector16();
    Public = Reader.ReadVector16();
    const int32_t Bits = Crypto::BitLength(Prime);
    // Leading zeros were stripped above, so padding cannot make a short prime look long. Checking
    // the floor first also means that Prime.back() is never asked of an empty prime.
    if (Bits < MinDhBits) Refuse("TLS DHE group has fewer than 2048 bits", TlsAlert::InsufficientSecurity);
    // The upper bound limits the cost of the modular powers the server can make us compute. An
    // even modulus cannot be prime, and MinusOne counts on an odd one.
    if (Bits > MaxDhBits || (Prime.back() & 1) == 0) Refuse("Unsupported TLS DHE modulus", TlsAlert::IllegalParameter);
    if (!IsValidDhValue(Generator, Prime)) Refuse("Invalid TLS DHE generator", TlsAlert::IllegalParameter);
    if (!IsValidDhValue(Public, Prime)) Refuse("Invalid TLS DHE server share", TlsAlert::IllegalParameter);
  } else {
    Refuse("Unexpected TLS ServerKeyExchange", TlsAlert::UnexpectedMessage);
  }
  const int32_t ParamsEnd = Reader.Position();
  uint16_t Algorithm = 0;
  // TLS 1.2 names the signature algorithm in the message; in 1.0 and 1.1 it is fixed by the key
  // type, so no such field exists and reading one would misalign the rest.
  if (FVersion == TKinletTlsVersion::tvTls12) Algorithm = Reader.ReadUInt16();
  const TBytes Signature = Reader.ReadVector16();
  Reader.ExpectEnd();
  if (Signature.empty()) Refuse("Empty ServerKeyExchange signature", TlsAlert::DecodeError);

  // The parameters are signed as they were sent; re-encoding them would
  // give the same bytes, so the received ones are taken directly.
  TBytes Content = ConcatTlsBytes(FClientRandom, FServerRandom);
  Content.insert(Content.end(), Message.begin() + ParamsStart, Message.begin() + ParamsEnd);
  if (!FPeerKey) Refuse("TLS peer key is missing", TlsAlert::InternalError);
  // Matches BuildClientHello, which leaves the SHA-1 schemes out when the minimum is TLS 1.2 or
  // higher.
  if (FVersion == TKinletTlsVersion::tvTls12 && IsSha1SignatureScheme(Algorithm) &&
      VersionCode(FMinVersion) >= VersionCode(TKinletTlsVersion::tvTls12))
    Refuse("TLS ServerKeyExchange signed with SHA-1, which was not offered", TlsAlert::IllegalParameter);
  const bool Good = FVersion == TKinletTlsVersion::tvTls12
                        ? FPeerKey->VerifySignature(Algorithm, Content, Signature, false)
                        : FPeerKey->VerifyLegacySignature(Content, Signature);
  WipeTlsBytes(Content);
  if (!Good) Refuse("TLS ServerKeyExchange signature failed", TlsAlert::DecryptError);

  if (FSuiteInfo.KeyExchange == TKinletTlsKeyExchange::kxEcdhe) {
    // The x25519 pair of the ClientHello serves again; any other group
    // gets a fresh pair.
    if (Group != FKeyShareGroup) GenerateKeyShare(Group);
    WipeTlsBytes(FServerKeyShare);
    FServerKeyShare = CopyTlsBytes(Public);
  } else {
    // The elliptic-curve pair from the hello is of no use to a finite-field exchange.
    // ClientKeyExchange draws a new exponent into the same private field.
    WipeTlsBytes(FKeySharePrivate);
    WipeTlsBytes(FKeySharePublic);
    WipeTlsBytes(FDhPrime);
    WipeTlsBytes(FDhGenerator);
    WipeTlsBytes(FServerKeyShare);
    FDhPrime = CopyTlsBytes(Prime);
    FDhGenerator = StripTlsZeros(Generator);
    FServerKeyShare = StripTlsZeros(Public);
  }
  FTranscript.AddMessage(Message);
  FStep = TKinletTlsHandshakeStep::hsServerHelloDone;
}

// The request is checked for form and remembered as a flag; its types, algorithms and authorities
// are not used, because the answer is an empty list in any case.
void TKinletTlsClient::HandleCertificateRequestLegacy(const TBytes& Message) {
  if (FCertificateRequested) Refuse("Duplicate TLS CertificateRequest", TlsAlert::UnexpectedMessage);
  TKinletTlsReader Reader(Message, 4, static_cast<int32_t>(Message.size()) - 4);
  const TBytes Types = Reader.ReadVector8();
  TBytes Algorithms;
  if (FVersion == TKinletTlsVersion::tvTls12) Algorithms = Reader.ReadVector16();
  const TBytes Authorities = Reader.ReadVector16();
  Reader.ExpectEnd();
  if (Types.empty()) Refuse("Empty TLS certificate-type list", TlsAlert::DecodeError);
  // Each algorithm takes two bytes, so an odd length cannot be a whole list. Versions before 1.2
  // do not have this field.
  if (FVersion == TKinletTlsVersion::tvTls12 && (Algorithms.empty() || Algorithms.size() % 2 != 0))
    Refuse("Malformed TLS signature-algorithm list", TlsAlert::DecodeError);
  // Steps over each authority name just to prove that the inner lengths add up to the whole list.
  TKinletTlsReader Walk(Authorities);
  while (Walk.Remaining() > 0) Walk.ReadVector16();
  FTranscript.AddMessage(Message);
  FCertificateRequested = true;
}

void TKinletTlsClient::HandleServerHelloDone(const TBytes& Message) {
  if (Message.size() != 4) Refuse("Malformed TLS ServerHelloDone", TlsAlert::DecodeError);
  // The server must now wait for our flight, so a message already queued behind this one is out of
  // order.
  if (FHandshakeQueue.Count() != 0) Refuse("Handshake data follows TLS ServerHelloDone", TlsAlert::UnexpectedMessage);
  FTranscript.AddMessage(Message);
  SendClientFlight();
}

// Returns the message to send and leaves the premaster in the caller's buffer, which the caller
// has to wipe. Crypto errors from a bad server share pass through to SendClientFlight, which
// reports them as an illegal parameter.
TBytes TKinletTlsClient::ClientKeyExchange(TBytes& Premaster) {
  TKinletTlsWriter Body;
  switch (FSuiteInfo.KeyExchange) {
    case TKinletTlsKeyExchange::kxEcdhe:
      Body.WriteVector8(FKeySharePublic);
      if (FKeyShareGroup == 29) {
        Premaster = Crypto::X25519SharedSecret(FKeySharePrivate, FServerKeyShare);
      } else {
        Premaster = Crypto::NistEcdhSharedSecret(
            FKeyShareGroup == 23 ? TKinletCryptoEcCurve::ecP256 : TKinletCryptoEcCurve::ecP384, FKeySharePrivate,
            FServerKeyShare);
      }
      break;
    case TKinletTlsKeyExchange::kxDhe: {
      WipeTlsBytes(FKeySharePrivate);
      // A zero exponent would make the public value 1 and the secret 1 whatever the server sent,
      // so the draw is repeated until it is nonzero.
      do {
        WipeTlsBytes(FKeySharePrivate);
        FKeySharePrivate = TlsRandomBytes(32);
      } while (IsZeroTlsBytes(FKeySharePrivate));
      TBytes Yc = StripTlsZeros(Crypto::SecretModPow(FDhGenerator, FKeySharePrivate, FDhPrime));
      // TLS 1.2 and older drop leading zero bytes from a finite-field secret before using it as
      // the premaster, and both sides must do so or their keys differ. The elliptic-curve secrets
      // above keep their full length.
      Premaster = StripTlsZeros(Crypto::SecretModPow(FServerKeyShare, FKeySharePrivate, FDhPrime));
      if (Premaster.empty()) Refuse("Invalid TLS DHE shared secret", TlsAlert::IllegalParameter);
      Body.WriteVector16(Yc);
      break;
    }
    case TKinletTlsKeyExchange::kxRsa: {
      if (!FPeerKey) Refuse("TLS peer key is missing", TlsAlert::InternalError);
      // The premaster is 48 bytes: two for the version and 46 that stay random.
      Premaster = TlsRandomBytes(48);
      // The version we offered in the ClientHello, whatever was chosen.
      Premaster[0] = 0x03;
      Premaster[1] = 0x03;
      TBytes Encrypted = FPeerKey->EncryptPremaster(Premaster);
      Body.WriteVector16(Encrypted);
      break;
    }
    default: Refuse("Unsupported TLS key exchange", TlsAlert::HandshakeFailure);
  }
  TBytes BodyBytes = Body.ToBytes();
  TBytes Message = BuildHandshakeMessage(16, BodyBytes);
  WipeTlsBytes(BodyBytes);
  return Message;
}

// Sends the client's whole answer and derives all keys. The order is fixed by the transcript: each
// hash below must cover exactly the messages sent up to that point.
void TKinletTlsClient::SendClientFlight() {
  const uint16_t RecordVersion = VersionCode(FVersion);
  if (FCertificateRequested) {
    // We hold no client certificate: an empty list lets the server decide.
    const TBytes Empty = BuildHandshakeMessage(11, TBytes{0, 0, 0});
    FTranscript.AddMessage(Empty);
    QueueOutput(BuildPlainRecord(22, Empty, RecordVersion));
  }
  TBytes Premaster, KeyExchange, Seed, KeyBlock, VerifyData, Finished, Record;
  Crypto::TWipeGuard Wipe(Premaster, KeyExchange, Seed, KeyBlock, VerifyData, Finished, Record);
  try {
    KeyExchange = ClientKeyExchange(Premaster);
  } catch (const Crypto::EKinletCryptoError&) {
    Refuse("Invalid TLS server key share", TlsAlert::IllegalParameter);
  }
  FTranscript.AddMessage(KeyExchange);
  Record = BuildPlainRecord(22, KeyExchange, RecordVersion);
  QueueOutput(Record);
  // The premaster now holds all that these inputs were needed for, so they are wiped before the
  // key derivation starts.
  for (TBytes* Spent : {&FKeySharePrivate, &FKeySharePublic, &FServerKeyShare, &FDhPrime, &FDhGenerator})
    WipeTlsBytes(*Spent);

  const auto H = FSuiteInfo.PrfHash;
  WipeTlsBytes(FMasterSecret);
  if (FExtendedMasterSecret) {
    // The extended form hashes the transcript up to and including ClientKeyExchange, so it must
    // run after that message is added and before our Finished.
    Seed = LegacyTranscriptHash(FVersion, H, FTranscript);
    FMasterSecret = LegacyPrf(FVersion, H, Premaster, "extended master secret", Seed, 48);
  } else {
    Seed = ConcatTlsBytes(FClientRandom, FServerRandom);
    FMasterSecret = LegacyPrf(FVersion, H, Premaster, "master secret", Seed, 48);
  }
  WipeTlsBytes(Seed);
  // Key expansion takes the server random first, the reverse of the master-secret seed. Using the
  // same order for both would give keys the server does not share.
  Seed = ConcatTlsBytes(FServerRandom, FClientRandom);
  const int32_t Mac = FSuiteInfo.MacLength, Key = FSuiteInfo.KeyLength, Iv = FSuiteInfo.FixedIvLength;
  KeyBlock = LegacyPrf(FVersion, H, FMasterSecret, "key expansion", Seed, 2 * (Mac + Key + Iv));
  int32_t At = 0;
  // Takes the next Count bytes and moves on, so the order of the calls is the layout of the key
  // block.
  auto Cut = [&](int32_t Count) {
    TBytes Piece = CopyTlsByteRange(KeyBlock, At, Count);
    At += Count;
    return Piece;
  };
  // The initialisers run from left to right in the order the standard lays down. With lengths 0,
  // 16 and 4 the block has 40 bytes: client key 0-15, server key 16-31, client IV 32-35 and server
  // IV 36-39.
  TBytes ClientMac = Cut(Mac), ServerMac = Cut(Mac), ClientKey = Cut(Key), ServerKey = Cut(Key),
         ClientIv = Cut(Iv), ServerIv = Cut(Iv);
  Crypto::TWipeGuard WipeClient(ClientMac, ClientKey, ClientIv, ServerMac, ServerKey, ServerIv);
  auto NewWrite = std::make_unique<TKinletTlsRecordProtection>(FVersion, FSuiteInfo, ClientKey, ClientIv, ClientMac);
  for (TBytes* Pending : {&FPendingReadKey, &FPendingReadIV, &FPendingReadMacKey}) WipeTlsBytes(*Pending);
  // The server goes on sending in the clear until its own ChangeCipherSpec, so the read keys are
  // stored here and not yet put to use.
  FPendingReadKey = CopyTlsBytes(ServerKey);
  FPendingReadIV = CopyTlsBytes(ServerIv);
  FPendingReadMacKey = CopyTlsBytes(ServerMac);

  // Still a plain record, and not added to the transcript because ChangeCipherSpec is not a
  // handshake message.
  QueueOutput(BuildPlainRecord(20, TBytes{0x01}, RecordVersion));
  WipeTlsBytes(Seed);
  // The hash is taken before our Finished is added, since a Finished cannot cover itself. The
  // server's one does cover ours, so it is added further down.
  Seed = LegacyTranscriptHash(FVersion, H, FTranscript);
  VerifyData = LegacyPrf(FVersion, H, FMasterSecret, "client finished", Seed, 12);
  Finished = BuildHandshakeMessage(20, VerifyData);
  WipeTlsBytes(Record);
  Record = NewWrite->Protect(22, Finished);
  QueueOutput(Record);
  FTranscript.AddMessage(Finished);
  FWriteProtection = std::move(NewWrite);
  FStep = TKinletTlsHandshakeStep::hsChangeCipherSpec;
}

// Switches reading to encrypted records. A queued handshake message at this point would have come
// in the clear but be handled after the switch, so the queue has to be empty. An existing
// FReadProtection means that the switch has already happened.
void TKinletTlsClient::HandleChangeCipherSpec(const TBytes& Data) {
  if (FStep != TKinletTlsHandshakeStep::hsChangeCipherSpec || FReadProtection || Data.size() != 1 || Data[0] != 0x01 ||
      FHandshakeQueue.Count() != 0)
    Refuse("Unexpected TLS ChangeCipherSpec", TlsAlert::UnexpectedMessage);
  // Guards against switching to missing or partial keys; the lengths must be those
  // SendClientFlight cut for this suite.
  if (static_cast<int32_t>(FPendingReadKey.size()) != FSuiteInfo.KeyLength ||
      static_cast<int32_t>(FPendingReadIV.size()) != FSuiteInfo.FixedIvLength ||
      static_cast<int32_t>(FPendingReadMacKey.size()) != FSuiteInfo.MacLength)
    Refuse("TLS read keys are unavailable", TlsAlert::InternalError);
  FReadProtection = std::make_unique<TKinletTlsRecordProtection>(FVersion, FSuiteInfo, FPendingReadKey,
                                                                 FPendingReadIV, FPendingReadMacKey);
  for (TBytes* Pending : {&FPendingReadKey, &FPendingReadIV, &FPendingReadMacKey}) WipeTlsBytes(*Pending);
  FStep = TKinletTlsHandshakeStep::hsLegacyFinished;
}

// Proves that the server holds the same master secret and saw the same messages. The expected
// value is computed before this message joins the transcript and covers our own Finished.
void TKinletTlsClient::HandleFinishedLegacy(const TBytes& Message) {
  TBytes VerifyData = CopyTlsByteRange(Message, 4, static_cast<int32_t>(Message.size()) - 4), Seed, Expected;
  Crypto::TWipeGuard Wipe(VerifyData, Seed, Expected);
  if (VerifyData.size() != 12) Refuse("Invalid TLS Finished size", TlsAlert::DecodeError);
  if (FHandshakeQueue.Count() != 0) Refuse("Handshake data follows TLS Finished", TlsAlert::UnexpectedMessage);
  Seed = LegacyTranscriptHash(FVersion, FSuiteInfo.PrfHash, FTranscript);
  Expected = LegacyPrf(FVersion, FSuiteInfo.PrfHash, FMasterSecret, "server finished", Seed, 12);
  if (!SameTlsBytes(Expected, VerifyData)) Refuse("TLS Finished verification failed", TlsAlert::DecryptError);
  FTranscript.AddMessage(Message);
  // Both directions have their record keys by now and no resumption is kept, so neither the master
  // secret nor the transcript is needed again.
  WipeTlsBytes(FMasterSecret);
  FTranscript.Clear();
  FStep = TKinletTlsHandshakeStep::hsDone;
  FHandshakeComplete = true;
  // From here HandleLegacyHandshakeMessage answers a HelloRequest with a warning and refuses other
  // handshake messages.
  FState = TKinletTlsState::tsEstablished;
}

}  // namespace Kinlet
