// Real sessions between OpenSSL's (or GnuTLS's) own client and server,
// recorded by a relay and decrypted by our code: our KDFs turn the logged
// secrets into keys, our record protection opens every record both ways,
// every Finished is recomputed over our transcript, the server's signature
// (CertificateVerify or ServerKeyExchange) is verified with our peer key,
// and the application data is what the peers exchanged.  Records that our
// protection seals again at the same sequence number must be the very
// bytes on the wire; a flipped byte must fail authentication.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "kinlet/crypto/crypto.h"
#include "kinlet/net/tls/tls_cipher_suite.h"
#include "kinlet/net/tls/tls_error.h"
#include "kinlet/net/tls/tls_key_derivation.h"
#include "kinlet/net/tls/tls_peer_key.h"
#include "kinlet/net/tls/tls_reader.h"
#include "kinlet/net/tls/tls_record_protection.h"
#include "kinlet/net/tls/tls_transcript.h"
#include "tests/support/tls_capture_relay.h"
#include "tests/support/tls_test_server.h"

using namespace Kinlet;
using Meterix::Testing::ReadKeyLog;
using Meterix::Testing::TKeyLogEntry;
using Meterix::Testing::TPeerOptions;
using Meterix::Testing::TPeerProcess;
using Meterix::Testing::TTlsCaptureRelay;
using Meterix::Testing::TTlsTestServer;
using Meterix::Testing::TestPkiFile;

