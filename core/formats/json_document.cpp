// Writing builds the whole text before any byte reaches the stream, so a
// refused string never leaves half a document behind.
#include "core/formats/json_document.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/formats/json_xml_common.h"

namespace Meterix {

// Checks the JSON grammar by hand, without converting: "-0.5e+3" passes, while "+1", ".5", "1."
// and the empty text do not.
bool IsJsonNumber(std::string_view T) {
  size_t I = 0;
  const size_t N = T.size();
  // The bounds test comes first, so Digit may be asked about a position at or past the end.
  const auto Digit = [&](size_t K) { return K < N && T[K] >= '0' && T[K] <= '9'; };
  if (I < N && T[I] == '-') ++I;
  if (!Digit(I)) return false;
  // A leading zero must stand alone: for "01" the scan stops after the zero and the final length
  // test refuses the text.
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

// Bump storage for the nodes and texts of one tree: a first block inside
// the arena's own allocation, then blocks twice as large up to a limit.
// Nothing is given back before the whole arena goes.
class TJsonArena {
 public:
  TJsonArena() noexcept : FPos(FInline), FEnd(FInline + sizeof FInline) {}
  // Frees the blocks only and runs no destructor of the nodes in them. When a node holds something
  // of its own, ~TJsonNode has to walk the tree before this.
  ~TJsonArena() {
    while (FBlocks) {
      TBlock* Next = FBlocks->Next;
      ::operator delete(FBlocks);
      FBlocks = Next;
    }
  }
  TJsonArena(const TJsonArena&) = delete;
  TJsonArena& operator=(const TJsonArena&) = delete;

  // Hands out raw memory that is never freed singly. What is left of the old block is given up
  // when a new one is needed.
  void* Allocate(size_t Size, size_t Align) {
    char* P = Aligned(FPos, Align);
    // Aligning can carry P past FEnd; that is tested first because the difference would then be
    // negative and turn into a huge size_t.
    if (P > FEnd || Size > size_t(FEnd - P)) {
      Grow(Size, Align);
      P = Aligned(FPos, Align);
    }
    FPos = P + Size;
    return P;
  }

  // Some node of the arena holds something of its own (a text, a child
  // made outside the arena): the tree must be walked to free it.
  void MarkOwned() noexcept { FHoldsOwned = true; }
  bool HoldsOwned() const noexcept { return FHoldsOwned; }

  // The result stays valid as long as the arena does. An empty text takes no room.
  std::string_view Copy(std::string_view Text) {
    if (Text.empty()) return {};
    char* P = static_cast<char*>(Allocate(Text.size(), 1));
    std::memcpy(P, Text.data(), Text.size());
    return {P, Text.size()};
  }

 private:
  struct TBlock {
    TBlock* Next;
  };
  // The 64 bytes held back leave room for the other fields, so that the arena object as a whole
  // stays within 4096 bytes.
  static constexpr size_t FirstBlock = 4096 - 64;
  static constexpr size_t LargestBlock = 65536;

  // Rounds up to a multiple of Align, which must be a power of two for the mask to work: address
  // 0x1003 with Align 8 becomes 0x1008.
  static char* Aligned(char* P, size_t Align) {
    return reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(P) + Align - 1) & ~uintptr_t(Align - 1));
  }

  void Grow(size_t Size, size_t Align) {
    // A text larger than the next block gets a block of its own size.
    const size_t Need = sizeof(TBlock) + Size + Align;
    // Need counts Align on top of Size, so the retry in Allocate fits wherever the first aligned
    // address falls.
    const size_t BlockSize = std::max(FNextSize, Need);
    auto* B = static_cast<TBlock*>(::operator new(BlockSize));
    B->Next = FBlocks;
    FBlocks = B;
    FPos = reinterpret_cast<char*>(B + 1);
    FEnd = reinterpret_cast<char*>(B) + BlockSize;
    // Block sizes run 8192, 16384, 32768 and 65536, then stay there; a block made larger for one
    // big text does not change this sequence.
    FNextSize = std::min(FNextSize * 2, LargestBlock);
  }

