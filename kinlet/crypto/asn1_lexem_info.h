// Schema trees: the nodes a compiled schema is made of, and that a decoder
// fills with where each element lies in its input.
//
// Ownership runs strictly downwards: a complex node owns its children, an
// array node also owns its decoded repetitions, each through the library's
// owning list; Parent is a borrowed pointer back up, valid as long as the
// tree stands.  Nodes are never copied by value: Clone makes a deep copy of
// a subtree through the class factory (the class to make can be chosen, as
// the decoder turns an array's template into one repetition), so the
// compiled trees of the schema cache can be shared as read-only masters.
//
// A node's content bytes may be certificate or key material: destroying a
// node wipes them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "kinlet/crypto/asn1_data_type.h"
#include "kinlet/crypto/crypto_object_list.h"
#include "kinlet/crypto/crypto_types.h"

namespace Kinlet::Crypto {

class TKinletCryptoAsn1Stream;

// Where one decoded element lies in the source stream.
struct TKinletCryptoLexemData {
  TBytes Bytes;             // the content once loaded; empty before
  int64_t Offset = 0;       // the element's first identifier octet
  int64_t Length = 0;       // content length
  int32_t HeaderSize = 0;   // identifier and length octets before the content (both headers when wrapped)
  TKinletCryptoASN1DataType DataType = TKinletCryptoASN1DataType::dtAny;
};

enum class TKinletCryptoLexemFlag : uint8_t { lfAbsent = 1, lfImplicit = 2, lfOptional = 4 };

class TKinletCryptoLexemFlags {
 public:
  TKinletCryptoLexemFlags() = default;
  TKinletCryptoLexemFlags(std::initializer_list<TKinletCryptoLexemFlag> Flags) {
    for (auto F : Flags) Include(F);
  }
  bool Contains(TKinletCryptoLexemFlag Flag) const { return FBits & static_cast<uint8_t>(Flag); }
  void Include(TKinletCryptoLexemFlag Flag) { FBits |= static_cast<uint8_t>(Flag); }
  void Exclude(TKinletCryptoLexemFlag Flag) { FBits &= static_cast<uint8_t>(~static_cast<uint8_t>(Flag)); }
  bool operator==(const TKinletCryptoLexemFlags&) const = default;

 private:
  uint8_t FBits = 0;
};

// The node classes, for the factory and for the checks that must know a
// node's exact class.
enum class TKinletCryptoLexemClass : uint8_t { lcLexem, lcOid, lcComplex, lcArray, lcRoot };

class TKinletCryptoLexemInfo {
 public:
  TKinletCryptoLexemInfo();
  virtual ~TKinletCryptoLexemInfo();
  TKinletCryptoLexemInfo(const TKinletCryptoLexemInfo&) = delete;
  TKinletCryptoLexemInfo& operator=(const TKinletCryptoLexemInfo&) = delete;

  // The factory standing in for a virtual constructor.
  static std::unique_ptr<TKinletCryptoLexemInfo> CreateNode(TKinletCryptoLexemClass NodeClass);

  virtual TKinletCryptoLexemClass NodeClass() const { return TKinletCryptoLexemClass::lcLexem; }
  bool IsComplex() const { return NodeClass() >= TKinletCryptoLexemClass::lcComplex; }

  virtual TKinletCryptoLexemInfo* GetItem(int32_t Index) const;
  virtual int32_t GetCount() const { return 0; }
  virtual void SetCount(int32_t Count);
  // Copies data, name, tag, flags and choice types into Dest (its old bytes
  // wiped first); never the parent.
  virtual void AssignTo(TKinletCryptoLexemInfo& Dest) const;
  // A deep copy of the subtree as NodeClass (own class when none), whose
  // Parent is this node.
  virtual std::unique_ptr<TKinletCryptoLexemInfo> Clone(
      std::optional<TKinletCryptoLexemClass> NodeClass = std::nullopt) const;
  // seElementNotFound "ASN.1 element '%s' was not found" unless found.
  virtual TKinletCryptoLexemInfo* FindByName(const std::string& Name);
  virtual TKinletCryptoLexemInfo* GetActual() { return this; }
  virtual void SelectChoice(const std::string& Name);

