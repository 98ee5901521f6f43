// The TLS 1.3 side of the engine: the key schedule without pre-shared
// keys, the server's encrypted flight, the client's answer (an empty
// Certificate when asked, then Finished) and the post-handshake messages.
// Tickets are read for well-formedness and dropped: the client never
// resumes, so keeping them would only keep secrets alive.
#include "kinlet/crypto/crypto.h"
#include "kinlet/crypto/secure_wipe.h"
#include "kinlet/net/tls/tls_client.h"
#include "kinlet/net/tls/tls_error.h"
#include "kinlet/net/tls/tls_hello_rules.h"
#include "kinlet/net/tls/tls_key_derivation.h"
#include "kinlet/net/tls/tls_reader.h"
#include "kinlet/net/tls/tls_writer.h"

namespace Kinlet {

namespace {

[[noreturn]] void Refuse(const char* Text, uint8_t Alert) { throw EKinletTlsError(Text, Alert); }

// The message always has its four header bytes, since ProcessHandshakeMessages cuts none shorter,
// so the length cannot go negative.
TBytes HandshakeBody(const TBytes& Message) { return CopyTlsByteRange(Message, 4, static_cast<int32_t>(Message.size()) - 4); }

// Puts the type and 24-bit length in front of Body: type 11 with four zero bytes becomes 0B 00 00
// 04 00 00 00 00 (hex).
TBytes WrapHandshake(uint8_t Type, const TBytes& Body) {
  TKinletTlsWriter Writer;
  Writer.WriteUInt8(Type);
  Writer.WriteUInt24(static_cast<uint32_t>(Body.size()));
  Writer.WriteBytes(Body);
  return Writer.ToBytes();
}

// A list that must be one non-empty vector16 of even length and nothing more.
bool IsEvenListExtension(const TBytes& Data) {
  // The smallest valid list is a two-byte length and one two-byte entry. For 00 04 00 1D 00 17
  // (hex), Length is 4 and 4 + 2 equals the size, so it passes; a trailing byte would break that
  // equality.
  if (Data.size() < 4) return false;
  const size_t Length = (static_cast<size_t>(Data[0]) << 8) | Data[1];
  return Length != 0 && Length % 2 == 0 && Length + 2 == Data.size();
}

}  // namespace

// Runs the TLS 1.3 key schedule from the shared secret to the handshake keys of both directions.
// The transcript must end with the ServerHello at this point, as its hash goes into both traffic
// secrets. From here on, SendAlert encrypts as well.
void TKinletTlsClient::DeriveHandshakeKeys(const TBytes& SharedSecret) {
  const auto H = FSuiteInfo.PrfHash;
  const auto L = static_cast<size_t>(HashLength(H));
  TBytes Zeros(L, 0);
  TBytes EmptyHash = Crypto::HashBytes(H, {});
  TBytes Early, Derived, Handshake, Th, ClientKey, ClientIv, ServerKey, ServerIv;
  Crypto::TWipeGuard Wipe(Early, Derived, Handshake, Th, ClientKey, ClientIv, ServerKey, ServerIv);
  // Without a pre-shared key, zeros of the hash's length take its place, so this stage is the same
  // for every connection with the same hash.
  Early = Crypto::HkdfExtract(H, Zeros, Zeros);
  Derived = DeriveSecret(H, Early, "derived", EmptyHash);
  Handshake = Crypto::HkdfExtract(H, Derived, SharedSecret);
  Th = FTranscript.Hash(H);
  WipeTlsBytes(FClientHandshakeSecret);
  WipeTlsBytes(FServerHandshakeSecret);
  FClientHandshakeSecret = DeriveSecret(H, Handshake, "c hs traffic", Th);
  FServerHandshakeSecret = DeriveSecret(H, Handshake, "s hs traffic", Th);
  WipeTlsBytes(Derived);
  Derived = DeriveSecret(H, Handshake, "derived", EmptyHash);
  WipeTlsBytes(FMasterSecret);
  // The master secret is computed now, while the handshake secret is at hand, and waits in its
  // member until the server's Finished allows the application secrets to be derived.
  FMasterSecret = Crypto::HkdfExtract(H, Derived, Zeros);
  ClientKey = HkdfExpandLabel(H, FClientHandshakeSecret, "key", {}, FSuiteInfo.KeyLength);
  ClientIv = HkdfExpandLabel(H, FClientHandshakeSecret, "iv", {}, FSuiteInfo.FixedIvLength);
  ServerKey = HkdfExpandLabel(H, FServerHandshakeSecret, "key", {}, FSuiteInfo.KeyLength);
  ServerIv = HkdfExpandLabel(H, FServerHandshakeSecret, "iv", {}, FSuiteInfo.FixedIvLength);
  // The client's keys protect what we write and the server's keys open what we read; swapping them
  // would break both directions.
  FWriteProtection = std::make_unique<TKinletTlsRecordProtection>(FVersion, FSuiteInfo, ClientKey, ClientIv, TBytes());
  FReadProtection = std::make_unique<TKinletTlsRecordProtection>(FVersion, FSuiteInfo, ServerKey, ServerIv, TBytes());
}

// Accepts only two extensions. A server-name reply (type 0) must be empty and answer a name we
// sent; a group list (type 10) is checked for its form and otherwise ignored. The rest is refused
// as unsolicited.
void TKinletTlsClient::HandleEncryptedExtensions(const TBytes& Message) {
  TKinletTlsReader Reader(Message, 4, static_cast<int32_t>(Message.size()) - 4);
  TBytes Extensions = Reader.ReadVector16();
  Reader.ExpectEnd();
  TKinletTlsReader Walk(Extensions);
  TKinletTlsExtensionSet Seen;
  while (Walk.Remaining() > 0) {
    const uint16_t Type = Walk.ReadUInt16();
    AddExtensionType(Seen, Type);
    TBytes Data = Walk.ReadVector16();
    if (Type == 0) {
      if (!FSniSent || !Data.empty()) Refuse("Invalid server-name response", TlsAlert::UnsupportedExtension);
    } else if (Type == 10) {
      if (!IsEvenListExtension(Data)) Refuse("Malformed supported-groups response", TlsAlert::DecodeError);
    } else {
      Refuse("Unsolicited encrypted extension", TlsAlert::UnsupportedExtension);
    }
  }
  // As in the other handlers here, the message joins the transcript only after it has been
  // accepted, and the step moves on last.
  FTranscript.AddMessage(Message);
  FStep = TKinletTlsHandshakeStep::hsCertificateOrRequest;
}

void TKinletTlsClient::HandleCertificateRequest13(const TBytes& Message) {
  TKinletTlsReader Reader(Message, 4, static_cast<int32_t>(Message.size()) - 4);
  const TBytes Context = Reader.ReadVector8();
  if (!Context.empty()) Refuse("Invalid handshake certificate context", TlsAlert::IllegalParameter);
  TBytes Extensions = Reader.ReadVector16();
  Reader.ExpectEnd();
  TKinletTlsReader Walk(Extensions);
  TKinletTlsExtensionSet Seen;
  bool HasAlgorithms = false;
  while (Walk.Remaining() > 0) {
    const uint16_t Type = Walk.ReadUInt16();
    AddExtensionType(Seen, Type);
    TBytes Data = Walk.ReadVector16();
    if (Type == 13) {
      // The algorithms are checked but not stored: the client answers with an empty certificate
      // and so never signs. Other extensions are passed over.
      if (!IsEvenListExtension(Data))
        Refuse("Malformed certificate-request signature algorithms", TlsAlert::DecodeError);
      HasAlgorithms = true;
    }
  }
  if (!HasAlgorithms) Refuse("CertificateRequest has no signature algorithms", TlsAlert::MissingExtension);
  FTranscript.AddMessage(Message);
  // SendClientFinished13 reads this flag to decide whether an empty Certificate goes out before
  // the Finished.
  FCertificateRequested = true;
  FStep = TKinletTlsHandshakeStep::hsCertificate13;
}

void TKinletTlsClient::HandleCertificate13(const TBytes& Message) {
  // Starts from an empty list so that the count limit applies to this message alone.
  ClearPeerCertificates();
  TKinletTlsReader Reader(Message, 4, static_cast<int32_t>(Message.size()) - 4);
  const TBytes Context = Reader.ReadVector8();
  if (!Context.empty()) Refuse("Invalid server certificate context", TlsAlert::IllegalParameter);
  TBytes List = Reader.ReadVector24();
  Reader.ExpectEnd();
  TKinletTlsReader Walk(List);
  int64_t ChainBytes = 0;
  // Each entry is a certificate with a 24-bit length, then extensions with a 16-bit length: 1000
  // certificate bytes without extensions take 3 + 1000 + 2 = 1005. An empty list skips the loop
  // and is refused by AcceptPeerCertificates.
  while (Walk.Remaining() > 0) {
    TBytes Der = Walk.ReadVector24();
    if (Der.empty()) Refuse("Empty server certificate", TlsAlert::BadCertificate);
    TBytes EntryExtensions = Walk.ReadVector16();
    ParseExtensionTypes(EntryExtensions);
    AddPeerCertificate(std::move(Der), ChainBytes);
  }
  // TLS 1.3 servers always prove their key with a signature.
  AcceptPeerCertificates(TKinletTlsLeafKeyUsage::luDigitalSignature);
  FTranscript.AddMessage(Message);
  FStep = TKinletTlsHandshakeStep::hsCertificateVerify;
}

// Builds the bytes the server signed: 64 spaces, the label, a zero byte and the transcript hash.
// With a 32-byte hash that is 64 + 33 + 1 + 32 = 130 bytes. The fixed prefix keeps a signature
// made for another purpose from passing as this one. The loop leaves out the label's terminator,
// so the zero byte is added explicitly.
TBytes TKinletTlsClient::CertificateVerifyContent(const TBytes& TranscriptHash) {
  static const char Label[] = "TLS 1.3, server CertificateVerify";
  TBytes Content;
  Content.reserve(64 + sizeof(Label) + TranscriptHash.size());
  Content.assign(64, 0x20);
  // Byte by byte: GCC 12's -O3 warns falsely (restrict) on inserting the
  // label's characters.
  for (size_t I = 0; I + 1 < sizeof(Label); ++I) Content.push_back(static_cast<uint8_t>(Label[I]));
  Content.push_back(0);
  Content.insert(Content.end(), TranscriptHash.begin(), TranscriptHash.end());
  return Content;
}

void TKinletTlsClient::HandleCertificateVerify13(const TBytes& Message) {
  TKinletTlsReader Reader(Message, 4, static_cast<int32_t>(Message.size()) - 4);
  const uint16_t Algorithm = Reader.ReadUInt16();
  const TBytes Signature = Reader.ReadVector16();
  Reader.ExpectEnd();
  if (Signature.empty()) Refuse("Empty TLS CertificateVerify signature", TlsAlert::DecodeError);
  if (!FPeerKey) Refuse("TLS peer key is missing", TlsAlert::InternalError);
  // The hash is taken before this message is added, because the signature covers the transcript
  // only up to the Certificate. It proves that the server holds the key of the leaf that was just
  // judged.
  const TBytes Content = CertificateVerifyContent(FTranscript.Hash(FSuiteInfo.PrfHash));
  if (!FPeerKey->VerifySignature(Algorithm, Content, Signature, true))
    Refuse("TLS CertificateVerify failed", TlsAlert::DecryptError);
  FTranscript.AddMessage(Message);
  FStep = TKinletTlsHandshakeStep::hsFinished13;
}

void TKinletTlsClient::HandleFinished13(const TBytes& Message) {
  const auto H = FSuiteInfo.PrfHash;
  TBytes VerifyData = HandshakeBody(Message);
  TBytes Expected, Th;
  Crypto::TWipeGuard Wipe(VerifyData, Expected, Th);
  if (static_cast<int32_t>(VerifyData.size()) != HashLength(H))
    Refuse("Invalid TLS Finished size", TlsAlert::DecodeError);
  // The read keys change right after this message, so handshake bytes already queued behind it
  // would have arrived under the old keys.
  if (FHandshakeQueue.Count() != 0) Refuse("Handshake data follows TLS Finished", TlsAlert::UnexpectedMessage);
  Th = FTranscript.Hash(H);
  Expected = ComputeFinished13(H, FServerHandshakeSecret, Th);
  if (!SameTlsBytes(Expected, VerifyData)) Refuse("TLS Finished verification failed", TlsAlert::DecryptError);
  // The order matters from here. The server's MAC covers the transcript without its own Finished,
  // whereas the application secrets include it, and both must be settled before our own messages
  // are added.
  FTranscript.AddMessage(Message);
  DeriveServerApplicationKeys();
  SendClientFinished13();
}

// Derives the application secrets of both directions but switches only the reading side. Writing
// stays on the handshake keys, which the client's Finished still needs.
void TKinletTlsClient::DeriveServerApplicationKeys() {
  const auto H = FSuiteInfo.PrfHash;
  TBytes Th = FTranscript.Hash(H), Key, Iv;
  Crypto::TWipeGuard Wipe(Th, Key, Iv);
  WipeTlsBytes(FClientApplicationSecret);
  WipeTlsBytes(FServerApplicationSecret);
  FClientApplicationSecret = DeriveSecret(H, FMasterSecret, "c ap traffic", Th);
  FServerApplicationSecret = DeriveSecret(H, FMasterSecret, "s ap traffic", Th);
  Key = HkdfExpandLabel(H, FServerApplicationSecret, "key", {}, FSuiteInfo.KeyLength);
  Iv = HkdfExpandLabel(H, FServerApplicationSecret, "iv", {}, FSuiteInfo.FixedIvLength);
  FReadProtection = std::make_unique<TKinletTlsRecordProtection>(FVersion, FSuiteInfo, Key, Iv, TBytes());
}

void TKinletTlsClient::SendClientFinished13() {
  const auto H = FSuiteInfo.PrfHash;
  // The four zero bytes of the empty Certificate are a one-byte context length and a three-byte
  // list length, both zero.
  if (FCertificateRequested) {
    // We hold no client certificate: an empty one lets the server decide.
    const TBytes Empty = WrapHandshake(11, TBytes{0, 0, 0, 0});
    FTranscript.AddMessage(Empty);
    SendHandshakeMessage(Empty, true);
  }
  // Taken after the optional empty Certificate, so that the client's Finished covers it.
  TBytes Th = FTranscript.Hash(H), VerifyData, Finished, Key, Iv;
  Crypto::TWipeGuard Wipe(Th, VerifyData, Finished, Key, Iv);
  VerifyData = ComputeFinished13(H, FClientHandshakeSecret, Th);
  Finished = WrapHandshake(20, VerifyData);
  FTranscript.AddMessage(Finished);
  SendHandshakeMessage(Finished, true);
  // The write keys may change only now: the server expects the Finished under the handshake keys
  // and later records under the application keys.
  Key = HkdfExpandLabel(H, FClientApplicationSecret, "key", {}, FSuiteInfo.KeyLength);
  Iv = HkdfExpandLabel(H, FClientApplicationSecret, "iv", {}, FSuiteInfo.FixedIvLength);
  FWriteProtection = std::make_unique<TKinletTlsRecordProtection>(FVersion, FSuiteInfo, Key, Iv, TBytes());
  // The handshake and master secrets have done their work. The two application secrets stay,
  // because a KeyUpdate derives the next ones from them.
  WipeTlsBytes(FClientHandshakeSecret);
  WipeTlsBytes(FServerHandshakeSecret);
  WipeTlsBytes(FMasterSecret);
  FTranscript.Clear();
  FStep = TKinletTlsHandshakeStep::hsDone;
  FHandshakeComplete = true;
  FState = TKinletTlsState::tsEstablished;
}

// Handles what a server may send once the connection is established: session tickets (4) and key
// updates (24). These messages do not join the transcript, which was cleared when the handshake
// ended.
void TKinletTlsClient::HandlePostHandshakeMessage(const TBytes& Message) {
  TKinletTlsReader Reader(Message, 4, static_cast<int32_t>(Message.size()) - 4);
  switch (Message[0]) {
    case 4: {
      Reader.ReadUInt32();
      Reader.ReadUInt32();
      TBytes Nonce = Reader.ReadVector8();
      WipeTlsBytes(Nonce);
      TBytes Ticket = Reader.ReadVector16();
      Crypto::TWipeGuard Wipe(Ticket);
      if (Ticket.empty()) Refuse("Empty TLS session ticket", TlsAlert::DecodeError);
      const TBytes Extensions = Reader.ReadVector16();
      Reader.ExpectEnd();
      ParseExtensionTypes(Extensions);
      return;
    }
    case 24: {
      const uint8_t Request = Reader.ReadUInt8();
      Reader.ExpectEnd();
      if (Request > 1) Refuse("Invalid TLS KeyUpdate request", TlsAlert::IllegalParameter);
      // The server announces that its next records use new keys, so the read keys move first,
      // whether or not it asks for an update in return.
      UpdateTrafficKeys(FServerApplicationSecret, FReadProtection);
      // After our close_notify nothing may follow, not even a KeyUpdate.
      if (Request == 1 && !FCloseSent) SendKeyUpdate();
      return;
    }
    default: Refuse("Unsupported post-handshake message", TlsAlert::UnexpectedMessage);
  }
}

// Moves one direction a generation on: the next secret comes from the current one, and the new key
// and IV from the next. The caller must pass a secret and a protection of the same direction.
void TKinletTlsClient::UpdateTrafficKeys(TBytes& Secret, std::unique_ptr<TKinletTlsRecordProtection>& Protection) {
  const auto H = FSuiteInfo.PrfHash;
  TBytes Next = HkdfExpandLabel(H, Secret, "traffic upd", {}, HashLength(H)), Key, Iv;
  Crypto::TWipeGuard Wipe(Next, Key, Iv);
  Key = HkdfExpandLabel(H, Next, "key", {}, FSuiteInfo.KeyLength);
  Iv = HkdfExpandLabel(H, Next, "iv", {}, FSuiteInfo.FixedIvLength);
  Protection = std::make_unique<TKinletTlsRecordProtection>(FVersion, FSuiteInfo, Key, Iv, TBytes());
  // Replaced last, since the next secret is derived from this one. The guard wipes Next on return,
  // so the member gets its own copy.
  WipeTlsBytes(Secret);
  Secret = CopyTlsBytes(Next);
}

// The zero in the body says that no update is wanted back, which keeps the two sides from
// answering each other forever. The message must go out under the old keys, because the server
// changes its read keys only after seeing it.
void TKinletTlsClient::SendKeyUpdate() {
  const TBytes Update = WrapHandshake(24, TBytes{0});
  SendHandshakeMessage(Update, true);
  UpdateTrafficKeys(FClientApplicationSecret, FWriteProtection);
}

}  // namespace Kinlet
