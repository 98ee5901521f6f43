/*
 * Decodes DER bytes against a schema tree, recording in the nodes where elements lie and then
 * copying their content. The public decode calls settle the input copy and the schema and meet in
 * DecodeAdopted, which runs DecodeElement over the root. DecodeElement matches headers to the
 * children of one container, and CheckContent leads back into it, directly or through
 * DecodeRepetitions, for nested content. The position travels by reference as Consumed, relative
 * to the content start of the container in hand. LoadData runs last and relies on the extents and
 * lfAbsent flags set before it.
 */
#include "kinlet/crypto/asn1_compiler.h"

#include <limits>
#include <optional>

#include "kinlet/crypto/asn1_reader.h"
#include "kinlet/crypto/crypto_error.h"
#include "kinlet/crypto/secure_wipe.h"

namespace Kinlet::Crypto {

namespace {

using enum TKinletCryptoASN1DataType;
using TComplex = TKinletCryptoComplexLexemInfo;

[[noreturn]] void RaiseFormat() { throw EKinletCryptoError::CreateCode(TKinletCryptoErrorCode::seInvalidDataFormat); }
[[noreturn]] void RaiseRange() {
  throw EKinletCryptoError("ASN.1 data size exceeds the supported range", TKinletCryptoErrorCode::seInvalidDataFormat);
}

// Raises on overflow, so a sum cannot wrap to a negative position that might pass a later bounds
// check.
int64_t Add(int64_t A, int64_t B) {
  int64_t Sum;
  if (__builtin_add_overflow(A, B, &Sum)) RaiseRange();
  return Sum;
}

bool IsChoice(const TKinletCryptoLexemInfo* Node) {
  return Node->DataType() == dtChoice || Node->DataType() == dtSimpleChoice;
}
// The top two bits hold the class: A0 & C0 gives 80, so a context tag counts, while 30 and the
// structural marker 3F both give 0.
bool NonUniversal(uint8_t NodeTag) { return (NodeTag & 0xC0) != 0; }

// The table's type of an identifier, or none: a typed element that meets an
// identifier the table does not know simply does not match.
std::optional<TKinletCryptoASN1DataType> TryDataTypeOfTag(const TKinletCryptoAsn1Tag& Tag) {
  // The structural rows carry 3F, whose low five bits are all set, so turning high tag numbers
  // away here keeps input from matching dtAny.
  if (Tag.HighNumber()) return std::nullopt;
  for (int I = 0; I < KinletCryptoASN1DataTypeCount; ++I) {
    const auto Type = static_cast<TKinletCryptoASN1DataType>(I);
    if (ASN1ClassInfo(Type).Tag == Tag.Identifier) return Type;
  }
  return std::nullopt;
}

// Reads the identifier and length octets of the element at Consumed bytes
// into a container's content; each read stays inside the container.
class THeaderReader {
 public:
  // Consumed is held by reference, so each octet read also moves the caller's position. The
  // content start and length are taken once; later changes to the container's extent are not seen.
  THeaderReader(const TKinletCryptoAsn1Stream& Stream, const TKinletCryptoLexemInfo& Container, int64_t& Consumed)
      : FStream(Stream),
        FContentStart(Add(Container.LexemData.Offset, Container.LexemData.HeaderSize)),
        FLength(Container.LexemData.Length),
        FConsumed(Consumed) {}

  // Class, form and the whole number.  A high tag number must be minimal
  // base 128 and above 30; one beyond 32 bits is refused.
  TKinletCryptoAsn1Tag ReadTag() {
    TKinletCryptoAsn1Tag Tag;
    Tag.Identifier = NextOctet();
    Tag.Number = Tag.Identifier & 0x1F;
    if (!Tag.HighNumber()) return Tag;
    // Seven bits per octet, high group first: 81 01 gives (1 << 7) | 1 = 129. The range is tested
    // after each octet, so Number stays below 2^39 and cannot overflow.
    uint64_t Number = 0;
    int Octets = 0;
    for (;;) {
      const uint8_t Octet = NextOctet();
      if (Octets == 0 && Octet == 0x80) RaiseFormat();
      Number = (Number << 7) | (Octet & 0x7F);
      ++Octets;
      if (Number > std::numeric_limits<uint32_t>::max()) RaiseFormat();
      if (!(Octet & 0x80)) break;
    }
    // Numbers up to 30 fit the identifier octet itself: 1F 1E is refused, 1F 1F gives 31. Two or
    // more octets already mean at least 128, since a leading 80 was refused.
    if (Octets == 1 && Number <= 30) RaiseFormat();
    Tag.Number = static_cast<uint32_t>(Number);
    return Tag;
  }

