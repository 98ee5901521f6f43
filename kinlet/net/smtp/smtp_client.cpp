/*
 * Runs an SMTP session over a transport that can be swapped for a TLS one: Connect reads the
 * greeting and says hello, Authenticate upgrades to TLS and logs in, Send delivers one message,
 * Quit ends. Commands go out through WriteBytes and are answered through ReadReply, which leaves
 * the reply in FLastReply; FStep names the phase for error reports. A failed read or write drops
 * the connection, since replies could no longer be matched to commands. FDeadline covers a whole
 * operation, so Connect, Authenticate and Quit start it anew, and Send gets it from Authenticate.
 */
#include "kinlet/net/smtp/smtp_client.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

#include "kinlet/net/socket/errors.h"
#include "kinlet/net/http/http_headers.h"
#include "kinlet/net/smtp/secret_scrub.h"
#include "kinlet/net/smtp/smtp_command.h"
#include "kinlet/net/smtp/smtp_error.h"
#include "kinlet/net/socket/socket_transport.h"
#include "kinlet/net/socket/tcp_socket.h"
#include "kinlet/net/socket/socket_platform.h"

namespace Kinlet {

namespace {

constexpr size_t ReceiveSize = 16384;
constexpr size_t MaxStuffed = 2147483645;
constexpr int MaxAuthAnswers = 4;
const char* const NotActive = "SMTP connection is not active";

bool Accepts(std::initializer_list<int32_t> Accepted, int32_t Code) {
  return Accepted.size() == 0 || std::find(Accepted.begin(), Accepted.end(), Code) != Accepted.end();
}

// The part of an EKinletSmtpError message after "SMTP <code>: ".
std::string ReplyTextOf(const EKinletSmtpError& E) {
  const std::string Message = E.what();
  const size_t Colon = Message.find(": ");
  return Colon == std::string::npos ? Message : Message.substr(Colon + 2);
}

}  // namespace

// Doubles a dot that opens a line, so that no line of the text can pass for the lone dot that ends
// DATA: ".a" becomes "..a". The dots are counted first to check the size and reserve the space
// before copying. The result ends in CR LF because the final "." is sent as a command of its own
// and must start a line.
std::string DotStuff(const std::string& Message) {
  size_t Dots = 0;
  for (size_t I = 0; I < Message.size(); ++I)
    if (Message[I] == '.' && (I == 0 || Message[I - 1] == '\n')) ++Dots;
  if (Message.size() + Dots > MaxStuffed) throw EKinletException("SMTP message is too large");
  std::string Out;
  Out.reserve(Message.size() + Dots + 2);
  for (size_t I = 0; I < Message.size(); ++I) {
    if (Message[I] == '.' && (I == 0 || Message[I - 1] == '\n')) Out += '.';
    Out += Message[I];
  }
  if (Out.size() < 2 || Out.compare(Out.size() - 2, 2, "\r\n") != 0) Out += "\r\n";
  return Out;
}

TKinletSmtpClient::TKinletSmtpClient() : TlsStarter(StartTls), FReceive(ReceiveSize) {}

TKinletSmtpClient::~TKinletSmtpClient() { Quit(); }

bool TKinletSmtpClient::IsConnected() const { return FTransport && FTransport->Connected(); }

bool TKinletSmtpClient::IsSecure() const { return FTransport && FTransport->IsSecure(); }

uint16_t TKinletSmtpClient::EffectivePort() const {
  if (Port != 0) return Port;
  switch (Security) {
    case TKinletSmtpSecurity::ssNone: return 25;
    case TKinletSmtpSecurity::ssImplicitTls: return 465;
    default: return 587;
  }
}

void TKinletSmtpClient::StartDeadline() { FDeadline = TotalTimeout > 0 ? KinletTickCount() + uint64_t(TotalTimeout) : 0; }

// Called before each read and write, so the transport waits no longer than the operation has left:
// with a Timeout of 30000 and 12000 left it gets 12000, with a Timeout of 5000 it gets 5000. A
// Timeout of 0 or less leaves just the deadline in force.
void TKinletSmtpClient::ApplyTimeout() {
  if (FDeadline == 0) {
    FTransport->SetTimeout(Timeout);
    return;
  }
  const uint64_t Now = KinletTickCount();
  if (Now >= FDeadline) throw EKinletTimeoutError("SMTP operation exceeded its total timeout");
  int32_t Rest = int32_t(std::min<uint64_t>(FDeadline - Now, INT32_MAX));
  if (Timeout > 0 && Timeout < Rest) Rest = Timeout;
  FTransport->SetTimeout(Rest);
}

// Puts the client back to unconnected: buffered reply bytes, capabilities and the login belong to
// the old stream and must not reach a new one. FLastReply stays as it was.
void TKinletSmtpClient::DropConnection() {
  if (FTransport) {
    try {
      FTransport->Close();
    } catch (const std::exception&) {
      // A broken stream may refuse to close cleanly; it is dropped either way.
    }
    FTransport.reset();
  }
  FParser.Reset();
  FCapabilities.Clear();
  FAuthenticated = false;
}

// The socket's time-out was cut to what the deadline left; when it is the
// deadline that ran out, say so rather than report a slow read.
void TKinletSmtpClient::RaiseIfPastDeadline() const {
  if (FDeadline != 0 && KinletTickCount() >= FDeadline)
    throw EKinletTimeoutError("SMTP operation exceeded its total timeout");
}

size_t TKinletSmtpClient::ReadWithinDeadline() {
  try {
    return FTransport->Read(FReceive.data(), FReceive.size());
  } catch (const EKinletTimeoutError&) {
    RaiseIfPastDeadline();
    throw;
  }
}

// Takes a reply already in the parser before it reads more, which Pipelined relies on, as several
// replies may arrive in one read. Any failure drops the connection, because the rest of a
// half-read reply would be taken for the answer to the next command.
void TKinletSmtpClient::ReadReply() {
  try {
    std::unique_ptr<TKinletSmtpReply> Reply;
    while (!FParser.TryTakeReply(Reply)) {
      if (!IsConnected()) throw EKinletDisconnected(NotActive);
      ApplyTimeout();
      const size_t Got = ReadWithinDeadline();
      if (Got == 0) throw EKinletDisconnected("SMTP server closed before completing its reply");
      FParser.Append(FReceive.data(), Got);
    }
    FLastReply = std::move(Reply);
  } catch (...) {
    DropConnection();
    throw;
  }
}

void TKinletSmtpClient::WriteBytes(const std::string& Bytes) {
  if (!IsConnected()) throw EKinletDisconnected(NotActive);
  if (Bytes.empty()) return;
  try {
    ApplyTimeout();
    try {
      FTransport->Write(Bytes.data(), Bytes.size());
    } catch (const EKinletTimeoutError&) {
      RaiseIfPastDeadline();
      throw;
    }
  } catch (...) {
    DropConnection();
    throw;
  }
}

// Sends one line and waits for its one reply. 421 means the server is closing, so it drops the
// connection and raises even when Accepted is empty. Another code outside a non-empty Accepted
// raises but leaves the connection open, so Send can still issue RSET.
int32_t TKinletSmtpClient::Command(const std::string& Text, std::initializer_list<int32_t> Accepted) {
  WriteBytes(CommandBytes(Text));
  ReadReply();
  const int32_t Code = FLastReply->Code;
  if (Code == 421) {
    const std::string Reply = FLastReply->Text();
    DropConnection();
    throw EKinletSmtpError(421, Reply, FStep);
  }
  if (!Accepts(Accepted, Code)) throw EKinletSmtpError(Code, FLastReply->Text(), FStep);
  return Code;
}

void TKinletSmtpClient::Hello() {
  FStep = TKinletSmtpStep::spHello;
  FCapabilities.Clear();
  std::string Name(TrimControlAndSpace(HeloName));
  if (Name.empty()) {
    if (SysLocalHostName(Name) != TKinletSocketResult::srOk) Name.clear();
    Name = std::string(TrimControlAndSpace(Name));
    if (Name.empty()) Name = "localhost";
  }
  if (UseEhlo) {
    // A reply other than 250 falls back to HELO, after which no extension counts as advertised,
    // not even AUTH or STARTTLS.
    if (Command("EHLO " + Name, {}) == 250) {
      FCapabilities.Load(*FLastReply);
      return;
    }
  }
  Command("HELO " + Name, {250});
}

void TKinletSmtpClient::Connect() {
  if (IsConnected()) throw EKinletException("SMTP client is already connected");
  DropConnection();
  if (TrimControlAndSpace(Host).empty()) throw EKinletException("SMTP host name is empty");
  StartDeadline();
  try {
    auto Socket = std::make_unique<TKinletTcpSocket>();
    Socket->SetTimeout(Timeout);
    Socket->SetConnectTimeout(ConnectTimeout);
    if (FDeadline != 0) {
      // The inner min keeps the unsigned subtraction from wrapping: with the deadline at 1000 and
      // the clock at 1200 it gives 0, which raises below. Otherwise the connect time-out is cut to
      // what remains.
      const int32_t Rest = int32_t(std::min<uint64_t>(FDeadline - std::min(FDeadline, KinletTickCount()), INT32_MAX));
      if (Rest <= 0) throw EKinletTimeoutError("SMTP operation exceeded its total timeout");
      if (ConnectTimeout <= 0 || ConnectTimeout >= Rest) Socket->SetConnectTimeout(Rest);
    }
    Socket->ConnectHost(std::string(TrimControlAndSpace(Host)), EffectivePort());
    FTransport = std::make_unique<TKinletSocketTransport>(std::move(Socket));
    FStep = TKinletSmtpStep::spGreeting;
    // With implicit TLS the server greets only inside the tunnel, so the handshake comes before
    // the first read.
    if (Security == TKinletSmtpSecurity::ssImplicitTls) PutTls(Timeout);
    ReadReply();
    if (FLastReply->Code != 220) throw EKinletSmtpError(FLastReply->Code, FLastReply->Text(), FStep);
    Hello();
    FAuthenticated = false;
  } catch (...) {
    DropConnection();
    throw;
  }
}

void TKinletSmtpClient::PutTls(int32_t TimeoutMs) {
  if (FDeadline != 0) {
    const uint64_t Now = KinletTickCount();
    if (Now >= FDeadline) throw EKinletTimeoutError("SMTP operation exceeded its total timeout");
    TimeoutMs = int32_t(std::min<uint64_t>(FDeadline - Now, TimeoutMs > 0 ? uint64_t(TimeoutMs) : INT32_MAX));
  }
  // Ownership passes to TlsStarter and its result takes the place; both callers drop the
  // connection when this raises.
  FTransport = TlsStarter(std::move(FTransport), std::string(TrimControlAndSpace(Host)), TimeoutMs, TlsPolicy);
  if (!FTransport || !FTransport->IsSecure()) throw EKinletException("SMTP TLS negotiation failed");
}

void TKinletSmtpClient::StartTlsIfConfigured() {
  if (IsSecure() || Security == TKinletSmtpSecurity::ssNone || Security == TKinletSmtpSecurity::ssImplicitTls)
    return;
  // Only ssStartTlsRequired makes a missing or refused STARTTLS an error. In any other mode that
  // gets here the session goes on in plaintext, and Authenticate then refuses to send credentials.
  if (!FCapabilities.Has("STARTTLS")) {
    if (Security == TKinletSmtpSecurity::ssStartTlsRequired) {
      DropConnection();
      throw EKinletSmtpNoStartTls("SMTP server does not advertise required STARTTLS");
    }
    return;
  }
  FStep = TKinletSmtpStep::spStartTls;
  const int32_t Code = Command("STARTTLS", {});
  if (Code != 220) {
    if (Security == TKinletSmtpSecurity::ssStartTlsRequired) {
      const std::string Reply = FLastReply->Text();
      DropConnection();
      throw EKinletSmtpError(Code, Reply, FStep);
    }
    return;
  }
  // Bytes that came with the 220 were sent before the handshake, so nothing
  // protects them: a man in the middle could have put commands there.
  if (FParser.Buffered() > 0) {
    DropConnection();
    throw EKinletException("SMTP server sent plaintext after accepting STARTTLS");
  }
  try {
    PutTls(Timeout);
    // Capabilities are asked for again, since those read in plaintext do not count and a server
    // may offer AUTH only once the stream is encrypted.
    Hello();
  } catch (...) {
    DropConnection();
    throw;
  }
}

bool TKinletSmtpClient::AuthExchange(TKinletSmtpAuthMechanism M) {
  const std::string Initial = InitialResponse(M, User, Password);
  // Kept before sending, so that a reply echoing it can be scrubbed; ScrubSecrets ignores an empty
  // one.
  FSecrets.push_back(Initial);
  int32_t Code = Command("AUTH " + MechanismName(M) + (Initial.empty() ? "" : " " + Initial), {});
  for (int Step = 0; Code == 334; ++Step) {
    if (Step >= MaxAuthAnswers) return false;
    const std::string Challenge = FLastReply->Lines.empty() ? std::string() : std::string(TrimControlAndSpace(FLastReply->Lines[0]));
    std::string Answer;
    try {
      Answer = ChallengeResponse(M, Step, Challenge, User, Password);
    } catch (...) {
      // The server waits for an answer it will not get: the stream is out
      // of step and goes.
      DropConnection();
      throw;
    }
    // The first LOGIN answer is just the user name, so it is not treated as a secret.
    if (M != TKinletSmtpAuthMechanism::samLogin || Step > 0) FSecrets.push_back(Answer);
    Code = Command(Answer, {});
  }
  return Code == 235;
}

void TKinletSmtpClient::AuthenticateWith() {
  if (Mechanism != TKinletSmtpAuthMechanism::samAuto) {
    const TKinletSmtpAuthMechanism M = ChooseMechanism(AllowedMechanisms, Mechanism, FCapabilities);
    if (M == TKinletSmtpAuthMechanism::samNone)
      throw EKinletException("requested SMTP AUTH mechanism is not advertised");
    FLastReply.reset();
    if (AuthExchange(M)) return;
    if (FLastReply) throw EKinletSmtpError(FLastReply->Code, FLastReply->Text(), FStep);
    throw EKinletException("SMTP authentication failed");
  }
  // Mechanisms that do not send the password itself come first. XOAUTH2 is left out because it
  // sends the password as a bearer token, so it must be requested explicitly.
  static const TKinletSmtpAuthMechanism Order[] = {
      TKinletSmtpAuthMechanism::samCramSha1, TKinletSmtpAuthMechanism::samCramMd5,
      TKinletSmtpAuthMechanism::samLogin, TKinletSmtpAuthMechanism::samPlain};
  bool Tried = false, Remembered = false;
  int32_t FirstCode = 0;
  std::string FirstText;
  for (TKinletSmtpAuthMechanism M : Order) {
    if ((AllowedMechanisms & MechanismBit(M)) == 0 || !FCapabilities.Advertises(M)) continue;
    Tried = true;
    FLastReply.reset();
    if (AuthExchange(M)) return;
    // The first refusal is the one reported, unless a 535 to LOGIN or PLAIN replaces it: with 504
    // to CRAM-MD5 and then 535 to LOGIN the caller sees 535, and PLAIN is not tried.
    if (!Remembered && FLastReply) {
      FirstCode = FLastReply->Code;
      FirstText = FLastReply->Text();
      Remembered = true;
    }
    if (!IsConnected()) break;
    // 535 to LOGIN or PLAIN means the credentials themselves are wrong; a
    // weaker mechanism would only send them once more.
    if (FLastReply && FLastReply->Code == 535 &&
        (M == TKinletSmtpAuthMechanism::samLogin || M == TKinletSmtpAuthMechanism::samPlain)) {
      FirstCode = 535;
      FirstText = FLastReply->Text();
      Remembered = true;
      break;
    }
  }
  if (!Tried) throw EKinletException("SMTP server advertises no supported authentication mechanism");
  if (Remembered) throw EKinletSmtpError(FirstCode, FirstText, FStep);
  throw EKinletException("SMTP authentication failed");
}

// Returns true or raises. The deadline starts before the early return because Send depends on this
// call for a fresh one. TLS is set up before the credentials are looked at, so it applies to a
// session without a login too, for which FAuthenticated just records that this stage is done.
bool TKinletSmtpClient::Authenticate() {
  if (!IsConnected()) throw EKinletDisconnected("SMTP client is not connected");
  StartDeadline();
  if (FAuthenticated) return true;
  StartTlsIfConfigured();
  if ((User.empty() && Password.empty()) || Mechanism == TKinletSmtpAuthMechanism::samNone) {
    FAuthenticated = true;
    return true;
  }
  if (!IsSecure() && Security != TKinletSmtpSecurity::ssNone)
    throw EKinletException("SMTP server did not encrypt the connection; credentials are not sent in the clear");
  FSecrets = {Password};
  FStep = TKinletSmtpStep::spAuth;
  try {
    AuthenticateWith();
  } catch (const EKinletSmtpError& E) {
    // The prefix is taken off because the new error adds its own, and the server may have echoed
    // the password or an answer built from it.
    const std::string Text = ScrubSecrets(ReplyTextOf(E), FSecrets);
    FSecrets.clear();
    throw EKinletSmtpError(E.ReplyCode, Text, E.Step);
  } catch (...) {
    FSecrets.clear();
    throw;
  }
  FSecrets.clear();
  FAuthenticated = true;
  return true;
}

// Waits for each reply before the next command. Refused recipients go into RejectedRecipients; the
// first one ends the send unless AcceptPartialRecipients is set, and then one accepted recipient
// is enough to go on. Send has ruled out an empty list, so when none is accepted FailCode holds
// the first refusal.
void TKinletSmtpClient::StepByStep(const std::string& From, const std::vector<std::string>& Recipients,
                                   const std::string& Data) {
  FStep = TKinletSmtpStep::spMail;
  Command("MAIL FROM:<" + From + ">", {250});
  bool AnyAccepted = false, Failed = false;
  int32_t FailCode = 0;
  std::string FailText;
  FStep = TKinletSmtpStep::spRecipient;
  for (const std::string& R : Recipients) {
    const int32_t Code = Command("RCPT TO:<" + R + ">", {});
    if (Code == 250 || Code == 251 || Code == 252) {
      AnyAccepted = true;
      continue;
    }
    const std::string Text = FLastReply->Text();
    RejectedRecipients.push_back(R + "=" + std::to_string(Code) + " " + std::string(TrimControlAndSpace(Text)));
    if (!Failed) {
      Failed = true;
      FailCode = Code;
      FailText = Text;
    }
    if (!AcceptPartialRecipients) throw EKinletSmtpError(Code, R + ": " + Text, FStep);
  }
  if (!AnyAccepted) throw EKinletSmtpError(FailCode, FailText, FStep);
  FStep = TKinletSmtpStep::spData;
  Command("DATA", {354});
  WriteBytes(Data);
  Command(".", {250});
}

// Sends MAIL, the RCPT lines and DATA in one write, then reads the replies in the same order: for
// two recipients that is four. They are read to the end even after a refusal, since an unread one
// would be taken for the answer to the next command. Nothing of the message is sent until DATA has
// its 354.
void TKinletSmtpClient::Pipelined(const std::string& From, const std::vector<std::string>& Recipients,
                                  const std::string& Data) {
  std::string Batch = CommandBytes("MAIL FROM:<" + From + ">");
  for (const std::string& R : Recipients) Batch += CommandBytes("RCPT TO:<" + R + ">");
  Batch += CommandBytes("DATA");
  WriteBytes(Batch);

  bool Failed = false, AnyAccepted = false, Rejected = false;
  int32_t FailCode = 0;
  std::string FailText;
  TKinletSmtpStep FailStep = TKinletSmtpStep::spMail;
  // Keeps the first cause, because later refusals often follow from it: with MAIL at 550 and the
  // rest at 503, the error shows 550 and spMail.
  auto Fail = [&](int32_t Code, const std::string& Text) {
    if (Failed) return;
    Failed = true;
    FailCode = Code;
    FailText = Text;
    FailStep = FStep;
  };
  auto Next = [&]() {
    ReadReply();
    if (FLastReply->Code == 421) {
      const std::string Reply = FLastReply->Text();
      DropConnection();
      throw EKinletSmtpError(421, Reply, FStep);
    }
    return FLastReply->Code;
  };
  FStep = TKinletSmtpStep::spMail;
  const int32_t MailCode = Next();
  if (MailCode != 250) Fail(MailCode, FLastReply->Text());
  FStep = TKinletSmtpStep::spRecipient;
  for (const std::string& R : Recipients) {
    const int32_t Code = Next();
    if (Code == 250 || Code == 251 || Code == 252) {
      AnyAccepted = true;
      continue;
    }
    const std::string Text = FLastReply->Text();
    RejectedRecipients.push_back(R + "=" + std::to_string(Code) + " " + std::string(TrimControlAndSpace(Text)));
    Rejected = true;
    Fail(Code, R + ": " + Text);
  }
  FStep = TKinletSmtpStep::spData;
  const int32_t DataCode = Next();
  int32_t EndCode = 0;
  if (DataCode == 354) {
    if (MailCode != 250 || !AnyAccepted || (Rejected && !AcceptPartialRecipients)) {
      // The server now reads everything as message text; no command can
      // reach it any more.
      DropConnection();
      throw EKinletSmtpError(FailCode, FailText, FailStep);
    }
    WriteBytes(Data);
    EndCode = Command(".", {});
    if (EndCode != 250) Fail(EndCode, FLastReply->Text());
  } else {
    Fail(DataCode, FLastReply->Text());
  }
  // EndCode is still 0 when DATA was refused, so success needs the 250 after the final dot.
  if (MailCode == 250 && AnyAccepted && (!Rejected || AcceptPartialRecipients) && EndCode == 250) return;
  throw EKinletSmtpError(FailCode, FailText, FailStep);
}

void TKinletSmtpClient::Send(const TKinletMailMessage* Message) {
  if (Message == nullptr) throw std::invalid_argument("message");
  if (!IsConnected()) throw EKinletDisconnected("SMTP client is not connected");
  Authenticate();
  std::vector<std::string> Recipients;
  Message->EnvelopeRecipients(Recipients);
  if (Recipients.empty()) throw EKinletException("mail message has no recipients");
  const std::string From = Message->EnvelopeFrom();
  // Building comes before the first envelope command, so a message that fails a check starts no
  // mail transaction.
  const std::string Data = DotStuff(Message->Build());
  RejectedRecipients.clear();
  try {
    if (UsePipelining && FCapabilities.Has("PIPELINING"))
      Pipelined(From, Recipients, Data);
    else
      StepByStep(From, Recipients, Data);
  } catch (...) {
    // Clears a half-made transaction so the connection can serve the next Send. ResetSession
    // swallows standard exceptions of its own, so the rethrow carries the first error.
    ResetSession();
    throw;
  }
}

void TKinletSmtpClient::ResetSession() {
  if (!IsConnected() || (FLastReply && FLastReply->Code == 421)) return;
  try {
    Command("RSET", {});
  } catch (const std::exception&) {
    DropConnection();
  }
}

void TKinletSmtpClient::Quit() {
  if (IsConnected()) {
    // QUIT gets its own time, even when the last operation used up its deadline.
    StartDeadline();
    try {
      Command("QUIT", {221});
    } catch (const std::exception&) {
      // Leaving anyway.
    }
  }
  DropConnection();
}

}  // namespace Kinlet
