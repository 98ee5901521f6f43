// The certificate check on the test PKI's chains, with the clock pinned:
// what it must accept and what it must refuse (with the text and alert the
// handshake reports), the dates read as OpenSSL reads them down to the
// second, chains sent in every order with extras, the depth limit, names
// with wildcards and IP literals, and pinned leaves.  The test root (or the
// root a case needs) is trusted through the extra CA file, as a user
// trusts a private authority.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "kinlet/net/socket/socket_platform.h"
#include "kinlet/net/tls/tls_certificate_verifier.h"
#include "kinlet/net/tests/tls_test_pins.h"
#include "tests/support/tls_test_server.h"

using namespace Kinlet;
using Meterix::Testing::LeafPin;
using Meterix::Testing::PemCertificateDer;
using Meterix::Testing::TestPkiFile;

namespace {

constexpr auto Sign = TKinletTlsLeafKeyUsage::luDigitalSignature;
constexpr auto Encipher = TKinletTlsLeafKeyUsage::luKeyEncipherment;

TBytes Der(const std::string& Name) { return PemCertificateDer(TestPkiFile(Name + ".pem")); }

// The validity of a test certificate as OpenSSL reads it.
struct TDates {
  int64_t NotBefore = 0;
  int64_t NotAfter = 0;
};
// A file that cannot be opened or a date that cannot be read leaves its field at 0.
// DatesToTheSecond notices that case through its check that NotBefore lies before NotAfter.
TDates DatesOf(const std::string& Name) {
  TDates Dates;
  FILE* File = std::fopen(TestPkiFile(Name + ".pem").c_str(), "r");
  if (!File) return Dates;
  X509* Certificate = PEM_read_X509(File, nullptr, nullptr, nullptr);
  std::fclose(File);
  if (!Certificate) return Dates;
  std::tm Broken{};
  if (ASN1_TIME_to_tm(X509_get0_notBefore(Certificate), &Broken) == 1) Dates.NotBefore = timegm(&Broken);
  if (ASN1_TIME_to_tm(X509_get0_notAfter(Certificate), &Broken) == 1) Dates.NotAfter = timegm(&Broken);
  X509_free(Certificate);
  return Dates;
}

// The day is taken in UTC, as the expected messages name it; local time could shift an instant
// near midnight to a neighbouring date.
std::string Day(int64_t Seconds) {
  const std::time_t Time = static_cast<std::time_t>(Seconds);
  std::tm Broken{};
  gmtime_r(&Time, &Broken);
  char Text[32];
  std::strftime(Text, sizeof Text, "%Y-%m-%d", &Broken);
  return Text;
}

// What Verify reports, normalised so that a table row can expect both results in the same way: an
// accepted chain has no text and alert 0.
struct TOutcome {
  bool Accepted = false;
  std::string Text;
  int Alert = 0;
};

struct TTrust {
  std::string ExtraCa = "root";  // a test PKI file without ".pem"
  std::string Pinned;            // a leaf whose pin the policy holds
};

// Each call builds its own policy and verifier, so no setting carries over from one case to the
// next. The chain is given as test PKI names, leaf first, and the clock stands still at the second
// Now.
TOutcome Verify(const std::vector<std::string>& Chain, const std::string& ServerName, int64_t Now,
             const TTrust& Trust = {}, TKinletTlsLeafKeyUsage Usage = Sign) {
  auto Policy = std::make_shared<TKinletTlsPolicy>();
  // An empty ExtraCa leaves the policy without the extra file, which is how a case asks for the
  // system's authorities or a pin alone.
  if (!Trust.ExtraCa.empty()) Policy->ExtraCaFile = TestPkiFile(Trust.ExtraCa + ".pem");
  if (!Trust.Pinned.empty()) Policy->PinnedLeaves.push_back(LeafPin(Trust.Pinned));
  const TKinletTlsCertificateVerifier Verifier(Policy, ServerName, [Now] { return Now; });
  std::vector<TBytes> Certificates;
  for (const std::string& Name : Chain) Certificates.push_back(Der(Name));
  TOutcome Outcome;
  uint8_t Alert = 0;
  Outcome.Accepted = Verifier.Check(Certificates, Outcome.Text, Alert, Usage);
  Outcome.Alert = Outcome.Accepted ? 0 : Alert;
  if (Outcome.Accepted) Outcome.Text.clear();
  return Outcome;
}

// The cases run on the real clock rely on the test PKI's ordinary leaves being valid at the moment
// of the run.
int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

// Trust and Usage stand last with defaults so that rows can leave them out. In the sixth place {}
// keeps the test root, {""} trusts no extra authority, and {"", "rsa2048"} does the same but pins
// that leaf.
struct TCase {
  const char* Label;
  std::vector<std::string> Chain;
  std::string ServerName;
  std::string Text;  // empty: accepted
  int Alert;
  TTrust Trust = {};
  TKinletTlsLeafKeyUsage Usage = Sign;
};

void RunCases(const std::vector<TCase>& Cases, int64_t Clock) {
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Label);
    const TOutcome Outcome = Verify(Case.Chain, Case.ServerName, Clock, Case.Trust, Case.Usage);
    EXPECT_EQ(Outcome.Text, Case.Text);
    EXPECT_EQ(Outcome.Accepted, Case.Text.empty());
    EXPECT_EQ(Outcome.Alert, Case.Alert);
  }
}

