// Writing builds the whole text before any byte reaches the stream, so a
// refused string never leaves half a document behind.
#include "core/formats/json_document.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "core/formats/json_xml_common.h"

namespace Meterix {

bool IsJsonNumber(std::string_view T) {
  size_t I = 0;
  const size_t N = T.size();
  const auto Digit = [&](size_t K) { return K < N && T[K] >= '0' && T[K] <= '9'; };
  if (I < N && T[I] == '-') ++I;
  if (!Digit(I)) return false;
  if (T[I] == '0') {
    ++I;
  } else {
    while (Digit(I)) ++I;
  }
  if (I < N && T[I] == '.') {
    ++I;
    if (!Digit(I)) return false;
    while (Digit(I)) ++I;
  }
  if (I < N && (T[I] == 'e' || T[I] == 'E')) {
    ++I;
    if (I < N && (T[I] == '+' || T[I] == '-')) ++I;
    if (!Digit(I)) return false;
    while (Digit(I)) ++I;
  }
  return I == N;
}

TJsonNode::TJsonNode(TJsonKind Kind) : FKind(Kind) {
  if (Kind == TJsonKind::jkBoolean) FValue = "false";
}

TJsonNode::~TJsonNode() {
  // First to last, each child losing its parent before it goes.
  for (auto& Child : FChildren) {
    Child->FParent = nullptr;
    Child.reset();
  }
}

void TJsonNode::CheckAddable(const TJsonNode* Child, bool HasName) const {
  if (!Child) throw EJsonError("Child is not assigned");
  if (Child->FParent) throw EJsonError("Child already has a parent");
  if (FKind == TJsonKind::jkObject) {
    if (!HasName) throw EJsonError("Object values require a member name");
  } else if (FKind == TJsonKind::jkArray) {
    if (HasName) throw EJsonError("Array values cannot have a member name");
  } else {
    throw EJsonError("Values can only be added to arrays or objects");
  }
}

TJsonNode* TJsonNode::AddChild(std::unique_ptr<TJsonNode>&& Child, std::string_view Name, bool HasName) {
  CheckAddable(Child.get(), HasName);
  TJsonNode* C = Child.get();
  // Grow before linking, so a failed allocation leaves the tree as it was.
  if (FChildren.size() == FChildren.capacity()) FChildren.reserve(std::max<size_t>(4, FChildren.size() * 2));
  if (FKind == TJsonKind::jkObject) C->FName.assign(Name);
  else C->FName.clear();
  C->FParent = this;
  C->FPrev = LastChild();
  C->FNext = nullptr;
  if (C->FPrev) C->FPrev->FNext = C;
  FChildren.push_back(std::move(Child));
  return C;
}

TJsonNode* TJsonNode::AddValue(TJsonKind Kind, std::string_view Name, bool HasName) {
  return AddChild(std::make_unique<TJsonNode>(Kind), Name, HasName);
}

TJsonNode* TJsonNode::AddArray(std::string_view Name) { return AddValue(TJsonKind::jkArray, Name, true); }
TJsonNode* TJsonNode::AddObject(std::string_view Name) { return AddValue(TJsonKind::jkObject, Name, true); }

TJsonNode* TJsonNode::AddString(std::string_view Name, std::string_view Text) {
  auto Node = std::make_unique<TJsonNode>(TJsonKind::jkString);
  Node->FValue.assign(Text);
  return AddChild(std::move(Node), Name, true);
}

TJsonNode* TJsonNode::AppendObject() { return AddValue(TJsonKind::jkObject, {}, false); }

TJsonNode* TJsonNode::AppendNumber(std::string_view Text) {
  auto Node = std::make_unique<TJsonNode>(TJsonKind::jkNumber);
  Node->SetNumber(Text);
  return AddChild(std::move(Node), {}, false);
}

TJsonNode* TJsonNode::AddNode(std::string_view Name, std::unique_ptr<TJsonNode>&& Node) {
  return AddChild(std::move(Node), Name, true);
}

TJsonNode* TJsonNode::AppendNode(std::unique_ptr<TJsonNode>&& Node) { return AddChild(std::move(Node), {}, false); }

TJsonNode* TJsonNode::Find(std::string_view Name) const {
  if (FKind != TJsonKind::jkObject) throw EJsonError("Member lookup requires an object");
  for (const auto& Child : FChildren) {
    if (Child->FName == Name) return Child.get();
  }
  return nullptr;
}

bool TJsonNode::TryFind(std::string_view Name, TJsonNode*& Node) const {
  Node = Find(Name);
  return Node != nullptr;
}

const std::string& TJsonNode::GetString() const {
  if (FKind != TJsonKind::jkString) throw EJsonError("Value is not a string");
  return FValue;
}

void TJsonNode::SetString(std::string_view Text) {
  if (FKind != TJsonKind::jkString) throw EJsonError("Value is not a string");
  FValue.assign(Text);
}

void TJsonNode::SetBoolean(bool Flag) {
  if (FKind != TJsonKind::jkBoolean) throw EJsonError("Value is not a Boolean");
  FValue = Flag ? "true" : "false";
}

void TJsonNode::SetNumber(std::string_view Text) {
  if (FKind != TJsonKind::jkNumber) throw EJsonError("Value is not a number");
  if (!IsJsonNumber(Text)) throw EJsonError("Invalid JSON number");
  FValue.assign(Text);
}

void TJsonNode::SetInteger(uint64_t Value) {
  if (FKind != TJsonKind::jkNumber) throw EJsonError("Value is not a number");
  char Buf[24];
  FValue.assign(Buf, static_cast<size_t>(std::to_chars(Buf, Buf + sizeof Buf, Value).ptr - Buf));
}

void TJsonNode::SetFloat(double Value) {
  if (FKind != TJsonKind::jkNumber) throw EJsonError("Value is not a number");
  // General format, 15 significant digits, '.' whatever the locale says.
  char Buf[64];
  const auto R = std::to_chars(Buf, Buf + sizeof Buf, Value, std::chars_format::general, 15);
  const std::string_view Text(Buf, static_cast<size_t>(R.ptr - Buf));
  if (R.ec != std::errc() || !IsJsonNumber(Text)) throw EJsonError("Value cannot be represented as a JSON number");
  FValue.assign(Text);
}

namespace {

template <typename T>
bool ParseWhole(const std::string& Text, T& Value) {
  const char* End = Text.data() + Text.size();
  const auto R = std::from_chars(Text.data(), End, Value);
  return R.ec == std::errc() && R.ptr == End && !Text.empty();
}

}  // namespace

int64_t TJsonNode::GetInt64() const {
  int64_t V;
  if (FKind != TJsonKind::jkNumber || !ParseWhole(FValue, V)) throw EJsonError("Value is not an Int64");
  return V;
}

uint64_t TJsonNode::GetUInt64() const {
  uint64_t V;
  if (FKind != TJsonKind::jkNumber || !ParseWhole(FValue, V)) throw EJsonError("Value is not a UInt64");
  return V;
}

TJsonNode* TJsonDocument::NewRoot(TJsonKind Kind) {
  FRoot = std::make_unique<TJsonNode>(Kind);
  return FRoot.get();
}

void AppendJsonString(std::string& Out, std::string_view Text) {
  const size_t Valid = ValidUtf8Prefix(Text);
  if (Valid != Text.size()) {
    const auto Lead = static_cast<unsigned char>(Text[Valid]);
    const auto Next = Valid + 1 < Text.size() ? static_cast<unsigned char>(Text[Valid + 1]) : 0;
    // U+D800..U+DFFF written in three bytes: the UTF-8 form of a lone surrogate.
    if (Lead == 0xED && Next >= 0xA0 && Next <= 0xBF) throw EJsonError("String contains an unpaired UTF-16 surrogate");
    char Msg[64];
    snprintf(Msg, sizeof Msg, "Invalid UTF-8 at byte %zu", Valid);
    throw EXmlJsonUnicodeError(Msg);
  }
  static const char Hex[] = "0123456789ABCDEF";
  Out.push_back('"');
  size_t Run = 0;  // start of the pending run of characters copied unchanged
  for (size_t I = 0; I < Text.size(); ++I) {
    const auto C = static_cast<unsigned char>(Text[I]);
    if (C >= 0x20 && C != '"' && C != '\\') continue;
    Out.append(Text.data() + Run, I - Run);
    Run = I + 1;
    switch (C) {
      case '"': Out += "\\\""; break;
      case '\\': Out += "\\\\"; break;
      case '\b': Out += "\\b"; break;
      case '\t': Out += "\\t"; break;
      case '\n': Out += "\\n"; break;
      case '\f': Out += "\\f"; break;
      case '\r': Out += "\\r"; break;
      default:
        Out += "\\u00";
        Out.push_back(Hex[C >> 4]);
        Out.push_back(Hex[C & 15]);
    }
  }
  Out.append(Text.data() + Run, Text.size() - Run);
  Out.push_back('"');
}

namespace {

void WriteNode(std::string& Out, const TJsonNode& Node, int Depth, bool Pretty, std::string_view Indent,
               std::string_view LineBreak) {
  switch (Node.Kind()) {
    case TJsonKind::jkNull: Out += "null"; return;
    case TJsonKind::jkBoolean:
    case TJsonKind::jkNumber: Out += Node.Value(); return;
    case TJsonKind::jkString: AppendJsonString(Out, Node.Value()); return;
    case TJsonKind::jkArray:
    case TJsonKind::jkObject: break;
  }
  const bool IsObject = Node.Kind() == TJsonKind::jkObject;
  Out.push_back(IsObject ? '{' : '[');
  for (const TJsonNode* Child = Node.FirstChild(); Child; Child = Child->NextSibling()) {
    if (Child != Node.FirstChild()) Out.push_back(',');
    if (Pretty) {
      Out += LineBreak;
      for (int I = 0; I <= Depth; ++I) Out += Indent;
    }
    if (IsObject) {
      AppendJsonString(Out, Child->Name());
      Out.push_back(':');
      if (Pretty) Out.push_back(' ');
    }
    WriteNode(Out, *Child, Depth + 1, Pretty, Indent, LineBreak);
  }
  if (Pretty && Node.Count() > 0) {
    Out += LineBreak;
    for (int I = 0; I < Depth; ++I) Out += Indent;
  }
  Out.push_back(IsObject ? '}' : ']');
}

}  // namespace

std::string TJsonDocument::SaveToString(bool Pretty, std::string_view Indent, std::string_view LineBreak) const {
  if (!FRoot) throw EJsonError("Document has no root value");
  std::string Out;
  WriteNode(Out, *FRoot, 0, Pretty, Indent, LineBreak);
  return Out;
}

void TJsonDocument::SaveToStream(TStream& Stream, bool Pretty) const {
  // Every string was checked while the text was built, so the bytes are
  // already valid UTF-8.
  WriteStreamBytes(&Stream, SaveToString(Pretty, "  ", "\n"));
}

}  // namespace Meterix