  // Definite, minimal lengths only.
  int64_t ReadDerLength() {
    const uint8_t First = NextOctet();
    if (First < 0x80) return First;
    // The low seven bits count the length octets: 82 01 00 has Count 2 and gives 256. The
    // indefinite form, 80, has Count 0 and is refused.
    const int Count = First & 0x7F;
    if (Count < 1 || Count > 8 || FLength - FConsumed < Count) RaiseFormat();
    uint64_t Value = 0;
    for (int I = 0; I < Count; ++I) {
      const uint8_t Octet = NextOctet();
      // A leading zero octet is not minimal, and eight octets with the top bit set would turn
      // negative in the int64_t result.
      if (I == 0 && (Octet == 0 || (Count == 8 && (Octet & 0x80)))) RaiseFormat();
      Value = (Value << 8) | Octet;
    }
    // Lengths below 128 must use the short form, so 81 7F is refused.
    if (Value < 128) RaiseFormat();
    return static_cast<int64_t>(Value);
  }

 private:
  uint8_t NextOctet() {
    if (FLength - FConsumed < 1) RaiseFormat();
    const uint8_t Octet = FStream.ReadByte(Add(FContentStart, FConsumed));
    ++FConsumed;
    return Octet;
  }

  const TKinletCryptoAsn1Stream& FStream;
  const int64_t FContentStart;
  const int64_t FLength;
  int64_t& FConsumed;
};

// Takes the explicit wrapper just read: the element inside must fill it
// exactly, and its identifier replaces the wrapper's.
bool Unwrap(THeaderReader& Reader, TKinletCryptoAsn1Tag& Tag, int64_t& Length, int64_t& Consumed) {
  if (Length < 2) return false;
  // For A0 03 02 01 05, Length is 3 and Consumed 2, so WrapperEnd is 5; the inner header moves
  // Consumed to 4, and its length 1 equals 5 - 4. The reader is bounded by the container, not the
  // wrapper, but an inner header running past the wrapper makes the difference negative, which no
  // length equals.
  const int64_t WrapperEnd = Add(Consumed, Length);
  Tag = Reader.ReadTag();
  Length = Reader.ReadDerLength();
  return Length == WrapperEnd - Consumed;
}

// Resolves a choice against the element in hand.  A simple choice takes the
// element's type; a complex one hands back its first matching alternative
// in Child.
bool ResolveChoice(TKinletCryptoLexemInfo*& Child, THeaderReader& Reader, TKinletCryptoAsn1Tag& Tag, int64_t& Length,
                   int64_t& Consumed) {
  // Child may be replaced below, while the flag cleared at the end belongs to the choice itself.
  TKinletCryptoLexemInfo* Choice = Child;
  if (NonUniversal(Choice->Tag)) {
    if (!Tag.Equals(Choice->Tag) || !Unwrap(Reader, Tag, Length, Consumed)) return false;
  }
  if (!Choice->ChoiceTypes.Empty()) {
    const TKinletCryptoASN1DataType Type = DataTypeOfTag(Tag);
    if (!Choice->ChoiceTypes.Contains(Type)) return false;
    Choice->LexemData.DataType = Type;
  } else {
    if (!Choice->IsComplex()) return false;
    auto* Complex = static_cast<TComplex*>(Choice);
    TKinletCryptoLexemInfo* Alternative = nullptr;
    for (size_t I = 0; I < Complex->Children.Count() && !Alternative; ++I) {
      TKinletCryptoLexemInfo* Candidate = Complex->Children[I];
      // The first match wins, so an ANY alternative takes whatever those before it did not match.
      if (Tag.Equals(Candidate->Tag) || Candidate->DataType() == dtAny) {
        Alternative = Candidate;
        Complex->Selected = static_cast<int32_t>(I);
      }
    }
    if (!Alternative) return false;
    Child = Alternative;
  }
  // DecodeElement clears the flag only on the node it ends up with. Without this line a choice
  // replaced by its alternative would stay absent, and LoadData would never reach the alternative.
  Choice->Flags.Exclude(TKinletCryptoLexemFlag::lfAbsent);
  return true;
}

}  // namespace

TKinletCryptoASN1Compiler::TKinletCryptoASN1Compiler() : FTree(std::make_unique<TKinletCryptoRootLexemInfo>()) {}

// Members are destroyed in reverse order of declaration, which would release FStream before FTree,
// so both are reset by hand.
TKinletCryptoASN1Compiler::~TKinletCryptoASN1Compiler() {
  // Nodes first: they point into the stream.
  FTree.reset();
  FStream.reset();
}

// The copy is complete before either member changes, so a throw while making it leaves the earlier
// result intact, and Data may even point into the stream being replaced.
void TKinletCryptoASN1Compiler::AdoptCopy(const uint8_t* Data, int64_t Size) {
  if (Size > MaxAsn1InputSize) RaiseRange();
  auto Copy = std::make_unique<TKinletCryptoAsn1Stream>(TBytes(Data, Data + Size));
  // The old tree points into the old stream: it goes first.
  FTree = std::make_unique<TKinletCryptoRootLexemInfo>();
  FStream = std::move(Copy);
}

bool TKinletCryptoASN1Compiler::Decode(TKinletCryptoASN1Description Description, const TBytes& Data) {
  AdoptCopy(Data.data(), static_cast<int64_t>(Data.size()));
  // Handing over the compiler's own stream keeps DecodeStream from copying a second time.
  return DecodeStream(Description, FStream.get());
}

bool TKinletCryptoASN1Compiler::DecodeStream(TKinletCryptoASN1Description Description,
                                             const TKinletCryptoAsn1Stream* Source) {
  if (Source && Source != FStream.get()) {
    // Must come before the pointer arithmetic below. A position equal to the size is allowed and
    // gives an empty input.
    if (Source->Position < 0 || Source->Position > Source->Size())
      throw EKinletCryptoError("ASN.1 input stream position is out of bounds",
                               TKinletCryptoErrorCode::seInvalidInputArgs);
    AdoptCopy(Source->Data() + Source->Position, Source->Size() - Source->Position);
    Source = FStream.get();
  }
  // Dropped before the schema is fetched, so a throw from there leaves an empty tree and not the
  // last decode's nodes.
  FTree = std::make_unique<TKinletCryptoRootLexemInfo>();
  auto Schema = Asn1SchemaCopy(Description);
  if (!Source) {
    FTree = std::move(Schema);
    return true;
  }
  return DecodeAdopted(std::move(Schema));
}

bool TKinletCryptoASN1Compiler::DecodeTree(std::unique_ptr<TKinletCryptoRootLexemInfo> Schema, const TBytes& Data) {
  // Refused before AdoptCopy, so a null schema leaves the previous tree and stream in place.
  if (!Schema) throw EKinletCryptoError::CreateCode(TKinletCryptoErrorCode::seInvalidInputArgs);
  AdoptCopy(Data.data(), static_cast<int64_t>(Data.size()));
  return DecodeAdopted(std::move(Schema));
}

// Needs FStream to be set. The root has no header in the input, so it is given the span from the
// stream's position to its end as content.
bool TKinletCryptoASN1Compiler::DecodeAdopted(std::unique_ptr<TKinletCryptoRootLexemInfo> Schema) {
  FNodesCreated = 0;
  FTree = std::move(Schema);
  FTree->Parent = nullptr;
  CountNewNodes(CountLexemNodes(*FTree));
  TKinletCryptoRootLexemInfo& Root = *FTree;
  Root.LexemData.Offset = FStream->Position;
  Root.LexemData.Length = FStream->Size() - FStream->Position;
  Root.LexemData.HeaderSize = 0;
  Root.SourceStream = FStream.get();
  int64_t Consumed = 0;
  // Bytes left after the last child do not fail DecodeElement, so trailing data is refused by this
  // comparison.
  if (!DecodeElement(Root, Consumed) || Consumed != Root.LexemData.Length) return false;
  Root.Flags.Exclude(TKinletCryptoLexemFlag::lfAbsent);
  LoadData(Root);
  return true;
}

// The total runs over one whole decode: DecodeAdopted resets it, then the schema and the array
// items add to it.
void TKinletCryptoASN1Compiler::CountNewNodes(int64_t Count) {
  FNodesCreated = Add(FNodesCreated, Count);
  if (FNodesCreated > MaxAsn1DecodeNodes) RaiseRange();
}

// Walks children and elements side by side: a pass reads one header, finds the child it belongs
// to, records the extent and checks the content. Consumed may start above 0, as it does for a BIT
// STRING with nested elements.
bool TKinletCryptoASN1Compiler::DecodeElement(TComplex& Container, int64_t& Consumed) {
  const int64_t ContentStart = Add(Container.LexemData.Offset, Container.LexemData.HeaderSize);
  const int64_t ContainerLength = Container.LexemData.Length;
  TKinletCryptoLexemInfos& Children = Container.Children;
  THeaderReader Reader(*FStream, Container, Consumed);
  size_t I = 0;
  // Passes over an OPTIONAL child; false when the child is mandatory or
  // none is left.
  auto PassOver = [&](TKinletCryptoLexemInfo*& Child) {
    if (!Child->Optional() || ++I >= Children.Count()) return false;
    Child = Children[I];
    return true;
  };

  for (;; ++I) {
    if (I >= Children.Count()) return true;
    // An element needs at least an identifier and a length octet, so with 0 or 1 bytes left the
    // remaining children must be optional. A single stray byte stays unconsumed for the caller to
    // refuse.
    if (ContainerLength - Consumed < 2) {
      for (size_t J = I; J < Children.Count(); ++J)
        if (!Children[J]->Optional()) return false;
      return true;
    }
    int64_t Start = Consumed;
    TKinletCryptoASN1DataType Found = dtAny;
    bool Raw = false;
    TKinletCryptoLexemInfo* Child = Children[I];
    int64_t Length;

    if (Child->DataType() == dtImplicitArray) {
      // An implicit array has no header of its own and takes the whole
      // content; after another element there is no room left for it.
      if (Consumed != 0) return false;
      Start = 0;
      Length = ContainerLength;
      Found = dtImplicitArray;
    } else {
      TKinletCryptoAsn1Tag Tag = Reader.ReadTag();
      Length = Reader.ReadDerLength();
      if (Length > ContainerLength - Consumed) return false;

      // Tagged children are told apart by identifier alone: with optional children tagged A0 and
      // A1, an element A1 passes over the first. The header is read once and compared with child
      // after child.
      while (!Tag.Equals(Child->Tag) && NonUniversal(Child->Tag) && Child->DataType() != dtAny)
        if (!PassOver(Child)) return false;
      if (IsChoice(Child)) {
        if (!ResolveChoice(Child, Reader, Tag, Length, Consumed)) return false;
      } else {
        while (!Tag.Equals(Child->Tag) && Child->DataType() != dtAny && !IsChoice(Child))
          if (!PassOver(Child)) return false;
      }
      // Reached with a choice when the search above stopped at one, or when the first resolution
      // handed back an alternative that is itself a choice.
      if (IsChoice(Child) && !ResolveChoice(Child, Reader, Tag, Length, Consumed)) return false;

      // An implicit tag replaces the element's own identifier, so the type can only come from the
      // schema.
      if (Child->Implicit()) {
        Found = Child->DataType();
      } else if (Child->DataType() != dtAny) {
        // Behind an explicit tag stands the element's own header; after Unwrap, Tag and Length
        // describe that inner element.
        if (!Tag.Universal() && !Unwrap(Reader, Tag, Length, Consumed)) return false;
        const auto Type = TryDataTypeOfTag(Tag);
        if (!Type || *Type != Child->DataType()) return false;
        Found = *Type;
      } else if (!Tag.Universal()) {
        Raw = true;
      } else {
        Found = DataTypeOfTag(Tag);
        Child->LexemData.DataType = Found;
      }
    }

    Child->LexemData.Offset = Add(ContentStart, Start);
    // Covers both headers of an explicit element: A0 03 02 01 05 gives HeaderSize 4 and Length 1.
    Child->LexemData.HeaderSize = static_cast<int32_t>(Consumed - Start);
    Child->LexemData.Length = Length;
    Consumed = Add(Consumed, Length);
    Child->Flags.Exclude(TKinletCryptoLexemFlag::lfAbsent);

    // CheckContent finds the content through the extent just stored, so those fields must be set
    // first.
    if (!CheckContent(*Child, Found)) return false;

    if (Raw) {
      // An element of a tag the schema does not name is kept whole, header
      // included, for whoever understands it.
      Child->LexemData.Offset = Add(ContentStart, Start);
      Child->LexemData.HeaderSize = 0;
      Child->LexemData.Length = Consumed - Start;
    }
  }
}

bool TKinletCryptoASN1Compiler::CheckContent(TKinletCryptoLexemInfo& Child, TKinletCryptoASN1DataType Found) {
  const TKinletCryptoLexemData& Data = Child.LexemData;
  const int64_t Length = Data.Length;
  const int64_t Start = Add(Data.Offset, Data.HeaderSize);
  // Subtracting keeps the test free of Start + Length, which could overflow.
  if (Start > FStream->Size() || FStream->Size() - Start < Length) RaiseFormat();
  const uint8_t* Content = FStream->Data() + Start;
  const auto Size = static_cast<size_t>(Length);
  auto HasChildren = [&] {
    return Child.IsComplex() && static_cast<TComplex&>(Child).Children.Count() > 0;
  };

  switch (Found) {
    case dtAny: return true;
    case dtImplicitArray:
    case dtOctetString:
    case dtSequence:
    case dtSet: {
      // A container whose node has no children is accepted with its content unexamined.
      if (!HasChildren()) return true;
      if (Child.NodeClass() == TKinletCryptoLexemClass::lcArray)
        return DecodeRepetitions(static_cast<TKinletCryptoArrayLexemInfo&>(Child));
      int64_t Inner = 0;
      return DecodeElement(static_cast<TComplex&>(Child), Inner) && Inner == Length;
    }
    case dtChoice:
    // A choice still unresolved here has no content rule to apply.
    case dtSimpleChoice: RaiseFormat();
    case dtBoolean: return Length == 1 && (Content[0] == 0x00 || Content[0] == 0xFF);
    case dtInteger:
    case dtEnumerated:
      if (Length < 1) return false;
      // The first nine bits may not all be equal: 00 7F and FF 80 are refused, while 00 80 (128)
      // and FF 7F (-129) stand.
      if (Length >= 2 && ((Content[0] == 0x00 && Content[1] < 0x80) || (Content[0] == 0xFF && Content[1] >= 0x80)))
        return false;
      return true;
    case dtBit: {
      if (Length < 1) return false;
      const uint8_t Unused = Content[0];
      if (Unused > 7 || (Length == 1 && Unused != 0)) return false;
      // Unused low bits must be zero: with Unused 3 the mask is 7, so a last octet of A8 passes
      // and A9 fails.
      if (Unused > 0 && (Content[Length - 1] & ((1u << Unused) - 1)) != 0) return false;
      if (!HasChildren()) return true;
      // Starts behind the unused-bits octet. Nested elements fill whole octets, hence the demand
      // for Unused == 0.
      int64_t Inner = 1;
      return Unused == 0 && DecodeElement(static_cast<TComplex&>(Child), Inner) && Inner == Length;
    }
    case dtNull: return Length == 0;
    case dtObjectIdentifier: {
      if (Length < 1) return false;
      const std::string Text = TKinletCryptoASN1Reader::OidText(Content, Size);
      if (Child.NodeClass() == TKinletCryptoLexemClass::lcOid) {
        const std::string& Fixed = static_cast<TKinletCryptoOidLexemInfo&>(Child).FixedOid;
        if (!Fixed.empty() && Fixed != Text) return false;
      }
      return true;
    }
    case dtUniversalString: TKinletCryptoASN1Reader::GetString(FStream.get(), Data); return true;
    case dtUTCTime:
    case dtGeneralizedTime:
      if (Length < 1) return false;
      // The converted time is dropped; the call is made for the exception a bad time raises.
      TKinletCryptoASN1Reader::TimeToLocalDateTime(Found, Content, Size);
      return true;
    default: return TKinletCryptoASN1Reader::CheckCharacters(Found, Content, Size);
  }
}

bool TKinletCryptoASN1Compiler::DecodeRepetitions(TKinletCryptoArrayLexemInfo& Array) {
  const int64_t Length = Array.LexemData.Length;
  const int64_t ContentStart = Add(Array.LexemData.Offset, Array.LexemData.HeaderSize);
  if (Length > 0 && !Array.Items) Array.Items = std::make_unique<TKinletCryptoLexemInfos>();
  const int64_t TemplateNodes = CountLexemNodes(Array);
  for (int64_t Pos = 0; Pos < Length;) {
    // Counted before the copy is made, so the cap also bounds memory.
    CountNewNodes(TemplateNodes);
    auto* Item = static_cast<TComplex*>(Array.Items->Add(Array.Clone(TKinletCryptoLexemClass::lcComplex)));
    Item->LexemData.Offset = Add(ContentStart, Pos);
    Item->LexemData.HeaderSize = 0;
    // The item may run to the array's end until its size is known. For 02 01 05 02 01 07 and a
    // single INT child, the first item starts with Length 6 and is cut to Used = 3; the second
    // starts at Pos 3.
    Item->LexemData.Length = Length - Pos;
    int64_t Used = 0;
    // Children that are all optional can match nothing; refusing Used < 1 keeps the loop from
    // standing still.
    if (!DecodeElement(*Item, Used) || Used < 1 || Used > Length - Pos) return false;
    Item->LexemData.Length = Used;
    Pos += Used;
  }
  return true;
}

// Copies content into leaves only; a node with children passes the call down. Absent nodes are
// skipped, and an array with Items is loaded through them instead of its template children.
void TKinletCryptoASN1Compiler::LoadData(TKinletCryptoLexemInfo& Node) {
  if (Node.Absent()) return;
  if (Node.NodeClass() == TKinletCryptoLexemClass::lcArray) {
    auto& Array = static_cast<TKinletCryptoArrayLexemInfo&>(Node);
    if (Array.Items) {
      for (size_t I = 0; I < Array.Items->Count(); ++I) LoadData(*(*Array.Items)[I]);
      return;
    }
  }
  if (Node.IsComplex() && static_cast<TComplex&>(Node).Children.Count() > 0) {
    auto& Complex = static_cast<TComplex&>(Node);
    for (size_t I = 0; I < Complex.Children.Count(); ++I) LoadData(*Complex.Children[I]);
    return;
  }
  TKinletCryptoLexemData& Data = Node.LexemData;
  SecureRelease(Data.Bytes);
  Data.Bytes.resize(static_cast<size_t>(Data.Length));
  FStream->Read(Add(Data.Offset, Data.HeaderSize), Data.Bytes.data(), Data.Length);
}

// Only dtChoice is followed to its alternative; a resolved simple choice carries the found type in
// its own node. The pointer belongs to the tree and is invalid once another decode replaces it.
TKinletCryptoLexemInfo* TKinletCryptoASN1Compiler::FindElement(const std::string& Name) const {
  TKinletCryptoLexemInfo* Found = FTree->FindByName(Name);
  return Found->DataType() == dtChoice ? Found->GetActual() : Found;
}

}  // namespace Kinlet::Crypto
