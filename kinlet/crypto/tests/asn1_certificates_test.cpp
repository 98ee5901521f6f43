// Real certificates through the DER decoder: every certificate of the
// system trust store and of the x509 corpus of python3-cryptography-vectors
// (PKITS and deliberately odd ones included).  What the TLS client reads is
// compared with Debian's python3-cryptography (key bits, curve, modulus and
// exponent, validity times) and OpenSSL's libcrypto (the key's algorithm),
// and where the signed part, the validity and the key lie with
// `openssl asn1parse`.  Certificates we
// refuse are listed with their reason in data/asn1_expected_refusals.txt:
// a listed one that decodes, or an unlisted one that is refused, fails.
#include <gtest/gtest.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>

#include "kinlet/crypto/asn1_document.h"
#include "kinlet/crypto/tests/asn1_test_support.h"
#include "kinlet/crypto/tests/crypto_test_support.h"
#include "tests/support/temp_data_folder.h"

namespace Kinlet::Crypto {
namespace {

using namespace Testing;
namespace fs = std::filesystem;
using Format = TKinletCryptoAsn1Format;

const char* const TrustStore = "/etc/ssl/certs/ca-certificates.crt";

struct TCertificate {
  // Key into the refusal list, so its form matters: a PEM block gets the file's name or path plus
  // "#" and its position from 0, a DER file just its path.
  std::string Label;
  TBytes Der;
};

std::vector<TCertificate> TrustStoreCertificates() {
  std::vector<TCertificate> Result;
  const auto Blocks = PemCertificates(Meterix::Testing::ReadFile(TrustStore));
  // The number is the block's position in the bundle, so a listed refusal depends on the order of
  // the certificates there.
  for (size_t I = 0; I < Blocks.size(); ++I) Result.push_back({"ca-certificates.crt#" + std::to_string(I), Blocks[I]});
  return Result;
}

// PEM certificate blocks of any file, and DER certificate files (.der,
// .crt) outside the request, OCSP and CRL fixtures.
std::vector<TCertificate> CorpusCertificates() {
  std::vector<TCertificate> Result;
  const fs::path Root = VectorPath("x509");
  std::vector<fs::path> Files;
  for (const auto& Entry : fs::recursive_directory_iterator(Root))
    if (Entry.is_regular_file()) Files.push_back(Entry.path());
  // Directory iteration has no defined order; sorting keeps the sequence and the printed output
  // the same between runs.
  std::sort(Files.begin(), Files.end());
  for (const auto& File : Files) {
    const std::string Relative = "x509/" + fs::relative(File, Root).string();
    const std::string Text = Meterix::Testing::ReadFile(File.string());
    // Content decides here, not the extension. The continue below keeps a PEM file named .crt from
    // being added a second time as DER.
    if (Text.find("-----BEGIN CERTIFICATE-----") != std::string::npos) {
      const auto Blocks = PemCertificates(Text);
      for (size_t I = 0; I < Blocks.size(); ++I) Result.push_back({Relative + "#" + std::to_string(I), Blocks[I]});
      continue;
    }
    const std::string Extension = File.extension().string();
    const std::string Name = File.filename().string();
    // Relative begins with "x509/", so "/requests/" also matches a folder directly below the root.
    // The rfind at position 0 is a prefix test on the file name.
    if ((Extension == ".der" || Extension == ".crt") && Relative.find("/requests/") == std::string::npos &&
        Relative.find("/ocsp/") == std::string::npos && Name.rfind("crl_", 0) != 0)
      Result.push_back({Relative, TBytes(Text.begin(), Text.end())});
  }
  return Result;
}

// label -> expected outcome text
std::map<std::string, std::string> ExpectedRefusals() {
  std::map<std::string, std::string> Result;
  std::ifstream In(std::string(KINLET_CRYPTO_TEST_DATA_DIR) + "/asn1_expected_refusals.txt");
  std::string Line;
  while (std::getline(In, Line)) {
    if (Line.empty() || Line[0] == '#') continue;
    const auto Tab1 = Line.find('\t'), Tab2 = Line.find('\t', Tab1 + 1);
    // Columns are label, outcome and an optional reason, separated by tabs. For "a.der", "X",
    // "why" the tabs are at 5 and 7, so one character from position 6 is taken: "X". Without a
    // second tab the outcome runs to the end of the line.
    Result[Line.substr(0, Tab1)] = Line.substr(Tab1 + 1, Tab2 == std::string::npos ? std::string::npos : Tab2 - Tab1 - 1);
  }
  return Result;
}

using TFields = std::map<std::string, std::string>;

// Python's view of each file, by path.
std::map<std::string, TFields> PythonOracle(const std::vector<std::string>& Paths) {
  // Paths must not be empty, because the folder for the list file is taken from its first entry.
  // CheckCertificates asserts this before it calls.
  std::string Input;
  for (const auto& P : Paths) Input += P + "\n";
  const std::string Script = std::string(METERIX_SOURCE_DIR) + "/kinlet/crypto/tests/asn1_certificate_oracle.py";
  // Large inputs are fed through a file: the pipe would fill before python reads.
  const std::string ListPath = fs::path(Paths.front()).parent_path().string() + "/list.txt";
  Meterix::Testing::WriteFile(ListPath, Input);
  std::string Output;
  // Script and ListPath reach the shell as $0 and $1, so their characters are not parsed as shell
  // code. With exec, python replaces the shell and its exit status is the one checked here.
  EXPECT_EQ(Meterix::Testing::RunProgram({"/bin/sh", "-c", "exec /usr/bin/python3 \"$0\" < \"$1\"", Script, ListPath}, &Output), 0)
      << "the python oracle failed";
  std::map<std::string, TFields> Result;
  std::istringstream Lines(Output);
  std::string Line;
  while (std::getline(Lines, Line)) {
    std::istringstream Parts(Line);
    std::string Path, Field;
    std::getline(Parts, Path, '\t');
    // The entry is made even when no fields follow the path; CheckCertificates looks it up by
    // exactly this path.
    TFields& F = Result[Path];
    while (std::getline(Parts, Field, '\t')) {
      // Splits at the first '=', so a value may itself contain that character.
      const auto Eq = Field.find('=');
      F[Field.substr(0, Eq)] = Field.substr(Eq + 1);
    }
  }
  return Result;
}

// Length counts the content without the header, as asn1parse prints it.
struct TParsedElement {
  int64_t Offset = -1, HeaderSize = -1, Length = -1;
  std::string Kind;
};

// The elements of `openssl asn1parse` that lie at depth 1 and 2.
std::vector<std::pair<int, TParsedElement>> OpenSslElements(const std::string& Path) {
  std::string Output;
  // The exit status is not used. If openssl prints nothing, no line matches, and
  // CompareWithOpenSsl then fails for want of a signed part.
  Meterix::Testing::RunProgram({"openssl", "asn1parse", "-inform", "DER", "-in", Path}, &Output);
  // A line such as "4:d=1 hl=4 l= 600 cons: SEQUENCE" yields offset 4, depth 1, header 4, length
  // 600 and kind "SEQUENCE". It is static because the function runs once for each compared
  // certificate and building a regex is slow.
  static const std::regex Line(R"(^\s*(\d+):d=(\d+)\s+hl=(\d+)\s+l=\s*(\d+)\s+(?:cons|prim):\s*(.*?)\s*$)");
  std::vector<std::pair<int, TParsedElement>> Result;
  std::istringstream Lines(Output);
  std::string Text;
  std::smatch M;
  while (std::getline(Lines, Text)) {
    if (!std::regex_match(Text, M, Line)) continue;
    const int Depth = std::stoi(M[2]);
    // Depth 0 is the certificate as a whole, and the fields compared here lie no deeper than 2.
    if (Depth < 1 || Depth > 2) continue;
    Result.push_back({Depth, {std::stoll(M[1]), std::stoll(M[3]), std::stoll(M[4]), M[5]}});
  }
  return Result;
}

// Offset, header and content length have to agree one by one, so a wrong header size cannot be
// hidden by a matching total. Doc must contain an element called Name, since the result of
// FindElement is used directly.
void ExpectSamePlace(const TKinletCryptoAsn1Document& Doc, const char* Name, const TParsedElement& Parsed,
                     const std::string& Label) {
  const TKinletCryptoLexemData& Data = Doc.FindElement(Name)->LexemData;
  EXPECT_EQ(Data.Offset, Parsed.Offset) << Label << " " << Name;
  EXPECT_EQ(Data.HeaderSize, Parsed.HeaderSize) << Label << " " << Name;
  EXPECT_EQ(Data.Length, Parsed.Length) << Label << " " << Name;
}

void CompareWithOpenSsl(const TKinletCryptoAsn1Document& Doc, const std::string& Path, const std::string& Label) {
  const auto Elements = OpenSslElements(Path);
  // The signed part is the first element at depth 1; its children follow at depth 2.
  std::vector<TParsedElement> TbsChildren;
  // Points into Elements, which stays unchanged until the function returns.
  const TParsedElement* Tbs = nullptr;
  for (const auto& [Depth, Element] : Elements) {
    if (Depth == 1) {
      // The next element at depth 1 ends the signed part. Going on would add that element's own
      // children, also at depth 2, to the list.
      if (Tbs) break;
      Tbs = &Element;
    } else if (Tbs) {
      TbsChildren.push_back(Element);
    }
  }
  ASSERT_TRUE(Tbs) << Label << ": asn1parse found no signed part";
  ExpectSamePlace(Doc, "TBSCertificate", *Tbs, Label);
  // The version is an optional [0] field in front of the serial number, absent in version 1
  // certificates. With it, validity is child 4 and the key child 6; without it, 3 and 5.
  size_t First = !TbsChildren.empty() && TbsChildren[0].Kind.rfind("cont [ 0 ]", 0) == 0 ? 1 : 0;
  // serial, signature, issuer, validity, subject, key
  ASSERT_GE(TbsChildren.size(), First + 6) << Label;
  ExpectSamePlace(Doc, "Validity", TbsChildren[First + 3], Label);
  ExpectSamePlace(Doc, "SubjectPublicKeyInfo", TbsChildren[First + 5], Label);
}

// The key's algorithm identifier as OpenSSL's libcrypto reads it.  Python's
// key objects cannot tell an RSASSA-PSS key from an rsaEncryption one.
std::string OpenSslKeyAlgorithm(const TBytes& Der) {
  // d2i_X509 moves the pointer it is given past the data it read, so it gets a copy.
  const unsigned char* P = Der.data();
  X509* Cert = d2i_X509(nullptr, &P, static_cast<long>(Der.size()));
  // This text cannot equal an object identifier, so the caller's comparison fails and shows the
  // reason.
  if (!Cert) return "<OpenSSL cannot read it>";
  const ASN1_OBJECT* Algorithm = nullptr;
  // The algorithm still belongs to Cert, so it has to be turned into text before X509_free. The
  // cast is there because the function takes a pointer to a non-const object.
  X509_PUBKEY_get0_param(const_cast<ASN1_OBJECT**>(&Algorithm), nullptr, nullptr, nullptr, X509_get_X509_PUBKEY(Cert));
  char Text[128] = {};
  // The final 1 asks for the dotted number instead of a name, the form that GetOid is compared in.
  OBJ_obj2txt(Text, sizeof Text, Algorithm, 1);
  X509_free(Cert);
  return Text;
}

// A field missing from the oracle's line makes F.at throw, which fails the test instead of
// skipping the check.
void CompareWithPython(const TKinletCryptoAsn1Document& Doc, const TFields& F, const std::string& Label, int& KeysCompared) {
  const TKinletCryptoLexemData& Tbs = Doc.FindElement("TBSCertificate")->LexemData;
  // The oracle gives the size of the encoded signed part, so the header is added to the content
  // length.
  EXPECT_EQ(std::to_string(Tbs.HeaderSize + Tbs.Length), F.at("tbslen")) << Label;
  for (const auto& [Field, Name] : {std::pair{"nb", "NotBefore"}, std::pair{"na", "NotAfter"}}) {
    // The oracle marks a time it cannot express this way, which leaves nothing to compare.
    if (F.at(Field) == "out-of-range") continue;
    EXPECT_NEAR(Doc.FindElement(Name)->GetDateTime(), std::stod(F.at(Field)), 1e-7) << Label << " " << Name;
  }
  if (!F.count("alg")) return;  // python has no key type for it
  ++KeysCompared;
  const std::string Key = ToHex(Doc.GetBytes("SubjectPublicKey"));
  if (F.at("key") == "ec") {
    EXPECT_EQ(Doc.GetOid("PublicKeyParameters"), F.at("params")) << Label;
    // For an elliptic curve key the oracle supplies two encodings, and either is accepted.
    EXPECT_TRUE(Key == F.at("spk") || Key == F.at("spk2")) << Label << " " << Key;
  } else {
    EXPECT_EQ(Key, F.at("spk")) << Label;
  }
  if (F.at("key") == "rsa") {
    // The bit string of an RSA key is itself DER holding modulus and exponent, so a second
    // document decodes it.
    const TKinletCryptoAsn1Document RsaKey(Format::afRsaPublicKey, Doc.GetBytes("SubjectPublicKey"));
    EXPECT_EQ(ToHex(RsaKey.GetInteger("PubMod")), F.at("n")) << Label;
    EXPECT_EQ(ToHex(RsaKey.GetInteger("PubExp")), F.at("e")) << Label;
  }
}

// Writes each certificate to a numbered file, asks the python oracle about them in one run, then
// decodes each one and compares it. A refusal has to match the list; a certificate that decodes
// must not be on it.
void CheckCertificates(const std::vector<TCertificate>& Certificates, const std::string& Set) {
  ASSERT_FALSE(Certificates.empty()) << Set << ": no certificates found";
  const auto Refusals = ExpectedRefusals();
  // Has to live to the end of the function, since asn1parse reads the files again inside the loop.
  const Meterix::Testing::TTempDataFolder Folder;
  std::vector<std::string> Paths;
  for (size_t I = 0; I < Certificates.size(); ++I) {
    Paths.push_back(Folder.File(std::to_string(I) + ".der"));
    Meterix::Testing::WriteFile(Paths.back(), std::string(Certificates[I].Der.begin(), Certificates[I].Der.end()));
  }
  // One run for the whole set saves starting python for each certificate.
  const auto Python = PythonOracle(Paths);
  int Decoded = 0, Refused = 0, BothLoaded = 0, KeysCompared = 0, OnlyWe = 0;
  for (size_t I = 0; I < Certificates.size(); ++I) {
    const std::string& Label = Certificates[I].Label;
    std::unique_ptr<TKinletCryptoAsn1Document> Doc;
    // The exception, if there is one, becomes text to compare with the list. Doc is still null
    // after a refusal, so that branch must not reach the comparisons.
    const std::string Result =
        Outcome([&] { Doc = std::make_unique<TKinletCryptoAsn1Document>(Format::afCertificate, Certificates[I].Der); });
    const auto Listed = Refusals.find(Label);
    if (Result != "ok") {
      ++Refused;
      if (Listed == Refusals.end())
        ADD_FAILURE() << Label << " is refused but not listed: " << Result;
      else
        EXPECT_EQ(Result, Listed->second) << Label;
      continue;
    }
    ++Decoded;
    EXPECT_TRUE(Listed == Refusals.end()) << Label << " is listed as refused but decodes";
    const TFields& F = Python.at(Paths[I]);
    // Python being stricter is not a failure. The case is printed and counted, and the other
    // comparisons are skipped.
    if (F.at("load") != "ok") {
      std::cout << Label << " decodes here; python3-cryptography refuses it: " << F.at("reason") << "\n";
      ++OnlyWe;
      continue;
    }
    ++BothLoaded;
    EXPECT_EQ(Doc->GetOid("PublicKeyAlgorithm"), OpenSslKeyAlgorithm(Certificates[I].Der)) << Label;
    CompareWithPython(*Doc, F, Label, KeysCompared);
    // An ASSERT inside this call leaves just that function, so the loop goes on to the next
    // certificate.
    CompareWithOpenSsl(*Doc, Paths[I], Label);
  }
  std::cout << Set << ": " << Certificates.size() << " certificates, " << Decoded << " decoded, " << Refused
            << " refused (listed), " << BothLoaded << " compared with python3-cryptography and asn1parse ("
            << KeysCompared << " with their keys), " << OnlyWe << " that only we load\n";
}

TEST(Asn1Certificates, SystemTrustStore) { CheckCertificates(TrustStoreCertificates(), "trust store"); }

TEST(Asn1Certificates, VectorCorpus) { CheckCertificates(CorpusCertificates(), "x509 corpus"); }

TEST(Asn1Certificates, RealNameWithWildcardAndAmpersand) {
  // A real certificate whose subject common name is a PrintableString,
  // rewritten in place (same length) to carry '*' and '&'.
  for (const auto& Cert : TrustStoreCertificates()) {
    const TKinletCryptoAsn1Document Doc(Format::afCertificate, Cert.Der);
    TKinletCryptoLexemInfo* Subject = Doc.FindElement("Subject");
    for (int I = 0; I < Subject->GetCount(); ++I) {
      TKinletCryptoLexemInfo* Value = Subject->GetItem(I)->FindByName("AttrValue");
      if (Subject->GetItem(I)->FindByName("AttrType")->GetOid() == "2.5.4.3" &&
          Value->DataType() == TKinletCryptoASN1DataType::dtPrintableString && Value->LexemData.Length >= 4) {
        TBytes Der = Cert.Der;
        // First content byte, just behind the header: offset 100 with a 2-byte header gives 102.
        const auto At = static_cast<size_t>(Value->LexemData.Offset + Value->LexemData.HeaderSize);
        // "Test" becomes "*.s&". The length stays the same, so no DER header around it needs
        // changing. The signature no longer fits, but this test is about decoding.
        Der[At] = '*';
        Der[At + 1] = '.';
        Der[At + 3] = '&';
        const TKinletCryptoAsn1Document Changed(Format::afCertificate, Der);
        const std::string Name = Changed.FindElement("Subject")->GetItem(I)->FindByName("AttrValue")->GetString();
        EXPECT_EQ(Name.substr(0, 2), "*.") << Cert.Label;
        EXPECT_EQ(Name[3], '&') << Cert.Label;
        // One suitable certificate is enough; the FAIL below is reached when the whole bundle had
        // none.
        return;
      }
    }
  }
  FAIL() << "no trust-store certificate has a PrintableString common name";
}

}  // namespace
}  // namespace Kinlet::Crypto
