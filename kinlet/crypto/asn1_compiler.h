// The DER decoder: walks a private copy of a compiled schema over its own
// copy of the input, checking the DER rules as it goes, and records in each
// node where its element lies.
//
// Input is hostile network bytes (a server's certificate).  Lengths are
// never trusted beyond the container that holds them, position arithmetic
// is checked, and two caps bound the work: an input of at most
// MaxAsn1InputSize bytes and at most MaxAsn1DecodeNodes nodes created per
// decode.  Arrays clone their template once per repetition, so without the
// node cap a name of empty SETs (two bytes each) would create five nodes
// per two bytes of input; a real certificate needs a few hundred.
//
// The outcome is a bool or an exception.  False means the bytes are
// well-formed DER that does not fit the schema, or break a content rule;
// EKinletCryptoError means a damaged encoding (identifier, length, object
// identifier, time), an element type the table does not know where an ANY
// or a simple choice meets it, or a cap.  Content is copied into the nodes
// only after the whole input has been accepted.
//
// Schema texts are compiled here too (CompileSchema), by the class
// operation the schema cache calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kinlet/crypto/asn1_lexem_info.h"
#include "kinlet/crypto/asn1_schema_cache.h"
#include "kinlet/crypto/asn1_stream.h"

namespace Kinlet::Crypto {

inline constexpr int64_t MaxAsn1InputSize = 1048576;
inline constexpr int64_t MaxAsn1DecodeNodes = 10000;

class TKinletCryptoASN1Compiler {
 public:
  TKinletCryptoASN1Compiler();
  ~TKinletCryptoASN1Compiler();
  TKinletCryptoASN1Compiler(const TKinletCryptoASN1Compiler&) = delete;
  TKinletCryptoASN1Compiler& operator=(const TKinletCryptoASN1Compiler&) = delete;

  // Compiles the element list of Text into children of Node.  Schema
  // errors raise seInvalidDataFormat; a tag number that is no integer
  // raises EConvertError.
  static void CompileSchema(const std::string& Text, TKinletCryptoComplexLexemInfo& Node);
  // A new root node holding the compiled Text.
  static std::unique_ptr<TKinletCryptoRootLexemInfo> CompileSchema(const std::string& Text);

  // Decodes a copy of Data: True when all of it is one valid instance.
  bool Decode(TKinletCryptoASN1Description Description, const TBytes& Data);
  // Decodes Source from its position to its end; a stream other than the
  // compiler's own is copied first.  Without a stream the tree stays an
  // empty schema and the answer is True.
  bool DecodeStream(TKinletCryptoASN1Description Description, const TKinletCryptoAsn1Stream* Source);
  // Decodes against an already compiled tree of the caller's (the checks
  // that bring schemas of their own); the compiler takes it over.
  bool DecodeTree(std::unique_ptr<TKinletCryptoRootLexemInfo> Schema, const TBytes& Data);

  // The first element of that name (seElementNotFound otherwise); a choice
  // with a chosen alternative answers the alternative.
  TKinletCryptoLexemInfo* FindElement(const std::string& Name) const;

  TKinletCryptoRootLexemInfo* Tree() const { return FTree.get(); }
  const TKinletCryptoAsn1Stream* Stream() const { return FStream.get(); }
  // Nodes the last decode created, the schema copy included.
  int64_t NodesCreated() const { return FNodesCreated; }

 private:
  void AdoptCopy(const uint8_t* Data, int64_t Size);
  bool DecodeAdopted(std::unique_ptr<TKinletCryptoRootLexemInfo> Schema);
  bool DecodeElement(TKinletCryptoComplexLexemInfo& Container, int64_t& Consumed);
  bool DecodeRepetitions(TKinletCryptoArrayLexemInfo& Array);
  bool CheckContent(TKinletCryptoLexemInfo& Child, TKinletCryptoASN1DataType Found);
  void CountNewNodes(int64_t Count);
  void LoadData(TKinletCryptoLexemInfo& Node);

  std::unique_ptr<TKinletCryptoRootLexemInfo> FTree;
  std::unique_ptr<TKinletCryptoAsn1Stream> FStream;
  int64_t FNodesCreated = 0;
};

}  // namespace Kinlet::Crypto
