// One SNMP message, v1 and v2c community messages and v3 messages with the
// user-based security parameters and a scoped PDU.  One object serves a
// whole client: Clear resets it instead of making a new one.
//
// Decoding never raises: the first problem is kept as a kind and a text and
// the message is cleared down to them, so nothing half-read can be taken
// for an answer.  Building raises EKinletException only for a caller's
// mistake (a 4097th varbind, an OID text that does not parse).
//
// The decoder trusts no length: every value is checked against the end of
// the input and against the container it sits in, lengths use at most four
// octets, and the varbind list stops at 4096.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kinlet/net/snmp/snmp_types.h"
#include "kinlet/net/snmp/snmp_writer.h"

namespace Kinlet {

// A varbind of a raw decode: where its OID's content octets and its value's
// content octets lie in the message's RawBytes.
struct TKinletSnmpRawVarBind {
  uint32_t OidAt = 0;
  uint32_t OidSize = 0;
  uint32_t ValueAt = 0;
  uint32_t ValueSize = 0;
  uint8_t Tag = 0;
};

class TKinletSnmpMessage {
 public:
  static constexpr size_t MaxVarBinds = 4096;

  TKinletSnmpMessage() { Clear(); }

  TKinletSnmpVersion Version;
  std::string Community;
  TKinletSnmpPduType PduType;
  int32_t RequestId;
  int32_t ErrorStatus;  // non-repeaters in a GetBulk PDU
  int32_t ErrorIndex;   // max-repetitions in a GetBulk PDU
  TKinletSnmpVarBindArray VarBinds;
  std::string Enterprise;
  TSnmpBytes AgentAddr;
  int32_t GenericTrap;
  int32_t SpecificTrap;
  uint32_t TimeStamp;
  int32_t MsgID;
  int32_t MsgMaxSize;
  uint8_t MsgFlags;
  int32_t MsgSecurityModel;
  TSnmpBytes EngineID;
  int32_t EngineBoots;
  int32_t EngineTime;
  std::string UserName;
  TSnmpBytes AuthParams;
  TSnmpBytes PrivParams;
  TSnmpBytes ContextEngineID;
  std::string ContextName;
  TSnmpBytes EncryptedPDU;
  int32_t AuthParamsOffset;
  TKinletSnmpParseError ParseError;
  std::string ParseErrorText;
  // When set, the PDU is written with these octets as its varbind list
  // (a list encoded once, see snmp_get_list.h) instead of VarBinds.
  const TSnmpBytes* PreparedVarBinds;
  // A decode option that Clear leaves alone: the varbinds go to
  // RawVarBinds, OIDs checked but not made text, and VarBinds stays empty.
  // Nothing is allocated once the buffers have grown to an answer's size.
  bool DecodeRaw = false;
  std::vector<TKinletSnmpRawVarBind> RawVarBinds;
  TSnmpBytes RawBytes;
  const uint8_t* RawOid(const TKinletSnmpRawVarBind& V) const { return RawBytes.data() + V.OidAt; }
  const uint8_t* RawValue(const TKinletSnmpRawVarBind& V) const { return RawBytes.data() + V.ValueAt; }
  // VarBinds made from RawVarBinds, for the rare answer read as text (a report).
  void MaterializeVarBinds();

  void Clear();
  void ClearVarBinds() { VarBinds.clear(); }
  void AddVarBind(const std::string& Oid, uint8_t Tag, const TSnmpBytes& Value);
  void AddVarBind(const std::string& Oid, uint8_t Tag) { AddVarBind(Oid, Tag, TSnmpBytes()); }

  TSnmpBytes Encode();
  // Encode into Out, whose buffer is reused.
  void EncodeInto(TSnmpBytes& Out);
  TSnmpBytes EncodeScopedPdu();
  TKinletSnmpParseError Decode(const uint8_t* Bytes, size_t Count);
  TKinletSnmpParseError Decode(const TSnmpBytes& Bytes) { return Decode(Bytes.data(), Bytes.size()); }
  TKinletSnmpParseError DecodeScopedPdu(const TSnmpBytes& Bytes);

 private:
  void WritePdu(TSnmpWriter& Writer);
  void WriteScopedPdu(TSnmpWriter& Writer);
  void WriteMessage();

  // Reader state, live only during a decode.
  const uint8_t* FInput = nullptr;
  size_t FEnd = 0;
  size_t FPos = 0;

  bool Fail(TKinletSnmpParseError Kind, const std::string& Text);
  [[gnu::cold, gnu::noinline]] bool FailHeader(int Why);
  [[gnu::cold, gnu::noinline]] bool FailTag(uint8_t Tag, uint8_t Found);
  bool ReadHeader(uint8_t& Tag, size_t& Length);
  bool Expect(uint8_t Tag, size_t& Length);
  bool ReadInteger64(int64_t& Value);
  bool ReadInt32(const char* Name, int32_t& Value);
  bool ReadOctets(TSnmpBytes& Value);
  bool ReadText(std::string& Value);
  bool ReadOid(std::string& Value);
  bool ReadVarBindList(size_t ListEnd);
  bool ReadRawVarBindList(size_t ListEnd);
  bool ReadPdu(size_t ContainerEnd);
  bool ReadScopedPdu(size_t ContainerEnd);
  bool ReadMessage();
  void ResetReader();

  TSnmpWriter FWriter;
};

}  // namespace Kinlet