namespace {

// The blank line ends the HTTP request. CheckSession compares the decrypted client data with this
// exact string, so the client may send nothing more and nothing less.
const std::string Request = "GET / HTTP/1.0\r\n\r\n";

// One record as it stood on the wire. Fragment is the part after the five-byte header, which the
// reader opens; Raw keeps the header too, because a sealed record is compared whole.
struct TRecord {
  uint8_t Type;
  uint16_t Version;
  TBytes Fragment;
  TBytes Raw;
};

std::vector<TRecord> Records(const TBytes& Stream) {
  std::vector<TRecord> Out;
  size_t At = 0;
  while (At + 5 <= Stream.size()) {
    // The header is type, two version bytes and a big-endian length. With 16 03 03 00 05 the
    // length is 5, so the next record starts 10 bytes further on.
    const size_t Length = (static_cast<size_t>(Stream[At + 3]) << 8) | Stream[At + 4];
    // A record cut off by the end of the stream stops the walk with At on its header, which makes
    // the check after the loop fail; the whole records before it are still returned.
    if (At + 5 + Length > Stream.size()) break;
    TRecord R;
    R.Type = Stream[At];
    R.Version = static_cast<uint16_t>((Stream[At + 1] << 8) | Stream[At + 2]);
    R.Fragment.assign(Stream.begin() + static_cast<std::ptrdiff_t>(At + 5), Stream.begin() + static_cast<std::ptrdiff_t>(At + 5 + Length));
    R.Raw.assign(Stream.begin() + static_cast<std::ptrdiff_t>(At), Stream.begin() + static_cast<std::ptrdiff_t>(At + 5 + Length));
    Out.push_back(R);
    At += 5 + Length;
  }
  EXPECT_EQ(At, Stream.size()) << "the capture ends inside a record";
  return Out;
}

// Splits handshake bytes into whole messages as they complete.
struct TMessageStream {
  // The start of a message whose end has not come yet. A message can span records and a record can
  // hold several messages, so one object must serve a direction for as long as its handshake bytes
  // are read.
  TBytes Pending;
  std::vector<TBytes> Add(const TBytes& Bytes) {
    Pending.insert(Pending.end(), Bytes.begin(), Bytes.end());
    std::vector<TBytes> Out;
    while (Pending.size() >= 4) {
      // A handshake header is one type byte and a 24-bit length that leaves out the header itself:
      // 01 00 01 00 announces 256 bytes of body, so 260 bytes are cut off the front.
      const size_t Length = (static_cast<size_t>(Pending[1]) << 16) | (static_cast<size_t>(Pending[2]) << 8) | Pending[3];
      if (Pending.size() < Length + 4) break;
      Out.emplace_back(Pending.begin(), Pending.begin() + static_cast<std::ptrdiff_t>(Length + 4));
      Pending.erase(Pending.begin(), Pending.begin() + static_cast<std::ptrdiff_t>(Length + 4));
    }
    return Out;
  }
};

// The client random picks the session and the label picks the secret; the first entry with both
// wins. A missing entry fails the test but returns an empty secret, so the caller still runs on.
TBytes Secret(const std::vector<TKeyLogEntry>& Log, const std::string& Label, const TBytes& ClientRandom) {
  for (const TKeyLogEntry& E : Log)
    if (E.Label == Label && E.ClientRandom == ClientRandom) return E.Secret;
  ADD_FAILURE() << "no " << Label << " in the key log";
  return {};
}

// Needs the four-byte header to be there, which holds for whatever TMessageStream hands out.
TBytes Body(const TBytes& Message) { return TBytes(Message.begin() + 4, Message.end()); }

// Up runs from client to server, Down from server to client. Log holds the secrets the server
// wrote, and ClientLog is shown when the server sent nothing.
struct TSession {
  std::vector<TRecord> Up, Down;
  std::vector<TKeyLogEntry> Log;
  std::string ClientLog;
};

// Runs one session: server, relay, then a client that sends the request
// and reads until the server closes.
TSession Capture(bool Gnutls, const std::string& Leaf, const std::vector<std::string>& ServerArgs,
                 const std::vector<std::string>& ClientArgs) {
  TSession Session;
  TTlsTestServer Server;
  if (Gnutls) {
    // GnuTLS takes its settings as one priority string, so only the first server argument is used
    // and it must exist.
    EXPECT_TRUE(Server.StartGnutls(Leaf, ServerArgs[0]));
  } else {
    EXPECT_TRUE(Server.StartOpenSsl(Leaf, ServerArgs));
  }
  TTlsCaptureRelay Relay;
  // The order is fixed by the ports: the relay needs the server's port, and the client below needs
  // the relay's.
  EXPECT_TRUE(Relay.Start(Server.Port()));
  TPeerProcess Client;
  TPeerOptions Options;
  Options.RunsToCompletion = true;
  // The request file lives in the client's own folder.
  Options.RunInOwnFolder = true;
  if (Gnutls) {
    Options.Args = {"gnutls-cli", "--port", std::to_string(Relay.Port()), "--insecure", "--priority", ClientArgs[0],
                    "127.0.0.1"};
  } else {
    // Without encrypt-then-MAC the CBC records keep the older layout, with the MAC inside the
    // encryption; the GnuTLS case asks for the same with %NO_ETM. With -ign_eof the client stays
    // connected after its input ends, long enough to read the answer.
    Options.Args = {"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(Relay.Port()), "-no_etm",
                    "-ign_eof", "-quiet"};
    Options.Args.insert(Options.Args.end(), ClientArgs.begin(), ClientArgs.end());
  }
  // One file per test process: ctest runs these suites side by side, and a
  // shared file truncated by one while another's client reads it leaves
  // that client with nothing to send.
  const std::string RequestFile =
      std::string(METERIX_TEST_PKI_DIR) + "/../tls-capture-request-" + std::to_string(getpid()) + ".txt";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the client opens it.
  std::ofstream(RequestFile) << Request;
  Options.StandardInputFile = RequestFile;
  EXPECT_TRUE(Client.Start(Options));
  Client.Wait(20000);
  // Removed only after the wait for the client, which reads the file as its standard input.
  std::remove(RequestFile.c_str());
  // The recorded streams and the key log are read after this wait, when the session is over.
  EXPECT_TRUE(Relay.Wait());
  Session.ClientLog = Client.Log();
  Session.Up = Records(Relay.ClientToServer());
  Session.Down = Records(Relay.ServerToClient());
  Session.Log = ReadKeyLog(Server.KeyLogPath());
  return Session;
}

// One direction of protected records: the reader opens them, and a twin
// writer with the same keys seals each plaintext again.
struct TDirection {
  // Open passes one record through each of the two, so their sequence numbers stay in step. A
  // record handled by only one of them would make the later comparisons fail.
  std::unique_ptr<TKinletTlsRecordProtection> Reader, Writer;
  // Kept so that Open can build a third object with the same keys for the flipped byte.
  TBytes Key, Iv, MacKey;
  TKinletTlsCipherSuiteInfo Info;
  // Calling this again replaces both objects, so numbering starts afresh. Decrypt13 relies on that
  // when a direction moves from handshake to application keys, since TLS 1.3 restarts the sequence
  // number at zero with each new key.
  void Keys(const TKinletTlsCipherSuiteInfo& Suite, const TBytes& K, const TBytes& I, const TBytes& M) {
    Info = Suite;
    Key = K;
    Iv = I;
    MacKey = M;
    Reader = std::make_unique<TKinletTlsRecordProtection>(Suite.Version, Suite, K, I, M);
    Writer = std::make_unique<TKinletTlsRecordProtection>(Suite.Version, Suite, K, I, M);
  }
};

struct TOpened {
  uint8_t Type;
  TBytes Plain;
};

// Opens a record; checks that sealing it again gives the same bytes where
// the format is deterministic, and that a flipped byte is refused.
TOpened Open(TDirection& D, const TRecord& R, bool Deterministic, int& Flips) {
  TOpened O{};
  // The caller keeps the count across both directions, so the trial is made on the first two
  // records opened in a session.
  if (Flips < 2) {
    ++Flips;
    TKinletTlsRecordProtection Twin(D.Info.Version, D.Info, D.Key, D.Iv, D.MacKey);
    // The sequence number takes part in authentication. Left at its start value it could make the
    // record fail by itself, and the flip would prove nothing. The separate object also keeps the
    // refused record from disturbing Reader.
    Twin.SetSequence(D.Reader->Sequence());
    TBytes Spoiled = R.Fragment;
    // Picks a byte about two thirds of the way in: for 53 bytes the index is 53 - 1 - 17 = 35. The
    // fragment must not be empty, or the index would wrap around.
    Spoiled[Spoiled.size() - 1 - Spoiled.size() / 3] ^= 0x20;
    uint8_t Type = 0;
    TBytes Plain;
    // TLS 1.0 CBC chains its IV from the previous record: its twin cannot
    // stand in mid-stream, so the flip is tried only where that is not so.
    if (!(D.Info.IsCbc && D.Info.Version == TKinletTlsVersion::tvTls10)) {
      try {
        Twin.Unprotect(R.Type, R.Version, Spoiled, Type, Plain);
        ADD_FAILURE() << "a flipped byte was accepted";
      } catch (const EKinletTlsError& E) {
        EXPECT_EQ(std::string(E.what()), "TLS record authentication failed");
        // Alert 20 is bad_record_mac. The same text and alert are expected for AEAD and CBC
        // suites, so a CBC failure does not tell whether the padding or the MAC was wrong.
        EXPECT_EQ(E.Alert, 20);
      }
    }
  }
  D.Reader->Unprotect(R.Type, R.Version, R.Fragment, O.Type, O.Plain);
  // Sealed even when no comparison follows, which keeps Writer level with Reader. The comparison
  // with Raw covers the header as well as the encrypted part.
  const TBytes Again = D.Writer->Protect(O.Type, O.Plain);
  if (Deterministic) {
    EXPECT_EQ(Again, R.Raw) << "sealing again gave other bytes";
  }
  return O;
}

// Builds what a TLS 1.3 server signs: 64 spaces, the context string, a zero byte and the
// transcript hash. With SHA-256 that is 64 + 33 + 1 + 32 = 130 bytes.
TBytes VerifyContent13(const TBytes& Hash) {
  TBytes Content(64, 0x20);
  const std::string Context = "TLS 1.3, server CertificateVerify";
  Content.insert(Content.end(), Context.begin(), Context.end());
  Content.push_back(0);
  Content.insert(Content.end(), Hash.begin(), Hash.end());
  return Content;
}

// The TLS 1.3 message starts with a request context, which must be read past before the list. The
// first entry is the server's own certificate; the extensions behind it are left unread.
std::unique_ptr<TKinletTlsPeerKey> KeyOfCertificate13(const TBytes& Message) {
  const TBytes B = Body(Message);
  TKinletTlsReader Reader(B);
  Reader.ReadVector8();
  const TBytes List = Reader.ReadVector24();
  TKinletTlsReader Entries(List);
  return TKinletTlsPeerKey::FromCertificate(Entries.ReadVector24());
}

// Up to TLS 1.2 there is no request context, so the list follows the message header directly.
// Again the first certificate is the server's own.
std::unique_ptr<TKinletTlsPeerKey> KeyOfCertificate12(const TBytes& Message) {
  const TBytes B = Body(Message);
  TKinletTlsReader Reader(B);
  const TBytes List = Reader.ReadVector24();
  TKinletTlsReader Entries(List);
  return TKinletTlsPeerKey::FromCertificate(Entries.ReadVector24());
}

std::string Text(const TBytes& Bytes) { return std::string(Bytes.begin(), Bytes.end()); }

// What a decrypted session showed.
struct TResult {
  TKinletTlsVersion Version = TKinletTlsVersion::tvNone;
  uint16_t Suite = 0;
  std::string ClientData, ServerData;
  // Counts the comparisons made, not those that passed; a mismatch is reported on the spot.
  // CheckSession expects two, so a Finished that was never found is noticed too.
  int FinishedChecked = 0;
  bool SignatureChecked = false;
  int RecordsOpened = 0;
};

// Walks the server's records before the client's, because the client's Finished covers the
// transcript up to and including the server's. EarlyMessages holds what came before the
// ServerHello: one ClientHello, or three messages after a retry.
TResult Decrypt13(const TSession& S, const TBytes& ClientHello, const TBytes& ServerHelloMessage, uint16_t Suite,
                  const std::vector<TBytes>& EarlyMessages) {
  TResult Result;
  Result.Version = TKinletTlsVersion::tvTls13;
  Result.Suite = Suite;
  TKinletTlsCipherSuiteInfo Info;
  EXPECT_TRUE(LookupCipherSuite(Suite, TKinletTlsVersion::tvTls13, Info));
  const auto H = Info.PrfHash;
  // The random follows the four-byte message header and the two-byte version, hence bytes 6 to 37.
  // Key log entries are found by it.
  const TBytes ClientRandom(ClientHello.begin() + 6, ClientHello.begin() + 38);
  TKinletTlsTranscript Transcript;
  // ClientHello, and after a HelloRetryRequest its collapsed form.
  for (size_t I = 0; I < EarlyMessages.size(); ++I) {
    Transcript.AddMessage(EarlyMessages[I]);
    // Three messages mean a retry. The first ClientHello must be collapsed into its hash before
    // the HelloRetryRequest is added, or every later transcript hash would differ from the peers'.
    if (I == 0 && EarlyMessages.size() == 3) Transcript.ReplaceWithMessageHash(H);
  }
  Transcript.AddMessage(ServerHelloMessage);
  // Derives key and IV from a logged traffic secret and installs them in the direction. The MAC
  // key stays empty because TLS 1.3 suites are all AEAD. The secret is returned because the
  // Finished check needs it as well.
  auto Make = [&](TDirection& D, const std::string& Label) {
    const TBytes Secret13 = Secret(S.Log, Label, ClientRandom);
    D.Keys(Info, HkdfExpandLabel(H, Secret13, "key", {}, Info.KeyLength), HkdfExpandLabel(H, Secret13, "iv", {}, 12), {});
    return Secret13;
  };
  TDirection Down, Up;
  const TBytes ServerHs = Make(Down, "SERVER_HANDSHAKE_TRAFFIC_SECRET");
  const TBytes ClientHs = Make(Up, "CLIENT_HANDSHAKE_TRAFFIC_SECRET");
  int Flips = 0;
  TMessageStream ServerMessages;
  std::unique_ptr<TKinletTlsPeerKey> PeerKey;
  TBytes ServerFinishedHash;
  bool ServerDone = false;
  for (const TRecord& R : S.Down) {
    // TLS 1.3 gives its encrypted records the outer type 23, whatever they hold. This skips the
    // plaintext hellos and any compatibility ChangeCipherSpec; the real type comes out of Open.
    if (R.Type != 23) continue;
    const TOpened O = Open(Down, R, true, Flips);
    ++Result.RecordsOpened;
    if (O.Type == 23) Result.ServerData += Text(O.Plain);
    // Handshake messages after the server's Finished, such as session tickets, are opened but take
    // no part in the checks.
    if (O.Type != 22 || ServerDone) continue;
    for (const TBytes& M : ServerMessages.Add(O.Plain)) {
      if (M[0] == 11) PeerKey = KeyOfCertificate13(M);
      if (M[0] == 15) {
        const TBytes B = Body(M);
        TKinletTlsReader Reader(B);
        const uint16_t Scheme = Reader.ReadUInt16();
        const TBytes Signature = Reader.ReadVector16();
        // The hash is taken before this message joins the transcript, since the signature covers
        // everything up to the Certificate. PeerKey was set by that Certificate, which comes
        // earlier in the flight.
        EXPECT_TRUE(PeerKey->VerifySignature(Scheme, VerifyContent13(Transcript.Hash(H)), Signature, true));
        Result.SignatureChecked = true;
      }
      if (M[0] == 20) {
        // As with the signature, the Finished covers only the messages before it, so it is
        // compared first and added afterwards.
        EXPECT_EQ(Body(M), ComputeFinished13(H, ServerHs, Transcript.Hash(H)));
        ++Result.FinishedChecked;
        Transcript.AddMessage(M);
        ServerFinishedHash = Transcript.Hash(H);
        // The server changes to its application keys right after its Finished, so the next record
        // already needs them. The handshake secret was saved in ServerHs for the comparison above.
        Make(Down, "SERVER_TRAFFIC_SECRET_0");
        ServerDone = true;
        break;
      }
      Transcript.AddMessage(M);
    }
  }
  TMessageStream ClientMessages;
  bool ClientDone = false;
  for (const TRecord& R : S.Up) {
    if (R.Type != 23) continue;
    const TOpened O = Open(Up, R, true, Flips);
    ++Result.RecordsOpened;
    if (O.Type == 23) Result.ClientData += Text(O.Plain);
    if (O.Type != 22 || ClientDone) continue;
    for (const TBytes& M : ClientMessages.Add(O.Plain)) {
      if (M[0] != 20) continue;
      // With no client certificate in play, the client's Finished covers exactly the messages up
      // to the server's Finished, whose hash was saved in the first loop.
      EXPECT_EQ(Body(M), ComputeFinished13(H, ClientHs, ServerFinishedHash));
      ++Result.FinishedChecked;
      Make(Up, "CLIENT_TRAFFIC_SECRET_0");
      ClientDone = true;
    }
  }
  return Result;
}

// Any code other than 0x0303 and 0x0302 is taken as TLS 1.0, not just 0x0301.
TKinletTlsVersion VersionOf(uint16_t Code) {
  return Code == 0x0303 ? TKinletTlsVersion::tvTls12 : Code == 0x0302 ? TKinletTlsVersion::tvTls11 : TKinletTlsVersion::tvTls10;
}

// Handles TLS 1.0 to 1.2 with a full handshake. The plaintext messages are gathered first, then
// the client's protected records are read before the server's, because the server's Finished
// covers the client's.
TResult Decrypt12(const TSession& S, const TBytes& ServerHelloMessage, uint16_t Suite, uint16_t LegacyVersion) {
  TResult Result;
  const TKinletTlsVersion Version = VersionOf(LegacyVersion);
  Result.Version = Version;
  Result.Suite = Suite;
  TKinletTlsCipherSuiteInfo Info;
  EXPECT_TRUE(LookupCipherSuite(Suite, Version, Info));
  const TBytes ServerRandom(ServerHelloMessage.begin() + 6, ServerHelloMessage.begin() + 38);
  // Plaintext handshake messages of both sides, in protocol order: the
  // client's first flight, the server's, the client's key exchange, then
  // (for tickets) the server's NewSessionTicket.
  TMessageStream UpPlain, DownPlain;
  std::vector<TBytes> ClientMessages, ServerMessages;
  for (const TRecord& R : S.Up) {
    // After ChangeCipherSpec, type 22 records are encrypted, and TMessageStream would read
    // nonsense lengths from them.
    if (R.Type == 20) break;
    if (R.Type == 22)
      for (const TBytes& M : UpPlain.Add(R.Fragment)) ClientMessages.push_back(M);
  }
  for (const TRecord& R : S.Down) {
    if (R.Type == 20) break;
    if (R.Type == 22)
      for (const TBytes& M : DownPlain.Add(R.Fragment)) ServerMessages.push_back(M);
  }
  EXPECT_GE(ClientMessages.size(), 2u);
  const TBytes& ClientHello = ClientMessages[0];
  const TBytes ClientRandom(ClientHello.begin() + 6, ClientHello.begin() + 38);
  // For these versions the CLIENT_RANDOM line of the key log gives the master secret itself, so no
  // premaster step is needed.
  const TBytes Master = Secret(S.Log, "CLIENT_RANDOM", ClientRandom);
  TKinletTlsTranscript Transcript;
  Transcript.AddMessage(ClientHello);
  std::unique_ptr<TKinletTlsPeerKey> PeerKey;
  size_t NextServer = 0;
  for (; NextServer < ServerMessages.size(); ++NextServer) {
    const TBytes& M = ServerMessages[NextServer];
    // NextServer stays on the ticket, so the loop further down can add it at its proper place,
    // after the client's Finished.
    if (M[0] == 4) break;  // a NewSessionTicket follows the client's flight
    Transcript.AddMessage(M);
    if (M[0] == 11) PeerKey = KeyOfCertificate12(M);
    if (M[0] == 12) {
      // ServerKeyExchange: the parameters, then the signature over both
      // randoms and the parameters.
      const TBytes B = Body(M);
      TKinletTlsReader Reader(B);
      // The ECDHE parameters are a curve type, a curve number and a point with a one-byte length,
      // so an X25519 key takes 1 + 2 + 1 + 32 = 36 bytes. DHE sends prime, generator and public
      // value, each with a two-byte length.
      if (Info.KeyExchange == TKinletTlsKeyExchange::kxEcdhe) {
        Reader.ReadUInt8();
        Reader.ReadUInt16();
        Reader.ReadVector8();
      } else {
        Reader.ReadVector16();
        Reader.ReadVector16();
        Reader.ReadVector16();
      }
      // Cut here, while the reader stands just behind the parameters; the next reads move it into
      // the signature.
      const TBytes Params(B.begin(), B.begin() + Reader.Position());
      // The client's random comes first here, while the key expansion seed below starts with the
      // server's. Swapping either breaks the signature check or the keys.
      TBytes Signed = ClientRandom;
      Signed.insert(Signed.end(), ServerRandom.begin(), ServerRandom.end());
      Signed.insert(Signed.end(), Params.begin(), Params.end());
      // Only TLS 1.2 names the signature scheme in the message. Earlier versions go straight on to
      // the signature, and the way to check it follows from the key type.
      if (Version == TKinletTlsVersion::tvTls12) {
        const uint16_t Scheme = Reader.ReadUInt16();
        EXPECT_TRUE(PeerKey->VerifySignature(Scheme, Signed, Reader.ReadVector16(), false));
      } else {
        EXPECT_TRUE(PeerKey->VerifyLegacySignature(Signed, Reader.ReadVector16()));
      }
      Result.SignatureChecked = true;
    }
  }
  // Starts at 1 because the ClientHello opened the transcript. The hash below then ends just
  // before the client's Finished.
  for (size_t I = 1; I < ClientMessages.size(); ++I) Transcript.AddMessage(ClientMessages[I]);
  const TBytes ClientFinishedHash = LegacyTranscriptHash(Version, Info.PrfHash, Transcript);

  TBytes Seed = ServerRandom;
  Seed.insert(Seed.end(), ClientRandom.begin(), ClientRandom.end());
  const int32_t Mac = Info.MacLength, Key = Info.KeyLength, Iv = Info.FixedIvLength;
  // The block holds client and server MAC keys, then both keys, then both IVs. With 20, 16 and 16
  // bytes it is 104 long: client key at 40, server key at 56, client IV at 72, server IV at 88.
  const TBytes Block = LegacyPrf(Version, Info.PrfHash, Master, "key expansion", Seed, 2 * (Mac + Key + Iv));
  auto Part = [&](int32_t Offset, int32_t Count) { return CopyTlsByteRange(Block, Offset, Count); };
  TDirection Up, Down;
  Up.Keys(Info, Part(2 * Mac, Key), Part(2 * Mac + 2 * Key, Iv), Part(0, Mac));
  Down.Keys(Info, Part(2 * Mac + Key, Key), Part(2 * Mac + 2 * Key + Iv, Iv), Part(Mac, Mac));
  // Explicit CBC IVs are random, and so may be the explicit GCM nonces (a
  // peer may count them from a random start): ChaCha20-Poly1305 and the
  // chained TLS 1.0 CBC are the formats that must seal to the same bytes.
  const bool Deterministic = Info.Cipher == Crypto::TKinletCryptoCipherAlgorithm::caChaCha20Poly1305 ||
                             (Info.IsCbc && Version == TKinletTlsVersion::tvTls10);
  int Flips = 0;

  bool AfterCcs = false;
  TMessageStream UpSecure;
  for (const TRecord& R : S.Up) {
    if (R.Type == 20) {
      AfterCcs = true;
      continue;
    }
    // Records before ChangeCipherSpec are plaintext and were gathered above; passing them to Open
    // would fail and upset the sequence numbers.
    if (!AfterCcs) continue;
    const TOpened O = Open(Up, R, Deterministic, Flips);
    ++Result.RecordsOpened;
    if (O.Type == 23) Result.ClientData += Text(O.Plain);
    if (O.Type != 22) continue;
    for (const TBytes& M : UpSecure.Add(O.Plain)) {
      EXPECT_EQ(M[0], 20);
      // In these versions the Finished body is 12 bytes from the PRF over the master secret, with
      // a different label for each side.
      EXPECT_EQ(Body(M), LegacyPrf(Version, Info.PrfHash, Master, "client finished", ClientFinishedHash, 12));
      ++Result.FinishedChecked;
      // Added after its own check, because the server's Finished covers it.
      Transcript.AddMessage(M);
    }
  }
  // A NewSessionTicket goes in here, between the two Finished messages, which is the order on the
  // wire. Without a ticket the loop has nothing left to do.
  for (; NextServer < ServerMessages.size(); ++NextServer) Transcript.AddMessage(ServerMessages[NextServer]);
  const TBytes ServerFinishedHash = LegacyTranscriptHash(Version, Info.PrfHash, Transcript);
  // Each direction has its own ChangeCipherSpec, so the search starts over.
  AfterCcs = false;
  TMessageStream DownSecure;
  for (const TRecord& R : S.Down) {
    if (R.Type == 20) {
      AfterCcs = true;
      continue;
    }
    if (!AfterCcs) continue;
    const TOpened O = Open(Down, R, Deterministic, Flips);
    ++Result.RecordsOpened;
    if (O.Type == 23) Result.ServerData += Text(O.Plain);
    if (O.Type != 22) continue;
    for (const TBytes& M : DownSecure.Add(O.Plain)) {
      EXPECT_EQ(M[0], 20);
      EXPECT_EQ(Body(M), LegacyPrf(Version, Info.PrfHash, Master, "server finished", ServerFinishedHash, 12));
      ++Result.FinishedChecked;
    }
  }
  return Result;
}

TResult Decrypt(const TSession& S) {
  TMessageStream UpPlain, DownPlain;
  std::vector<TBytes> Early;
  TBytes ServerHelloMessage;
  // The first plaintext handshake messages: ClientHello, possibly a
  // HelloRetryRequest and a second ClientHello, then the ServerHello.
  static const TBytes RetryRandom = {0xCF, 0x21, 0xAD, 0x74, 0xE5, 0x9A, 0x61, 0x11, 0xBE, 0x1D, 0x8C,
                                     0x02, 0x1E, 0x65, 0xB8, 0x91, 0xC2, 0xA2, 0x11, 0x16, 0x7A, 0xBB,
                                     0x8C, 0x5E, 0x07, 0x9E, 0x09, 0xE2, 0xC8, 0xA8, 0x33, 0x9C};
  std::vector<TBytes> ClientPlain, ServerPlain;
  // Two messages are enough for a retry. The limit also stops before the encrypted client Finished
  // of TLS 1.2 and earlier, which is of type 22 as well.
  for (const TRecord& R : S.Up)
    if (R.Type == 22 && ClientPlain.size() < 2)
      for (const TBytes& M : UpPlain.Add(R.Fragment)) ClientPlain.push_back(M);
  for (const TRecord& R : S.Down) {
    if (R.Type != 22) continue;
    for (const TBytes& M : DownPlain.Add(R.Fragment)) ServerPlain.push_back(M);
    if (!ServerPlain.empty()) break;
  }
  EXPECT_FALSE(ClientPlain.empty());
  EXPECT_FALSE(ServerPlain.empty());
  if (ClientPlain.empty() || ServerPlain.empty()) return {};
  TBytes Hello = ServerPlain[0];
  Early.push_back(ClientPlain[0]);
  // A HelloRetryRequest has the form of a ServerHello and is told apart only by this fixed random.
  if (TBytes(Hello.begin() + 6, Hello.begin() + 38) == RetryRandom) {
    Early.push_back(Hello);
    Early.push_back(ClientPlain[1]);
    // The real ServerHello is the next server message.
    TMessageStream Again;
    std::vector<TBytes> All;
    for (const TRecord& R : S.Down)
      if (R.Type == 22)
        for (const TBytes& M : Again.Add(R.Fragment)) All.push_back(M);
    // Again starts from the first record, so index 0 is the HelloRetryRequest and index 1 the
    // ServerHello. If the second is missing, at() throws instead of reading past the end.
    Hello = All.at(1);
  }
  // TLS 1.3 also writes 0x0303 here, so the value is used only once the extensions have ruled TLS
  // 1.3 out.
  const uint16_t LegacyVersion = static_cast<uint16_t>((Hello[4] << 8) | Hello[5]);
  const size_t SidLength = Hello[38];
  // The session ID has a variable length. With 32 bytes the suite is at 71, the compression byte
  // at 73 and the extensions' length at 74, which is SuiteAt + 3.
  const size_t SuiteAt = 39 + SidLength;
  const uint16_t Suite = static_cast<uint16_t>((Hello[SuiteAt] << 8) | Hello[SuiteAt + 1]);
  // TLS 1.3 is marked by supported_versions (type 43) among the extensions.
  bool Tls13 = false;
  size_t At = SuiteAt + 3;
  // Older hellos may end after the compression byte; without extensions the session cannot be TLS
  // 1.3.
  if (At + 2 <= Hello.size()) {
    const size_t End = At + 2 + ((static_cast<size_t>(Hello[At]) << 8) | Hello[At + 1]);
    At += 2;
    while (At + 4 <= End) {
      if (Hello[At] == 0 && Hello[At + 1] == 43) Tls13 = true;
      // Steps over the two-byte type, the two-byte length and the data: 00 2B 00 02 03 04 takes
      // six bytes.
      At += 4 + ((static_cast<size_t>(Hello[At + 2]) << 8) | Hello[At + 3]);
    }
  }
  if (Tls13) return Decrypt13(S, ClientPlain[0], Hello, Suite, Early);
  return Decrypt12(S, Hello, Suite, LegacyVersion);
}

// One session to run and what it must negotiate. For GnuTLS both argument lists hold a single
// priority string; for OpenSSL they are command-line options.
struct TCase {
  const char* Name;
  bool Gnutls;
  std::string Leaf;
  std::vector<std::string> ServerArgs, ClientArgs;
  TKinletTlsVersion Version;
  uint16_t Suite;
};

void CheckSession(const TCase& Case) {
  SCOPED_TRACE(Case.Name);
  const TSession Session = Capture(Case.Gnutls, Case.Leaf, Case.ServerArgs, Case.ClientArgs);
  ASSERT_FALSE(Session.Up.empty());
  ASSERT_FALSE(Session.Down.empty()) << Session.ClientLog;
  const TResult Result = Decrypt(Session);
  EXPECT_EQ(Result.Version, Case.Version);
  EXPECT_EQ(Result.Suite, Case.Suite);
  EXPECT_EQ(Result.FinishedChecked, 2);
  EXPECT_EQ(Result.ClientData, Request);
  if (Case.Gnutls) {
    // gnutls-serv echoes line by line (its own way with empty lines), and
    // gnutls-cli leaves at the end of its input: the first line comes back.
    EXPECT_EQ(Result.ServerData.rfind("GET / HTTP/1.0\r\n", 0), 0u);
  } else {
    EXPECT_EQ(Result.ServerData.rfind("HTTP/1.0 200 ok\r\n", 0), 0u) << Result.ServerData.substr(0, 40);
  }
  // A signature is expected except with RSA key exchange, where the server sends no
  // ServerKeyExchange and shows that it has the key by decrypting the premaster secret.
  const bool Signed = Case.Version == TKinletTlsVersion::tvTls13 ||
                      [&] {
                        TKinletTlsCipherSuiteInfo Info;
                        LookupCipherSuite(Case.Suite, Case.Version, Info);
                        return Info.KeyExchange != TKinletTlsKeyExchange::kxRsa;
                      }();
  EXPECT_EQ(Result.SignatureChecked, Signed);
  // A Finished and at least one data record in each direction make four.
  EXPECT_GE(Result.RecordsOpened, 4);
}

// Higher OpenSSL security levels can refuse the old protocol versions, so the server is lowered
// here and the client's cipher strings carry the same setting.
const std::vector<std::string> Legacy = {"-cipher", "DEFAULT@SECLEVEL=0"};

// The first list is taken by value, so the caller's list stays as it was and the second is
// appended in order.
std::vector<std::string> With(std::vector<std::string> A, const std::vector<std::string>& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

}  // namespace

TEST(TlsCapture, Tls13SessionsDecrypt) {
  // In the last case the client's first key share is for X25519 while the server accepts only
  // P-256. That forces a HelloRetryRequest and the collapsed transcript. The second case runs the
  // key schedule with SHA-384.
  const TCase Cases[] = {
      {"AES-128-GCM", false, "rsa2048", {"-ciphersuites", "TLS_AES_128_GCM_SHA256"}, {}, TKinletTlsVersion::tvTls13, 0x1301},
      {"AES-256-GCM", false, "p384", {"-ciphersuites", "TLS_AES_256_GCM_SHA384"}, {}, TKinletTlsVersion::tvTls13, 0x1302},
      {"ChaCha20, after a retry", false, "p256", {"-ciphersuites", "TLS_CHACHA20_POLY1305_SHA256", "-groups", "P-256"},
       {"-groups", "X25519:P-256"}, TKinletTlsVersion::tvTls13, 0x1303},
  };
  for (const TCase& Case : Cases) CheckSession(Case);
}

TEST(TlsCapture, Tls12SessionsDecrypt) {
  // Only the ChaCha20 case compares sealed bytes, since the others carry explicit nonces or IVs.
  // The last two use RSA key exchange and so expect no signature. The server fixes the version,
  // the client the suite.
  const TCase Cases[] = {
      {"ECDHE-RSA AES-128-GCM", false, "rsa2048", {"-tls1_2"}, {"-cipher", "ECDHE-RSA-AES128-GCM-SHA256"},
       TKinletTlsVersion::tvTls12, 0xC02F},
      {"ECDHE-ECDSA AES-256-GCM", false, "p256", {"-tls1_2"}, {"-cipher", "ECDHE-ECDSA-AES256-GCM-SHA384"},
       TKinletTlsVersion::tvTls12, 0xC02C},
      {"ECDHE-RSA ChaCha20", false, "rsa2048", {"-tls1_2"}, {"-cipher", "ECDHE-RSA-CHACHA20-POLY1305"},
       TKinletTlsVersion::tvTls12, 0xCCA8},
      {"ECDHE-RSA AES-128-CBC-SHA", false, "rsa4096", {"-tls1_2"}, {"-cipher", "ECDHE-RSA-AES128-SHA"},
       TKinletTlsVersion::tvTls12, 0xC013},
      {"ECDHE-ECDSA AES-128-CBC-SHA256", false, "p384", {"-tls1_2"}, {"-cipher", "ECDHE-ECDSA-AES128-SHA256"},
       TKinletTlsVersion::tvTls12, 0xC023},
      {"ECDHE-RSA AES-256-CBC-SHA384", false, "rsa2048", {"-tls1_2"}, {"-cipher", "ECDHE-RSA-AES256-SHA384"},
       TKinletTlsVersion::tvTls12, 0xC028},
      {"DHE-RSA AES-128-GCM", false, "rsa2048", {"-tls1_2"}, {"-cipher", "DHE-RSA-AES128-GCM-SHA256"},
       TKinletTlsVersion::tvTls12, 0x009E},
      {"RSA AES-256-GCM", false, "rsa2048", {"-tls1_2"}, {"-cipher", "AES256-GCM-SHA384"}, TKinletTlsVersion::tvTls12, 0x009D},
      {"RSA AES-128-CBC-SHA256", false, "rsa2048", {"-tls1_2"}, {"-cipher", "AES128-SHA256"}, TKinletTlsVersion::tvTls12, 0x003C},
  };
  for (const TCase& Case : Cases) CheckSession(Case);
}

TEST(TlsCapture, Tls11And10SessionsDecrypt) {
  // TLS 1.1 sends an explicit IV with each CBC record, so its sealed bytes are not compared. The
  // TLS 1.0 cases chain the IV and are compared, but go without the flipped byte.
  const TCase Cases[] = {
      {"TLS 1.1 ECDHE-RSA AES-128-CBC", false, "rsa2048", With({"-tls1_1"}, Legacy),
       {"-tls1_1", "-cipher", "ECDHE-RSA-AES128-SHA:@SECLEVEL=0"}, TKinletTlsVersion::tvTls11, 0xC013},
      {"TLS 1.0 ECDHE-ECDSA AES-256-CBC", false, "p256", With({"-tls1"}, Legacy),
       {"-tls1", "-cipher", "ECDHE-ECDSA-AES256-SHA:@SECLEVEL=0"}, TKinletTlsVersion::tvTls10, 0xC00A},
      {"TLS 1.0 DHE-RSA AES-128-CBC", false, "rsa2048", With({"-tls1"}, Legacy),
       {"-tls1", "-cipher", "DHE-RSA-AES128-SHA:@SECLEVEL=0"}, TKinletTlsVersion::tvTls10, 0x0033},
      {"TLS 1.0 RSA AES-128-CBC", false, "rsa2048", With({"-tls1"}, Legacy),
       {"-tls1", "-cipher", "AES128-SHA:@SECLEVEL=0"}, TKinletTlsVersion::tvTls10, 0x002F},
  };
  for (const TCase& Case : Cases) CheckSession(Case);
}

TEST(TlsCapture, TripleDesSessionsDecrypt) {
  // Both sides switch encrypt-then-MAC off, and the client's list offers nothing but this one
  // suite, so the choice cannot drift to another.
  const TCase Cases[] = {
      {"gnutls 3DES TLS 1.2", true, "rsa2048", {"NORMAL:+3DES-CBC:-VERS-TLS1.3:%NO_ETM"},
       {"NONE:+VERS-TLS1.2:+3DES-CBC:+SHA1:+ECDHE-RSA:+SIGN-ALL:+COMP-NULL:+CURVE-ALL:%NO_ETM"}, TKinletTlsVersion::tvTls12, 0xC012},
  };
  for (const TCase& Case : Cases) CheckSession(Case);
}
