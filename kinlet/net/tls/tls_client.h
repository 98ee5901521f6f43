// The client side of TLS 1.0 to 1.3 as a protocol engine without any I/O:
// no socket, clock, thread or file.  Its caller hands it the bytes that
// arrived and takes the bytes to send; in between the engine cuts records,
// runs the handshake, decrypts application data into a queue and encrypts
// application data into records.
//
// Every failure ends in one place, Fail: state tsFailed, a text and an
// alert code, a fatal alert queued for the peer, and every secret gone.
// Feed never raises for anything the peer sends; the interface raises
// EKinletTlsError only when it is misused.
//
// The engine does not judge certificates itself: the first one supplies the
// key that must verify the server's handshake signature, and the check the
// transport installs decides, right after the Certificate message, whether
// the chain is trusted at all.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kinlet/net/tls/tls_certificate.h"
#include "kinlet/net/tls/tls_byte_queue.h"
#include "kinlet/net/tls/tls_bytes.h"
#include "kinlet/net/tls/tls_cipher_suite.h"
#include "kinlet/net/tls/tls_peer_key.h"
#include "kinlet/net/tls/tls_record_protection.h"
#include "kinlet/net/tls/tls_transcript.h"
#include "kinlet/net/tls/tls_version.h"

namespace Kinlet {

enum class TKinletTlsState : uint8_t {
  tsIdle = 0,
  tsHandshaking = 1,
  tsEstablished = 2,
  tsClosing = 3,
  tsClosed = 4,
  tsFailed = 5,
};

enum class TKinletTlsHandshakeStep : uint8_t {
  hsNone = 0,
  hsServerHello = 1,
  hsEncryptedExtensions = 2,
  hsCertificateOrRequest = 3,
  hsCertificate13 = 4,
  hsCertificateVerify = 5,
  hsFinished13 = 6,
  hsLegacyCertificate = 7,
  hsServerKeyExchange = 8,
  hsServerHelloDone = 9,
  hsChangeCipherSpec = 10,
  hsLegacyFinished = 11,
  hsDone = 12,
};

enum class TKinletTlsFeedResult : uint8_t { frProgress = 0, frNeedMoreData = 1, frFailed = 2 };

// Extension types seen in one message: at most 64, no duplicates.
using TKinletTlsExtensionSet = std::vector<uint16_t>;

// Judges the server's certificates (leaf first, as received) before the
// leaf's key is trusted with the CertificateVerify.  Usage is what the
// handshake will do with the leaf's key.  False refuses the handshake with
// Text and Alert.
using TKinletTlsCertificateCheck = std::function<bool(const std::vector<TBytes>& Certificates, std::string& Text,
                                                      uint8_t& Alert, TKinletTlsLeafKeyUsage Usage)>;

class TKinletTlsClient {
 public:
  explicit TKinletTlsClient(const std::string& ServerName);
  ~TKinletTlsClient();
  TKinletTlsClient(const TKinletTlsClient&) = delete;
  TKinletTlsClient& operator=(const TKinletTlsClient&) = delete;

  // Set before StartHandshake; runs right after the server's Certificate.
  void SetCertificateCheck(TKinletTlsCertificateCheck Check) { FCertificateCheck = std::move(Check); }
  // The lowest version offered and accepted (default TLS 1.2); set before
  // StartHandshake.  Raises (80) for tvNone.
  void SetMinVersion(TKinletTlsVersion Version);
  TKinletTlsVersion MinVersion() const { return FMinVersion; }
  // 2 <= Value <= Prime - 2, both unsigned big-endian.
  static bool IsValidDhValue(const TBytes& Value, const TBytes& Prime);
  void StartHandshake();
  TKinletTlsFeedResult Feed(const TBytes& Data, int32_t Offset, int32_t Count);
  int32_t PendingOutput() const { return FOutputQueue.Count(); }
  int32_t TakeOutput(TBytes& Buffer, int32_t Offset, int32_t Count);
  int32_t PendingPlaintext() const { return FPlaintextQueue.Count(); }
  int32_t ReadPlaintext(TBytes& Buffer, int32_t Offset, int32_t Count);
  int32_t WritePlaintext(const TBytes& Data, int32_t Offset, int32_t Count);
  void Close();
  int32_t PeerCertificateCount() const { return static_cast<int32_t>(FPeerCertificates.size()); }
  TBytes PeerCertificate(int32_t Index) const;

  TKinletTlsState State() const { return FState; }
  TKinletTlsHandshakeStep Step() const { return FStep; }
  TKinletTlsVersion Version() const { return FVersion; }
  uint16_t CipherSuite() const { return FCipherSuite; }
  const TKinletTlsCipherSuiteInfo& SuiteInfo() const { return FSuiteInfo; }
  bool HandshakeComplete() const { return FHandshakeComplete; }
  bool PeerClosed() const { return FPeerClosed; }
  bool CloseSent() const { return FCloseSent; }
  bool RetryDone() const { return FRetryDone; }
  bool SniSent() const { return FSniSent; }
  bool ExtendedMasterSecret() const { return FExtendedMasterSecret; }
  uint16_t KeyShareGroup() const { return FKeyShareGroup; }
  const std::string& ErrorMessage() const { return FErrorMessage; }
  uint8_t ErrorAlert() const { return FErrorAlert; }
  // The fatal alert the server sent (its description code), or -1 when the
  // failure, if any, was found here.
  int32_t ReceivedAlert() const { return FReceivedAlert; }
  const TBytes& ClientRandom() const { return FClientRandom; }
  const TBytes& ServerRandom() const { return FServerRandom; }
  // The TLS 1.3 handshake traffic secrets, for tests that judge the key
  // schedule by a server's key log; empty once wiped.
  const TBytes& ClientHandshakeSecret() const { return FClientHandshakeSecret; }
  const TBytes& ServerHandshakeSecret() const { return FServerHandshakeSecret; }
  // The TLS 1.0-1.2 master secret between our flight and the server's
  // Finished, for tests that judge it by a server's key log; empty once wiped.
  const TBytes& LegacyMasterSecret() const {
    static const TBytes None;
    return IsLegacyTlsVersion(FVersion) ? FMasterSecret : None;
  }
  const TKinletTlsRecordProtection* ReadProtection() const { return FReadProtection.get(); }
  const TKinletTlsRecordProtection* WriteProtection() const { return FWriteProtection.get(); }

