// Fuzz target: the DER decoder against each of the library's twelve
// schemas (the first input byte picks one), then every reader operation on
// every node of an accepted tree.  Besides the sanitizers it checks what
// must hold for every input: decoding answers or raises the library's
// error and nothing else, an accepted tree covers the whole input, every
// present element lies inside it, loaded content equals the input's bytes,
// and no decode creates more nodes than the cap allows.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kinlet/crypto/asn1_compiler.h"
#include "kinlet/crypto/asn1_reader.h"
#include "kinlet/crypto/crypto_error.h"

using namespace Kinlet::Crypto;

namespace {

void Require(bool Condition) {
  if (!Condition) std::abort();
}

template <typename F>
void Tolerate(F&& Call) {
  try {
    Call();
  } catch (const EKinletCryptoError&) {
  }
}

void Visit(TKinletCryptoLexemInfo& Node, const TKinletCryptoAsn1Stream& Stream, const TBytes& Input) {
  const TKinletCryptoLexemData& Data = Node.LexemData;
  if (!Node.Absent() && Node.NodeClass() != TKinletCryptoLexemClass::lcRoot && Data.Length > 0) {
    Require(Data.Offset >= 0 && Data.HeaderSize >= 0 && Data.Length >= 0);
    Require(Data.Offset + Data.HeaderSize + Data.Length <= static_cast<int64_t>(Input.size()));
    if (!Data.Bytes.empty())
      Require(std::memcmp(Data.Bytes.data(), Input.data() + Data.Offset + Data.HeaderSize, Data.Bytes.size()) == 0);
  }
  Tolerate([&] { Node.GetBytes(); });
  Tolerate([&] { Node.GetString(); });
  Tolerate([&] { Node.GetInteger(); });
  Tolerate([&] { Node.GetOid(); });
  Tolerate([&] { Node.GetDateTime(); });
  Tolerate([&] { TKinletCryptoASN1Reader::GetBoolean(&Stream, Data); });
  Tolerate([&] { TKinletCryptoASN1Reader::GetText(&Stream, Data); });
  Tolerate([&] {
    uint8_t Two[2];
    TKinletCryptoASN1Reader::ReadContent(&Stream, Data, Data.Length - 2, Two, 2);
  });
  Tolerate([&] { Node.GetActual(); });
  if (!Node.IsComplex()) return;
  auto& Complex = static_cast<TKinletCryptoComplexLexemInfo&>(Node);
  for (size_t I = 0; I < Complex.Children.Count(); ++I) {
    Require(Complex.Children[I]->Parent == &Node);
    Visit(*Complex.Children[I], Stream, Input);
  }
  for (int32_t I = 0; I < Node.GetCount(); ++I) Visit(*Node.GetItem(I), Stream, Input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  const auto Description = static_cast<TKinletCryptoASN1Description>(Data[0] % KinletCryptoASN1DescriptionCount);
  const TBytes Input(Data + 1, Data + Size);
  TKinletCryptoASN1Compiler Compiler;
  bool Accepted = false;
  try {
    Accepted = Compiler.Decode(Description, Input);
  } catch (const EKinletCryptoError&) {
    return 0;
  }
  Require(Compiler.NodesCreated() <= MaxAsn1DecodeNodes);
  if (!Accepted) return 0;
  Require(Compiler.Tree()->LexemData.Length == static_cast<int64_t>(Input.size()));
  Visit(*Compiler.Tree(), *Compiler.Stream(), Input);
  return 0;
}
