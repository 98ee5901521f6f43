// The trust store: the system's whole PEM bundle read as OpenSSL reads it,
// PEM texts of every shape we may meet, clear texts for unreadable or
// malformed files, and a snapshot that is replaced only when a file changes.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <fcntl.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kinlet/net/socket/base64.h"
#include "kinlet/net/socket/errors.h"
#include "kinlet/net/tls/tls_trust_store.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tls_test_server.h"

using namespace Kinlet;
using Meterix::Testing::TestPkiFile;

namespace {

const std::string SystemStore = "/etc/ssl/certs/ca-certificates.crt";

// Every certificate of a PEM file, by OpenSSL.
std::vector<TBytes> OpenSslCertificates(const std::string& Path) {
  std::vector<TBytes> Out;
  FILE* File = std::fopen(Path.c_str(), "r");
  if (!File) return Out;
  while (X509* Certificate = PEM_read_X509(File, nullptr, nullptr, nullptr)) {
    unsigned char* Der = nullptr;
    const int Length = i2d_X509(Certificate, &Der);
    if (Length > 0) Out.emplace_back(Der, Der + Length);
    OPENSSL_free(Der);
    X509_free(Certificate);
  }
  std::fclose(File);
  return Out;
}

std::string ReadText(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  std::stringstream Buffer;
  Buffer << In.rdbuf();
  return Buffer.str();
}

std::string Raised(const std::function<void()>& Body) {
  try {
    Body();
  } catch (const EKinletException& E) {
    return E.what();
  }
  return "";
}

}  // namespace

TEST(TlsTrustStore, TheWholeSystemStoreLoadsAsOpenSslReadsIt) {
  const std::vector<TBytes> Expected = OpenSslCertificates(SystemStore);
  ASSERT_GT(Expected.size(), 10u);
  const auto Store = TKinletTlsTrustStore::Load(SystemStore, "");
  EXPECT_EQ(Store->Certificates(), Expected);
  EXPECT_TRUE(Store->Contains(Expected.back()));
  // With the test root as extra CA file, it comes after the system's.
  const auto WithRoot = TKinletTlsTrustStore::Load(SystemStore, TestPkiFile("root.pem"));
  ASSERT_EQ(WithRoot->Certificates().size(), Expected.size() + 1);
  EXPECT_EQ(WithRoot->Certificates().back(), OpenSslCertificates(TestPkiFile("root.pem"))[0]);
  EXPECT_FALSE(Store->Contains(WithRoot->Certificates().back()));
}