const std::string Untrusted = "the server certificate is not issued by a trusted authority";

// One certificate made here, for chains the test PKI has no use for.
struct TMade {
  // The members are filled by position in the test below, so their order matters to its
  // initialisers. Subject and Issuer hold bare common names; an issuer is looked for under the
  // name that Issuer gives.
  std::string Subject, Issuer;
  EVP_PKEY* Key = nullptr;     // the public key it holds
  EVP_PKEY* Signer = nullptr;  // the issuer's key
  bool Authority = true;
  int64_t NotBefore = 0, NotAfter = 0;
  long Serial = 1;
};

// The keys are borrowed and stay with the caller. The result is DER that stands on its own, or
// empty bytes if the encoding fails, which the test checks before it uses the chain.
TBytes MakeCertificate(const TMade& M) {
  X509* X = X509_new();
  X509_set_version(X, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(X), M.Serial);
  // The first pass sets the subject and the second the issuer. OpenSSL copies the name into the
  // certificate, so each pass frees its own.
  for (int Which = 0; Which < 2; ++Which) {
    X509_NAME* Name = X509_NAME_new();
    const std::string& Text = Which == 0 ? M.Subject : M.Issuer;
    X509_NAME_add_entry_by_txt(Name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(Text.c_str()), -1,
                               -1, 0);
    if (Which == 0)
      X509_set_subject_name(X, Name);
    else
      X509_set_issuer_name(X, Name);
    X509_NAME_free(Name);
  }
  ASN1_TIME_set(X509_getm_notBefore(X), static_cast<time_t>(M.NotBefore));
  ASN1_TIME_set(X509_getm_notAfter(X), static_cast<time_t>(M.NotAfter));
  X509_set_pubkey(X, M.Key);
  X509V3_CTX Context;
  X509V3_set_ctx_nodb(&Context);
  X509V3_set_ctx(&Context, X, X, nullptr, nullptr, 0);
  // An authority is marked as one and may sign certificates. A leaf carries chain.test, the name
  // the verifier is asked for, so that a refusal cannot come from the name.
  const std::vector<std::pair<int, const char*>> Extensions =
      M.Authority ? std::vector<std::pair<int, const char*>>{{NID_basic_constraints, "critical,CA:TRUE"},
                                                             {NID_key_usage, "critical,keyCertSign"}}
                  : std::vector<std::pair<int, const char*>>{{NID_subject_alt_name, "DNS:chain.test"}};
  for (const auto& [Nid, Value] : Extensions) {
    X509_EXTENSION* Extension = X509V3_EXT_conf_nid(nullptr, &Context, Nid, Value);
    X509_add_ext(X, Extension, -1);
    X509_EXTENSION_free(Extension);
  }
  // Signing comes last because the signature covers all the fields set above; a later change would
  // invalidate it.
  X509_sign(X, M.Signer, EVP_sha256());
  unsigned char* Der = nullptr;
  const int Length = i2d_X509(X, &Der);
  TBytes Out;
  if (Length > 0) Out.assign(Der, Der + Length);
  OPENSSL_free(Der);
  X509_free(X);
  return Out;
}

}  // namespace

