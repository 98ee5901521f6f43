// The program's own JSON builder and writer: a tree of TJsonNode values owned
// by a TJsonDocument, written as compact or indented text and saved as UTF-8
// with LF line ends.  There is deliberately no parser: the program only ever
// produces JSON (web mail requests, geolocation values).  Texts are UTF-8;
// every misuse is refused with EJsonError and leaves the tree unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/formats/stream.h"

namespace Meterix {

class EJsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TJsonKind : uint8_t { jkNull = 0, jkBoolean = 1, jkNumber = 2, jkString = 3, jkArray = 4, jkObject = 5 };

// True when Text follows the JSON number grammar.
bool IsJsonNumber(std::string_view Text);

// Value as a number node holds it (general format, 15 significant digits,
// '.' whatever the locale says), written into Buf; EJsonError for a value
// no JSON number stands for.
constexpr size_t JsonFloatRoom = 32;
std::string_view JsonFloatText(double Value, char (&Buf)[JsonFloatRoom]);

class TJsonArena;

// A node's name or value: bytes of its own, or a view of bytes kept by
// someone who outlives the node (its tree's arena, a literal).
class TJsonText {
 public:
  TJsonText() = default;
  ~TJsonText() {
    if (FOwned) delete[] FData;
  }
  TJsonText(const TJsonText&) = delete;
  TJsonText& operator=(const TJsonText&) = delete;

  std::string_view View() const { return {FData, FSize}; }
  // A copy of its own; Text may be this text's own bytes.
  void Assign(std::string_view Text);
  // Bytes kept elsewhere, for as long as the node lives.
  void Refer(std::string_view Text) noexcept {
    if (FOwned) delete[] FData;
    FData = Text.empty() ? "" : Text.data();
    FSize = static_cast<uint32_t>(Text.size());
    FOwned = false;
  }

 private:
  friend class TJsonNode;
  const char* FData = "";
  uint32_t FSize = 0;
  bool FOwned = false;
};

class TJsonNode {
 public:
  explicit TJsonNode(TJsonKind Kind) noexcept : FKind(Kind) {
    if (Kind == TJsonKind::jkBoolean) FValue.Refer("false");
  }
  ~TJsonNode();
  TJsonNode(const TJsonNode&) = delete;
  TJsonNode& operator=(const TJsonNode&) = delete;

  // A root whose descendants made by AppendChild, and their texts, are kept
  // in a few large blocks freed with the root: a tree built in one go (a
  // decoded database record) would otherwise cost an allocation for every
  // node and most texts.  Text as for AppendChild.
  static std::unique_ptr<TJsonNode> NewArenaRoot(TJsonKind Kind, std::string_view Text = {});

  TJsonKind Kind() const { return FKind; }
  // Name and Value are views: valid while the node lives and keeps the
  // text.
  std::string_view Name() const { return FName.View(); }
  // The scalar as JSON text: "true"/"false", the number's text, the
  // unescaped string; empty for null, arrays and objects.
  std::string_view Value() const { return FValue.View(); }
  TJsonNode* Parent() const { return FParent; }
  TJsonNode* FirstChild() const { return FFirst; }
  TJsonNode* LastChild() const { return FLast; }
  TJsonNode* PrevSibling() const { return FPrev; }
  TJsonNode* NextSibling() const { return FNext; }
  int32_t Count() const { return FCount; }

  // Takes the child on success; on refusal the caller keeps it.
  TJsonNode* AddChild(std::unique_ptr<TJsonNode>&& Child, std::string_view Name, bool HasName);
  TJsonNode* AddValue(TJsonKind Kind, std::string_view Name, bool HasName);
  // A new last child of Kind whose Value() is Text, named Name in an
  // object (an array's children have no name: Name must be empty there).
  // Text must suit Kind: "true" or "false", a JSON number, any string,
  // empty for null, arrays and objects.  Made in the arena of a tree from
  // NewArenaRoot, on its own otherwise.
  TJsonNode* AppendChild(TJsonKind Kind, std::string_view Name, std::string_view Text);
  // AppendChild of the number Value, written as SetInteger writes it.
  TJsonNode* AppendInteger(std::string_view Name, uint64_t Value);

  TJsonNode* AddArray(std::string_view Name);
  TJsonNode* AddObject(std::string_view Name);
  TJsonNode* AddString(std::string_view Name, std::string_view Text);
  TJsonNode* AppendObject();
  TJsonNode* AppendNumber(std::string_view Text);
  TJsonNode* AddNode(std::string_view Name, std::unique_ptr<TJsonNode>&& Node);
  TJsonNode* AppendNode(std::unique_ptr<TJsonNode>&& Node);

  TJsonNode* Find(std::string_view Name) const;
  bool TryFind(std::string_view Name, TJsonNode*& Node) const;

  std::string_view GetString() const;
  void SetString(std::string_view Text);
  void SetBoolean(bool Flag);
  void SetNumber(std::string_view Text);
  void SetInteger(uint64_t Value);
  void SetFloat(double Value);
  int64_t GetInt64() const;
  uint64_t GetUInt64() const;

 private:
  friend class TJsonDocument;
  void CheckAddable(const TJsonNode* Child, bool HasName) const;
  void Link(TJsonNode* Child) noexcept;
  // The refusals of AppendChild that do not depend on the value.
  void CheckAppendable(std::string_view Name) const;
  // AppendChild once Text is known to suit Kind.
  TJsonNode* AppendChecked(TJsonKind Kind, std::string_view Name, std::string_view Text);
  // A value text of the node's own.
  void AssignValue(std::string_view Text);

  TJsonKind FKind;
  // The node's memory is its tree's arena's: destroyed in place, never
  // deleted.
  bool FInArena = false;
  // The root of an arena: the arena goes when the root does.
  bool FOwnsArena = false;
  int32_t FCount = 0;
  // Where AppendChild makes this node's children; null for a node that is
  // in no arena tree.
  TJsonArena* FArena = nullptr;
  TJsonText FName;
  TJsonText FValue;
  TJsonNode* FParent = nullptr;
  TJsonNode* FPrev = nullptr;
  TJsonNode* FNext = nullptr;
  TJsonNode* FFirst = nullptr;
  TJsonNode* FLast = nullptr;
};

class TJsonDocument {
 public:
  TJsonNode* Root() const { return FRoot.get(); }
  // Replaces (and destroys) any previous root.
  TJsonNode* NewRoot(TJsonKind Kind);
  // Replaces any previous root by a tree built elsewhere (the reader's).
  void SetRoot(std::unique_ptr<TJsonNode> Root) { FRoot = std::move(Root); }
  std::string SaveToString(bool Pretty, std::string_view Indent = "  ", std::string_view LineBreak = "\n") const;
  // UTF-8, no byte-order mark, two-blank indent, LF line ends.  The text is
  // built completely first, so a refused document writes nothing.
  void SaveToStream(TStream& Stream, bool Pretty) const;

 private:
  std::unique_ptr<TJsonNode> FRoot;
};

// Appends Text as a JSON string (quotes and escapes included).  Throws
// EJsonError for an encoded surrogate and EXmlJsonUnicodeError for any other
// invalid UTF-8.
void AppendJsonString(std::string& Out, std::string_view Text);

}  // namespace Meterix
