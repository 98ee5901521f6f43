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

class TJsonNode {
 public:
  explicit TJsonNode(TJsonKind Kind);
  ~TJsonNode();
  TJsonNode(const TJsonNode&) = delete;
  TJsonNode& operator=(const TJsonNode&) = delete;

  TJsonKind Kind() const { return FKind; }
  const std::string& Name() const { return FName; }
  // The scalar as JSON text: "true"/"false", the number's text, the
  // unescaped string; empty for null, arrays and objects.
  const std::string& Value() const { return FValue; }
  TJsonNode* Parent() const { return FParent; }
  TJsonNode* FirstChild() const { return FChildren.empty() ? nullptr : FChildren.front().get(); }
  TJsonNode* LastChild() const { return FChildren.empty() ? nullptr : FChildren.back().get(); }
  TJsonNode* PrevSibling() const { return FPrev; }
  TJsonNode* NextSibling() const { return FNext; }
  int32_t Count() const { return static_cast<int32_t>(FChildren.size()); }
  // Room for Count children, for a caller that knows how many will come.
  void Reserve(size_t Count) { FChildren.reserve(Count); }

  // Takes the child on success; on refusal the caller keeps it.
  TJsonNode* AddChild(std::unique_ptr<TJsonNode>&& Child, std::string_view Name, bool HasName);
  TJsonNode* AddValue(TJsonKind Kind, std::string_view Name, bool HasName);

  TJsonNode* AddArray(std::string_view Name);
  TJsonNode* AddObject(std::string_view Name);
  TJsonNode* AddString(std::string_view Name, std::string_view Text);
  TJsonNode* AppendObject();
  TJsonNode* AppendNumber(std::string_view Text);
  TJsonNode* AddNode(std::string_view Name, std::unique_ptr<TJsonNode>&& Node);
  TJsonNode* AppendNode(std::unique_ptr<TJsonNode>&& Node);

  TJsonNode* Find(std::string_view Name) const;
  bool TryFind(std::string_view Name, TJsonNode*& Node) const;

  const std::string& GetString() const;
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

  TJsonKind FKind;
  std::string FName;
  std::string FValue;
  TJsonNode* FParent = nullptr;
  TJsonNode* FPrev = nullptr;
  TJsonNode* FNext = nullptr;
  std::vector<std::unique_ptr<TJsonNode>> FChildren;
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