  TBlock* FBlocks = nullptr;
  bool FHoldsOwned = false;
  char* FPos;
  char* FEnd;
  size_t FNextSize = 8192;
  alignas(alignof(std::max_align_t)) char FInline[FirstBlock];
};

namespace {

constexpr std::string_view TrueText = "true", FalseText = "false";

inline void CheckLength(std::string_view Text) {
  // Texts keep their size in a uint32_t, so a longer one would be cut short by the casts further
  // on.
  if (Text.size() > UINT32_MAX) throw EJsonError("Text is too long");
}

// Text as the value of a node of Kind, as the setters would take it.
inline void CheckScalarText(TJsonKind Kind, std::string_view Text) {
  switch (Kind) {
    case TJsonKind::jkBoolean:
      if (Text != TrueText && Text != FalseText) throw EJsonError("Value is not a Boolean");
      break;
    case TJsonKind::jkNumber:
      if (!IsJsonNumber(Text)) throw EJsonError("Invalid JSON number");
      break;
    case TJsonKind::jkString: CheckLength(Text); break;
    // Null, array and object nodes carry no text, so only an empty one is accepted for them.
    default:
      if (!Text.empty()) throw EJsonError("Only scalar values have a text");
  }
}

}  // namespace

// Makes the text an owned heap copy. If the allocation throws, the old text is still in place,
// since nothing is changed before it.
void TJsonText::Assign(std::string_view Text) {
  CheckLength(Text);
  if (Text.empty()) {
    Refer({});
    return;
  }
  // The new copy first: Text may be the old bytes.
  char* Data = new char[Text.size()];
  std::memcpy(Data, Text.data(), Text.size());
  // Only bytes from an earlier Assign are freed; a view into the arena or of a literal belongs to
  // someone else.
  if (FOwned) delete[] FData;
  FData = Data;
  FSize = static_cast<uint32_t>(Text.size());
  FOwned = true;
}

TJsonNode::~TJsonNode() {
  // A tree made only of the arena's nodes and texts has nothing to free
  // but the arena.
  if (FOwnsArena && !FArena->HoldsOwned()) {
    delete FArena;
    return;
  }
  // First to last, each child losing its parent before it goes.
  for (TJsonNode* Child = FFirst; Child;) {
    // The sibling is read before the child goes, since the link lives inside the child.
    TJsonNode* Next = Child->FNext;
    Child->FParent = nullptr;
    // An arena child was built by placement new inside a block, so only its destructor may run;
    // its memory goes with the arena. Other children were allocated singly and are deleted.
    if (Child->FInArena)
      Child->~TJsonNode();
    else
      delete Child;
    Child = Next;
  }
  // Every node of the arena is gone now.  This node's own texts go after
  // the arena, which is safe: a text that is a view frees nothing.
  if (FOwnsArena) delete FArena;
}

// Makes a root whose later AppendChild and AppendInteger descendants live in one arena. The root
// itself is an ordinary heap node, so its unique_ptr can delete it, and its destructor then
// disposes of the arena.
std::unique_ptr<TJsonNode> TJsonNode::NewArenaRoot(TJsonKind Kind, std::string_view Text) {
  CheckScalarText(Kind, Text);
  auto Arena = std::make_unique<TJsonArena>();
  auto Root = std::make_unique<TJsonNode>(Kind);
  if (Kind != TJsonKind::jkBoolean) Root->FValue.Refer(Arena->Copy(Text));
  else Root->FValue.Refer(Text == TrueText ? TrueText : FalseText);
  // The arena is released to the root only after the last step that can throw; until then its
  // unique_ptr would free it.
  Root->FArena = Arena.release();
  Root->FOwnsArena = true;
  return Root;
}

// HasName is separate from the name because an empty name is a legal member name in an object,
// whereas an array element must have none.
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