// A chain built to make the search expensive: a leaf, six authorities of
// one name and one key that all vouch for each other (so the search goes
// deep and comes back many times), and sixty expired ones of that name.
// Every candidate whose key is read is charged, expired or not, and the
// handshake's deadline stops the search as soon as it has passed.
TEST(TlsCertificateVerifier, APathSearchIsBoundedByCandidatesAndTheDeadline) {
  // The validity periods are offsets from this fixed instant: a day (86400 seconds) either way for
  // the live certificates, and for the expired ones a period that ended a day before it.
  const int64_t Clock = 1800000000;
  // With one key behind each certificate, any mirror authority's key verifies the signature on any
  // other, so names and signatures alone cannot prune the search.
  EVP_PKEY* Key = EVP_EC_gen("P-256");
  ASSERT_NE(Key, nullptr);
  std::vector<TBytes> Chain = {MakeCertificate({"chain.test", "Mirror CA", Key, Key, false, Clock - 86400,
                                                Clock + 86400, 1})};
  for (long I = 0; I < 6; ++I)
    Chain.push_back(MakeCertificate({"Mirror CA", "Mirror CA", Key, Key, true, Clock - 86400, Clock + 86400, 100 + I}));
  for (long I = 0; I < 60; ++I)
    Chain.push_back(
        MakeCertificate({"Mirror CA", "Mirror CA", Key, Key, true, Clock - 2 * 86400, Clock - 86400, 200 + I}));
  EVP_PKEY_free(Key);
  for (const TBytes& Der : Chain) ASSERT_FALSE(Der.empty());
  struct TCase {
    const char* Name;
    uint64_t Deadline;
    std::string Text;
    int32_t MaxParsed;
  };
  // A deadline of 0 means none, and the 66 candidates then exceed the 64 that may be read. A
  // deadline of 1 is a tick count long past, so the search must stop before it reads a single
  // candidate.
  const TCase Cases[] = {
      {"no deadline", 0, "the server's chain offers too many candidate issuers", 64},
      {"a deadline already passed", 1, "the search for the server's chain ran past the handshake's deadline", 0},
  };
  auto Policy = std::make_shared<TKinletTlsPolicy>();
  // This root is trusted but signed nothing in the chain, so no path can succeed and the search
  // has to run into one of its limits.
  Policy->ExtraCaFile = TestPkiFile("root.pem");
  const TKinletTlsCertificateVerifier Verifier(Policy, "chain.test", [Clock] { return Clock; });
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::string Text;
    uint8_t Alert = 0;
    TKinletTlsPathCost Cost;
    EXPECT_FALSE(Verifier.Check(Chain, Text, Alert, Sign, Case.Deadline, &Cost));
    EXPECT_EQ(Text, Case.Text);
    EXPECT_EQ(Alert, 42);
    EXPECT_LE(Cost.CandidatesParsed, Case.MaxParsed);
    // A signature check needs the candidate's key, so there can be no more checks than candidates
    // read.
    EXPECT_LE(Cost.SignaturesChecked, Cost.CandidatesParsed);
  }
  // Without the expired ones and with a budget to spare, the same search
  // finds that the mirror authorities lead nowhere trusted.
  std::string Text;
  uint8_t Alert = 0;
  TKinletTlsPathCost Cost;
  // The leaf and one live authority: that authority is read once and its key checks the leaf's
  // signature once, hence 1 and 1. It is not charged again as its own issuer.
  EXPECT_FALSE(Verifier.Check({Chain[0], Chain[1]}, Text, Alert, Sign, KinletTickCount() + 600000, &Cost));
  EXPECT_EQ(Text, Untrusted);
  EXPECT_EQ(Cost.CandidatesParsed, 1);
  EXPECT_EQ(Cost.SignaturesChecked, 1);
}

