// Fuzz target: the schema compiler on arbitrary text.  A text either
// compiles or raises one of the two errors the language has (the library's
// error, a tag number that is no integer); a compiled tree copies whole,
// with every parent link pointing at the node that holds the child.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kinlet/crypto/asn1_compiler.h"
#include "kinlet/crypto/crypto_error.h"
#include "kinlet/crypto/hex_text.h"

using namespace Kinlet::Crypto;

namespace {

void Require(bool Condition) {
  if (!Condition) std::abort();
}

void CheckParents(const TKinletCryptoLexemInfo& Node) {
  if (!Node.IsComplex()) return;
  const auto& Complex = static_cast<const TKinletCryptoComplexLexemInfo&>(Node);
  for (size_t I = 0; I < Complex.Children.Count(); ++I) {
    Require(Complex.Children[I]->Parent == &Node);
    CheckParents(*Complex.Children[I]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string Text(reinterpret_cast<const char*>(Data), Size);
  std::unique_ptr<TKinletCryptoRootLexemInfo> Root;
  try {
    Root = TKinletCryptoASN1Compiler::CompileSchema(Text);
  } catch (const EKinletCryptoError& E) {
    Require(E.ErrorCode == TKinletCryptoErrorCode::seInvalidDataFormat);
    return 0;
  } catch (const EConvertError&) {
    return 0;
  }
  CheckParents(*Root);
  const auto Copy = Root->Clone();
  Require(CountLexemNodes(*Copy) == CountLexemNodes(*Root));
  CheckParents(*Copy);
  return 0;
}
