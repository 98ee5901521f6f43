/*
 * Turns an SNMP v1, v2c or v3 message into BER octets and back. Writing nests the PDU in a scoped
 * PDU for v3 and shares one writer whose buffer is reused; reading moves a single position through
 * the caller's buffer, with each length checked before its content is touched. An encrypted v3
 * message takes two steps each way: EncodeScopedPdu gives the plain text whose cipher goes into
 * EncryptedPDU before Encode, and Decode stops at EncryptedPDU until the decrypted octets go to
 * DecodeScopedPdu. Parse failures are kept as a kind and a text, the first one winning.
 */
#include "kinlet/net/snmp/snmp_message.h"

#include "kinlet/net/socket/errors.h"
#include "kinlet/net/snmp/snmp_oid.h"

namespace Kinlet {

namespace {

constexpr uint8_t PduTagBase = 0xA0;
constexpr uint8_t FlagAuth = 0x01, FlagPriv = 0x02, FlagReportable = 0x04;

}  // namespace

// Decode runs this before reading, so DecodeRaw is deliberately not among the fields reset: the
// caller's choice holds from one message to the next. PreparedVarBinds is only a pointer and is
// dropped, not freed.
void TKinletSnmpMessage::Clear() {
  Version = TKinletSnmpVersion::snmpV2c;
  Community.clear();
  PduType = TKinletSnmpPduType::pduGetRequest;
  RequestId = ErrorStatus = ErrorIndex = 0;
  VarBinds.clear();
  Enterprise.clear();
  AgentAddr.clear();
  GenericTrap = SpecificTrap = 0;
  TimeStamp = 0;
  MsgID = 0;
  MsgMaxSize = 65507;
  MsgFlags = 0;
  MsgSecurityModel = 3;
  EngineID.clear();
  EngineBoots = EngineTime = 0;
  UserName.clear();
  AuthParams.clear();
  PrivParams.clear();
  ContextEngineID.clear();
  ContextName.clear();
  EncryptedPDU.clear();
  AuthParamsOffset = -1;
  ParseError = TKinletSnmpParseError::peNone;
  ParseErrorText.clear();
  PreparedVarBinds = nullptr;
  RawVarBinds.clear();
  RawBytes.clear();
}

// Builds the text form from a raw decode. The raw entries hold offsets into RawBytes, so this must
// run before the next Clear or decode; the raw form itself is left in place.
void TKinletSnmpMessage::MaterializeVarBinds() {
  VarBinds.clear();
  for (const TKinletSnmpRawVarBind& V : RawVarBinds) {
    TKinletSnmpVarBind VarBind;
    // Checked when it was read.
    BerToOid(RawOid(V), V.OidSize, VarBind.Oid);
    VarBind.Tag = V.Tag;
    VarBind.Value.assign(RawValue(V), RawValue(V) + V.ValueSize);
    VarBinds.push_back(std::move(VarBind));
  }
}

void TKinletSnmpMessage::AddVarBind(const std::string& Oid, uint8_t Tag, const TSnmpBytes& Value) {
  // Building past the limit raises, while a received message past the same limit ends as peTooMany
  // without an exception.
  if (VarBinds.size() >= MaxVarBinds)
    throw EKinletException("SNMP message already holds " + std::to_string(VarBinds.size()) + " varbinds");
  VarBinds.push_back(TKinletSnmpVarBind{Oid, Tag, Value});
}

// ---- writing -------------------------------------------------------------

void TKinletSnmpMessage::WritePdu(TSnmpWriter& W) {
  // The enumerator's number is the low part of the tag, so a PduType of 5 is written as 0xA5;
  // ReadPdu subtracts the same base to get it back.
  const size_t Pdu = W.Open(static_cast<uint8_t>(PduTagBase + static_cast<uint8_t>(PduType)));
  // A v1 trap has no request id or error fields; its five header values take their place, and the
  // varbind list follows in both layouts.
  if (PduType == TKinletSnmpPduType::pduTrap) {
    W.Oid(Enterprise);
    W.Octets(SnmpTag::IpAddress, AgentAddr);
    W.Integer(SnmpTag::Integer, GenericTrap);
    W.Integer(SnmpTag::Integer, SpecificTrap);
    W.Unsigned(SnmpTag::TimeTicks, TimeStamp);
  } else {
    W.Integer(SnmpTag::Integer, RequestId);
    // In a GETBULK request the protocol puts non-repeaters and max-repetitions in the places of
    // these two integers.
    W.Integer(SnmpTag::Integer, ErrorStatus);
    W.Integer(SnmpTag::Integer, ErrorIndex);
  }
  // The prepared octets already include the list's SEQUENCE header, so they go in unwrapped and
  // VarBinds is ignored. Their owner must outlive the encoding.
  if (PreparedVarBinds) {
    W.PutBytes(PreparedVarBinds->data(), PreparedVarBinds->size());
  } else {
    const size_t List = W.Open(SnmpTag::Sequence);
    for (const auto& VarBind : VarBinds) {
      const size_t One = W.Open(SnmpTag::Sequence);
      W.Oid(VarBind.Oid);
      if (VarBind.Tag == SnmpTag::Null)
        W.Null();
      else
        W.Octets(VarBind.Tag, VarBind.Value);
      W.Close(One);
    }
    W.Close(List);
  }
  W.Close(Pdu);
}

void TKinletSnmpMessage::WriteScopedPdu(TSnmpWriter& W) {
  const size_t Scoped = W.Open(SnmpTag::Sequence);
  W.Octets(SnmpTag::OctetString, ContextEngineID);
  W.Text(SnmpTag::OctetString, ContextName);
  WritePdu(W);
  W.Close(Scoped);
}

TSnmpBytes TKinletSnmpMessage::Encode() {
  WriteMessage();
  return FWriter.Bytes();
}

void TKinletSnmpMessage::EncodeInto(TSnmpBytes& Out) {
  WriteMessage();
  // The writer's buffer can be longer than what was written, so only the first Length octets
  // count. Assigning into Out lets a caller that keeps the vector reuse its storage.
  Out.assign(FWriter.Buffer.begin(), FWriter.Buffer.begin() + static_cast<std::ptrdiff_t>(FWriter.Length));
}

void TKinletSnmpMessage::WriteMessage() {
  TSnmpWriter& W = FWriter;
  W.Reset();
  const size_t Outer = W.Open(SnmpTag::Sequence);
  // The wire numbers are 0, 1 and 3; 2 is not used, and ReadMessage refuses it.
  W.Integer(SnmpTag::Integer, Version == TKinletSnmpVersion::snmpV1    ? 0
                              : Version == TKinletSnmpVersion::snmpV2c ? 1
                                                                       : 3);
  if (Version != TKinletSnmpVersion::snmpV3) {
    W.Text(SnmpTag::OctetString, Community);
    WritePdu(W);
  } else {
    const size_t Global = W.Open(SnmpTag::Sequence);
    W.Integer(SnmpTag::Integer, MsgID);
    W.Integer(SnmpTag::Integer, MsgMaxSize);
    const uint8_t Flags = MsgFlags & (FlagAuth | FlagPriv | FlagReportable);
    W.Primitive(SnmpTag::OctetString, &Flags, 1);
    W.Integer(SnmpTag::Integer, MsgSecurityModel);
    W.Close(Global);
    // USM parameters are a BER sequence packed inside an octet string, hence two nested openings
    // for one set of fields.
    const size_t Wrapper = W.Open(SnmpTag::OctetString);
    const size_t Params = W.Open(SnmpTag::Sequence);
    W.Octets(SnmpTag::OctetString, EngineID);
    W.Integer(SnmpTag::Integer, EngineBoots);
    W.Integer(SnmpTag::Integer, EngineTime);
    W.Text(SnmpTag::OctetString, UserName);
    // The header is written by hand so that the position right behind it, the first octet of
    // AuthParams, can be marked. Five octets hold the longest form: one for the count and four for
    // the length.
    uint8_t LengthOctets[5];
    W.PutByte(SnmpTag::OctetString);
    W.PutBytes(LengthOctets, SnmpLengthOctets(AuthParams.size(), LengthOctets));
    W.Mark = static_cast<int64_t>(W.Length);
    W.PutBytes(AuthParams.data(), AuthParams.size());
    W.Octets(SnmpTag::OctetString, PrivParams);
    W.Close(Params);
    W.Close(Wrapper);
    // The caller must have filled EncryptedPDU by now; with the privacy flag set, the plain fields
    // of the scoped PDU are not written at all.
    if (MsgFlags & FlagPriv)
      W.Octets(SnmpTag::OctetString, EncryptedPDU);
    else
      WriteScopedPdu(W);
  }
  W.Close(Outer);
  // Taken only after the outermost Close, when the layout is final. The USM digest covers the
  // whole message with this field zeroed, so the signer needs to know where to put the result.
  AuthParamsOffset = static_cast<int32_t>(W.Mark);
}

// Uses the same writer as WriteMessage and resets it, but returns its own octets, so the result
// can be encrypted and the message then encoded.
TSnmpBytes TKinletSnmpMessage::EncodeScopedPdu() {
  FWriter.Reset();
  WriteScopedPdu(FWriter);
  return FWriter.Bytes();
}

// ---- reading -------------------------------------------------------------

bool TKinletSnmpMessage::Fail(TKinletSnmpParseError Kind, const std::string& Text) {
  // The first failure is the precise one, so later calls do not replace it. The result is false in
  // either case, which lets a reader return Fail directly.
  if (ParseError == TKinletSnmpParseError::peNone) {
    ParseError = Kind;
    ParseErrorText = Text;
  }
  return false;
}

// Every value of an answer passes these two: the failures' texts are made
// out of line, so the common path is a few compares and no call.
bool TKinletSnmpMessage::FailHeader(int Why) {
  switch (Why) {
    case 0:
      return Fail(TKinletSnmpParseError::peTruncated, "buffer ended inside a value");
    case 1:
      return Fail(TKinletSnmpParseError::peMalformed, "unsupported BER length form");
    default:
      return Fail(TKinletSnmpParseError::peTruncated, "BER length runs past the end of the message");
  }
}

bool TKinletSnmpMessage::FailTag(uint8_t Tag, uint8_t Found) {
  return Fail(TKinletSnmpParseError::peMalformed, "expected tag " + SnmpTagName(Tag) + ", found " + SnmpTagName(Found));
}

// Leaves FPos on the first content octet and guarantees that Length octets from there lie before
// FEnd. The other readers index the input on the strength of this and make no check of their own
// against the buffer's end.
inline bool TKinletSnmpMessage::ReadHeader(uint8_t& Tag, size_t& Length) {
  if (FEnd - FPos < 2) [[unlikely]]
    return FailHeader(0);
  Tag = FInput[FPos++];
  const uint8_t First = FInput[FPos++];
  if (First < 0x80) [[likely]] {
    Length = First;
  } else {
    // Long form: the low seven bits count the length octets that follow. 82 01 2C has a count of 2
    // and a length of 1 * 256 + 44 = 300. A count of zero is BER's indefinite form, which is
    // refused.
    const size_t Count = First & 0x7F;
    if (Count == 0 || Count > 4) return FailHeader(1);
    if (FEnd - FPos < Count) return FailHeader(0);
    Length = 0;
    for (size_t I = 0; I < Count; ++I) Length = (Length << 8) | FInput[FPos++];
  }
  // Compared with what is left rather than by adding to FPos, so a huge length cannot wrap around
  // and pass.
  if (Length > FEnd - FPos) [[unlikely]]
    return FailHeader(2);
  return true;
}

inline bool TKinletSnmpMessage::Expect(uint8_t Tag, size_t& Length) {
  uint8_t Found = 0;
  if (!ReadHeader(Found, Length)) return false;
  if (Found != Tag) [[unlikely]]
    return FailTag(Tag, Found);
  return true;
}

bool TKinletSnmpMessage::ReadInteger64(int64_t& Value) {
  size_t Length = 0;
  if (!Expect(SnmpTag::Integer, Length)) return false;
  // Nine octets are allowed only with a leading zero, the way BER writes an unsigned 64-bit number
  // whose top bit is set.
  if (Length == 0 || Length > 9 || (Length == 9 && FInput[FPos] != 0))
    return Fail(TKinletSnmpParseError::peMalformed, "INTEGER of unsupported width");
  uint64_t Raw = 0;
  for (size_t I = 0; I < Length; ++I) Raw = (Raw << 8) | FInput[FPos + I];
  // Sign extension for short negative values: FF 38 reads as 0xFF38, and filling the bits above 16
  // makes it -200. Eight octets already fill the word, and a shift by 64 would be undefined.
  if (Length < 8 && (FInput[FPos] & 0x80)) Raw |= ~uint64_t{0} << (8 * Length);
  FPos += Length;
  // A nine-octet value is a 64-bit unsigned one and stays positive only
  // when it fits; larger values cannot pass the 32-bit check anyway.
  if (Length == 9 && (Raw >> 63)) {
    Value = INT64_MAX;
    return true;
  }
  Value = static_cast<int64_t>(Raw);
  return true;
}

bool TKinletSnmpMessage::ReadInt32(const char* Name, int32_t& Value) {
  int64_t Wide = 0;
  if (!ReadInteger64(Wide)) return false;
  // The range is that of a signed number: 00 FF FF FF FF reads as 4294967295 and is refused, not
  // turned into -1.
  if (Wide < INT32_MIN || Wide > INT32_MAX)
    return Fail(TKinletSnmpParseError::peMalformed, std::string(Name) + " does not fit in 32 bits");
  Value = static_cast<int32_t>(Wide);
  return true;
}

bool TKinletSnmpMessage::ReadOctets(TSnmpBytes& Value) {
  size_t Length = 0;
  if (!Expect(SnmpTag::OctetString, Length)) return false;
  Value.assign(FInput + FPos, FInput + FPos + Length);
  FPos += Length;
  return true;
}

bool TKinletSnmpMessage::ReadText(std::string& Value) {
  size_t Length = 0;
  if (!Expect(SnmpTag::OctetString, Length)) return false;
  Value.assign(reinterpret_cast<const char*>(FInput + FPos), Length);
  FPos += Length;
  return true;
}

bool TKinletSnmpMessage::ReadOid(std::string& Value) {
  size_t Length = 0;
  if (!Expect(SnmpTag::ObjectId, Length)) return false;
  if (!BerToOid(FInput + FPos, Length, Value))
    return Fail(TKinletSnmpParseError::peMalformed, "malformed object identifier");
  FPos += Length;
  return true;
}

// ReadHeader only checks against the end of the input, so the containers' ends are compared here
// as well; otherwise a PDU could claim octets that belong to whatever follows its container.
bool TKinletSnmpMessage::ReadPdu(size_t ContainerEnd) {
  uint8_t Tag = 0;
  size_t Length = 0;
  if (!ReadHeader(Tag, Length)) return false;
  if (Tag < PduTagBase || Tag > PduTagBase + 8)
    return Fail(TKinletSnmpParseError::peMalformed, "unknown PDU tag " + SnmpTagName(Tag));
  const size_t PduEnd = FPos + Length;
  if (PduEnd > ContainerEnd) return Fail(TKinletSnmpParseError::peMalformed, "PDU runs past its container");
  PduType = static_cast<TKinletSnmpPduType>(Tag - PduTagBase);
  if (PduType == TKinletSnmpPduType::pduTrap) {
    if (!ReadOid(Enterprise)) return false;
    uint8_t AddrTag = 0;
    size_t AddrLength = 0;
    if (!ReadHeader(AddrTag, AddrLength)) return false;
    AgentAddr.assign(FInput + FPos, FInput + FPos + AddrLength);
    FPos += AddrLength;
    if (!ReadInt32("generic-trap", GenericTrap) || !ReadInt32("specific-trap", SpecificTrap)) return false;
    uint8_t StampTag = 0;
    size_t StampLength = 0;
    if (!ReadHeader(StampTag, StampLength)) return false;
    TimeStamp = 0;
    for (size_t I = 0; I < StampLength; ++I) TimeStamp = (TimeStamp << 8) | FInput[FPos + I];
    FPos += StampLength;
  } else {
    if (!ReadInt32("request-id", RequestId) || !ReadInt32("error-status", ErrorStatus) ||
        !ReadInt32("error-index", ErrorIndex))
      return false;
  }
  size_t ListLength = 0;
  if (!Expect(SnmpTag::Sequence, ListLength)) return false;
  const size_t ListEnd = FPos + ListLength;
  if (ListEnd > PduEnd) return Fail(TKinletSnmpParseError::peMalformed, "varbind list runs past its PDU");
  if (!(DecodeRaw ? ReadRawVarBindList(ListEnd) : ReadVarBindList(ListEnd))) return false;
  // Steps over anything between the end of the list and the end of the PDU.
  FPos = PduEnd;
  return true;
}

bool TKinletSnmpMessage::ReadVarBindList(size_t ListEnd) {
  VarBinds.reserve(16);
  while (FPos < ListEnd) {
    // Tested before the next varbind is read, so a list of exactly MaxVarBinds passes and one more
    // fails.
    if (VarBinds.size() == MaxVarBinds) return Fail(TKinletSnmpParseError::peTooMany, "too many varbinds");
    size_t OneLength = 0;
    if (!Expect(SnmpTag::Sequence, OneLength)) return false;
    const size_t OneEnd = FPos + OneLength;
    if (OneEnd > ListEnd) return Fail(TKinletSnmpParseError::peMalformed, "varbind runs past its list");
    TKinletSnmpVarBind VarBind;
    if (!ReadOid(VarBind.Oid)) return false;
    size_t ValueLength = 0;
    if (!ReadHeader(VarBind.Tag, ValueLength)) return false;
    VarBind.Value.assign(FInput + FPos, FInput + FPos + ValueLength);
    FPos += ValueLength;
    // Catches both directions: octets left over after the value, and an OID or value whose length
    // ran beyond this varbind while still inside the buffer.
    if (FPos != OneEnd)
      return Fail(TKinletSnmpParseError::peMalformed, "varbind holds unexpected trailing data");
    VarBinds.push_back(std::move(VarBind));
  }
  // Gives back the spare room from the reserve above, which matters for an answer with one or two
  // varbinds.
  VarBinds.shrink_to_fit();
  return true;
}

// Records offsets instead of making a string and a vector for each varbind. A failure midway
// leaves the entries read so far; Decode and DecodeScopedPdu clear them.
bool TKinletSnmpMessage::ReadRawVarBindList(size_t ListEnd) {
  // The list's octets are kept whole; the varbinds point into them.
  const size_t ListStart = FPos;
  RawBytes.assign(FInput + ListStart, FInput + ListEnd);
  while (FPos < ListEnd) {
    if (RawVarBinds.size() == MaxVarBinds) return Fail(TKinletSnmpParseError::peTooMany, "too many varbinds");
    size_t OneLength = 0;
    if (!Expect(SnmpTag::Sequence, OneLength)) return false;
    const size_t OneEnd = FPos + OneLength;
    if (OneEnd > ListEnd) return Fail(TKinletSnmpParseError::peMalformed, "varbind runs past its list");
    TKinletSnmpRawVarBind VarBind;
    size_t OidLength = 0;
    if (!Expect(SnmpTag::ObjectId, OidLength)) return false;
    // Validated now because MaterializeVarBinds converts the same octets later without looking at
    // the result.
    if (!BerOidValid(FInput + FPos, OidLength))
      return Fail(TKinletSnmpParseError::peMalformed, "malformed object identifier");
    // Offsets count from the list's start, as RawBytes does, so they hold after the input is gone.
    // With the list at 40, two short headers put an 8-octet OID at 44, stored as 4; its value,
    // behind another 2-octet header, is at 54, stored as 14.
    VarBind.OidAt = static_cast<uint32_t>(FPos - ListStart);
    VarBind.OidSize = static_cast<uint32_t>(OidLength);
    FPos += OidLength;
    size_t ValueLength = 0;
    if (!ReadHeader(VarBind.Tag, ValueLength)) return false;
    VarBind.ValueAt = static_cast<uint32_t>(FPos - ListStart);
    VarBind.ValueSize = static_cast<uint32_t>(ValueLength);
    FPos += ValueLength;
    if (FPos != OneEnd)
      return Fail(TKinletSnmpParseError::peMalformed, "varbind holds unexpected trailing data");
    RawVarBinds.push_back(VarBind);
  }
  return true;
}

bool TKinletSnmpMessage::ReadScopedPdu(size_t ContainerEnd) {
  size_t Length = 0;
  if (!Expect(SnmpTag::Sequence, Length)) return false;
  const size_t ScopedEnd = FPos + Length;
  if (ScopedEnd > ContainerEnd) return Fail(TKinletSnmpParseError::peMalformed, "scopedPDU runs past the message");
  if (!ReadOctets(ContextEngineID) || !ReadText(ContextName)) return false;
  return ReadPdu(ScopedEnd);
}

bool TKinletSnmpMessage::ReadMessage() {
  size_t Length = 0;
  if (!Expect(SnmpTag::Sequence, Length)) return false;
  const size_t MessageEnd = FPos + Length;
  int32_t WireVersion = 0;
  if (!ReadInt32("version", WireVersion)) return false;
  switch (WireVersion) {
    case 0: Version = TKinletSnmpVersion::snmpV1; break;
    case 1: Version = TKinletSnmpVersion::snmpV2c; break;
    case 3: Version = TKinletSnmpVersion::snmpV3; break;
    default:
      return Fail(TKinletSnmpParseError::peUnsupported,
                  "SNMP version " + std::to_string(WireVersion) + " is not supported");
  }
  if (Version != TKinletSnmpVersion::snmpV3) return ReadText(Community) && ReadPdu(MessageEnd);

  size_t GlobalLength = 0;
  if (!Expect(SnmpTag::Sequence, GlobalLength)) return false;
  const size_t GlobalEnd = FPos + GlobalLength;
  TSnmpBytes Flags;
  if (!ReadInt32("msgID", MsgID) || !ReadInt32("msgMaxSize", MsgMaxSize) || !ReadOctets(Flags) ||
      !ReadInt32("msgSecurityModel", MsgSecurityModel))
    return false;
  // An empty flags string counts as no flags, which means a plain scoped PDU is expected below.
  // Bits other than the three known ones are dropped.
  MsgFlags = Flags.empty() ? 0 : static_cast<uint8_t>(Flags[0] & (FlagAuth | FlagPriv | FlagReportable));
  FPos = GlobalEnd;
  if (MsgSecurityModel != 3)
    return Fail(TKinletSnmpParseError::peUnsupported,
                "security model " + std::to_string(MsgSecurityModel) + " is not USM");

  size_t ParamsLength = 0;
  if (!Expect(SnmpTag::OctetString, ParamsLength)) return false;
  if (ParamsLength == 0) return Fail(TKinletSnmpParseError::peMalformed, "empty msgSecurityParameters");
  // The parameters are a BER input of their own: nothing in them may reach
  // past the octet string that wraps them.
  const size_t ParamsEnd = FPos + ParamsLength;
  const size_t SavedEnd = FEnd;
  FEnd = ParamsEnd;
  size_t SequenceLength = 0;
  bool Ok = Expect(SnmpTag::Sequence, SequenceLength) && ReadOctets(EngineID) &&
            ReadInt32("msgAuthoritativeEngineBoots", EngineBoots) &&
            ReadInt32("msgAuthoritativeEngineTime", EngineTime) && ReadText(UserName);
  if (Ok) {
    size_t AuthLength = 0;
    Ok = Expect(SnmpTag::OctetString, AuthLength);
    if (Ok) {
      // Counted from the start of the buffer given to Decode, so a caller can find the digest in
      // its own copy of the datagram when it checks the authentication.
      AuthParamsOffset = static_cast<int32_t>(FPos);
      AuthParams.assign(FInput + FPos, FInput + FPos + AuthLength);
      FPos += AuthLength;
      Ok = ReadOctets(PrivParams);
    }
  }
  // Restored before the result is looked at: the scoped PDU lies behind the parameters and could
  // not be read with the narrowed end.
  FEnd = SavedEnd;
  if (!Ok) return false;
  FPos = ParamsEnd;
  if (EngineID.size() > 32)
    return Fail(TKinletSnmpParseError::peMalformed, "msgAuthoritativeEngineID longer than 32 octets");

  // Decoding succeeds here with the varbinds still empty; the PDU's fields are known only after
  // decryption and DecodeScopedPdu.
  if (MsgFlags & FlagPriv) return ReadOctets(EncryptedPDU);
  return ReadScopedPdu(MessageEnd);
}

void TKinletSnmpMessage::ResetReader() {
  FInput = nullptr;
  FEnd = FPos = 0;
}

// A null pointer is read as an empty buffer and ends as peTruncated. The input is borrowed for the
// call only; the fields hold copies.
TKinletSnmpParseError TKinletSnmpMessage::Decode(const uint8_t* Bytes, size_t Count) {
  Clear();
  FInput = Bytes;
  FEnd = Bytes ? Count : 0;
  FPos = 0;
  if (!ReadMessage()) {
    // Clear also wipes the error, so it is saved around the call. The caller then sees defaults
    // and the reason, not a half-read message.
    const TKinletSnmpParseError Kind = ParseError;
    const std::string Text = ParseErrorText;
    Clear();
    ParseError = Kind;
    ParseErrorText = Text;
  }
  ResetReader();
  return ParseError;
}

// Does not call Clear, because the message header from the earlier Decode, such as MsgID, EngineID
// and UserName, must stay beside the decrypted PDU. Octets behind the scoped PDU's sequence are
// ignored, which lets the padding of a block cipher through.
TKinletSnmpParseError TKinletSnmpMessage::DecodeScopedPdu(const TSnmpBytes& Bytes) {
  ContextEngineID.clear();
  ContextName.clear();
  VarBinds.clear();
  RawVarBinds.clear();
  RawBytes.clear();
  ParseError = TKinletSnmpParseError::peNone;
  ParseErrorText.clear();
  FInput = Bytes.data();
  FEnd = Bytes.size();
  FPos = 0;
  if (!ReadScopedPdu(FEnd)) {
    ContextEngineID.clear();
    ContextName.clear();
    VarBinds.clear();
    RawVarBinds.clear();
    RawBytes.clear();
  }
  ResetReader();
  return ParseError;
}

}  // namespace Kinlet
