// The schema language and its compiler.
//
// A schema is a list of elements, each written as
//   ["name"] [OPTIONAL] [[tag number]] [IMPLICIT] TYPE [[]] [{ body } | (oid)]
// with blanks allowed between the parts and runs of blanks and commas
// between elements.  Keywords are matched on their eight characters, type
// words are the longest run of 0-9 and A-Z, and a body's end is found by
// counting braces.  The language is small on purpose: the only texts are
// the library's own and those of the TLS certificate checks.
#include <charconv>

#include "kinlet/crypto/asn1_compiler.h"
#include "kinlet/crypto/crypto_error.h"
#include "kinlet/crypto/hex_text.h"

namespace Kinlet::Crypto {

namespace {

using enum TKinletCryptoASN1DataType;

[[noreturn]] void RaiseSchemaError() {
  throw EKinletCryptoError::CreateCode(TKinletCryptoErrorCode::seInvalidDataFormat);
}

bool IsBlank(char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n'; }
bool IsSeparator(char C) { return IsBlank(C) || C == ','; }
bool IsTypeChar(char C) { return (C >= '0' && C <= '9') || (C >= 'A' && C <= 'Z'); }

bool TakesBraceBody(TKinletCryptoASN1DataType Type) {
  return Type == dtImplicitArray || Type == dtChoice || Type == dtBit || Type == dtOctetString ||
         Type == dtSequence || Type == dtSet;
}

// The decimal integer of a tag number, as the platform's integer
// conversion reads it: an optional sign and digits, within 32 bits.
int32_t TagNumberOf(const std::string& Digits) {
  int32_t Value = 0;
  const char* First = Digits.data();
  const char* Last = Digits.data() + Digits.size();
  if (First != Last && *First == '+') ++First;
  const auto [End, Error] = std::from_chars(First, Last, Value);
  if (First == Last || Error != std::errc() || End != Last)
    throw EConvertError(FormatCryptoMessage("'%s' is not a valid integer value", {Digits}));
  return Value;
}

class TSchemaParser {
 public:
  explicit TSchemaParser(const std::string& Text) : FText(Text) {}

  // The elements of [Begin, End) become children of Node.  Inside the body
  // of every bodied type except ARRAY the end of the body may follow
  // separators.
  void CompileList(size_t Begin, size_t End, TKinletCryptoComplexLexemInfo& Node, bool EndMayFollowSeparators) {
    size_t Pos = Begin;
    for (;;) {
      while (Pos < End && IsSeparator(FText[Pos])) ++Pos;
      if (EndMayFollowSeparators && Pos >= End) return;
      Pos = CompileElement(Pos, End, Node);
      if (Pos >= End) return;
    }
  }

 private:
  size_t SkipBlanks(size_t Pos, size_t End) const {
    while (Pos < End && IsBlank(FText[Pos])) ++Pos;
    return Pos;
  }
  bool Keyword(size_t Pos, size_t End, const char* Word) const {
    return End - Pos >= 8 && FText.compare(Pos, 8, Word) == 0;
  }
  size_t Find(char C, size_t Pos, size_t End) const {
    for (; Pos < End; ++Pos)
      if (FText[Pos] == C) return Pos;
    RaiseSchemaError();
  }
  size_t MatchingBrace(size_t Open, size_t End) const {
    int Depth = 0;
    for (size_t Pos = Open; Pos < End; ++Pos) {
      if (FText[Pos] == '{') ++Depth;
      else if (FText[Pos] == '}' && --Depth == 0) return Pos;
    }
    RaiseSchemaError();
  }

  size_t CompileElement(size_t Pos, size_t End, TKinletCryptoComplexLexemInfo& Node) {
    std::string Name;
    bool Optional = false, Implicit = false, HasTagNumber = false, IsArray = false;
    int32_t TagNumber = 0;

    Pos = SkipBlanks(Pos, End);
    if (Pos < End && FText[Pos] == '"') {
      const size_t Close = Find('"', Pos + 1, End);
      Name = FText.substr(Pos + 1, Close - Pos - 1);
      Pos = SkipBlanks(Close + 1, End);
    }
    if (Keyword(Pos, End, "OPTIONAL")) {
      Optional = true;
      Pos = SkipBlanks(Pos + 8, End);
    }
    if (Pos < End && FText[Pos] == '[') {
      const size_t Close = Find(']', Pos + 1, End);
      TagNumber = TagNumberOf(FText.substr(Pos + 1, Close - Pos - 1));
      // A node expects one identifier octet, which holds tag numbers 0 to
      // 30 only: [31] would become BF, the lead octet of every high-numbered
      // context tag, and [32] a second [0].
      if (TagNumber < 0 || TagNumber > 30) RaiseSchemaError();
      HasTagNumber = true;
      Pos = SkipBlanks(Close + 1, End);
    }
    if (Keyword(Pos, End, "IMPLICIT")) {
      Implicit = true;
      Pos = SkipBlanks(Pos + 8, End);
    }
    const size_t WordStart = Pos;
    while (Pos < End && IsTypeChar(FText[Pos])) ++Pos;
    const TKinletCryptoASN1DataType Type = DataTypeByName(FText.substr(WordStart, Pos - WordStart));
    Pos = SkipBlanks(Pos, End);
    if (Pos < End && FText[Pos] == '[') {
      if (Pos + 1 >= End || FText[Pos + 1] != ']') RaiseSchemaError();
      IsArray = true;
      Pos = SkipBlanks(Pos + 2, End);
    }

    if (Implicit && (!HasTagNumber || Type == dtAny || Type == dtImplicitArray || Type == dtChoice))
      RaiseSchemaError();

    uint8_t Tag = Type == dtAny ? 0xFF : ASN1ClassInfo(Type).Tag;
    if (HasTagNumber) {
      const bool KeepsConstructed = Type == dtImplicitArray || Type == dtSequence || Type == dtSet;
      Tag = static_cast<uint8_t>(TagNumber | (Implicit && !KeepsConstructed ? 0x80 : 0xA0));
    }

    TKinletCryptoLexemClass Class = TKinletCryptoLexemClass::lcLexem;
    if (IsArray) Class = TKinletCryptoLexemClass::lcArray;
    else if (Type == dtAny || TakesBraceBody(Type)) Class = TKinletCryptoLexemClass::lcComplex;
    else if (Type == dtObjectIdentifier) Class = TKinletCryptoLexemClass::lcOid;

    TKinletCryptoLexemInfo* Element = Node.AddChild(TKinletCryptoLexemInfo::CreateNode(Class));
    Element->LexemData.DataType = Type;
    Element->Tag = Tag;
    Element->Name = Name;
    if (Implicit) Element->Flags.Include(TKinletCryptoLexemFlag::lfImplicit);
    if (Optional) Element->Flags.Include(TKinletCryptoLexemFlag::lfOptional);

    if (Type == dtNull) {
      // A NULL carries nothing, so it counts as present from the start.
      Element->Flags.Exclude(TKinletCryptoLexemFlag::lfAbsent);
    } else if (Type == dtObjectIdentifier && Pos < End && FText[Pos] == '(') {
      const size_t Close = Find(')', Pos + 1, End);
      if (Class == TKinletCryptoLexemClass::lcOid)
        static_cast<TKinletCryptoOidLexemInfo*>(Element)->FixedOid = FText.substr(Pos + 1, Close - Pos - 1);
      for (TKinletCryptoLexemInfo* Up = Element; Up; Up = Up->Parent) Up->Flags.Exclude(TKinletCryptoLexemFlag::lfAbsent);
      Pos = SkipBlanks(Close + 1, End);
    } else if (TakesBraceBody(Type)) {
      if (Pos < End && FText[Pos] == '{') {
        const size_t Close = MatchingBrace(Pos, End);
        CompileList(Pos + 1, Close, static_cast<TKinletCryptoComplexLexemInfo&>(*Element), Type != dtImplicitArray);
        Pos = SkipBlanks(Close + 1, End);
      } else if (Type == dtChoice || Type == dtSequence || Type == dtSet) {
        RaiseSchemaError();
      }
      if (Type == dtChoice) MakeSimpleChoice(Node);
    }
    return Pos;
  }

  // A CHOICE among plain types only, none of them IMPLICIT, becomes one
  // plain node that takes whichever of those types it meets.
  static void MakeSimpleChoice(TKinletCryptoComplexLexemInfo& Node) {
    auto& Choice = static_cast<TKinletCryptoComplexLexemInfo&>(*Node.Children[Node.Children.Count() - 1]);
    TKinletCryptoASN1DataTypes Types;
    for (size_t I = 0; I < Choice.Children.Count(); ++I) {
      const TKinletCryptoLexemInfo* Alternative = Choice.Children[I];
      if (!IsSimpleDataType(Alternative->DataType()) || Alternative->Implicit()) return;
      Types.Include(Alternative->DataType());
    }
    auto Simple = TKinletCryptoLexemInfo::CreateNode(TKinletCryptoLexemClass::lcLexem);
    Simple->Name = Choice.Name;
    Simple->Tag = Choice.Tag;
    Simple->Flags = Choice.Flags;
    Simple->ChoiceTypes = Types;
    Simple->LexemData.DataType = dtSimpleChoice;
    Node.Children.Delete(Node.Children.Count() - 1);
    Node.AddChild(std::move(Simple));
  }

  const std::string& FText;
};

}  // namespace

void TKinletCryptoASN1Compiler::CompileSchema(const std::string& Text, TKinletCryptoComplexLexemInfo& Node) {
  TSchemaParser(Text).CompileList(0, Text.size(), Node, false);
}

std::unique_ptr<TKinletCryptoRootLexemInfo> TKinletCryptoASN1Compiler::CompileSchema(const std::string& Text) {
  auto Root = std::make_unique<TKinletCryptoRootLexemInfo>();
  CompileSchema(Text, *Root);
  return Root;
}

}  // namespace Kinlet::Crypto
