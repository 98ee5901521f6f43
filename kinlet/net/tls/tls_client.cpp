/*
 * Runs the part of the engine that the protocol versions share, from arriving bytes to queued
 * output. Feed queues input, ProcessRecords cuts it into records, HandleRecord decrypts them once
 * read keys exist, and DispatchContent sorts the content into alerts, application data and
 * handshake bytes. Whole handshake messages then go to the handler that FVersion, FState and FStep
 * select. Handlers refuse bad input by throwing, which Feed turns into Fail, while a received
 * alert calls Fail directly. Output collects in one queue that the caller empties with TakeOutput.
 * StartHandshake must come before Feed, and WritePlaintext needs tsEstablished.
 */
#include "kinlet/net/tls/tls_client.h"

#include <cstring>

#include "kinlet/crypto/crypto.h"
#include "kinlet/crypto/secure_wipe.h"
#include "kinlet/net/tls/tls_alert_name.h"
#include "kinlet/net/tls/tls_error.h"
#include "kinlet/net/tls/tls_framing.h"
#include "kinlet/net/tls/tls_random.h"

namespace Kinlet {

namespace {

constexpr int32_t MaxInputQueue = 0x400000;
constexpr int32_t MaxRecordLength = 0x4800;
// Room for exactly one message of the largest size a 24-bit length can state, with its header:
// 16777215 + 4 = 16777219.
constexpr int64_t MaxHandshakeQueue = 16777219;
constexpr int64_t MaxPlaintextQueue = 16777216;
constexpr int32_t MaxPeerCertificates = 64;
constexpr int64_t MaxPeerCertificateBytes = 4194304;

// For errors of the caller. Thrown from a public method's argument or state checks it reaches the
// caller and leaves the engine as it was; thrown below Feed's try block it becomes a failed
// connection.
[[noreturn]] void Misuse(const char* Text) { throw EKinletTlsError(Text, TlsAlert::InternalError); }

[[noreturn]] void Unexpected(const char* Text) { throw EKinletTlsError(Text, TlsAlert::UnexpectedMessage); }

}  // namespace

std::unique_ptr<TKinletTlsClient> CreateTlsClient(const std::string& ServerName) {
  return std::make_unique<TKinletTlsClient>(ServerName);
}

TKinletTlsClient::TKinletTlsClient(const std::string& ServerName) : FServerName(ServerName) {}

// The record protections are objects of their own, outside the list in WipeSecrets, so they are
// released separately. The randoms, session id, public key share and cookie are also not in that
// list and are wiped here.
TKinletTlsClient::~TKinletTlsClient() {
  WipeSecrets();
  ClearPeerCertificates();
  WipeTlsBytes(FClientRandom);
  WipeTlsBytes(FServerRandom);
  WipeTlsBytes(FSessionId);
  WipeTlsBytes(FKeySharePublic);
  WipeTlsBytes(FCookie);
  FReadProtection.reset();
  FWriteProtection.reset();
}

void TKinletTlsClient::SetMinVersion(TKinletTlsVersion Version) {
  // Changing the minimum is refused once the handshake has begun, because the ClientHello has by
  // then told the server which versions are acceptable.
  if (VersionCode(Version) == 0) Misuse("Invalid minimum TLS version");
  if (FState != TKinletTlsState::tsIdle) Misuse("TLS handshake has already been started");
  FMinVersion = Version;
}

void TKinletTlsClient::StartHandshake() {
  if (FState != TKinletTlsState::tsIdle) Misuse("TLS handshake has already been started");
  try {
    FClientRandom = TlsRandomBytes(32);
    FSessionId = TlsRandomBytes(32);
    // Group 29 is x25519. The share has to exist before the hello is built, since a TLS 1.3
    // ClientHello carries its public half.
    GenerateKeyShare(29);
    TBytes Hello = BuildClientHello();
    // The transcript takes the bare message, header included but without the record header,
    // because that is what both sides hash.
    FTranscript.AddMessage(Hello);
    SendHandshakeMessage(Hello, false);
    WipeTlsBytes(Hello);
    FState = TKinletTlsState::tsHandshaking;
    FStep = TKinletTlsHandshakeStep::hsServerHello;
  } catch (...) {
    try {
      // Rethrowing inside the handler is how the text of the exception in flight is reached. The
      // throw at the end of the outer handler passes the same exception on, so a failed start is
      // both recorded in the state and raised to the caller.
      throw;
    } catch (const std::exception& E) {
      FErrorMessage = E.what();
    }
    FState = TKinletTlsState::tsFailed;
    FStep = TKinletTlsHandshakeStep::hsNone;
    WipeSecrets();
    WipeTlsBytes(FClientRandom);
    WipeTlsBytes(FSessionId);
    WipeTlsBytes(FKeySharePublic);
    FTranscript.Clear();
    // Drops a hello that may already be queued, so that nothing of a handshake that never started
    // gets sent.
    FOutputQueue.Clear();
    throw;
  }
}

TKinletTlsFeedResult TKinletTlsClient::Feed(const TBytes& Data, int32_t Offset, int32_t Count) {
  if (!TlsRangeInside(static_cast<int64_t>(Data.size()), Offset, Count)) Misuse("TLS input range is out of bounds");
  if (FState == TKinletTlsState::tsFailed) return TKinletTlsFeedResult::frFailed;
  if (FState == TKinletTlsState::tsIdle) Misuse("Start the TLS handshake before input");
  // Subtracting from the limit keeps the comparison clear of integer overflow. With 4194300 bytes
  // queued, a Count of 4 still fits and 5 fails the connection.
  if (Count > MaxInputQueue - FInputQueue.Count()) {
    Fail("TLS input queue is full", TlsAlert::RecordOverflow, true);
    return TKinletTlsFeedResult::frFailed;
  }
  try {
    FInputQueue.Append(Data, Offset, Count);
    const bool Handled = ProcessRecords();
    // HandleAlert fails the engine without throwing, so a normal return from ProcessRecords does
    // not yet mean success.
    if (FState == TKinletTlsState::tsFailed) return TKinletTlsFeedResult::frFailed;
    // Progress means at least one whole record was handled; part of another may still wait in the
    // queue for the next call.
    return Handled ? TKinletTlsFeedResult::frProgress : TKinletTlsFeedResult::frNeedMoreData;
  } catch (const EKinletTlsError& E) {
    Fail(E.what(), E.Alert, true);
  } catch (const Crypto::EKinletCryptoError& E) {
    Fail(std::string("TLS crypto failure: ") + E.what(), TlsAlert::InternalError, true);
  } catch (const std::exception& E) {
    Fail(std::string("TLS internal failure: ") + E.what(), TlsAlert::InternalError, true);
  }
  return TKinletTlsFeedResult::frFailed;
}

// Handles the complete records in the queue and leaves an incomplete tail there. The five header
// bytes are type, version and length: 16 03 03 00 05 (hex) gives type 22, version 0x0303 and
// length 5, so ten bytes must be queued before the record is taken. The SMTP text "250 O" would
// pass the length limit as 0x204F = 8271, but stops at type 0x32 = 50.
bool TKinletTlsClient::ProcessRecords() {
  bool Handled = false;
  // A record handler may fail the engine, which clears the input queue.
  while (FState != TKinletTlsState::tsFailed && FInputQueue.Count() >= 5) {
    const uint8_t Type = FInputQueue.PeekByte(0);
    const auto Version = static_cast<uint16_t>((FInputQueue.PeekByte(1) << 8) | FInputQueue.PeekByte(2));
    const int32_t Length = (FInputQueue.PeekByte(3) << 8) | FInputQueue.PeekByte(4);
    // Refused before the body arrives: no peer can make us buffer more.
    if (Length > MaxRecordLength) throw EKinletTlsError("TLS record is too large", TlsAlert::RecordOverflow);
    // Plaintext where records should be (a server that answered STARTTLS
    // and then kept talking SMTP) fails on its first byte, instead of
    // waiting out the time-out for a "length" spelled in text.
    if (Type < 20 || Type > 24) Unexpected("Unknown TLS record content type");
    if (FInputQueue.Count() < Length + 5) break;
    TBytes Fragment = FInputQueue.Peek(5, Length);
    // The record leaves the queue before it is handled. The handler works on its own copy, which
    // stays valid even when Fail clears the queue underneath it.
    FInputQueue.Discard(Length + 5);
    Crypto::TWipeGuard WipeFragment(Fragment);
    HandleRecord(Type, Version, Fragment);
    Handled = true;
  }
  return Handled;
}

void TKinletTlsClient::HandleRecord(uint8_t Type, uint16_t RecordVersion, const TBytes& Fragment) {
  if (RecordVersion < 0x0301 || RecordVersion > 0x0303)
    throw EKinletTlsError("Unsupported TLS record version", TlsAlert::ProtocolVersion);
  // No version counts as early TLS 1.3 too, because the compatibility record can arrive before a
  // ServerHello has settled FVersion.
  const bool Early13 = FVersion == TKinletTlsVersion::tvTls13 || FVersion == TKinletTlsVersion::tvNone;
  // This has to come before the decryption below: a TLS 1.3 server sends this record unencrypted
  // even when read keys are already installed. Outside the handshake, or with other content, the
  // record gets no such exemption.
  if (Type == 20 && Fragment.size() == 1 && Fragment[0] == 0x01 && FState == TKinletTlsState::tsHandshaking &&
      Early13) {
    // The compatibility ChangeCipherSpec of a TLS 1.3 server: dropped unread.
    if (RecordVersion != 0x0303) throw EKinletTlsError("Invalid TLS ChangeCipherSpec version", TlsAlert::ProtocolVersion);
    return;
  }
  if (Type == 20 && IsLegacyTlsVersion(FVersion) && RecordVersion != VersionCode(FVersion))
    throw EKinletTlsError("Invalid TLS ChangeCipherSpec version", TlsAlert::ProtocolVersion);
  // Once read keys exist, the type that counts is the one Unprotect returns, not the one in the
  // record header: TLS 1.3 hides the real type inside the encrypted data.
  if (FReadProtection) {
    uint8_t InnerType = 0;
    TBytes Plaintext;
    Crypto::TWipeGuard WipePlaintext(Plaintext);
    FReadProtection->Unprotect(Type, RecordVersion, Fragment, InnerType, Plaintext);
    DispatchContent(InnerType, Plaintext);
    return;
  }
  DispatchContent(Type, Fragment);
}

void TKinletTlsClient::DispatchContent(uint8_t ContentType, const TBytes& Data) {
  switch (ContentType) {
    case 20:
      if (!IsLegacyTlsVersion(FVersion)) Unexpected("Unexpected TLS ChangeCipherSpec");
      HandleChangeCipherSpec(Data);
      return;
    case 21: HandleAlert(Data); return;
    case 22:
      // Handshake data is a byte stream: one message may span several records and one record may
      // hold several messages. The limit therefore applies to the bytes still waiting plus the new
      // ones, summed in 64 bits.
      if (FHandshakeQueue.Count() + static_cast<int64_t>(Data.size()) > MaxHandshakeQueue)
        throw EKinletTlsError("TLS handshake buffer is too large", TlsAlert::DecodeError);
      FHandshakeQueue.Append(Data);
      ProcessHandshakeMessages();
      return;
    case 23:
      if (FState != TKinletTlsState::tsEstablished) Unexpected("Application data before TLS handshake");
      // The caller has to drain this queue with ReadPlaintext between feeds. A record that would
      // take it past 16777216 unread bytes is not held back but fails the connection, and Fail
      // then clears the unread data too.
      if (FPlaintextQueue.Count() + static_cast<int64_t>(Data.size()) > MaxPlaintextQueue)
        throw EKinletTlsError("TLS application-data queue is full", TlsAlert::InternalError);
      FPlaintextQueue.Append(Data);
      return;
    default: Unexpected("Unknown TLS record content type");
  }
}

// Cuts whole messages out of the handshake stream. The header is a type byte and a 24-bit length:
// 0B 00 01 02 (hex) announces 258 bytes, so 262 must be queued. The header stays on the message
// because handlers read from offset 4 and the transcript hashes it.
void TKinletTlsClient::ProcessHandshakeMessages() {
  while (FState != TKinletTlsState::tsFailed && FHandshakeQueue.Count() >= 4) {
    const int32_t Length =
        (FHandshakeQueue.PeekByte(1) << 16) | (FHandshakeQueue.PeekByte(2) << 8) | FHandshakeQueue.PeekByte(3);
    if (FHandshakeQueue.Count() - 4 < Length) break;
    TBytes Message = FHandshakeQueue.Peek(0, Length + 4);
    // Discarding before the call leaves only later bytes in the queue, which is how
    // HandleFinished13 can tell whether data follows the Finished message.
    FHandshakeQueue.Discard(Length + 4);
    Crypto::TWipeGuard WipeMessage(Message);
    HandleHandshakeMessage(Message);
  }
}

void TKinletTlsClient::HandleHandshakeMessage(const TBytes& Message) {
  const uint8_t Type = Message[0];
  // The step is tested before the version, since FVersion cannot select a handler until a
  // ServerHello has been processed.
  if (FStep == TKinletTlsHandshakeStep::hsServerHello) {
    if (Type != 2) Unexpected("Expected TLS ServerHello");
    HandleServerHello(Message);
    return;
  }
  if (IsLegacyTlsVersion(FVersion)) {
    HandleLegacyHandshakeMessage(Message);
    return;
  }
  if (FVersion != TKinletTlsVersion::tvTls13) Unexpected("TLS version is not negotiated");
  // Must precede the switch: after the handshake FStep is hsDone, which has no case there.
  if (FState == TKinletTlsState::tsEstablished) {
    HandlePostHandshakeMessage(Message);
    return;
  }
  switch (FStep) {
    case TKinletTlsHandshakeStep::hsEncryptedExtensions:
      if (Type != 8) Unexpected("Expected TLS EncryptedExtensions");
      HandleEncryptedExtensions(Message);
      return;
    case TKinletTlsHandshakeStep::hsCertificateOrRequest:
      // The request is optional, so this step takes either message. The request's handler moves on
      // to hsCertificate13, where a second request is refused.
      if (Type == 13) {
        HandleCertificateRequest13(Message);
        return;
      }
      if (Type != 11) Unexpected("Expected TLS Certificate");
      HandleCertificate13(Message);
      return;
    case TKinletTlsHandshakeStep::hsCertificate13:
      if (Type != 11) Unexpected("Expected TLS Certificate");
      HandleCertificate13(Message);
      return;
    case TKinletTlsHandshakeStep::hsCertificateVerify:
      if (Type != 15) Unexpected("Expected TLS CertificateVerify");
      HandleCertificateVerify13(Message);
      return;
    case TKinletTlsHandshakeStep::hsFinished13:
      if (Type != 20) Unexpected("Expected TLS Finished");
      HandleFinished13(Message);
      return;
    default: Unexpected("Unexpected TLS handshake message");
  }
}

void TKinletTlsClient::HandleAlert(const TBytes& Data) {
  if (Data.size() != 2) throw EKinletTlsError("Malformed TLS alert", TlsAlert::DecodeError);
  const uint8_t Level = Data[0], Description = Data[1];
  // A close counts whatever its level byte says. FPeerClosed is set first so that Close, which
  // queues our own close_notify in reply, settles on tsClosed rather than tsClosing.
  if (Description == TlsAlert::CloseNotify) {
    FPeerClosed = true;
    if (!FCloseSent) Close();
    FState = TKinletTlsState::tsClosed;
    return;
  }
  if (Level != 1 && Level != 2) throw EKinletTlsError("Malformed TLS alert level", TlsAlert::DecodeError);
  // Other alerts end the connection even at warning level 1. No alert is sent back, and the code
  // is kept in FReceivedAlert so that callers can tell the server's verdict from an error found
  // here.
  FReceivedAlert = Description;
  Fail("the server sent alert " + std::to_string(Description) + " (" + TlsAlertName(Description) + ")", Description,
       false);
}

void TKinletTlsClient::SendAlert(uint8_t Level, uint8_t Description) {
  const TBytes Body = {Level, Description};
  // Alerts follow the current write state: encrypted as soon as write keys are installed,
  // otherwise a plain record.
  if (FWriteProtection) {
    QueueOutput(FWriteProtection->Protect(21, Body));
    return;
  }
  const uint16_t Version = IsLegacyTlsVersion(FVersion) ? VersionCode(FVersion) : 0x0303;
  QueueOutput(BuildPlainRecord(21, Body, Version));
}

void TKinletTlsClient::SendHandshakeMessage(const TBytes& Message, bool Protected) {
  TBytes Record;
  if (Protected) {
    if (!FWriteProtection) Misuse("TLS write keys are not installed");
    Record = FWriteProtection->Protect(22, Message);
  } else {
    // The first ClientHello goes out as TLS 1.0 for old middleboxes.
    Record = BuildPlainRecord(22, Message, FRetryDone ? 0x0303 : 0x0301);
  }
  QueueOutput(Record);
  WipeTlsBytes(Record);
}

void TKinletTlsClient::QueueOutput(const TBytes& Record) { FOutputQueue.Append(Record); }

void TKinletTlsClient::Fail(const std::string& Message, uint8_t Alert, bool SendAlertToPeer) {
  // The first failure wins; later ones cannot replace its text or alert.
  if (FState == TKinletTlsState::tsFailed) return;
  FErrorMessage = Message;
  FErrorAlert = Alert;
  // The alert has to be built before the cleanup below, which drops the write keys it may need.
  // The output queue is deliberately left out of that cleanup, so the alert can still be fetched
  // with TakeOutput.
  if (SendAlertToPeer) {
    try {
      SendAlert(2, Alert);
    } catch (...) {
      // The failure stands without its alert.
    }
  }
  FState = TKinletTlsState::tsFailed;
  FStep = TKinletTlsHandshakeStep::hsNone;
  FPeerClosed = true;
  FCloseSent = true;
  FInputQueue.Clear();
  FHandshakeQueue.Clear();
  FPlaintextQueue.Clear();
  FTranscript.Clear();
  WipeSecrets();
  FReadProtection.reset();
  FWriteProtection.reset();
}

void TKinletTlsClient::Close() {
  if (FCloseSent) return;
  // In these states there is nobody to notify, so only the flag is set.
  if (FState == TKinletTlsState::tsIdle || FState == TKinletTlsState::tsClosed ||
      FState == TKinletTlsState::tsFailed) {
    FCloseSent = true;
    return;
  }
  SendAlert(1, TlsAlert::CloseNotify);
  FCloseSent = true;
  FState = FPeerClosed ? TKinletTlsState::tsClosed : TKinletTlsState::tsClosing;
}

// There is no state check, so the last alert or close_notify can still be taken after the engine
// has failed or closed.
int32_t TKinletTlsClient::TakeOutput(TBytes& Buffer, int32_t Offset, int32_t Count) {
  if (!TlsRangeInside(static_cast<int64_t>(Buffer.size()), Offset, Count)) Misuse("TLS output range is out of bounds");
  return FOutputQueue.Read(Buffer, Offset, Count);
}

// Works in the closing and closed states too, so data that arrived before the close can still be
// read.
int32_t TKinletTlsClient::ReadPlaintext(TBytes& Buffer, int32_t Offset, int32_t Count) {
  if (!TlsRangeInside(static_cast<int64_t>(Buffer.size()), Offset, Count)) Misuse("TLS output range is out of bounds");
  return FPlaintextQueue.Read(Buffer, Offset, Count);
}

// Encrypts the whole range into the output queue and returns Count; a Count of zero queues no
// record. Under TLS 1.0 with a CBC suite, ten bytes become records of 1 and 9.
int32_t TKinletTlsClient::WritePlaintext(const TBytes& Data, int32_t Offset, int32_t Count) {
  if (!TlsRangeInside(static_cast<int64_t>(Data.size()), Offset, Count)) Misuse("TLS plaintext range is out of bounds");
  if (FState != TKinletTlsState::tsEstablished || FCloseSent) Misuse("TLS application-data writes are closed");
  int32_t Done = 0;
  // TLS 1.0 CBC: a first record of one byte keeps the predictable IV away
  // from the rest of the data.
  const bool SplitFirst = Count > 1 && FVersion == TKinletTlsVersion::tvTls10 && FSuiteInfo.IsCbc;
  bool First = true;
  while (Done < Count) {
    int32_t Piece = Count - Done < TlsMaxPlaintext ? Count - Done : TlsMaxPlaintext;
    if (First && SplitFirst) Piece = 1;
    First = false;
    TBytes Chunk(Data.begin() + Offset + Done, Data.begin() + Offset + Done + Piece);
    TBytes Record = FWriteProtection->Protect(23, Chunk);
    QueueOutput(Record);
    WipeTlsBytes(Chunk);
    WipeTlsBytes(Record);
    Done += Piece;
  }
  return Count;
}

TBytes TKinletTlsClient::PeerCertificate(int32_t Index) const {
  if (Index < 0 || Index >= PeerCertificateCount()) Misuse("TLS peer-certificate index is out of bounds");
  return CopyTlsBytes(FPeerCertificates[static_cast<size_t>(Index)]);
}

void TKinletTlsClient::WipeSecrets() {
  // A new member that holds key material belongs in this list, because Fail and the destructor
  // rely on it.
  for (TBytes* Secret : {&FKeySharePrivate, &FClientHandshakeSecret, &FServerHandshakeSecret, &FMasterSecret,
                         &FClientApplicationSecret, &FServerApplicationSecret, &FServerKeyShare, &FDhPrime,
                         &FDhGenerator, &FPendingReadKey, &FPendingReadIV, &FPendingReadMacKey})
    WipeTlsBytes(*Secret);
}

// The peer key was read from the first certificate, so it must not outlive the list.
void TKinletTlsClient::ClearPeerCertificates() {
  for (TBytes& Certificate : FPeerCertificates) WipeTlsBytes(Certificate);
  FPeerCertificates.clear();
  FPeerKey.reset();
}

// ChainBytes must start at zero and the list empty for each Certificate message. The 64th
// certificate is accepted and the 65th refused; a total of exactly 4194304 bytes still passes.
void TKinletTlsClient::AddPeerCertificate(TBytes&& Der, int64_t& ChainBytes) {
  if (static_cast<int32_t>(FPeerCertificates.size()) >= MaxPeerCertificates)
    throw EKinletTlsError("Too many server certificates", TlsAlert::BadCertificate);
  ChainBytes += static_cast<int64_t>(Der.size());
  if (ChainBytes > MaxPeerCertificateBytes)
    throw EKinletTlsError("Server certificate chain is too large", TlsAlert::BadCertificate);
  FPeerCertificates.push_back(std::move(Der));
}

// The chain is judged before its key signs anything we rely on (or, before
// TLS 1.3, receives the premaster), and before the key is read, so a refused
// key is reported as the check words it.  Without a check nobody trusts the
// key: fail closed.
void TKinletTlsClient::AcceptPeerCertificates(TKinletTlsLeafKeyUsage Usage) {
  if (FPeerCertificates.empty()) throw EKinletTlsError("Server sent no certificate", TlsAlert::BadCertificate);
  if (!FCertificateCheck) throw EKinletTlsError("No TLS certificate check is installed", TlsAlert::InternalError);
  {
    std::string Text;
    // The default stands when the check refuses the chain without choosing an alert.
    uint8_t Alert = TlsAlert::BadCertificate;
    if (!FCertificateCheck(FPeerCertificates, Text, Alert, Usage)) throw EKinletTlsError(Text, Alert);
  }
  try {
    // A leaf whose key cannot be read is the server's fault, so it is reported as a bad
    // certificate instead of reaching Feed as an internal failure.
    FPeerKey = TKinletTlsPeerKey::FromCertificate(FPeerCertificates[0]);
  } catch (const std::exception& E) {
    throw EKinletTlsError(std::string("Invalid server certificate: ") + E.what(), TlsAlert::BadCertificate);
  }
}

}  // namespace Kinlet