TEST(TlsTrustStore, PemTexts) {
  const std::string Root = ReadText(TestPkiFile("root.pem"));
  const std::string Intermediate = ReadText(TestPkiFile("intermediate.pem"));
  const TBytes RootDer = OpenSslCertificates(TestPkiFile("root.pem"))[0];
  const TBytes IntermediateDer = OpenSslCertificates(TestPkiFile("intermediate.pem"))[0];
  std::string Crlf;
  for (char C : Root) Crlf += C == '\n' ? std::string("\r\n") : std::string(1, C);
  struct TCase {
    const char* Name;
    std::string Text;
    std::vector<TBytes> Certificates;
    std::string Error;
  };
  const TCase Cases[] = {
      {"two in order", Root + Intermediate, {RootDer, IntermediateDer}, ""},
      {"CR LF lines", Crlf, {RootDer}, ""},
      {"comments and other blocks between",
       "# a comment\n-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\nsubject=x\n" + Intermediate,
       {IntermediateDer}, ""},
      {"nothing", "no certificate here\n", {}, ""},
      {"no END line", Root.substr(0, Root.size() - 30), {}, "certificate 1 has no END line"},
      {"next BEGIN before END", Root.substr(0, 80) + "\n" + Intermediate, {}, "certificate 1 has no END line"},
      {"bad Base64 in the second", Root + "-----BEGIN CERTIFICATE-----\nMII*\n-----END CERTIFICATE-----\n", {},
       "certificate 2 is not valid Base64"},
      {"empty block", "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n", {},
       "certificate 1 is not valid Base64"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::vector<TBytes> Certificates = {TBytes{1}};
    std::string Error;
    EXPECT_EQ(ReadPemCertificates(Case.Text, Certificates, Error), Case.Error.empty());
    EXPECT_EQ(Error, Case.Error);
    EXPECT_EQ(Certificates, Case.Certificates);
  }
}

TEST(TlsTrustStore, FilesThatCannotServeFailWithTheirName) {
  Meterix::Testing::TTempDataFolder Folder;
  const std::string Empty = Folder.File("empty.pem"), Broken = Folder.File("broken.pem");
  std::ofstream(Empty) << "nothing\n";
  std::ofstream(Broken) << "-----BEGIN CERTIFICATE-----\nMIIB\n";
  const std::string Missing = Folder.File("missing.pem");
  struct TCase {
    std::string Store, Extra, Text;
  };
  const TCase Cases[] = {
      {Missing, "", "the certificate store " + Missing + " cannot be read"},
      {Folder.Path(), "", "the certificate store " + Folder.Path() + " cannot be read"},
      {Empty, "", "the certificate store " + Empty + " holds no certificate"},
      {Broken, "", "the certificate store " + Broken + " is malformed: certificate 1 has no END line"},
      {SystemStore, Missing, "the extra CA file " + Missing + " cannot be read"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Text);
    EXPECT_EQ(Raised([&] { TKinletTlsTrustStore::Load(Case.Store, Case.Extra); }), Case.Text);
  }
}

TEST(TlsTrustStore, TheSharedSnapshotChangesOnlyWithItsFiles) {
  Meterix::Testing::TTempDataFolder Folder;
  const std::string Extra = Folder.File("extra.pem");
  std::ofstream(Extra) << ReadText(TestPkiFile("root.pem"));
  const auto First = TKinletTlsTrustStore::Shared(SystemStore, Extra);
  EXPECT_EQ(TKinletTlsTrustStore::Shared(SystemStore, Extra), First);
  // Appended to, with a later time: a new snapshot; the old one is intact.
  std::ofstream(Extra, std::ios::app) << ReadText(TestPkiFile("intermediate.pem"));
  struct timespec Times[2] = {{0, UTIME_OMIT}, {0, 0}};
  clock_gettime(CLOCK_REALTIME, &Times[1]);
  Times[1].tv_sec += 5;
  ASSERT_EQ(utimensat(AT_FDCWD, Extra.c_str(), Times, 0), 0);
  const auto Second = TKinletTlsTrustStore::Shared(SystemStore, Extra);
  EXPECT_NE(Second, First);
  EXPECT_EQ(Second->Certificates().size(), First->Certificates().size() + 1);
  EXPECT_EQ(TKinletTlsTrustStore::Shared(SystemStore, Extra), Second);
}

// A CA file replaced by rename (how editors and package managers write)
// with the same size and modification time is still a different file: the
// snapshot follows it.
TEST(TlsTrustStore, AFileReplacedByRenameIsReadAgain) {
  Meterix::Testing::TTempDataFolder Folder;
  const std::string Extra = Folder.File("extra.pem"), Next = Folder.File("next.pem");
  // The same two certificates in the other order: equal in size, not in content.
  const std::string Root = ReadText(TestPkiFile("root.pem")), Intermediate = ReadText(TestPkiFile("intermediate.pem"));
  const std::string First = Root + Intermediate, Second = Intermediate + Root;
  std::ofstream(Extra) << First;
  std::ofstream(Next) << Second;
  struct stat Old {};
  ASSERT_EQ(stat(Extra.c_str(), &Old), 0);
  const struct timespec Times[2] = {Old.st_atim, Old.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, Next.c_str(), Times, 0), 0);
  const auto Before = TKinletTlsTrustStore::Shared(SystemStore, Extra);
  ASSERT_EQ(std::rename(Next.c_str(), Extra.c_str()), 0);
  const auto After = TKinletTlsTrustStore::Shared(SystemStore, Extra);
  EXPECT_EQ(After->Certificates().back(), OpenSslCertificates(Extra).back());
  EXPECT_NE(Before->Certificates().back(), After->Certificates().back());
}

// Every certificate of the system store is also kept read for path
// building, in the file's order.
TEST(TlsTrustStore, EverySystemCertificateCanAnchorAPath) {
  const auto Store = TKinletTlsTrustStore::Load(SystemStore, TestPkiFile("root.pem"));
  ASSERT_EQ(Store->Anchors().size(), Store->Certificates().size());
  for (size_t I = 0; I < Store->Anchors().size(); ++I) EXPECT_EQ(Store->Anchors()[I].Der, Store->Certificates()[I]);
}