// Several rows come in pairs that differ in one point, so that a refusal can be traced to it:
// eight intermediates pass and nine do not, pathLen 1 allows the authority that pathLen 0 refuses,
// and the same unknown extension is refused when critical and ignored when not.
TEST(TlsCertificateVerifier, ChainsOfTheTestPki) {
  const std::string Expired = Day(DatesOf("expired").NotAfter), NotYet = Day(DatesOf("notyetvalid").NotBefore);
  // Alerts follow the kind of refusal: 48 when no trusted authority is reached, 45 for dates, 42
  // for names and for an issuer or a depth that does not hold, and 43 for keys, key usages,
  // unknown critical extensions and SHA-1.
  const std::vector<TCase> Cases = {
      {"RSA leaf", {"rsa2048", "intermediate"}, "localhost", "", 0},
      {"P-521 leaf", {"p521", "intermediate"}, "localhost", "", 0},
      {"the root sent as well", {"p256", "intermediate", "root"}, "localhost", "", 0},
      {"the leaf without its intermediate", {"p256"}, "localhost", Untrusted, 48},
      {"nothing trusted but the system", {"p256", "intermediate"}, "localhost", Untrusted, 48, {""}},
      {"an untrusted root", {"untrusted", "untrusted-root"}, "localhost", Untrusted, 48},
      {"self-signed", {"selfsigned"}, "localhost", "the server certificate is self-signed", 48},
      {"self-signed, extras ignored", {"selfsigned", "intermediate", "root"}, "localhost",
       "the server certificate is self-signed", 48},
      {"self-signed in the extra CA file", {"selfsigned"}, "localhost", "", 0, {"selfsigned"}},
      {"a leaf in the extra CA file is its own anchor", {"p256"}, "localhost", "", 0, {"p256"}},
      {"expired", {"expired", "intermediate"}, "localhost", "the server certificate expired on " + Expired, 45},
      {"not yet valid", {"notyetvalid", "intermediate"}, "localhost",
       "the server certificate is not valid before " + NotYet, 45},
      {"wrong host", {"wronghost", "intermediate"}, "localhost", "the server certificate is not valid for localhost",
       42},
      {"common name only", {"cnonly", "intermediate"}, "localhost",
       "the server certificate is not valid for localhost: it has no subjectAltName", 42},
      {"RSA-1024", {"rsa1024", "intermediate"}, "localhost",
       "the server certificate has a key that is not accepted: RSA key has fewer than 2048 bits", 43},
      {"Ed25519", {"ed25519", "intermediate"}, "localhost",
       "the server certificate has a key that is not accepted: Unsupported certificate public-key algorithm", 43},
      {"an intermediate under a CA:FALSE certificate", {"notca", "notca-intermediate", "notca-issuer"}, "localhost",
       "the certificate \"Meterix Test Not An Authority\" in the server's chain is not a certificate authority", 42},
      {"no digitalSignature", {"nodigsig", "intermediate"}, "localhost",
       "the server certificate's key usage does not allow digital signatures", 43},
      {"no digitalSignature, RSA key exchange", {"nodigsig", "intermediate"}, "localhost", "", 0, {}, Encipher},
      {"digitalSignature only, RSA key exchange", {"anyeku", "intermediate"}, "localhost",
       "the server certificate's key usage does not allow key encipherment", 43, {}, Encipher},
      {"clientAuth only", {"clientauth", "intermediate"}, "localhost",
       "the server certificate is not meant for TLS servers (extendedKeyUsage)", 43},
      {"anyExtendedKeyUsage", {"anyeku", "intermediate"}, "localhost", "", 0},
      {"an unknown critical extension", {"critleaf", "intermediate"}, "localhost",
       "the server certificate has a critical extension that is not understood (1.3.6.1.4.1.55555.1)", 43},
      {"the same extension not critical", {"noncritleaf", "intermediate"}, "localhost", "", 0},
      {"an issuer's unknown critical extension", {"critca-leaf", "critca"}, "localhost",
       "the certificate \"Meterix Test Critical Extension\" in the server's chain has a critical extension that is "
       "not understood (1.3.6.1.4.1.55555.1)",
       43},
      {"pathLen 0 with an authority below", {"pathlen0-leaf", "pathlen0-sub", "pathlen0"}, "localhost",
       "the certificate \"Meterix Test pathLen 0\" in the server's chain allows 0 authorities below it, not 1", 42},
      {"pathLen 1 with an authority below", {"pathlen1-leaf", "pathlen1-sub", "pathlen1"}, "localhost", "", 0},
      {"an issuer without keyCertSign", {"nocertsign-leaf", "nocertsign"}, "localhost",
       "the certificate \"Meterix Test No keyCertSign\" in the server's chain may not sign certificates (keyUsage)",
       42},
      {"RSASSA-PSS at two levels", {"pss-leaf", "pss"}, "localhost", "", 0},
      {"P-384 signing with SHA-512", {"p384ca-leaf", "p384ca"}, "localhost", "", 0},
      {"SHA-1 below the root", {"sha1-leaf", "intermediate"}, "localhost",
       "the server certificate is signed with SHA-1, which is no longer accepted", 43},
      {"eight intermediates", {"depth8-leaf", "depth8", "depth7", "depth6", "depth5", "depth4", "depth3", "depth2",
                               "depth1"}, "localhost", "", 0},
      {"nine intermediates", {"depth9-leaf", "depth9", "depth8", "depth7", "depth6", "depth5", "depth4", "depth3",
                              "depth2", "depth1"}, "localhost",
       "the server's chain has more than 8 intermediate certificates", 42},
  };
  RunCases(Cases, Now());
}

