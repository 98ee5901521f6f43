// The SNMP codec on the octets themselves: object identifiers at their
// limits, lengths and integers at their boundaries, every refusal of the
// decoder with its kind and text, and messages in all three versions made
// by us and read back, or made by an independent encoder (pysnmp's pyasn1
// codec, run by /usr/bin/python3) and read by us.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kinlet/net/socket/errors.h"
#include "kinlet/net/snmp/snmp_message.h"
#include "kinlet/net/snmp/snmp_oid.h"
#include "tests/support/temp_data_folder.h"

namespace Kinlet {
namespace {

// Reads two digits at a time and skips spaces between pairs, so "0406 7075" gives four octets. A
// lone last digit is ignored and empty text gives no octets, which is how the tables below write
// an empty buffer. std::stoi throws when a pair does not start with a hex digit.
TSnmpBytes Hex(const std::string& Text) {
  TSnmpBytes Out;
  for (size_t I = 0; I + 1 < Text.size();) {
    if (Text[I] == ' ') {
      ++I;
      continue;
    }
    Out.push_back(static_cast<uint8_t>(std::stoi(Text.substr(I, 2), nullptr, 16)));
    I += 2;
  }
  return Out;
}

// Writes lower case without separators, so the expected strings it is compared with must be
// written the same way, unlike the input of Hex.
std::string ToHex(const TSnmpBytes& Bytes) {
  std::string Out;
  char Two[4];
  for (uint8_t B : Bytes) {
    std::snprintf(Two, sizeof Two, "%02x", B);
    Out += Two;
  }
  return Out;
}

// Count is the number of arcs in the result: "1.3" already holds two and the loop adds Count - 2
// more, so 128 gives "1.3" followed by 126 times ".1". A Count below 2 still gives "1.3".
std::string RepeatArcs(int Count) {
  std::string Text = "1.3";
  for (int I = 2; I < Count; ++I) Text += ".1";
  return Text;
}

// The first two arcs share one subidentifier, 40 times the first plus the second: 2.100 becomes
// 180, which is 1 * 128 + 52 and so 81 34. That is why 1.40 must be refused: its 80 would read
// back as 2.0.
TEST(SnmpOid, TextToBerAtTheLimits) {
  struct TCase {
    std::string Text;
    bool Ok;
    // Left empty in an accepted case, it means that only the acceptance is checked, as for the 128
    // arcs.
    std::string Ber;
  };
  const std::vector<TCase> Cases = {
      {"0.39", true, "27"},
      {"1.40", false, ""},
      {"2.100", true, "8134"},
      {".1.3.6", true, "2b06"},
      {"1.3.6", true, "2b06"},
      {"1.3.6.", false, ""},
      {"1..3", false, ""},
      {"1.3.4294967295", true, "2b8fffffff7f"},
      {"1.3.4294967296", false, ""},
      // The first subidentifier holds 80 + the second arc and must fit in
      // 32 bits like every other, or the octets could not be read back.
      {"2.4294967215", true, "8fffffff7f"},
      {"2.4294967216", false, ""},
      {"1", false, ""},
      {"3.1", false, ""},
      {"1.3.a", false, ""},
      {"", false, ""},
      {".", false, ""},
      {"1.3.6.1.2.1.1.3.0", true, "2b06010201010300"},
      {RepeatArcs(128), true, ""},
      {RepeatArcs(129), false, ""},
  };
  for (const auto& Case : Cases) {
    TSnmpBytes Content;
    // OidToBer fills Content with the subidentifiers alone; the tag and length of an OBJECT
    // IDENTIFIER are not part of it.
    EXPECT_EQ(OidToBer(Case.Text, Content), Case.Ok) << Case.Text;
    if (Case.Ok && !Case.Ber.empty()) {
      EXPECT_EQ(ToHex(Content), Case.Ber) << Case.Text;
    }
  }
}

// Each octet gives seven bits and its top bit says that another follows. The first value is then
// split into two arcs: 8f 7f is 15 * 128 + 127 = 2047, and from 80 upwards the first arc is 2, so
// the second is 2047 - 80 = 1967.
TEST(SnmpOid, BerToTextRefusesWhatNoEncoderWrites) {
  struct TCase {
    std::string Ber;
    bool Ok;
    std::string Text;
  };
  const std::vector<TCase> Cases = {
      {"27", true, "0.39"},
      {"28", true, "1.0"},
      {"8134", true, "2.100"},
      {"2b06010201", true, "1.3.6.1.2.1"},
      {"", false, ""},
      {"2b8001", false, ""},       // redundant leading group
      {"2b86", false, ""},         // ends inside a subidentifier
      {"2b8fffffff7f", true, "1.3.4294967295"},
      {"2b9080808000", false, ""},  // 2^32
      {"2b818181818101", false, ""},  // six octets
      {"2b8f80808000", true, "1.3.4026531840"},  // five octets, the first at its largest
      {"2bff80808000", false, ""},  // five octets past 32 bits, all continuation bits set
      {"2b8080808001", false, ""},  // redundant leading groups up to five octets
      {"8f7f", true, "2.1967"},  // a first subidentifier of two octets
      {"2b06" "86", false, ""},  // the last subidentifier cut after its first octet
      {"2b0600", true, "1.3.6.0"},
  };
  for (const auto& Case : Cases) {
    const TSnmpBytes Content = Hex(Case.Ber);
    std::string Text;
    EXPECT_EQ(BerToOid(Content.data(), Content.size(), Text), Case.Ok) << Case.Ber;
    // The check without text accepts exactly what becomes text.
    EXPECT_EQ(BerOidValid(Content.data(), Content.size()), Case.Ok) << Case.Ber;
    // The text is compared only after an acceptance; what a refusal leaves in Text is not laid
    // down here.
    if (Case.Ok) {
      EXPECT_EQ(Text, Case.Text);
    }
  }
  // 128 subidentifiers are 129 arcs: one too many, as in the other direction.
  TSnmpBytes Long(128, 0x01);
  std::string Text;
  EXPECT_FALSE(BerToOid(Long.data(), Long.size(), Text));
  EXPECT_FALSE(BerOidValid(Long.data(), Long.size()));
  // 127 subidentifiers are 128 arcs, because the first one yields two. This is the same limit that
  // RepeatArcs(128) and RepeatArcs(129) test from the text side.
  Long.pop_back();
  EXPECT_TRUE(BerToOid(Long.data(), Long.size(), Text));
  EXPECT_TRUE(BerOidValid(Long.data(), Long.size()));
}

TEST(SnmpOid, CompareTailAndPrefix) {
  EXPECT_EQ(OidCompare("1.3.6.1.2", "1.3.6.1.10"), -1);  // numbers, not text
  // When one identifier is the beginning of the other, the shorter one sorts first.
  EXPECT_EQ(OidCompare("1.3.6.1", "1.3.6.1.0"), -1);
  EXPECT_EQ(OidCompare("1.3.6.1.0", "1.3.6.1"), 1);
  EXPECT_EQ(OidCompare(".1.3.6", "1.3.6"), 0);
  EXPECT_TRUE(OidIsPrefix("1.3.6.1.2.1.2.2.1.2", "1.3.6.1.2.1.2.2.1.2.7"));
  EXPECT_TRUE(OidIsPrefix("1.3.6", "1.3.6"));
  // A prefix must end on a whole arc. As plain text "...2.2.1.2" does begin "...2.2.1.20", and
  // taking that for a match would put column 20 into column 2.
  EXPECT_FALSE(OidIsPrefix("1.3.6.1.2.1.2.2.1.2", "1.3.6.1.2.1.2.2.1.20"));
  std::string Tail;
  EXPECT_TRUE(OidTail("1.3.6.1.2.1.2.2.1.2", "1.3.6.1.2.1.2.2.1.2.7", Tail));
  EXPECT_EQ(Tail, "7");
  // The leading dot of one argument must not shift where the tail begins, and a tail may hold
  // several arcs, here the four of an address.
  EXPECT_TRUE(OidTail("1.3.6.1.2.1.4.20.1.1", ".1.3.6.1.2.1.4.20.1.1.192.168.1.1", Tail));
  EXPECT_EQ(Tail, "192.168.1.1");
  // Equal identifiers leave no tail and count as a failure, although OidIsPrefix accepts the same
  // pair. A caller cannot swap one check for the other.
  EXPECT_FALSE(OidTail("1.3.6", "1.3.6", Tail));
  EXPECT_FALSE(OidTail("1.3.6.1", "1.3.6", Tail));
}

// Lengths up to 127 take one octet; from 128 on, a first octet of 0x80 plus the count precedes the
// length itself. Integers use the fewest octets that keep the sign: 128 needs 00 80, because 80
// alone is -128, and -129 needs ff 7f.
TEST(SnmpWriter, LengthsAndIntegersAreMinimal) {
  struct TCase {
    size_t Length;
    std::string Octets;
  };
  for (const TCase& Case : std::vector<TCase>{{0, "00"},
                                              {127, "7f"},
                                              {128, "8180"},
                                              {255, "81ff"},
                                              {256, "820100"},
                                              {65535, "82ffff"},
                                              {65536, "83010000"},
                                              {16777216, "8401000000"}}) {
    // One leading octet and up to four length octets; 16777216 fills all five.
    uint8_t Out[5];
    const size_t Count = SnmpLengthOctets(Case.Length, Out);
    EXPECT_EQ(ToHex(TSnmpBytes(Out, Out + Count)), Case.Octets) << Case.Length;
  }
  struct TInt {
    int64_t Value;
    std::string Ber;
  };
  for (const TInt& Case : std::vector<TInt>{{0, "020100"},
                                            {-1, "0201ff"},
                                            {127, "02017f"},
                                            {128, "02020080"},
                                            {-128, "020180"},
                                            {-129, "0202ff7f"},
                                            {INT64_MIN, "02088000000000000000"},
                                            {INT64_MAX, "02087fffffffffffffff"}}) {
    TSnmpWriter W;
    W.Integer(0x02, Case.Value);
    EXPECT_EQ(ToHex(W.Bytes()), Case.Ber) << Case.Value;
  }
  struct TUnsigned {
    uint64_t Value;
    std::string Ber;
  };
  // Unsigned values are still read as signed by the encoding rules, so a set top bit calls for a
  // leading zero: 255 takes two octets, and UINT64_MAX takes nine.
  for (const TUnsigned& Case : std::vector<TUnsigned>{{0, "410100"},
                                                      {255, "410200ff"},
                                                      {4294967295u, "410500ffffffff"},
                                                      {UINT64_MAX, "410900ffffffffffffffff"}}) {
    TSnmpWriter W;
    W.Unsigned(0x41, Case.Value);
    EXPECT_EQ(ToHex(W.Bytes()), Case.Ber) << Case.Value;
  }
}

TEST(SnmpWriter, ContentPastTheFirstCapacityAndNestedLengthsMoveTheMark) {
  TSnmpWriter W;
  // Open returns the handle that the matching Close needs. The length of the content is known only
  // at Close, after everything inside has been written.
  const size_t Outer = W.Open(0x30);
  const TSnmpBytes Big(300, 0xAB);
  W.Octets(0x04, Big);
  W.PutByte(0x04);
  W.PutByte(0x01);
  // Mark names the octet that is put next. The outer length here needs three octets, 82 01 33, so
  // closing the sequence can move the content already written, and Mark has to move with it.
  W.Mark = static_cast<int64_t>(W.Length);
  W.PutByte(0x5A);
  W.Close(Outer);
  const TSnmpBytes Out = W.Bytes();
  // Outer tag, three length octets, the 300 octets with their own tag and three length octets,
  // then 04 01 5a. The content is 304 + 3 = 307 octets, which is the 0x0133 in the header checked
  // next.
  ASSERT_EQ(Out.size(), 1u + 3 + (1 + 3 + 300) + 3);
  EXPECT_EQ(ToHex(TSnmpBytes(Out.begin(), Out.begin() + 4)), "30820133");
  EXPECT_EQ(Out[static_cast<size_t>(W.Mark)], 0x5A);
}

// The signed reader extends the sign from the width received, the unsigned one fills with zeros:
// ff is -1 for one and 255 for the other. A leading zero octet keeps 00ffffffff positive for both.
TEST(SnmpVarBind, ReadersFollowTheTagAndWidth) {
  struct TCase {
    uint8_t Tag;
    std::string Value;
    int64_t AsInt;
    uint64_t AsUInt;
  };
  const std::vector<TCase> Cases = {
      {0x41, "ffffffff", -1, 4294967295u},
      {0x41, "00ffffffff", 4294967295, 4294967295u},
      {0x02, "ff", -1, 255},
      {0x46, "00ffffffffffffffff", -1, UINT64_MAX},
      {0x46, "01ffffffffffffffff", 7, 7},  // nine octets need a leading zero
      {0x04, "01", 7, 7},                  // not an integer type
      {0x02, "", 7, 7},
      {0x43, "0100", 256, 256},
  };
  for (const auto& Case : Cases) {
    // The 7 passed to the readers is the fallback for a value they cannot read. No readable value
    // in the table is 7, so a 7 shows that the fallback was taken.
    TKinletSnmpVarBind V{"1.3", Case.Tag, Hex(Case.Value)};
    EXPECT_EQ(VarBindAsInt64(V, 7), Case.AsInt) << Case.Value;
    EXPECT_EQ(VarBindAsUInt64(V, 7), Case.AsUInt) << Case.Value;
  }
  EXPECT_TRUE(IsSnmpExceptionValue({"1.3", 0x81, {}}));
  EXPECT_FALSE(IsSnmpExceptionValue({"1.3", 0x05, {}}));
  EXPECT_EQ(VarBindAsString({"1.3", 0x04, Hex("6c6f")}), "lo");
  // A tag without a name is shown in hex between brackets; the decoder's "unknown PDU tag [A9]"
  // has the same form.
  EXPECT_EQ(SnmpTagName(0xA9), "[A9]");
  EXPECT_EQ(SnmpTagName(0x46), "Counter64");
  EXPECT_EQ(SnmpErrorStatusName(18), "inconsistentName");
  // Numbers outside the named range, negative ones included, still give a text that shows the
  // number, so a strange status from an agent can be reported.
  EXPECT_EQ(SnmpErrorStatusName(19), "error(19)");
  EXPECT_EQ(SnmpErrorStatusName(-1), "error(-1)");
}

TEST(SnmpMessage, CommunityMessageRoundTrip) {
  TKinletSnmpMessage M;
  M.Version = TKinletSnmpVersion::snmpV1;
  M.Community = "public";
  M.PduType = TKinletSnmpPduType::pduGetNextRequest;
  // Four different octets, so a wrong byte order would show in the expected bytes.
  M.RequestId = 0x12345678;
  M.AddVarBind("1.3.6.1.2.1.1.3.0", 0x05);
  M.AddVarBind("1.3.6.1.2.1.4", 0x04, {'r', 't'});
  const TSnmpBytes Wire = M.Encode();
  // Written by hand from the encoding rules: the NULL as 05 00 whatever
  // content the varbind held.
  EXPECT_EQ(ToHex(Wire),
            "303702010004067075626c6963a12a020412345678020100020100301c300c06082b060102010103000500"
            "300c06062b060102010404027274");
  // Decoding goes into a second message, so a field that the decoder missed cannot pass with the
  // value set in M.
  TKinletSnmpMessage R;
  ASSERT_EQ(R.Decode(Wire), TKinletSnmpParseError::peNone) << R.ParseErrorText;
  EXPECT_EQ(R.Version, TKinletSnmpVersion::snmpV1);
  EXPECT_EQ(R.Community, "public");
  EXPECT_EQ(R.PduType, TKinletSnmpPduType::pduGetNextRequest);
  EXPECT_EQ(R.RequestId, 0x12345678);
  ASSERT_EQ(R.VarBinds.size(), 2u);
  EXPECT_EQ(R.VarBinds[1].Oid, "1.3.6.1.2.1.4");
  EXPECT_EQ(VarBindAsString(R.VarBinds[1]), "rt");
}

// The header, the security parameters and the scoped PDU each carry values that differ from one
// another where they could be mixed up. Encode also records where the authentication parameters
// lie in the finished octets, and Decode must find the same place.
TEST(SnmpMessage, ScopedV3MessageRoundTripAndAuthOffset) {
  TKinletSnmpMessage M;
  M.Version = TKinletSnmpVersion::snmpV3;
  M.MsgID = 77;
  M.MsgFlags = 0x05;
  M.EngineID = Hex("80001f8880aabbccdd");
  M.EngineBoots = 3;
  M.EngineTime = 123456;
  M.UserName = "u1";
  // Twelve zero octets hold the room for a digest. Their number decides the length octet checked
  // below.
  M.AuthParams = TSnmpBytes(12, 0);
  M.ContextEngineID = M.EngineID;
  M.PduType = TKinletSnmpPduType::pduGetBulkRequest;
  M.RequestId = 5;
  M.ErrorStatus = 0;
  // A GETBULK has the same layout as the other requests, with non-repeaters in the place of the
  // error status and max-repetitions in the place of the error index. The 25 is therefore a
  // repetition count.
  M.ErrorIndex = 25;
  M.AddVarBind("1.3.6.1.2.1.2.2.1.2", 0x05);
  const TSnmpBytes Wire = M.Encode();
  // The offset must be positive before the lines below step back from it. It points at the first
  // content octet, so the length 12 stands one before it and the OCTET STRING tag 04 two before
  // it.
  ASSERT_GT(M.AuthParamsOffset, 0);
  EXPECT_EQ(Wire[static_cast<size_t>(M.AuthParamsOffset) - 1], 12);
  EXPECT_EQ(Wire[static_cast<size_t>(M.AuthParamsOffset) - 2], 0x04);
  TKinletSnmpMessage R;
  ASSERT_EQ(R.Decode(Wire), TKinletSnmpParseError::peNone) << R.ParseErrorText;
  EXPECT_EQ(R.AuthParamsOffset, M.AuthParamsOffset);
  EXPECT_EQ(R.MsgID, 77);
  EXPECT_EQ(R.MsgFlags, 0x05);
  EXPECT_EQ(R.EngineID, M.EngineID);
  EXPECT_EQ(R.EngineBoots, 3);
  EXPECT_EQ(R.EngineTime, 123456);
  EXPECT_EQ(R.UserName, "u1");
  EXPECT_EQ(R.ContextEngineID, M.EngineID);
  EXPECT_EQ(R.PduType, TKinletSnmpPduType::pduGetBulkRequest);
  EXPECT_EQ(R.ErrorIndex, 25);
  ASSERT_EQ(R.VarBinds.size(), 1u);

  // The scoped PDU alone decodes into a message whose header stays.
  const TSnmpBytes Scoped = M.EncodeScopedPdu();
  ASSERT_EQ(R.DecodeScopedPdu(Scoped), TKinletSnmpParseError::peNone);
  EXPECT_EQ(R.MsgID, 77);
  EXPECT_EQ(R.VarBinds.size(), 1u);
  // The sequence holds a context engine id of one octet and ends where the context name should
  // start. The varbind decoded just before must be gone after this failure, while the header
  // fields stay.
  ASSERT_EQ(R.DecodeScopedPdu(Hex("3003040100")), TKinletSnmpParseError::peTruncated);
  EXPECT_TRUE(R.VarBinds.empty());
  EXPECT_EQ(R.MsgID, 77);
}

TEST(SnmpMessage, EncryptedPduTravelsAsOctets) {
  TKinletSnmpMessage M;
  M.Version = TKinletSnmpVersion::snmpV3;
  // Bit 0x02 marks the message as encrypted; the 0x05 of the test above leaves it clear, so there
  // the scoped PDU travels in plain form.
  M.MsgFlags = 0x03;
  M.EngineID = Hex("8000");
  // These octets do not begin with the SEQUENCE tag 30, so the message decodes only because the
  // encrypted part is passed on as it stands, without a look inside.
  M.EncryptedPDU = Hex("deadbeef");
  M.PrivParams = Hex("0001020304050607");
  TKinletSnmpMessage R;
  ASSERT_EQ(R.Decode(M.Encode()), TKinletSnmpParseError::peNone) << R.ParseErrorText;
  EXPECT_EQ(R.EncryptedPDU, M.EncryptedPDU);
  EXPECT_EQ(R.PrivParams, M.PrivParams);
  EXPECT_TRUE(R.VarBinds.empty());
}

// A version 1 trap has fields of its own where the other PDUs carry the request id, error status
// and error index. The largest time stamp checks that it is read as unsigned and not as -1.
TEST(SnmpMessage, TrapPduRoundTrip) {
  TKinletSnmpMessage M;
  M.Version = TKinletSnmpVersion::snmpV1;
  M.PduType = TKinletSnmpPduType::pduTrap;
  M.Enterprise = "1.3.6.1.4.1.8072";
  M.AgentAddr = {127, 0, 0, 1};
  M.GenericTrap = 6;
  M.SpecificTrap = 17;
  M.TimeStamp = 0xFFFFFFFFu;
  M.AddVarBind("1.3.6.1.2.1.1.3.0", 0x43, {1});
  TKinletSnmpMessage R;
  ASSERT_EQ(R.Decode(M.Encode()), TKinletSnmpParseError::peNone) << R.ParseErrorText;
  EXPECT_EQ(R.Enterprise, "1.3.6.1.4.1.8072");
  EXPECT_EQ(R.AgentAddr, M.AgentAddr);
  EXPECT_EQ(R.GenericTrap, 6);
  EXPECT_EQ(R.SpecificTrap, 17);
  EXPECT_EQ(R.TimeStamp, 0xFFFFFFFFu);
}

TEST(SnmpMessage, BuildingRefusesWhatCannotBeSent) {
  TKinletSnmpMessage M;
  // Fills the message exactly to its limit, so the next AddVarBind is the first one refused.
  for (size_t I = 0; I < TKinletSnmpMessage::MaxVarBinds; ++I) M.AddVarBind("1.3", 0x05);
  try {
    M.AddVarBind("1.3", 0x05);
    FAIL() << "a 4097th varbind was taken";
  } catch (const EKinletException& E) {
    EXPECT_STREQ(E.what(), "SNMP message already holds 4096 varbinds");
  }
  M.Clear();
  // AddVarBind takes the text unchecked; a bad identifier is found only by Encode, so that is the
  // call a sender has to guard.
  M.AddVarBind("1..3", 0x05);
  try {
    M.Encode();
    FAIL() << "an invalid OID was encoded";
  } catch (const EKinletException& E) {
    EXPECT_STREQ(E.what(), "SNMP OID \"1..3\" is not a valid object identifier");
  }
}

// A v2c response with one varbind, as bytes, with pieces swapped in.
std::string V2Response(const std::string& Pdu) {
  TSnmpBytes P = Hex(Pdu);
  TSnmpBytes Community = Hex("04067075626c6963");
  // The version INTEGER holds 1 for v2c; the community added after it is "public" with its tag and
  // length.
  TSnmpBytes Body = Hex("020101");
  Body.insert(Body.end(), Community.begin(), Community.end());
  Body.insert(Body.end(), P.begin(), P.end());
  uint8_t L[5];
  // The outer length is computed from the real body, so wrong lengths inside Pdu are the only
  // thing amiss: a9020500 gives 3 + 8 + 4 = 15 octets behind 30 0f.
  const size_t N = SnmpLengthOctets(Body.size(), L);
  TSnmpBytes Out{0x30};
  Out.insert(Out.end(), L, L + N);
  Out.insert(Out.end(), Body.begin(), Body.end());
  // Returned as hex text so that a case can stand in the table beside the plain literals; callers
  // pass it through Hex again.
  return ToHex(Out);
}

// A length that passes the end of the buffer is truncated; one that stays in the buffer but passes
// its enclosing value is malformed. In "varbind past its list" the list claims 5 octets while the
// varbind takes 14, and the PDU still covers all of them.
TEST(SnmpMessage, DecoderRefusalsKeepOnlyTheFirstError) {
  struct TCase {
    const char* Name;
    std::string Bytes;
    TKinletSnmpParseError Kind;
    std::string Text;
  };
  // Fourteen octets: a SEQUENCE of twelve with 1.3.6.1.2.1.1.3.0 and a NULL. The PDU and list
  // lengths in the cases that append it count on this size.
  const std::string GoodVarBind = "300c06082b060102010103000500";
  const std::vector<TCase> Cases = {
      {"empty", "", TKinletSnmpParseError::peTruncated, "buffer ended inside a value"},
      {"one byte", "30", TKinletSnmpParseError::peTruncated, "buffer ended inside a value"},
      {"indefinite length", "3080", TKinletSnmpParseError::peMalformed, "unsupported BER length form"},
      {"five length octets", "30850000000001", TKinletSnmpParseError::peMalformed, "unsupported BER length form"},
      {"length past the end", "3005020100", TKinletSnmpParseError::peTruncated,
       "BER length runs past the end of the message"},
      {"huge length", "3084ffffffff", TKinletSnmpParseError::peTruncated,
       "BER length runs past the end of the message"},
      {"not a sequence", "3103020100", TKinletSnmpParseError::peMalformed, "expected tag SEQUENCE, found SET"},
      {"version 2", "3003020102", TKinletSnmpParseError::peUnsupported, "SNMP version 2 is not supported"},
      {"version too wide", "300702050100000000", TKinletSnmpParseError::peMalformed,
       "version does not fit in 32 bits"},
      {"empty INTEGER", "30020200", TKinletSnmpParseError::peMalformed, "INTEGER of unsupported width"},
      {"nine-octet INTEGER with a sign", "300b0209010000000000000000", TKinletSnmpParseError::peMalformed,
       "INTEGER of unsupported width"},
      {"unknown PDU tag", V2Response("a9020500"), TKinletSnmpParseError::peMalformed, "unknown PDU tag [A9]"},
      {"request-id too wide", V2Response("a20e020500ffffffff020100020100" "3000"),
       TKinletSnmpParseError::peMalformed, "request-id does not fit in 32 bits"},
      {"bad OID in a varbind", V2Response("a2110201010201000201003006300406000500"),
       TKinletSnmpParseError::peMalformed, "malformed object identifier"},
      {"varbind with trailing data", V2Response("a21b0201010201000201003010300e06082b0601020101030005000500"),
       TKinletSnmpParseError::peMalformed, "varbind holds unexpected trailing data"},
      {"varbind past its list", V2Response("a2190201010201000201003005" + GoodVarBind),
       TKinletSnmpParseError::peMalformed, "varbind runs past its list"},
      {"list past its PDU", V2Response("a20b020101020100020100300e" + GoodVarBind),
       TKinletSnmpParseError::peMalformed, "varbind list runs past its PDU"},
  };
  for (const auto& Case : Cases) {
    TKinletSnmpMessage M;
    const TSnmpBytes Bytes = Hex(Case.Bytes);
    EXPECT_EQ(M.Decode(Bytes), Case.Kind) << Case.Name;
    EXPECT_EQ(M.ParseErrorText, Case.Text) << Case.Name;
    EXPECT_TRUE(M.VarBinds.empty()) << Case.Name;
    // In the cases built by V2Response the community stands before the fault and has been passed
    // by then, so a refusal must also clear what was already read.
    EXPECT_TRUE(M.Community.empty()) << Case.Name;
    // The raw decode of a steady GET's answer refuses the same way.
    TKinletSnmpMessage Raw;
    // Must be set before Decode, as it selects where varbinds go: RawVarBinds instead of VarBinds.
    // Both lists have to be empty after a refusal.
    Raw.DecodeRaw = true;
    EXPECT_EQ(Raw.Decode(Bytes), Case.Kind) << Case.Name;
    EXPECT_EQ(Raw.ParseErrorText, Case.Text) << Case.Name;
    EXPECT_TRUE(Raw.RawVarBinds.empty()) << Case.Name;
    EXPECT_TRUE(Raw.VarBinds.empty()) << Case.Name;
  }
}

TEST(SnmpMessage, ResponseWithExceptionValuesAndReportTag) {
  // A response whose only value is noSuchInstance decodes normally.
  TKinletSnmpMessage M;
  const TSnmpBytes Bytes = Hex(V2Response("a219020101020100020100300e300c06082b060102010103008100"));
  ASSERT_EQ(M.Decode(Bytes), TKinletSnmpParseError::peNone) << M.ParseErrorText;
  ASSERT_EQ(M.VarBinds.size(), 1u);
  EXPECT_TRUE(IsSnmpExceptionValue(M.VarBinds[0]));
  const TSnmpBytes Report = Hex(V2Response("a80b0201010201000201003000"));
  // The same message is decoded into again without a Clear between, so the PDU type must come from
  // the new octets.
  ASSERT_EQ(M.Decode(Report), TKinletSnmpParseError::peNone) << M.ParseErrorText;
  EXPECT_EQ(M.PduType, TKinletSnmpPduType::pduReport);
}

TEST(SnmpMessage, V3HeaderRefusals) {
  TKinletSnmpMessage M;
  M.Version = TKinletSnmpVersion::snmpV3;
  // One octet over the limit of 32. Encode writes it without complaint, which is what lets this
  // test hand it to Decode.
  M.EngineID = TSnmpBytes(33, 0x80);
  M.UserName = "x";
  TKinletSnmpMessage R;
  R.Community = "left over";
  EXPECT_EQ(R.Decode(M.Encode()), TKinletSnmpParseError::peMalformed);
  EXPECT_EQ(R.ParseErrorText, "msgAuthoritativeEngineID longer than 32 octets");
  EXPECT_TRUE(R.UserName.empty());
  EXPECT_TRUE(R.EngineID.empty());

  // Back within the limit, so that the security model is the only reason left for the next
  // refusal.
  M.EngineID = TSnmpBytes(32, 0x80);
  // USM is model 3. Another number is well formed but not handled, so the kind is peUnsupported
  // and not peMalformed.
  M.MsgSecurityModel = 2;
  EXPECT_EQ(R.Decode(M.Encode()), TKinletSnmpParseError::peUnsupported);
  EXPECT_EQ(R.ParseErrorText, "security model 2 is not USM");

  // Empty security parameters: version 3, a global header, then 04 00.
  const TSnmpBytes Empty = Hex("3014020103300d02010102020400040104020103" "0400");
  EXPECT_EQ(R.Decode(Empty), TKinletSnmpParseError::peMalformed);
  EXPECT_EQ(R.ParseErrorText, "empty msgSecurityParameters");

  // Security parameters whose inner SEQUENCE claims more than the wrapper holds.
  const TSnmpBytes Inner = Hex("301a020103300d02010102020400040104020103" "0406" "301004008000");
  // The inner SEQUENCE claims 0x10 = 16 octets and the wrapper has 4 left after its header.
  // Reading on would leave the security parameters.
  EXPECT_EQ(R.Decode(Inner), TKinletSnmpParseError::peTruncated);
  EXPECT_EQ(R.ParseErrorText, "BER length runs past the end of the message");
}

// An independent encoder: pyasn1's BER codec with pysnmp's v2c message
// model writes a response; we must read back what it was given.
TEST(SnmpMessage, ReadsWhatAnIndependentEncoderWrites) {
  // The values sit at their upper limits: the request id at the largest signed 32-bit number, the
  // last arc and the Counter32 at 2^32 - 1, the Counter64 at 2^64 - 1.
  const char* Script = R"PY(
from pysnmp.proto import api
from pyasn1.codec.ber import encoder
p = api.protoModules[api.protoVersion2c]
pdu = p.GetResponsePDU()
p.apiPDU.setDefaults(pdu)
p.apiPDU.setRequestID(pdu, 2147483647)
p.apiPDU.setVarBinds(pdu, [('1.3.6.1.2.1.2.2.1.10.4294967295', p.Counter32(4294967295)),
                           ('1.3.6.1.2.1.31.1.1.1.6.2', p.Counter64(18446744073709551615)),
                           ('1.3.6.1.2.1.1.5.0', p.OctetString('router'))])
msg = p.Message()
p.apiMessage.setDefaults(msg)
p.apiMessage.setCommunity(msg, 'c0mm')
p.apiMessage.setPDU(msg, pdu)
print(encoder.encode(msg).hex())
)PY";
  Meterix::Testing::TTempDataFolder Folder;
  const std::string Path = Folder.Path() + "/enc.py";
  FILE* F = std::fopen(Path.c_str(), "w");
  ASSERT_NE(F, nullptr);
  std::fputs(Script, F);
  // Closing writes out the buffered text; the interpreter started next would otherwise find an
  // empty or partial script.
  std::fclose(F);
  FILE* P = popen(("/usr/bin/python3 " + Path).c_str(), "r");
  ASSERT_NE(P, nullptr);
  char Line[4096] = {};
  // The script prints one line of hex. If it fails before printing, for instance because a module
  // is not installed, there is no line and the test fails here.
  ASSERT_NE(std::fgets(Line, sizeof Line, P), nullptr);
  // pclose waits for the interpreter and returns its exit status, so an error after the output was
  // printed also fails the test.
  ASSERT_EQ(pclose(P), 0);
  // Hex would ignore the line end as a lone last character, but the comparison with ToHex at the
  // end of the test needs the text without it.
  std::string Text(Line);
  while (!Text.empty() && (Text.back() == '\n')) Text.pop_back();
  TKinletSnmpMessage M;
  ASSERT_EQ(M.Decode(Hex(Text)), TKinletSnmpParseError::peNone) << M.ParseErrorText;
  EXPECT_EQ(M.Community, "c0mm");
  EXPECT_EQ(M.RequestId, 2147483647);
  ASSERT_EQ(M.VarBinds.size(), 3u);
  EXPECT_EQ(M.VarBinds[0].Oid, "1.3.6.1.2.1.2.2.1.10.4294967295");
  EXPECT_EQ(VarBindAsUInt64(M.VarBinds[0], 0), 4294967295u);
  // The tag is checked as well as the number, because the unsigned reader gives the same value for
  // different integer types.
  EXPECT_EQ(M.VarBinds[1].Tag, 0x46);
  EXPECT_EQ(VarBindAsUInt64(M.VarBinds[1], 0), UINT64_MAX);
  EXPECT_EQ(VarBindAsString(M.VarBinds[2]), "router");
  // And we write the same octets it wrote.
  TKinletSnmpMessage Again = M;
  EXPECT_EQ(ToHex(Again.Encode()), Text);
}

}  // namespace
}  // namespace Kinlet
