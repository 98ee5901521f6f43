// Reader of IP databases in the MaxMind DB binary format (major version 2,
// minor 0): the address text's record as a tree of JSON nodes.
//
// It works on the file's bytes where they lie in memory, so a lookup moves
// nothing and the reader is safe to share between threads.
// The file is outside input, downloaded or dropped into the data folder by
// anyone, and nothing in it is trusted: every size, count, pointer and tree
// record is checked against the section it must lie in, pointers may not
// lead to pointers, nesting stops at MaxDepth, and one decoded value stops
// at MaxValueNodes nodes and MaxValueText bytes of text, since a few hundred
// bytes of pointers can otherwise stand for billions of nodes.  Every fault
// raises EMMDBError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/formats/json_document.h"

namespace Meterix {

class EMMDBError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An address as the reader walks it: the bytes, most significant first,
// and how many of them count (4 or 16).
struct TMMDBAddress {
  uint8_t Bytes[16] = {};
  int32_t Length = 0;
};

class TMMDBReader {
 public:
  static constexpr size_t MaxFileSize = size_t(256) << 20;
  static constexpr int32_t MaxDepth = 512;
  static constexpr int32_t MaxValueNodes = 10000;
  static constexpr size_t MaxValueText = size_t(1) << 20;

  // Finds and reads the metadata; File must outlive the reader.
  explicit TMMDBReader(std::span<const uint8_t> File);
  TMMDBReader(const TMMDBReader&) = delete;
  TMMDBReader& operator=(const TMMDBReader&) = delete;

  // True with the record when the address is in the database.  The record
  // is a tree of its own, kept in one arena (TJsonNode::NewArenaRoot): it
  // holds nothing of the file and may outlive the reader.
  bool Lookup(std::string_view AddressText, std::unique_ptr<TJsonNode>& Value) const;
  // The string at Path inside the address's record (each step a member of
  // an object), without building the record: false when the address is not
  // found or the path does not lead to a string.
  bool LookupString(std::string_view AddressText, std::span<const std::string_view> Path, std::string& Text) const;
  // The data-section offset of the address's record; false when not found.
  bool FindRecord(const TMMDBAddress& Address, uint32_t& DataOffset) const;
  // The value at a data-section offset.
  std::unique_ptr<TJsonNode> DecodeValue(uint32_t DataOffset) const;
  // Reads both records of every node and decodes each distinct data
  // record once: raises on the first fault a lookup could meet.
  void Verify() const;

  // 4 or 16 bytes; raises "Invalid address format" or a number error.
  static TMMDBAddress ParseAddress(std::string_view Text);

  const TJsonNode& Metadata() const { return *FMetadata; }
  uint32_t NodeCount() const { return FNodeCount; }
  int32_t NodeByteSize() const { return FNodeByteSize; }
  uint16_t RecordSize() const { return FRecordSize; }
  uint16_t IpVersion() const { return FIpVersion; }
  uint64_t SearchTreeSize() const { return FSearchTreeSize; }
  uint64_t MetadataStart() const { return FMetadataStart; }

 private:
  void FindMetadata();
  void ReadMetadata();
  uint32_t ReadRecord(uint32_t Node, bool Right) const;
  // The data-section offset a record > NodeCount stands for.
  uint32_t RecordOffset(uint32_t Record) const;

  std::span<const uint8_t> FFile;
  std::unique_ptr<TJsonNode> FMetadata;
  uint64_t FMetadataStart = 0;
  uint64_t FDataStart = 0;
  uint64_t FDataEnd = 0;
  uint64_t FSearchTreeSize = 0;
  uint32_t FNodeCount = 0;
  uint32_t FIpv4Start = 0;
  int32_t FNodeByteSize = 0;
  uint16_t FRecordSize = 0;
  uint16_t FIpVersion = 0;
};

}  // namespace Meterix
