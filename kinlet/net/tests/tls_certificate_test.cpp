// The certificate reader against OpenSSL's reading of the same DER: every
// certificate of the test PKI and of the system's trust store, field by
// field (validity, names, key, signature, extensions and the decoded
// constraints, key usages and alternative names), and DER that must not
// read.
#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <dirent.h>
#include <string>
#include <vector>

#include "kinlet/net/tls/tls_certificate.h"
#include "kinlet/net/tls/tls_trust_store.h"
#include "kinlet/net/tls/tls_error.h"
#include "tests/support/tls_test_server.h"

using namespace Kinlet;

namespace {

// Given a pointer to null, an OpenSSL i2d function allocates the output buffer itself, so the
// bytes are copied out and the buffer goes back through OPENSSL_free. An encoder that fails
// returns zero or a negative length; the result is then empty and the caller's comparison fails.
template <typename TObject, typename TEncode>
TBytes Encoded(TObject* Object, TEncode Encode) {
  unsigned char* Der = nullptr;
  const int Length = Encode(Object, &Der);
  TBytes Out;
  if (Length > 0) Out.assign(Der, Der + Length);
  OPENSSL_free(Der);
  return Out;
}

// The broken-down time is UTC, which is why timegm turns it into seconds and not mktime, which
// would apply the machine's time zone. A time OpenSSL cannot read gives -1.
int64_t Seconds(const ASN1_TIME* Time) {
  std::tm Broken{};
  if (ASN1_TIME_to_tm(Time, &Broken) != 1) return -1;
  return static_cast<int64_t>(timegm(&Broken));
}

std::string ObjectText(const ASN1_OBJECT* Object) {
  char Buffer[128];
  // The last argument asks for the dotted number even where OpenSSL knows a name for the object,
  // since the reader's Oid fields are compared in that form.
  OBJ_obj2txt(Buffer, sizeof Buffer, Object, 1);
  return Buffer;
}

// Our key-usage bits (bit n as 1 << n) in OpenSSL's layout.
uint32_t OpenSslKeyUsage(uint16_t Ours) {
  // Bit 0 becomes 0x80 and bit 5 becomes 0x80 >> 5 = 0x04, counting down within the first byte.
  // Bit 8 is the first of a second byte, which OpenSSL keeps above the first one, so it becomes
  // 0x8000.
  uint32_t Out = 0;
  for (int Bit = 0; Bit < 9; ++Bit)
    if (Ours & (1u << Bit)) Out |= Bit < 8 ? (0x80u >> Bit) : (0x8000u >> (Bit - 8));
  return Out;
}

void CompareWithOpenSsl(const TBytes& Der) {
  const unsigned char* Cursor = Der.data();
  X509* X = d2i_X509(nullptr, &Cursor, static_cast<long>(Der.size()));
  ASSERT_NE(X, nullptr);
  const TKinletTlsCertificate C = TKinletTlsCertificate::Parse(Der);
  // The encoded version counts from zero: a v3 certificate holds 2, and the reader reports 3.
  EXPECT_EQ(C.Version, X509_get_version(X) + 1);
  EXPECT_EQ(C.NotBefore, Seconds(X509_get0_notBefore(X)));
  EXPECT_EQ(C.NotAfter, Seconds(X509_get0_notAfter(X)));
  EXPECT_EQ(C.Issuer, Encoded(X509_get_issuer_name(X), i2d_X509_NAME));
  EXPECT_EQ(C.Subject, Encoded(X509_get_subject_name(X), i2d_X509_NAME));
  EXPECT_EQ(C.PublicKeyInfo, Encoded(X509_get_X509_PUBKEY(X), i2d_X509_PUBKEY));
  const ASN1_BIT_STRING* Signature = nullptr;
  const X509_ALGOR* Algorithm = nullptr;
  X509_get0_signature(&Signature, &Algorithm, X);
  EXPECT_EQ(C.Signature, TBytes(Signature->data, Signature->data + Signature->length));
  const ASN1_OBJECT* AlgorithmObject = nullptr;
  X509_ALGOR_get0(&AlgorithmObject, nullptr, nullptr, Algorithm);
  EXPECT_EQ(C.SignatureOid, ObjectText(AlgorithmObject));
  // i2d_re_X509_tbs encodes the signed part afresh rather than returning stored bytes, so equality
  // shows that the reader's slice covers exactly that part, header included.
  EXPECT_EQ(C.Tbs, Encoded(X, i2d_re_X509_tbs));
  ASSERT_EQ(C.Extensions.size(), static_cast<size_t>(X509_get_ext_count(X)));
  for (int I = 0; I < X509_get_ext_count(X); ++I) {
    X509_EXTENSION* Extension = X509_get_ext(X, I);
    EXPECT_EQ(C.Extensions[I].Oid, ObjectText(X509_EXTENSION_get_object(Extension)));
    EXPECT_EQ(C.Extensions[I].Critical, X509_EXTENSION_get_critical(Extension) == 1);
  }
  // X509_get_ext_d2i returns a newly allocated structure that must be freed here, or null if the
  // extension is absent. The extensions decoded further down follow the same pattern.
  auto* Basic = static_cast<BASIC_CONSTRAINTS*>(X509_get_ext_d2i(X, NID_basic_constraints, nullptr, nullptr));
  EXPECT_EQ(C.HasBasicConstraints, Basic != nullptr);
  if (Basic) {
    EXPECT_EQ(C.IsCa, Basic->ca != 0);
    // An absent path length reads as -1, because 0 is a real limit: no further authority below
    // this one.
    EXPECT_EQ(C.PathLength, Basic->pathlen ? static_cast<int32_t>(ASN1_INTEGER_get(Basic->pathlen)) : -1);
    BASIC_CONSTRAINTS_free(Basic);
  }
  const uint32_t Usage = X509_get_key_usage(X);
  EXPECT_EQ(C.HasKeyUsage, Usage != UINT32_MAX);
  if (C.HasKeyUsage) {
    EXPECT_EQ(OpenSslKeyUsage(C.KeyUsage), Usage);
  }
  auto* Extended = static_cast<EXTENDED_KEY_USAGE*>(X509_get_ext_d2i(X, NID_ext_key_usage, nullptr, nullptr));
  EXPECT_EQ(C.HasExtendedKeyUsage, Extended != nullptr);
  if (Extended) {
    std::vector<std::string> Oids;
    for (int I = 0; I < sk_ASN1_OBJECT_num(Extended); ++I) Oids.push_back(ObjectText(sk_ASN1_OBJECT_value(Extended, I)));
    EXPECT_EQ(C.ExtendedKeyUsages, Oids);
    EXTENDED_KEY_USAGE_free(Extended);
  }
  auto* Names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(X, NID_subject_alt_name, nullptr, nullptr));
  EXPECT_EQ(C.HasSubjectAltName, Names != nullptr);
  std::vector<std::string> Dns;
  std::vector<TBytes> Ips;
  // Without the extension the loop does not run, and the two lists compared afterwards must both
  // be empty. Names of other kinds, such as mail addresses, are passed over.
  for (int I = 0; Names && I < sk_GENERAL_NAME_num(Names); ++I) {
    const GENERAL_NAME* Name = sk_GENERAL_NAME_value(Names, I);
    if (Name->type == GEN_DNS)
      Dns.emplace_back(reinterpret_cast<const char*>(Name->d.dNSName->data), Name->d.dNSName->length);
    if (Name->type == GEN_IPADD) Ips.emplace_back(Name->d.iPAddress->data, Name->d.iPAddress->data + Name->d.iPAddress->length);
  }
  if (Names) GENERAL_NAMES_free(Names);
  EXPECT_EQ(C.DnsNames, Dns);
  EXPECT_EQ(C.IpAddresses, Ips);
  auto* Constraints = static_cast<NAME_CONSTRAINTS*>(X509_get_ext_d2i(X, NID_name_constraints, nullptr, nullptr));
  EXPECT_EQ(C.HasNameConstraints, Constraints != nullptr);
  if (Constraints) {
    struct TSide {
      std::vector<std::string> Dns;
      std::vector<TBytes> Addresses;
      bool Other = false;
    } Permitted, Excluded;
    // Either list may be null when the certificate has just permitted or just excluded subtrees;
    // its side then stays empty. An address here is followed by its mask, so an IPv4 range takes 8
    // bytes rather than 4.
    for (auto [List, Side] : {std::pair{Constraints->permittedSubtrees, &Permitted},
                              std::pair{Constraints->excludedSubtrees, &Excluded}}) {
      for (int I = 0; List && I < sk_GENERAL_SUBTREE_num(List); ++I) {
        const GENERAL_NAME* Base = sk_GENERAL_SUBTREE_value(List, I)->base;
        if (Base->type == GEN_DNS)
          Side->Dns.emplace_back(reinterpret_cast<const char*>(Base->d.dNSName->data), Base->d.dNSName->length);
        else if (Base->type == GEN_IPADD)
          Side->Addresses.emplace_back(Base->d.iPAddress->data, Base->d.iPAddress->data + Base->d.iPAddress->length);
        else
          Side->Other = true;
      }
    }
    EXPECT_EQ(C.PermittedDnsNames, Permitted.Dns);
    EXPECT_EQ(C.ExcludedDnsNames, Excluded.Dns);
    EXPECT_EQ(C.PermittedAddresses, Permitted.Addresses);
    EXPECT_EQ(C.ExcludedAddresses, Excluded.Addresses);
    EXPECT_EQ(C.ConstrainsOtherNameForms, Permitted.Other || Excluded.Other);
    NAME_CONSTRAINTS_free(Constraints);
  }
  char CommonName[256] = "";
  if (X509_NAME_get_text_by_NID(X509_get_subject_name(X), NID_commonName, CommonName, sizeof CommonName) < 0)
    CommonName[0] = 0;
  // Ours is only for messages and stays empty for text it will not show.
  if (!C.SubjectCommonName.empty()) {
    EXPECT_EQ(C.SubjectCommonName, CommonName);
  }
  X509_free(X);
}

}  // namespace

