// A GET whose varbind list is encoded once and sent again and again: what
// goes on the wire is the octets the message writes from the OIDs' text,
// in every version; the raw decode of the answer reads what the text
// decode reads and refuses what it refuses; and an answer matches the list
// only with the same OIDs in the same order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kinlet/net/snmp/snmp_get_list.h"
#include "kinlet/net/snmp/snmp_message.h"
#include "kinlet/net/snmp/snmp_oid.h"
#include "kinlet/net/socket/errors.h"

namespace Kinlet {
namespace {

using V = TKinletSnmpVersion;

// An octet of an arc carries seven bits, so the arcs sit on the edges of that coding: 128 and 200
// take two octets, 16383 is the last value that fits in two, 16384 takes three and 4294967295
// takes five. The last entry starts with a dot; Texts() has to give it back with the dot, while
// its octets are compared with those OidToBer makes.
const TKinletSnmpTextArray Counters = {
    "1.3.6.1.2.1.2.2.1.2.7",     "1.3.6.1.2.1.2.2.1.8.7",      "1.3.6.1.2.1.1.3.0",
    "1.3.6.1.2.1.2.2.1.10.7",    "1.3.6.1.2.1.31.1.1.1.6.7",   "1.3.6.1.4.1.4294967295.200.128.16383.16384",
    ".1.3.6.1.2.1.2.2.1.16.7"};

// A message of the given version with fixed headers and no varbinds yet.
TKinletSnmpMessage Headers(V Version) {
  // Two calls with the same version give equal headers, so messages filled in different ways can
  // differ on the wire in their varbinds alone.
  TKinletSnmpMessage M;
  M.Version = Version;
  M.Community = "public";
  M.PduType = TKinletSnmpPduType::pduGetRequest;
  M.RequestId = 0x1234567;
  M.MsgID = 77;
  // 0x04 is the reportable flag; with 0x01 and 0x02 clear the v3 message has neither
  // authentication nor encryption, and its scoped PDU goes out in clear.
  M.MsgFlags = 0x04;
  M.EngineID = {0x80, 0, 0x1f, 0x88, 0x04};
  M.EngineBoots = 3;
  M.EngineTime = 1000;
  M.UserName = "bench";
  M.ContextEngineID = M.EngineID;
  return M;
}

TEST(SnmpGetList, PutsTheOctetsTheMessageWritesFromTheText) {
  const TKinletSnmpGetList List(Counters);
  ASSERT_EQ(List.Size(), Counters.size());
  EXPECT_EQ(List.Texts(), Counters);
  struct TCase {
    const char* Name;
    V Version;
    TKinletSnmpTextArray Oids;
  };
  const std::vector<TCase> Cases = {
      {"v1", V::snmpV1, Counters},
      {"v2c", V::snmpV2c, Counters},
      {"v3, scoped PDU in clear", V::snmpV3, Counters},
      {"one OID", V::snmpV2c, {"1.3.6.1.2.1.1.3.0"}},
      // Past 127 octets of content the list's length takes two octets.
      {"a long list", V::snmpV2c, TKinletSnmpTextArray(40, "1.3.6.1.2.1.31.1.1.1.10.4294967295")},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TKinletSnmpMessage Text = Headers(Case.Version);
    for (const std::string& Oid : Case.Oids) Text.AddVarBind(Oid, SnmpTag::Null);
    const TKinletSnmpGetList Prepared(Case.Oids);
    TKinletSnmpMessage Listed = Headers(Case.Version);
    // The message holds a pointer to the encoding that Prepared owns, so Prepared has to live for
    // as long as Listed is encoded; declared earlier in the same scope, it is destroyed later.
    Listed.PreparedVarBinds = &Prepared.Encoded();
    const TSnmpBytes Wire = Text.Encode();
    EXPECT_EQ(Listed.Encode(), Wire);
    EXPECT_EQ(Listed.AuthParamsOffset, Text.AuthParamsOffset);
    EXPECT_EQ(Listed.EncodeScopedPdu(), Text.EncodeScopedPdu());
    // The buffer starts with three stray octets, so an EncodeInto that appended instead of
    // replacing would begin with 1, 2, 3 and fail the comparison.
    TSnmpBytes Into = {1, 2, 3};
    Listed.EncodeInto(Into);
    EXPECT_EQ(Into, Wire);
    // Each OID's octets are the ones its text makes.
    for (size_t I = 0; I < Case.Oids.size(); ++I) {
      TSnmpBytes Ber;
      ASSERT_TRUE(OidToBer(Case.Oids[I], Ber));
      EXPECT_EQ(TSnmpBytes(Prepared.Oid(I), Prepared.Oid(I) + Prepared.OidSize(I)), Ber) << Case.Oids[I];
    }
  }
}

TEST(SnmpGetList, RefusesWhatCannotBeSent) {
  struct TCase {
    TKinletSnmpTextArray Oids;
    std::string Text;
  };
  // 4294967296 is 2^32, one past the largest arc, and a lone "1" has no second arc, though BER
  // packs the first two into one number. The 4097 OIDs of the last case are valid, so their count
  // alone is what is refused.
  const std::vector<TCase> Cases = {
      {{"1.3.6.1.2.1.1.3.0", "1.3.x"}, "SNMP OID \"1.3.x\" is not a valid object identifier"},
      {{"1.3.6.1.4294967296"}, "SNMP OID \"1.3.6.1.4294967296\" is not a valid object identifier"},
      {{"1"}, "SNMP OID \"1\" is not a valid object identifier"},
      {TKinletSnmpTextArray(TKinletSnmpMessage::MaxVarBinds + 1, "1.3.6.1"), "an SNMP GET holds at most 4096 varbinds"},
  };
  for (const TCase& Case : Cases) {
    try {
      TKinletSnmpGetList List(Case.Oids);
      // Reached only when the constructor returns. It records the failure without throwing, so the
      // handler below sees nothing but the constructor's own exception.
      ADD_FAILURE() << "no exception for " << Case.Text;
    } catch (const EKinletException& E) {
      EXPECT_EQ(std::string(E.what()), Case.Text);
    }
  }
}

// An answer as an agent writes it: the OIDs and values given.
TSnmpBytes Answer(const TKinletSnmpVarBindArray& VarBinds, int32_t ErrorStatus = 0) {
  TKinletSnmpMessage M = Headers(V::snmpV2c);
  M.PduType = TKinletSnmpPduType::pduResponse;
  M.ErrorStatus = ErrorStatus;
  for (const TKinletSnmpVarBind& B : VarBinds) M.AddVarBind(B.Oid, B.Tag, B.Value);
  return M.Encode();
}

TEST(SnmpGetList, TheRawDecodeReadsWhatTheTextDecodeReads) {
  // The values reach the edges of the number readers: the nine octets 00 FF .. 01 are the
  // Counter64 18374686479671623681 behind a zero sign octet, 00 FF FF FF FF is 4294967295, and a
  // lone FF is the Integer -1. The arcs 2.1967 share one number, 2 * 40 + 1967 = 2047, coded as 8F
  // 7F, and a value of 300 octets needs a length in the long form.
  const std::vector<TKinletSnmpVarBindArray> Cases = {
      {},
      {{"1.3.6.1.2.1.1.3.0", SnmpTag::TimeTicks, {0x01, 0x02, 0x03}}},
      {{"1.3.6.1.2.1.2.2.1.2.7", SnmpTag::OctetString, {'w', 'a', 'n', 0xE9}},
       {"1.3.6.1.2.1.31.1.1.1.6.7", SnmpTag::Counter64, {0x00, 0xFF, 0, 0, 0, 0, 0, 0, 1}},
       {"1.3.6.1.2.1.2.2.1.10.7", SnmpTag::Counter32, {0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
       {"1.3.6.1.2.1.2.2.1.8.7", SnmpTag::Integer, {0xFF}},
       {"1.3.6.1.2.1.31.1.1.1.10.7", SnmpTag::NoSuchInstance, {}},
       {"2.1967.4294967295", SnmpTag::OctetString, TSnmpBytes(300, 'x')}},
  };
  for (size_t C = 0; C < Cases.size(); ++C) {
    SCOPED_TRACE(C);
    const TSnmpBytes Wire = Answer(Cases[C]);
    TKinletSnmpMessage Text, Raw;
    // The flag decides where Decode puts the varbinds, so it has to be set before the call.
    Raw.DecodeRaw = true;
    ASSERT_EQ(Text.Decode(Wire), TKinletSnmpParseError::peNone) << Text.ParseErrorText;
    ASSERT_EQ(Raw.Decode(Wire), TKinletSnmpParseError::peNone) << Raw.ParseErrorText;
    EXPECT_TRUE(Raw.VarBinds.empty());
    ASSERT_EQ(Raw.RawVarBinds.size(), Text.VarBinds.size());
    EXPECT_EQ(Raw.RequestId, Text.RequestId);
    EXPECT_EQ(Raw.Community, Text.Community);
    for (size_t I = 0; I < Text.VarBinds.size(); ++I) {
      const TKinletSnmpRawVarBind& R = Raw.RawVarBinds[I];
      const TKinletSnmpVarBind& T = Text.VarBinds[I];
      EXPECT_EQ(R.Tag, T.Tag);
      EXPECT_EQ(TSnmpBytes(Raw.RawValue(R), Raw.RawValue(R) + R.ValueSize), T.Value);
      EXPECT_EQ(SnmpValueAsUInt64(R.Tag, Raw.RawValue(R), R.ValueSize, 42), VarBindAsUInt64(T, 42));
      EXPECT_EQ(SnmpValueAsInt64(R.Tag, Raw.RawValue(R), R.ValueSize, 42), VarBindAsInt64(T, 42));
      EXPECT_EQ(IsSnmpExceptionTag(R.Tag), IsSnmpExceptionValue(T));
    }
    // The same answer as text, for a report read from a raw decode.
    Raw.MaterializeVarBinds();
    ASSERT_EQ(Raw.VarBinds.size(), Text.VarBinds.size());
    for (size_t I = 0; I < Text.VarBinds.size(); ++I) {
      EXPECT_EQ(Raw.VarBinds[I].Oid, Text.VarBinds[I].Oid);
      EXPECT_EQ(Raw.VarBinds[I].Tag, Text.VarBinds[I].Tag);
      EXPECT_EQ(Raw.VarBinds[I].Value, Text.VarBinds[I].Value);
    }
    // A message reused for the next answer keeps nothing of this one.
    ASSERT_EQ(Raw.Decode(Answer({})), TKinletSnmpParseError::peNone);
    EXPECT_TRUE(Raw.RawVarBinds.empty());
  }
}

TEST(SnmpGetList, AnAnswerMatchesOnlyItsOwnOidsInItsOrder) {
  const TKinletSnmpTextArray Asked = {"1.3.6.1.2.1.2.2.1.2.7", "1.3.6.1.2.1.1.3.0", "1.3.6.1.2.1.2.2.1.10.7"};
  const TKinletSnmpGetList List(Asked);
  struct TCase {
    const char* Name;
    TKinletSnmpTextArray Oids;
    bool Matches;
  };
  // The asked OID is a prefix of 10.7.0, and the bare column is a prefix of the asked one, so a
  // comparison that stopped at the shorter length would take either for a match.
  const std::vector<TCase> Cases = {
      {"the same", Asked, true},
      {"two swapped", {Asked[1], Asked[0], Asked[2]}, false},
      {"one missing", {Asked[0], Asked[1]}, false},
      {"one more", {Asked[0], Asked[1], Asked[2], Asked[2]}, false},
      {"none", {}, false},
      {"another index", {"1.3.6.1.2.1.2.2.1.2.8", Asked[1], Asked[2]}, false},
      {"the column without its index", {"1.3.6.1.2.1.2.2.1.2", Asked[1], Asked[2]}, false},
      {"an index one arc longer", {Asked[0], Asked[1], "1.3.6.1.2.1.2.2.1.10.7.0"}, false},
      {"an index that shares its first octet", {Asked[0], Asked[1], "1.3.6.1.2.1.2.2.1.10.135"}, false},
  };
  for (const TCase& Case : Cases) {
    TKinletSnmpVarBindArray Binds;
    // The answer carries Counter32 values of 1, while the list was made from OID texts alone, so a
    // match shows that tags and values play no part in it.
    for (const std::string& Oid : Case.Oids) Binds.push_back({Oid, SnmpTag::Counter32, {1}});
    TKinletSnmpMessage Raw;
    Raw.DecodeRaw = true;
    ASSERT_EQ(Raw.Decode(Answer(Binds)), TKinletSnmpParseError::peNone) << Case.Name;
    EXPECT_EQ(List.Answers(Raw), Case.Matches) << Case.Name;
  }
}

}  // namespace
}  // namespace Kinlet