// Puts C at the end of the sibling list, so children keep the order they were added in. It cannot
// fail and is the last step of both ways of adding a child.
inline void TJsonNode::Link(TJsonNode* C) noexcept {
  C->FParent = this;
  C->FPrev = FLast;
  C->FNext = nullptr;
  if (FLast) FLast->FNext = C;
  else FFirst = C;
  FLast = C;
  ++FCount;
}

// Child is taken by reference and released only at the Link call, so when a check or the name copy
// throws, the caller's pointer still owns the node.
TJsonNode* TJsonNode::AddChild(std::unique_ptr<TJsonNode>&& Child, std::string_view Name, bool HasName) {
  CheckAddable(Child.get(), HasName);
  if (FCount == INT32_MAX) throw EJsonError("Too many values");
  TJsonNode* C = Child.get();
  // The child was made outside the arena, so the destructor's shortcut would leak it. Marking
  // before the name is copied is harmless if that fails: the tree is merely walked when freed.
  if (FArena) FArena->MarkOwned();
  // The name is the only step that can fail: taken before linking, so a
  // failure leaves the tree as it was.
  if (FKind == TJsonKind::jkObject) C->FName.Assign(Name);
  else C->FName.Refer({});
  Link(Child.release());
  return C;
}

TJsonNode* TJsonNode::AppendChild(TJsonKind Kind, std::string_view Name, std::string_view Text) {
  CheckAppendable(Name);
  CheckScalarText(Kind, Text);
  return AppendChecked(Kind, Name, Text);
}

// Needs no CheckScalarText, because the digits to_chars writes for an unsigned value always form a
// JSON number.
TJsonNode* TJsonNode::AppendInteger(std::string_view Name, uint64_t Value) {
  CheckAppendable(Name);
  // The largest uint64_t has 20 digits, so 24 characters are enough and the error code needs no
  // look.
  char Buf[24];
  const auto End = std::to_chars(Buf, Buf + sizeof Buf, Value).ptr;
  return AppendChecked(TJsonKind::jkNumber, Name, std::string_view(Buf, static_cast<size_t>(End - Buf)));
}

void TJsonNode::CheckAppendable(std::string_view Name) const {
  if (FKind != TJsonKind::jkObject && FKind != TJsonKind::jkArray)
    throw EJsonError("Values can only be added to arrays or objects");
  if (FKind == TJsonKind::jkArray && !Name.empty()) throw EJsonError("Array values cannot have a member name");
  CheckLength(Name);
}

// Relies on the caller having checked the parent's kind, the name and the text. Without an arena
// it builds a heap node and goes through AddChild; with one it builds the node in place.
TJsonNode* TJsonNode::AppendChecked(TJsonKind Kind, std::string_view Name, std::string_view Text) {
  const bool IsObject = FKind == TJsonKind::jkObject;
  const bool IsBoolean = Kind == TJsonKind::jkBoolean;
  // Points at the static literal instead of the caller's bytes, so a Boolean needs no copy. For
  // other kinds the value is not used.
  const std::string_view Literal = IsBoolean && Text == TrueText ? TrueText : FalseText;
  if (!FArena) {
    auto Node = std::make_unique<TJsonNode>(Kind);
    if (IsBoolean) Node->FValue.Refer(Literal);
    else Node->FValue.Assign(Text);
    return AddChild(std::move(Node), Name, IsObject);
  }
  if (FCount == INT32_MAX) throw EJsonError("Too many values");
  // The node, its name and its text in one piece of the arena, taken
  // before anything changes: a failure leaves the tree as it was.
  const size_t TextSize = IsBoolean ? 0 : Text.size();
  // The layout is node, name, text. Only the node needs alignment, as the rest is plain
  // characters: name "id" with text "42" takes sizeof(TJsonNode) + 4 bytes.
  char* Memory = static_cast<char*>(FArena->Allocate(sizeof(TJsonNode) + Name.size() + TextSize, alignof(TJsonNode)));
  auto* C = new (Memory) TJsonNode(Kind);
  C->FInArena = true;
  // Handing the arena down lets children appended to this node use it too; FOwnsArena is set on
  // the root alone, so the arena is deleted once.
  C->FArena = FArena;
  char* Bytes = Memory + sizeof(TJsonNode);
  if (!Name.empty()) {
    std::memcpy(Bytes, Name.data(), Name.size());
    // The view is set directly and not through Assign, which would make a heap copy that the
    // destructor's shortcut never frees.
    C->FName.FData = Bytes;
    C->FName.FSize = static_cast<uint32_t>(Name.size());
    Bytes += Name.size();
  }
  if (IsBoolean) {
    C->FValue.FData = Literal.data();
    C->FValue.FSize = static_cast<uint32_t>(Literal.size());
  } else if (TextSize) {
    std::memcpy(Bytes, Text.data(), TextSize);
    C->FValue.FData = Bytes;
    C->FValue.FSize = static_cast<uint32_t>(TextSize);
  }
  Link(C);
  return C;
}