TEST(TlsCertificate, EveryTestPkiCertificateReadsAsOpenSslReadsIt) {
  const std::string Folder = Meterix::Testing::TestPkiFile("");
  DIR* Directory = opendir(Folder.c_str());
  ASSERT_NE(Directory, nullptr);
  int Count = 0;
  while (dirent* Entry = readdir(Directory)) {
    const std::string Name = Entry->d_name;
    if (Name.size() < 4 || Name.substr(Name.size() - 4) != ".pem" || Name.find("chain") != std::string::npos) continue;
    std::vector<TBytes> Certificates;
    std::string Error;
    FILE* File = std::fopen((Folder + Name).c_str(), "r");
    std::string Text;
    for (int C; File && (C = std::fgetc(File)) != EOF;) Text += static_cast<char>(C);
    if (File) std::fclose(File);
    // PEM files without a certificate, such as one holding just a key, are skipped and not
    // counted.
    if (!ReadPemCertificates(Text, Certificates, Error) || Certificates.empty()) continue;
    SCOPED_TRACE(Name);
    CompareWithOpenSsl(Certificates[0]);
    ++Count;
  }
  closedir(Directory);
  // Without a minimum, a folder with nothing readable in it would let the test pass without a
  // single comparison.
  EXPECT_GE(Count, 8);
}