TEST(TlsCertificateVerifier, NameConstraints) {
  const std::string Outside =
      "the names of the server certificate are outside what \"Meterix Test Name Constraints\" may vouch for";
  const std::vector<TCase> Cases = {
      {"a permitted name", {"nc-good", "nc"}, "www.a.test", "", 0},
      {"a permitted address", {"nc-good", "nc"}, "127.0.0.1", "", 0},
      {"a name outside the permitted tree", {"nc-outside", "nc"}, "www.b.test", Outside + " (www.b.test)", 42},
      {"an excluded name", {"nc-excluded", "nc"}, "bad.a.test", Outside + " (bad.a.test)", 42},
      {"a wildcard reaching an excluded name", {"nc-wildcard", "nc"}, "www.a.test", Outside + " (*.a.test)", 42},
      {"an address outside the permitted range", {"nc-address", "nc"}, "www.a.test", Outside + " (an IP address)",
       42},
      {"constraints on directory names", {"ncdir-leaf", "ncdir"}, "localhost",
       "the certificate \"Meterix Test Directory Constraints\" constrains names in a form that is not supported", 43},
  };
  RunCases(Cases, Now());
}

// Each leaf checked on the second its validity begins and ends and on the
// second outside; the instants come from OpenSSL's reading of the same
// certificate, so UTCTime 49 (2049), 50 (1950) and GeneralizedTime are read
// as it reads them.
TEST(TlsCertificateVerifier, DatesToTheSecond) {
  const TTrust TimeRoot{"timeroot"};
  for (const std::string Leaf : {"utc49", "utc50", "generalized", "expired"}) {
    SCOPED_TRACE(Leaf);
    const TDates Dates = DatesOf(Leaf);
    // Dates that could not be read are both 0 and fail here, before they can make the checks below
    // meaningless.
    ASSERT_LT(Dates.NotBefore, Dates.NotAfter);
    // "expired" hangs under authorities made today: pin it to judge its dates alone.
    const TTrust Trust = Leaf == "expired" ? TTrust{"", "expired"} : TimeRoot;
    const std::vector<std::string> Chain = {Leaf};
    // Both ends are inclusive: the certificate is good on the very second of NotBefore and of
    // NotAfter, and one second further out is refused.
    EXPECT_TRUE(Verify(Chain, "localhost", Dates.NotBefore, Trust).Accepted);
    EXPECT_TRUE(Verify(Chain, "localhost", Dates.NotAfter, Trust).Accepted);
    const TOutcome Before = Verify(Chain, "localhost", Dates.NotBefore - 1, Trust);
    EXPECT_EQ(Before.Text, "the server certificate is not valid before " + Day(Dates.NotBefore));
    EXPECT_EQ(Before.Alert, 45);
    const TOutcome After = Verify(Chain, "localhost", Dates.NotAfter + 1, Trust);
    EXPECT_EQ(After.Text, "the server certificate expired on " + Day(Dates.NotAfter));
    EXPECT_EQ(After.Alert, 45);
  }
  // 1950 and 2049 themselves, as the two-digit years must land.
  EXPECT_EQ(Day(DatesOf("utc50").NotBefore).substr(0, 4), "1950");
  // In UTCTime, two-digit years from 50 up belong to the 1900s and those below to the 2000s, so 50
  // is 1950 and 49 is 2049.
  EXPECT_EQ(Day(DatesOf("utc49").NotAfter).substr(0, 4), "2049");
  // An authority that expired before the leaf under it.
  const TDates Old = DatesOf("oldca");
  // One second after the authority's end the leaf itself is still valid, so the message has to
  // name the authority.
  const TOutcome Outcome = Verify({"oldca-leaf", "oldca"}, "localhost", Old.NotAfter + 1, TimeRoot);
  EXPECT_EQ(Outcome.Text,
            "the certificate \"Meterix Test Old Authority\" in the server's chain expired on " + Day(Old.NotAfter));
  EXPECT_EQ(Outcome.Alert, 45);
  EXPECT_TRUE(Verify({"oldca-leaf", "oldca"}, "localhost", Old.NotAfter, TimeRoot).Accepted);
}