void TJsonNode::AssignValue(std::string_view Text) {
  // The new text is a heap copy, which the shortcut in the destructor would skip for a node inside
  // the arena. A root needs no mark, because its own destructor runs in either case.
  if (FInArena) FArena->MarkOwned();
  FValue.Assign(Text);
}

TJsonNode* TJsonNode::AddValue(TJsonKind Kind, std::string_view Name, bool HasName) {
  return AddChild(std::make_unique<TJsonNode>(Kind), Name, HasName);
}

TJsonNode* TJsonNode::AddArray(std::string_view Name) { return AddValue(TJsonKind::jkArray, Name, true); }
TJsonNode* TJsonNode::AddObject(std::string_view Name) { return AddValue(TJsonKind::jkObject, Name, true); }

TJsonNode* TJsonNode::AddString(std::string_view Name, std::string_view Text) {
  auto Node = std::make_unique<TJsonNode>(TJsonKind::jkString);
  Node->FValue.Assign(Text);
  return AddChild(std::move(Node), Name, true);
}

TJsonNode* TJsonNode::AppendObject() { return AddValue(TJsonKind::jkObject, {}, false); }

// The number is checked before the parent is, and both before anything is linked, so bad text
// leaves the array unchanged.
TJsonNode* TJsonNode::AppendNumber(std::string_view Text) {
  auto Node = std::make_unique<TJsonNode>(TJsonKind::jkNumber);
  Node->SetNumber(Text);
  return AddChild(std::move(Node), {}, false);
}

TJsonNode* TJsonNode::AddNode(std::string_view Name, std::unique_ptr<TJsonNode>&& Node) {
  return AddChild(std::move(Node), Name, true);
}

TJsonNode* TJsonNode::AppendNode(std::unique_ptr<TJsonNode>&& Node) { return AddChild(std::move(Node), {}, false); }

// Walks the members in order and compares names byte by byte, so the cost grows with their number.
// Adding does not look for duplicates; the first of several equal names is found.
TJsonNode* TJsonNode::Find(std::string_view Name) const {
  if (FKind != TJsonKind::jkObject) throw EJsonError("Member lookup requires an object");
  for (TJsonNode* Child = FFirst; Child; Child = Child->FNext) {
    if (Child->FName.View() == Name) return Child;
  }
  return nullptr;
}

// Covers a missing member only, setting Node to null; a node that is not an object still makes
// Find throw.
bool TJsonNode::TryFind(std::string_view Name, TJsonNode*& Node) const {
  Node = Find(Name);
  return Node != nullptr;
}

// The view points at the node's own text, so it must not be used after the text is set again or
// the node is freed.
std::string_view TJsonNode::GetString() const {
  if (FKind != TJsonKind::jkString) throw EJsonError("Value is not a string");
  return FValue.View();
}

void TJsonNode::SetString(std::string_view Text) {
  if (FKind != TJsonKind::jkString) throw EJsonError("Value is not a string");
  AssignValue(Text);
}

void TJsonNode::SetBoolean(bool Flag) {
  if (FKind != TJsonKind::jkBoolean) throw EJsonError("Value is not a Boolean");
  FValue.Refer(Flag ? TrueText : FalseText);
}