TEST(TlsCertificate, EverySystemStoreCertificateReadsAsOpenSslReadsIt) {
  const auto Store = TKinletTlsTrustStore::Load("/etc/ssl/certs/ca-certificates.crt", "");
  for (size_t I = 0; I < Store->Certificates().size(); ++I) {
    SCOPED_TRACE("certificate " + std::to_string(I + 1));
    CompareWithOpenSsl(Store->Certificates()[I]);
  }
}

TEST(TlsCertificate, DerThatDoesNotRead) {
  FILE* File = std::fopen(Meterix::Testing::TestPkiFile("rsa2048.der").c_str(), "rb");
  ASSERT_NE(File, nullptr);
  TBytes Good;
  for (int C; (C = std::fgetc(File)) != EOF;) Good.push_back(static_cast<uint8_t>(C));
  std::fclose(File);
  // The undamaged bytes must read first; otherwise the refusals below would prove nothing about
  // the damage.
  ASSERT_NO_THROW(TKinletTlsCertificate::Parse(Good));
  std::vector<std::pair<std::string, TBytes>> Cases;
  // The cuts leave nothing at all, a tag without a length, a header without its contents, half the
  // certificate, and all but the final byte.
  for (size_t Cut : {size_t(0), size_t(1), size_t(4), Good.size() / 2, Good.size() - 1})
    Cases.emplace_back("cut at " + std::to_string(Cut), TBytes(Good.begin(), Good.begin() + static_cast<std::ptrdiff_t>(Cut)));
  TBytes Trailing = Good;
  Trailing.push_back(0);
  Cases.emplace_back("trailing byte", Trailing);
  // The outer length in a longer form than needed.
  TBytes Long = {0x30, 0x83, 0x00};
  // Good starts 30 82 hh ll, as its length needs two bytes. Dropping the first two bytes and
  // putting 30 83 00 in front gives 30 83 00 hh ll: the same length written in three bytes, which
  // DER forbids.
  Long.insert(Long.end(), Good.begin() + 2, Good.end());
  Cases.emplace_back("non-minimal length", Long);
  TBytes Tag = Good;
  Tag[0] = 0x31;
  Cases.emplace_back("SET instead of SEQUENCE", Tag);
  for (const auto& [Name, Der] : Cases) {
    SCOPED_TRACE(Name);
    try {
      TKinletTlsCertificate::Parse(Der);
      ADD_FAILURE() << "read";
    } catch (const EKinletTlsError& E) {
      // Searching backwards from position 0 can match just at the start, so this tests a prefix.
      // Alert 42 is bad_certificate in TLS.
      EXPECT_EQ(std::string(E.what()).rfind("Malformed certificate: ", 0), 0u) << E.what();
      EXPECT_EQ(E.Alert, 42);
    }
  }
}