 private:
  // ---- record layer and dispatch
  bool ProcessRecords();
  void HandleRecord(uint8_t Type, uint16_t RecordVersion, const TBytes& Fragment);
  void DispatchContent(uint8_t ContentType, const TBytes& Data);
  void ProcessHandshakeMessages();
  void HandleHandshakeMessage(const TBytes& Message);
  void HandleAlert(const TBytes& Data);
  void SendAlert(uint8_t Level, uint8_t Description);
  void SendHandshakeMessage(const TBytes& Message, bool Protected);
  void QueueOutput(const TBytes& Record);
  void Fail(const std::string& Message, uint8_t Alert, bool SendAlertToPeer);
  void WipeSecrets();
  void ClearPeerCertificates();
  // One certificate of the server's list, held to the chain's limits (count
  // and total size) for both protocol sides; ChainBytes sums the list so far.
  void AddPeerCertificate(TBytes&& Der, int64_t& ChainBytes);
  // The installed check judges the whole chain, then the leaf's key is read.
  void AcceptPeerCertificates(TKinletTlsLeafKeyUsage Usage);

  // ---- hellos
  void GenerateKeyShare(uint16_t Group);
  TBytes BuildClientHello();
  void HandleServerHello(const TBytes& Message);

  // ---- TLS 1.3
  void DeriveHandshakeKeys(const TBytes& SharedSecret);
  void HandleEncryptedExtensions(const TBytes& Message);
  void HandleCertificateRequest13(const TBytes& Message);
  void HandleCertificate13(const TBytes& Message);
  void HandleCertificateVerify13(const TBytes& Message);
  void HandleFinished13(const TBytes& Message);
  void HandlePostHandshakeMessage(const TBytes& Message);
  void DeriveServerApplicationKeys();
  void SendClientFinished13();
  void UpdateTrafficKeys(TBytes& Secret, std::unique_ptr<TKinletTlsRecordProtection>& Protection);
  void SendKeyUpdate();
  static TBytes CertificateVerifyContent(const TBytes& TranscriptHash);

  // ---- TLS 1.0-1.2
  void HandleLegacyHandshakeMessage(const TBytes& Message);
  // What the negotiated suite does with the leaf's key.
  TKinletTlsLeafKeyUsage RequiredLeafUsage() const;
  void HandleCertificateLegacy(const TBytes& Message);
  void HandleServerKeyExchange(const TBytes& Message);
  void HandleCertificateRequestLegacy(const TBytes& Message);
  void HandleServerHelloDone(const TBytes& Message);
  TBytes ClientKeyExchange(TBytes& Premaster);
  void SendClientFlight();
  void HandleChangeCipherSpec(const TBytes& Data);
  void HandleFinishedLegacy(const TBytes& Message);

  std::string FServerName;
  TKinletTlsState FState = TKinletTlsState::tsIdle;
  TKinletTlsHandshakeStep FStep = TKinletTlsHandshakeStep::hsNone;
  TKinletTlsVersion FVersion = TKinletTlsVersion::tvNone;
  TKinletTlsVersion FMinVersion = TKinletTlsVersion::tvTls12;
  uint16_t FCipherSuite = 0;
  TKinletTlsCipherSuiteInfo FSuiteInfo{};
  uint16_t FRetrySuite = 0;
  bool FRetryDone = false;
  bool FSniSent = false;
  bool FExtendedMasterSecret = false;
  bool FCertificateRequested = false;
  bool FPeerClosed = false;
  bool FCloseSent = false;
  bool FHandshakeComplete = false;
  std::string FErrorMessage;
  uint8_t FErrorAlert = 0;
  int32_t FReceivedAlert = -1;
  TKinletTlsByteQueue FInputQueue;
  TKinletTlsByteQueue FHandshakeQueue;
  TKinletTlsByteQueue FOutputQueue;
  TKinletTlsByteQueue FPlaintextQueue;
  TKinletTlsTranscript FTranscript;
  std::unique_ptr<TKinletTlsRecordProtection> FReadProtection;
  std::unique_ptr<TKinletTlsRecordProtection> FWriteProtection;
  TBytes FClientRandom;
  TBytes FServerRandom;
  TBytes FSessionId;
  uint16_t FKeyShareGroup = 0;
  TBytes FKeySharePrivate;
  TBytes FKeySharePublic;
  TBytes FCookie;
  TBytes FClientHandshakeSecret;
  TBytes FServerHandshakeSecret;
  TBytes FMasterSecret;
  TBytes FClientApplicationSecret;
  TBytes FServerApplicationSecret;
  TBytes FServerKeyShare;
  TBytes FDhPrime;
  TBytes FDhGenerator;
  TBytes FPendingReadKey;
  TBytes FPendingReadIV;
  TBytes FPendingReadMacKey;
  std::vector<TBytes> FPeerCertificates;
  std::unique_ptr<TKinletTlsPeerKey> FPeerKey;
  TKinletTlsCertificateCheck FCertificateCheck;
};

// The factory the transport calls.
std::unique_ptr<TKinletTlsClient> CreateTlsClient(const std::string& ServerName);

}  // namespace Kinlet
