/*
 * Builds, copies, searches and tears down the trees of schema nodes that a decoder fills.
 * CreateNode maps a class value to a C++ type; Clone calls it, lets the virtual AssignTo copy the
 * fields and, for complex nodes, clones the children too. Name lookups run downwards from a
 * complex node, while the value getters climb Parent to the root, take its source stream and pass
 * it to the reader. The base class refuses GetItem, SetCount, FindByName and SelectChoice with an
 * error, and the classes that support them override them.
 */
#include "kinlet/crypto/asn1_lexem_info.h"

#include "kinlet/crypto/asn1_reader.h"
#include "kinlet/crypto/crypto_error.h"
#include "kinlet/crypto/secure_wipe.h"

namespace Kinlet::Crypto {

namespace {

using enum TKinletCryptoASN1DataType;

[[noreturn]] void Raise(TKinletCryptoErrorCode Code) { throw EKinletCryptoError::CreateCode(Code); }

}  // namespace

TKinletCryptoLexemInfo::TKinletCryptoLexemInfo() = default;

TKinletCryptoLexemInfo::~TKinletCryptoLexemInfo() { SecureWipe(LexemData.Bytes); }

// The switch has no default label: a value outside the enumeration passes it and reaches the Raise
// at the end.
std::unique_ptr<TKinletCryptoLexemInfo> TKinletCryptoLexemInfo::CreateNode(TKinletCryptoLexemClass NodeClass) {
  switch (NodeClass) {
    case TKinletCryptoLexemClass::lcLexem: return std::make_unique<TKinletCryptoLexemInfo>();
    case TKinletCryptoLexemClass::lcOid: return std::make_unique<TKinletCryptoOidLexemInfo>();
    case TKinletCryptoLexemClass::lcComplex: return std::make_unique<TKinletCryptoComplexLexemInfo>();
    case TKinletCryptoLexemClass::lcArray: return std::make_unique<TKinletCryptoArrayLexemInfo>();
    case TKinletCryptoLexemClass::lcRoot: return std::make_unique<TKinletCryptoRootLexemInfo>();
  }
  Raise(TKinletCryptoErrorCode::seInvalidInputArgs);
}

TKinletCryptoLexemInfo* TKinletCryptoLexemInfo::GetItem(int32_t) const {
  Raise(TKinletCryptoErrorCode::seInvalidInputArgs);
}

void TKinletCryptoLexemInfo::SetCount(int32_t) { Raise(TKinletCryptoErrorCode::seCannotConvert); }

// The old bytes are wiped before the assignment, because assigning can overwrite or free the
// buffer without clearing it. Dest must be another node: given itself, the wipe would hit the
// source before it is copied.
void TKinletCryptoLexemInfo::AssignTo(TKinletCryptoLexemInfo& Dest) const {
  SecureWipe(Dest.LexemData.Bytes);
  Dest.LexemData = LexemData;
  Dest.Name = Name;
  Dest.Tag = Tag;
  Dest.Flags = Flags;
  Dest.ChoiceTypes = ChoiceTypes;
}

std::unique_ptr<TKinletCryptoLexemInfo> TKinletCryptoLexemInfo::Clone(
    std::optional<TKinletCryptoLexemClass> NodeClass) const {
  auto Copy = CreateNode(NodeClass.value_or(this->NodeClass()));
  // A virtual call: the class of this node decides which AssignTo runs, and each override checks
  // the class of the copy before it writes fields of its own.
  AssignTo(*Copy);
  // The copy remembers its original, as a repetition hangs from its array.
  Copy->Parent = const_cast<TKinletCryptoLexemInfo*>(this);
  return Copy;
}

void TKinletCryptoLexemInfo::RaiseNotFound(const std::string& Name) const {
  throw EKinletCryptoError::CreateFmt("ASN.1 element '%s' was not found", {Name},
                                      TKinletCryptoErrorCode::seElementNotFound);
}

// A plain node has nothing below it to search, so every name is a miss; its own name is not
// compared.
TKinletCryptoLexemInfo* TKinletCryptoLexemInfo::FindByName(const std::string& Name) { RaiseNotFound(Name); }

void TKinletCryptoLexemInfo::SelectChoice(const std::string&) { Raise(TKinletCryptoErrorCode::seInvalidInputArgs); }

// The climb ends at the first node without a Parent. A clone starts with its original as Parent,
// so until it is hung elsewhere it finds the stream of the original's root.
const TKinletCryptoAsn1Stream* TKinletCryptoLexemInfo::Source() const {
  const TKinletCryptoLexemInfo* Top = this;
  while (Top->Parent) Top = Top->Parent;
  // The cast below is valid for a root only, so a tree with any other class at its top is refused.
  if (Top->NodeClass() != TKinletCryptoLexemClass::lcRoot) Raise(TKinletCryptoErrorCode::seInvalidInputArgs);
  return static_cast<const TKinletCryptoRootLexemInfo*>(Top)->SourceStream;
}

// Source() runs even when the bytes are already loaded, so this getter and those below raise on a
// node that does not hang from a root.
TBytes TKinletCryptoLexemInfo::GetBytes() const { return TKinletCryptoASN1Reader::GetBytes(Source(), LexemData); }
std::string TKinletCryptoLexemInfo::GetString() const {
  return TKinletCryptoASN1Reader::GetString(Source(), LexemData);
}
TBytes TKinletCryptoLexemInfo::GetInteger() const {
  return TKinletCryptoASN1Reader::GetInteger(Source(), LexemData);
}
std::string TKinletCryptoLexemInfo::GetOid() const { return TKinletCryptoASN1Reader::GetOid(Source(), LexemData); }
double TKinletCryptoLexemInfo::GetDateTime() const {
  return TKinletCryptoASN1Reader::GetDateTime(Source(), LexemData);
}

void TKinletCryptoOidLexemInfo::AssignTo(TKinletCryptoLexemInfo& Dest) const {
  TKinletCryptoLexemInfo::AssignTo(Dest);
  // Only lcOid has the field, so cloning an identifier node as another class drops FixedOid.
  if (Dest.NodeClass() == TKinletCryptoLexemClass::lcOid) static_cast<TKinletCryptoOidLexemInfo&>(Dest).FixedOid = FixedOid;
}

TKinletCryptoComplexLexemInfo::~TKinletCryptoComplexLexemInfo() { Children.Clear(); }

void TKinletCryptoComplexLexemInfo::AssignTo(TKinletCryptoLexemInfo& Dest) const {
  TKinletCryptoLexemInfo::AssignTo(Dest);
  // Selected is an index into Children, which AssignTo does not copy. Clone keeps the index
  // meaningful by adding the children in their old order.
  if (Dest.IsComplex()) static_cast<TKinletCryptoComplexLexemInfo&>(Dest).Selected = Selected;
}

// An array's Items are not cloned, so the copy of a filled array starts without repetitions.
std::unique_ptr<TKinletCryptoLexemInfo> TKinletCryptoComplexLexemInfo::Clone(
    std::optional<TKinletCryptoLexemClass> NodeClass) const {
  auto Copy = TKinletCryptoLexemInfo::Clone(NodeClass);
  if (Copy->IsComplex()) {
    auto& Target = static_cast<TKinletCryptoComplexLexemInfo&>(*Copy);
    // Each child's Clone first points at its own original; AddChild then sets Parent to the copy.
    // Only the top node of the new subtree keeps the link to its original.
    for (size_t I = 0; I < Children.Count(); ++I) Target.AddChild(Children[I]->Clone());
  }
  return Copy;
}

TKinletCryptoLexemInfo* TKinletCryptoComplexLexemInfo::AddChild(std::unique_ptr<TKinletCryptoLexemInfo> Child) {
  // Parent has to be set before the move, which leaves Child empty.
  Child->Parent = this;
  return Children.Add(std::move(Child));
}

// The first pass compares all direct children before the second goes deeper, so a near name beats
// a nested one. With children A (holding X) and X, a search for X returns the direct child
// although A comes first.
TKinletCryptoLexemInfo* TKinletCryptoComplexLexemInfo::Search(const std::string& Name) {
  for (size_t I = 0; I < Children.Count(); ++I)
    if (Children[I]->Name == Name) return Children[I];
  for (size_t I = 0; I < Children.Count(); ++I) {
    TKinletCryptoLexemInfo* Child = Children[I];
    if (!Child->IsComplex()) continue;
    auto* Complex = static_cast<TKinletCryptoComplexLexemInfo*>(Child);
    TKinletCryptoLexemInfo* Hit = nullptr;
    // Once an alternative of a child choice is selected, only that one is looked at and the others
    // stay hidden. With Selected still -1 the choice is searched like any other complex node.
    if (Complex->DataType() == dtChoice && Complex->Selected >= 0) {
      TKinletCryptoLexemInfo* Chosen = Complex->Children[static_cast<size_t>(Complex->Selected)];
      if (Chosen->Name == Name) return Chosen;
      if (Chosen->IsComplex()) Hit = static_cast<TKinletCryptoComplexLexemInfo*>(Chosen)->Search(Name);
    } else if (Complex->Children.Count() > 0) {
      // Virtual, so an array child looks into its repetitions instead of its template.
      Hit = Complex->Search(Name);
    }
    if (Hit) return Hit;
  }
  return nullptr;
}

TKinletCryptoLexemInfo* TKinletCryptoComplexLexemInfo::FindByName(const std::string& Name) {
  if (TKinletCryptoLexemInfo* Hit = Search(Name)) return Hit;
  RaiseNotFound(Name);
}

// Resolves one level only: a selected alternative that is itself a choice is returned as it is.
// Without a valid selection the node stands for itself.
TKinletCryptoLexemInfo* TKinletCryptoComplexLexemInfo::GetActual() {
  if (DataType() == dtChoice && Selected >= 0 && static_cast<size_t>(Selected) < Children.Count())
    return Children[static_cast<size_t>(Selected)];
  return this;
}

void TKinletCryptoComplexLexemInfo::SelectChoice(const std::string& Name) {
  if (DataType() != dtChoice) Raise(TKinletCryptoErrorCode::seInvalidInputArgs);
  for (size_t I = 0; I < Children.Count(); ++I) {
    if (Children[I]->Name != Name) continue;
    Selected = static_cast<int32_t>(I);
    Children[I]->Flags.Exclude(TKinletCryptoLexemFlag::lfAbsent);
    // A present element needs present ancestors, so the flag is cleared on the whole path from
    // this choice up to the top.
    for (TKinletCryptoLexemInfo* Node = this; Node; Node = Node->Parent)
      Node->Flags.Exclude(TKinletCryptoLexemFlag::lfAbsent);
    return;
  }
  Raise(TKinletCryptoErrorCode::seInvalidInputArgs);
}

TKinletCryptoArrayLexemInfo::~TKinletCryptoArrayLexemInfo() { Items.reset(); }

TKinletCryptoLexemInfo* TKinletCryptoArrayLexemInfo::GetItem(int32_t Index) const {
  if (!Items || Index < 0 || static_cast<size_t>(Index) >= Items->Count())
    Raise(TKinletCryptoErrorCode::seInvalidInputArgs);
  return (*Items)[static_cast<size_t>(Index)];
}

int32_t TKinletCryptoArrayLexemInfo::GetCount() const {
  return Items ? static_cast<int32_t>(Items->Count()) : 0;
}

// Existing repetitions are kept: going from 3 to 5 adds two clones, going from 3 to 2 deletes the
// last. Each new one is a clone of this array, with the array as its Parent.
void TKinletCryptoArrayLexemInfo::SetCount(int32_t Count) {
  if (DataType() != dtImplicitArray && DataType() != dtSequence && DataType() != dtSet)
    Raise(TKinletCryptoErrorCode::seCannotConvert);
  if (Count <= 0) {
    // Dropping the list rather than emptying it keeps the rule that Items exists only with at
    // least one entry.
    Items.reset();
    return;
  }
  if (!Items) Items = std::make_unique<TKinletCryptoLexemInfos>();
  while (Items->Count() > static_cast<size_t>(Count)) Items->Delete(Items->Count() - 1);
  while (Items->Count() < static_cast<size_t>(Count)) Items->Add(Clone());
}

TKinletCryptoLexemInfo* TKinletCryptoArrayLexemInfo::Search(const std::string& Name) {
  // Only a real array looks into its repetitions; the root is an array by
  // class but holds the schema's top elements as plain children.
  if (NodeClass() == TKinletCryptoLexemClass::lcArray && Items && Items->Count() > 0) {
    // Repetitions are searched in order and the first hit wins. Their own names are not compared,
    // since SetCount gives each the name of the array.
    for (size_t I = 0; I < Items->Count(); ++I) {
      TKinletCryptoLexemInfo* Item = (*Items)[I];
      if (!Item->IsComplex()) continue;
      if (TKinletCryptoLexemInfo* Hit = static_cast<TKinletCryptoComplexLexemInfo*>(Item)->Search(Name)) return Hit;
    }
    // No fallback to Children here: they are the template, not decoded elements.
    return nullptr;
  }
  return TKinletCryptoComplexLexemInfo::Search(Name);
}

// A node with two leaves counts 3; a parent holding that node and one more leaf counts 5.
int64_t CountLexemNodes(const TKinletCryptoLexemInfo& Node) {
  int64_t Count = 1;
  if (Node.IsComplex()) {
    const auto& Complex = static_cast<const TKinletCryptoComplexLexemInfo&>(Node);
    for (size_t I = 0; I < Complex.Children.Count(); ++I) Count += CountLexemNodes(*Complex.Children[I]);
  }
  return Count;
}

}  // namespace Kinlet::Crypto