  // The reader's operations on this node's element; the source stream is
  // the one of the root this node hangs from.
  TBytes GetBytes() const;
  std::string GetString() const;
  TBytes GetInteger() const;
  std::string GetOid() const;
  double GetDateTime() const;
  const TKinletCryptoAsn1Stream* Source() const;

  bool Absent() const { return Flags.Contains(TKinletCryptoLexemFlag::lfAbsent); }
  bool Optional() const { return Flags.Contains(TKinletCryptoLexemFlag::lfOptional); }
  bool Implicit() const { return Flags.Contains(TKinletCryptoLexemFlag::lfImplicit); }
  TKinletCryptoASN1DataType DataType() const { return LexemData.DataType; }

  TKinletCryptoLexemData LexemData;
  TKinletCryptoLexemInfo* Parent = nullptr;
  std::string Name;
  TKinletCryptoLexemFlags Flags{TKinletCryptoLexemFlag::lfAbsent};
  TKinletCryptoASN1DataTypes ChoiceTypes;
  uint8_t Tag = 0;

 protected:
  [[noreturn]] void RaiseNotFound(const std::string& Name) const;
};

using TKinletCryptoLexemInfos = TKinletCryptoObjectList<TKinletCryptoLexemInfo>;

class TKinletCryptoOidLexemInfo : public TKinletCryptoLexemInfo {
 public:
  TKinletCryptoLexemClass NodeClass() const override { return TKinletCryptoLexemClass::lcOid; }
  void AssignTo(TKinletCryptoLexemInfo& Dest) const override;

  std::string FixedOid;  // dotted text the element must equal, or empty
};

class TKinletCryptoComplexLexemInfo : public TKinletCryptoLexemInfo {
 public:
  ~TKinletCryptoComplexLexemInfo() override;
  TKinletCryptoLexemClass NodeClass() const override { return TKinletCryptoLexemClass::lcComplex; }
  void AssignTo(TKinletCryptoLexemInfo& Dest) const override;
  std::unique_ptr<TKinletCryptoLexemInfo> Clone(
      std::optional<TKinletCryptoLexemClass> NodeClass = std::nullopt) const override;
  TKinletCryptoLexemInfo* FindByName(const std::string& Name) override;
  TKinletCryptoLexemInfo* GetActual() override;
  void SelectChoice(const std::string& Name) override;

  // Appends Child as the last child and makes this node its parent.
  TKinletCryptoLexemInfo* AddChild(std::unique_ptr<TKinletCryptoLexemInfo> Child);
  // The search without the final error: nullptr when nothing matches.
  virtual TKinletCryptoLexemInfo* Search(const std::string& Name);

  TKinletCryptoLexemInfos Children;
  int32_t Selected = -1;
};

class TKinletCryptoArrayLexemInfo : public TKinletCryptoComplexLexemInfo {
 public:
  ~TKinletCryptoArrayLexemInfo() override;
  TKinletCryptoLexemClass NodeClass() const override { return TKinletCryptoLexemClass::lcArray; }
  TKinletCryptoLexemInfo* GetItem(int32_t Index) const override;
  int32_t GetCount() const override;
  void SetCount(int32_t Count) override;
  TKinletCryptoLexemInfo* Search(const std::string& Name) override;

  // The decoded repetitions; exists only while there is at least one.
  std::unique_ptr<TKinletCryptoLexemInfos> Items;
};

class TKinletCryptoRootLexemInfo : public TKinletCryptoArrayLexemInfo {
 public:
  TKinletCryptoLexemClass NodeClass() const override { return TKinletCryptoLexemClass::lcRoot; }

  const TKinletCryptoAsn1Stream* SourceStream = nullptr;  // not owned
};

// Nodes in the subtree of Node, Node included, repetitions not counted:
// what a Clone of it creates.
int64_t CountLexemNodes(const TKinletCryptoLexemInfo& Node);

}  // namespace Kinlet::Crypto
