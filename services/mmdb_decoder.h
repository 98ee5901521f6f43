// The value decoder of the IP database reader, over one section of the
// file (the data section, or the metadata): offsets and pointer targets
// count from the section's first byte, and nothing may reach past its end.
// One decoder decodes one value: its budget of nodes and text is spent by
// the value and every pointer it follows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/formats/json_document.h"

namespace Meterix {

class TMMDBDecoder {
 public:
  explicit TMMDBDecoder(std::span<const uint8_t> Section) : FSection(Section) {}

  // The value at Offset as a node tree.
  std::unique_ptr<TJsonNode> Decode(size_t Offset);
  // Every check of Decode, without building anything.
  void Check(size_t Offset);
  // The string at Path (member names, first match) inside the value at
  // Offset; false when a step is no object or has no such member, or the
  // end is no string.  Members passed over are skipped, not decoded.
  bool FindString(size_t Offset, std::span<const std::string_view> Path, std::string& Text);

 private:
  struct TField {
    uint32_t Type = 0;
    uint32_t Size = 0;
  };

  uint8_t Byte(size_t Pos) const;
  uint64_t BigEndian(size_t Pos, uint32_t Count) const;
  // The control byte, extended type and size at Pos; Pos moves past them
  // (a pointer's bytes included).  A pointer's Size is its target.
  TField Header(size_t& Pos) const;
  // Header, then a pointer is followed: Pos stays after the pointer, and
  // At is where the field's payload begins.
  TField Resolve(size_t& Pos, size_t& At) const;
  std::string_view Text(size_t At, uint32_t Size);
  std::string_view Key(size_t& Pos);
  void CountNode();
  void Enter(int32_t Depth) const;
  // The node of a value, the last child of Parent (named Name in an
  // object), or the root of a new arena tree when there is no Parent.
  TJsonNode* Add(TJsonNode* Parent, std::string_view Name, TJsonKind Kind, std::string_view Text);
  // Decodes (and with Build makes the node of) the value at Pos.
  template <bool Build>
  void Value(size_t& Pos, int32_t Depth, TJsonNode* Parent, std::string_view Name);
  void Skip(size_t& Pos, int32_t Depth);
  bool Find(size_t& Pos, std::span<const std::string_view> Path, std::string& Text, int32_t Depth);

  std::span<const uint8_t> FSection;
  // The tree Decode builds: every node lives in its arena.
  std::unique_ptr<TJsonNode> FRoot;
  // The text of the double being decoded, kept to reuse its room.
  std::string FNumber;
  int32_t FNodes = 0;
  size_t FText = 0;
};

}  // namespace Meterix