// The text is kept as given, not converted: "1.50" is written back as "1.50".
void TJsonNode::SetNumber(std::string_view Text) {
  if (FKind != TJsonKind::jkNumber) throw EJsonError("Value is not a number");
  if (!IsJsonNumber(Text)) throw EJsonError("Invalid JSON number");
  AssignValue(Text);
}

void TJsonNode::SetInteger(uint64_t Value) {
  if (FKind != TJsonKind::jkNumber) throw EJsonError("Value is not a number");
  char Buf[24];
  AssignValue(std::string_view(Buf, static_cast<size_t>(std::to_chars(Buf, Buf + sizeof Buf, Value).ptr - Buf)));
}

void TJsonNode::SetFloat(double Value) {
  if (FKind != TJsonKind::jkNumber) throw EJsonError("Value is not a number");
  char Buf[JsonFloatRoom];
  AssignValue(JsonFloatText(Value, Buf));
}

std::string_view JsonFloatText(double Value, char (&Buf)[JsonFloatRoom]) {
  // Fifteen significant digits hide binary rounding, so 0.1 + 0.2 gives "0.3"; the price is that
  // some doubles do not read back exactly.
  const auto R = std::to_chars(Buf, Buf + sizeof Buf, Value, std::chars_format::general, 15);
  const std::string_view Text(Buf, R.ec == std::errc() ? static_cast<size_t>(R.ptr - Buf) : 0);
  // Infinities and NaN come out of to_chars as words, which the grammar check refuses. The
  // returned view points into Buf and lives only as long as it does.
  if (R.ec != std::errc() || !IsJsonNumber(Text)) throw EJsonError("Value cannot be represented as a JSON number");
  return Text;
}

namespace {

template <typename T>
bool ParseWhole(std::string_view Text, T& Value) {
  const char* End = Text.data() + Text.size();
  const auto R = std::from_chars(Text.data(), End, Value);
  // The whole text has to be consumed, so "1.0" and "1e3" are refused as integers although they
  // are JSON numbers. An overflow sets R.ec, and an unsigned T also refuses a minus sign.
  return R.ec == std::errc() && R.ptr == End && !Text.empty();
}

}  // namespace

int64_t TJsonNode::GetInt64() const {
  int64_t V;
  if (FKind != TJsonKind::jkNumber || !ParseWhole(FValue.View(), V)) throw EJsonError("Value is not an Int64");
  return V;
}

uint64_t TJsonNode::GetUInt64() const {
  uint64_t V;
  if (FKind != TJsonKind::jkNumber || !ParseWhole(FValue.View(), V)) throw EJsonError("Value is not a UInt64");
  return V;
}

// Replaces any earlier root, which frees its tree, so node pointers into it become invalid. The
// document owns the node returned.
TJsonNode* TJsonDocument::NewRoot(TJsonKind Kind) {
  FRoot = std::make_unique<TJsonNode>(Kind);
  return FRoot.get();
}

void AppendJsonString(std::string& Out, std::string_view Text) {
  // The text is checked in full before the first append, so Out is unchanged when this throws.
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
    // Bytes of 0x80 and above would be negative in a signed char and pass for control characters;
    // as unsigned they are copied unchanged.
    const auto C = static_cast<unsigned char>(Text[I]);
    if (C >= 0x20 && C != '"' && C != '\\') continue;
    // Flushes what precedes the special character, then starts the next run behind it. For a"b
    // this appends a, then the escaped quote, and the final append adds b.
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

// Calls itself once per level of nesting. Depth is the level of the node itself, so its children
// are indented by Depth + 1 and its closing bracket by Depth.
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
  // An empty array or object stays on one line as [] or {}, with no break between its brackets.
  if (Pretty && Node.Count() > 0) {
    Out += LineBreak;
    for (int I = 0; I < Depth; ++I) Out += Indent;
  }
  Out.push_back(IsObject ? '}' : ']');
}

}  // namespace

// Indent and LineBreak have no effect unless Pretty is set.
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