// The server's certificates after the leaf in every order, with one that
// belongs elsewhere in the PKI and a root nobody trusts among them.
TEST(TlsCertificateVerifier, ShuffledChainsWithExtras) {
  std::vector<std::string> Rest = {"pathlen1", "pathlen1-sub", "rsa2048", "untrusted-root"};
  // next_permutation goes from the current order to the last one in sorted sequence, so it visits
  // every order only from a sorted start. Four names give 4! = 24, which the count below confirms.
  std::sort(Rest.begin(), Rest.end());
  int Orders = 0;
  do {
    // The leaf stays in front, since the verifier takes the first certificate as the server's own.
    std::vector<std::string> Chain = {"pathlen1-leaf"};
    Chain.insert(Chain.end(), Rest.begin(), Rest.end());
    std::string Order;
    for (const std::string& Name : Rest) Order += Name + " ";
    SCOPED_TRACE(Order);
    const TOutcome Outcome = Verify(Chain, "localhost", Now());
    EXPECT_TRUE(Outcome.Accepted) << Outcome.Text;
    ++Orders;
  } while (std::next_permutation(Rest.begin(), Rest.end()));
  EXPECT_EQ(Orders, 24);
  // Without the authority in the middle no order helps.
  const TOutcome Missing = Verify({"pathlen1-leaf", "rsa2048", "pathlen1", "untrusted-root"}, "localhost", Now());
  // pathlen1-sub is what is left out here: the authority above it is present, but nothing links
  // the leaf to it.
  EXPECT_EQ(Missing.Text, Untrusted);
}

