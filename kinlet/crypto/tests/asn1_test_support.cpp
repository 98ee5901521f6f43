/*
 * Turns schema trees, raised errors and DER sources into plain values that a test can compare with
 * one expectation. Both dumps build on the same one-node text and differ only in how they lay out
 * children, so a change to that text alters every expected string and golden file. The error
 * helpers run a callable and translate what it throws. The DER helpers return bytes taken from PEM
 * text, from a file, or from a run of the openssl program.
 */
#include "kinlet/crypto/tests/asn1_test_support.h"

#include <openssl/evp.h>

#include <cstdio>
#include <stdexcept>

#include "kinlet/crypto/asn1_data_type.h"
#include "kinlet/crypto/hex_text.h"
#include "tests/support/temp_data_folder.h"

namespace Kinlet::Crypto::Testing {

namespace {

const char* ClassName(TKinletCryptoLexemClass Class) {
  switch (Class) {
    case TKinletCryptoLexemClass::lcLexem: return "lexem";
    case TKinletCryptoLexemClass::lcOid: return "oid";
    case TKinletCryptoLexemClass::lcComplex: return "complex";
    case TKinletCryptoLexemClass::lcArray: return "array";
    case TKinletCryptoLexemClass::lcRoot: return "root";
  }
  return "?";
}

// Flags are gathered in the fixed order a, i, o, and empty parts are left out with their leading
// blank, so an absent optional implicit node shows "aio" and a present plain one shows nothing
// after its tag.
std::string NodeText(const TKinletCryptoLexemInfo& Node) {
  char Tag[8];
  std::snprintf(Tag, sizeof Tag, "%02X", Node.Tag);
  std::string Text = std::string(ClassName(Node.NodeClass())) + " " + ASN1ClassInfo(Node.DataType()).Name;
  // The simple choice shares its type word with the complex one; the tilde tells them apart.
  if (Node.DataType() == TKinletCryptoASN1DataType::dtSimpleChoice) Text += "~";
  Text += std::string(" ") + Tag;
  std::string Flags;
  if (Node.Absent()) Flags += 'a';
  if (Node.Implicit()) Flags += 'i';
  if (Node.Optional()) Flags += 'o';
  if (!Flags.empty()) Text += " " + Flags;
  if (!Node.Name.empty()) Text += " \"" + Node.Name + "\"";
  if (Node.NodeClass() == TKinletCryptoLexemClass::lcOid) {
    const auto& Fixed = static_cast<const TKinletCryptoOidLexemInfo&>(Node).FixedOid;
    if (!Fixed.empty()) Text += " = " + Fixed;
  }
  if (!Node.ChoiceTypes.Empty()) {
    std::string Types;
    // Walking the enumeration lists the types in enum order, whatever order the schema text named
    // them in.
    for (int I = 0; I < KinletCryptoASN1DataTypeCount; ++I) {
      const auto T = static_cast<TKinletCryptoASN1DataType>(I);
      if (!Node.ChoiceTypes.Contains(T)) continue;
      if (!Types.empty()) Types += "|";
      Types += ASN1ClassInfo(T).Name;
    }
    Text += " <" + Types + ">";
  }
  return Text;
}

void DumpInto(const TKinletCryptoLexemInfo& Node, int Depth, std::string& Out) {
  Out += std::string(static_cast<size_t>(Depth) * 2, ' ') + NodeText(Node) + "\n";
  // The cast below is valid only for nodes that hold children.
  if (!Node.IsComplex()) return;
  const auto& Complex = static_cast<const TKinletCryptoComplexLexemInfo&>(Node);
  for (size_t I = 0; I < Complex.Children.Count(); ++I) DumpInto(*Complex.Children[I], Depth + 1, Out);
}

}  // namespace

std::string DumpTree(const TKinletCryptoLexemInfo& Node) {
  std::string Out;
  DumpInto(Node, 0, Out);
  return Out;
}

std::string DumpInline(const TKinletCryptoLexemInfo& Node) {
  std::string Text = NodeText(Node);
  if (Node.IsComplex()) {
    const auto& Complex = static_cast<const TKinletCryptoComplexLexemInfo&>(Node);
    // A node without children gets no braces, so a bare BIT reads "complex BIT 03 a".
    if (Complex.Children.Count() > 0) {
      Text += " {";
      for (size_t I = 0; I < Complex.Children.Count(); ++I) Text += (I ? ", " : " ") + DumpInline(*Complex.Children[I]);
      Text += " }";
    }
  }
  return Text;
}

std::string Outcome(const std::function<void()>& Call) {
  try {
    Call();
  } catch (const EKinletCryptoError& E) {
    return "code " + std::to_string(static_cast<int>(E.ErrorCode)) + ": " + E.what();
  } catch (const EConvertError& E) {
    return std::string("convert: ") + E.what();
  } catch (const std::exception& E) {
    return std::string("other: ") + E.what();
  }
  return "ok";
}

// An empty result means the call returned normally; exceptions of other types pass through to the
// test.
std::optional<TKinletCryptoErrorCode> ErrorCodeOf(const std::function<void()>& Call) {
  try {
    Call();
  } catch (const EKinletCryptoError& E) {
    return E.ErrorCode;
  }
  return std::nullopt;
}

TBytes ReadFileBytes(const std::string& Path) {
  const std::string Text = Meterix::Testing::ReadFile(Path);
  return TBytes(Text.begin(), Text.end());
}

std::vector<TBytes> PemCertificates(const std::string& Text) {
  static const std::string Begin = "-----BEGIN CERTIFICATE-----", End = "-----END CERTIFICATE-----";
  std::vector<TBytes> Result;
  size_t Pos = 0;
  while ((Pos = Text.find(Begin, Pos)) != std::string::npos) {
    const size_t BodyStart = Pos + Begin.size();
    const size_t Stop = Text.find(End, BodyStart);
    // A block with no end line stops the scan, keeping the certificates found so far.
    if (Stop == std::string::npos) break;
    std::string Base64;
    for (size_t I = BodyStart; I < Stop; ++I)
      if (!std::isspace(static_cast<unsigned char>(Text[I]))) Base64 += Text[I];
    TBytes Der(Base64.size() / 4 * 3 + 3);
    const int N = EVP_DecodeBlock(Der.data(), reinterpret_cast<const unsigned char*>(Base64.data()),
                                  static_cast<int>(Base64.size()));
    if (N < 0) throw std::runtime_error("bad base64 in PEM block");
    // EVP_DecodeBlock counts padding as decoded zero bytes, so "MAA=" gives N = 3 and one pad
    // leaves the two bytes 30 00.
    size_t Padding = 0;
    if (!Base64.empty() && Base64.back() == '=') ++Padding;
    if (Base64.size() > 1 && Base64[Base64.size() - 2] == '=') ++Padding;
    Der.resize(static_cast<size_t>(N) - Padding);
    Result.push_back(std::move(Der));
    Pos = Stop + End.size();
  }
  return Result;
}

TBytes GenConfDer(const std::string& Config) {
  const Meterix::Testing::TTempDataFolder Folder;
  Meterix::Testing::WriteFile(Folder.File("gen.cnf"), Config);
  const int Status = Meterix::Testing::RunProgram(
      {"openssl", "asn1parse", "-genconf", Folder.File("gen.cnf"), "-out", Folder.File("out.der"), "-noout"});
  if (Status != 0) throw std::runtime_error("openssl asn1parse -genconf failed for:\n" + Config);
  // The result is read before Folder goes out of scope.
  return ReadFileBytes(Folder.File("out.der"));
}

}  // namespace Kinlet::Crypto::Testing