TEST(TlsCertificateVerifier, ServerNames) {
  struct TNameCase {
    std::string Leaf;
    std::string ServerName;
    bool Accepted;
  };
  // A wildcard stands for exactly one label: wild-a fits b.a.com but neither a.com nor b.c.a.com.
  // Case and one final dot are ignored, while two final dots are refused. In an IPv4 literal 010
  // counts as decimal 10 and not as octal 8, and the hexadecimal 0xa does not match. IPv6
  // addresses compare by value, so ::1 and its long spelling are equal.
  const TNameCase Cases[] = {
      {"wild-a", "b.a.com", true},        {"wild-a", "B.A.COM.", true},      {"wild-a", "a.com", false},
      {"wild-a", "b.c.a.com", false},     {"wild-a", "ba.com", false},       {"wild-partial", "ba.com", false},
      {"wild-partial", "b.a.com", false}, {"wild-partial", "a.com", false},  {"wild-com", "a.com", false},
      {"wild-com", "com", false},         {"mixed-case", "host.example.com", true},
      {"mixed-case", "HOST.Example.com.", true},                             {"mixed-case", "host.example.com..", false},
      {"address", "10.0.0.1", true},      {"address", "010.0.0.1", true},    {"address", "10.0.0.2", false},
      {"address", "8.0.0.1", false},      {"address", "0xa.0.0.1", false},   {"rsa2048", "127.0.0.1", true},
      {"rsa2048", "::1", true},           {"rsa2048", "0:0:0:0:0:0:0:1", true},
      {"rsa2048", "127.0.0.2", false},    {"rsa2048", "localhost.", true},   {"rsa2048", "LOCALHOST", true},
  };
  for (const TNameCase& Case : Cases) {
    SCOPED_TRACE(Case.Leaf + " for " + Case.ServerName);
    // The intermediate is sent with each leaf so that the path holds and the name alone decides.
    const TOutcome Outcome = Verify({Case.Leaf, "intermediate"}, Case.ServerName, Now());
    EXPECT_EQ(Outcome.Accepted, Case.Accepted) << Outcome.Text;
    if (!Case.Accepted) {
      EXPECT_EQ(Outcome.Text, "the server certificate is not valid for " + Case.ServerName);
      EXPECT_EQ(Outcome.Alert, 42);
    }
  }
}

// A pin stands for the path and the name, never for the dates, the key or
// what the key may be used for.
TEST(TlsCertificateVerifier, PinnedLeaves) {
  const std::string Expired = Day(DatesOf("expired").NotAfter);
  // These rows trust no extra authority, so the accepted ones owe it to the pin. Pinning rsa2048
  // does nothing for p256: its chain is judged as usual and reaches no trusted root.
  const std::vector<TCase> Cases = {
      {"self-signed", {"selfsigned"}, "localhost", "", 0, {"", "selfsigned"}},
      {"wrong host", {"wronghost"}, "localhost", "", 0, {"", "wronghost"}},
      {"under an untrusted root", {"untrusted"}, "localhost", "", 0, {"", "untrusted"}},
      {"another leaf pinned", {"p256", "intermediate"}, "localhost", Untrusted, 48, {"", "rsa2048"}},
      {"expired", {"expired"}, "localhost", "the server certificate expired on " + Expired, 45, {"", "expired"}},
      {"RSA-1024", {"rsa1024"}, "localhost",
       "the server certificate has a key that is not accepted: RSA key has fewer than 2048 bits", 43,
       {"", "rsa1024"}},
      {"clientAuth only", {"clientauth"}, "localhost",
       "the server certificate is not meant for TLS servers (extendedKeyUsage)", 43, {"", "clientauth"}},
      {"no digitalSignature", {"nodigsig"}, "localhost",
       "the server certificate's key usage does not allow digital signatures", 43, {"", "nodigsig"}},
  };
  RunCases(Cases, Now());
}

TEST(TlsCertificateVerifier, CertificatesThatDoNotRead) {
  // No clock is given, as neither case gets as far as the dates.
  const TKinletTlsCertificateVerifier Verifier(std::make_shared<TKinletTlsPolicy>(), "localhost");
  std::string Text;
  uint8_t Alert = 0;
  EXPECT_FALSE(Verifier.Check({}, Text, Alert));
  EXPECT_EQ(Text, "the server sent no certificate");
  EXPECT_EQ(Alert, 42);
  TBytes Cut = Der("p256");
  // One byte less leaves the outer length pointing past the end, which the parser must refuse.
  Cut.resize(Cut.size() - 1);
  EXPECT_FALSE(Verifier.Check({Cut}, Text, Alert));
  EXPECT_EQ(Text.rfind("the server certificate cannot be read: Malformed certificate", 0), 0u) << Text;
  EXPECT_EQ(Alert, 42);
}
