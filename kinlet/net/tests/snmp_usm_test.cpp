// User-based security against outside references: the published RFC 3414
// key vectors, and for every authentication and privacy pair the key
// material that pysnmp's own functions derive (run by /usr/bin/python3, so
// the extension chains are checked against an implementation that is not
// ours).  Then the checks of received messages: MAC placement and length,
// level mismatches, reports at any level, ciphertext that cannot decrypt.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kinlet/crypto/crypto.h"
#include "kinlet/net/socket/errors.h"
#include "kinlet/net/snmp/snmp_usm.h"
#include "tests/support/temp_data_folder.h"

namespace Kinlet {
namespace {

using A = TKinletSnmpAuthType;
using P = TKinletSnmpPrivType;

TSnmpBytes Hex(const std::string& Text) {
  TSnmpBytes Out;
  // The bound I + 1 leaves out a last unpaired digit: "8000" gives 80 00 and "800" gives just 80.
  // A pair such as "zz" makes std::stoi throw.
  for (size_t I = 0; I + 1 < Text.size(); I += 2)
    Out.push_back(static_cast<uint8_t>(std::stoi(Text.substr(I, 2), nullptr, 16)));
  return Out;
}

// The digits are lower case, as Python's hex() prints them, because the tests compare keys and
// ciphertext as text.
std::string ToHex(const TSnmpBytes& Bytes) {
  std::string Out;
  char Two[4];
  for (uint8_t B : Bytes) {
    std::snprintf(Two, sizeof Two, "%02x", B);
    Out += Two;
  }
  return Out;
}

// Runs a Python script with Debian's interpreter; its standard output.
std::string RunPython(const std::string& Script) {
  // The child process reads the script from this folder, so the folder stays in scope until pclose
  // has waited for that process to end.
  Meterix::Testing::TTempDataFolder Folder;
  const std::string Path = Folder.File("oracle.py");
  Meterix::Testing::WriteFile(Path, Script);
  FILE* Pipe = popen(("/usr/bin/python3 " + Path).c_str(), "r");
  if (!Pipe) return "";
  std::string Out;
  char Buffer[4096];
  size_t Count;
  while ((Count = std::fread(Buffer, 1, sizeof Buffer, Pipe)) > 0) Out.append(Buffer, Count);
  // pclose waits for the script and gives its exit status, so a missing module or an exception in
  // Python fails the test here. It is an EXPECT because gtest's ASSERT macros return void and
  // cannot stand in a function that returns a string.
  EXPECT_EQ(pclose(Pipe), 0) << Out;
  return Out;
}

const TSnmpBytes Rfc3414Engine = Hex("000000000000000000000002");

TEST(SnmpUsmKeys, PublishedVectorsOfRfc3414) {
  struct TCase {
    A Auth;
    std::string Ku, Kul;
  };
  const std::vector<TCase> Cases = {
      {A::satMd5, "9faf3283884e92834ebc9847d8edd963", "526f5eed9fcce26f8964c2930787d82b"},
      {A::satSha1, "9fb5cc0381497b3793528939ff788d5d79145211", "6695febc9288e36282235fc7151f128497b38f3f"},
  };
  for (const auto& Case : Cases) {
    // Ku is the hash of the password repeated up to 1048576 octets, and Kul binds it to one
    // engine. Checking both tells which of the two steps went wrong.
    const TSnmpBytes Ku = UsmPasswordToKeyFor(Case.Auth, "maplesyrup");
    EXPECT_EQ(ToHex(Ku), Case.Ku) << SnmpAuthName(Case.Auth);
    EXPECT_EQ(ToHex(UsmLocalizeKey(Case.Auth, Ku, Rfc3414Engine)), Case.Kul) << SnmpAuthName(Case.Auth);
  }
}

// Prints three words per key: the authentication code, the privacy code and the key in hex. The
// test casts the codes back to A and P, so renumbering either enum breaks the pairing. Codes 1 and
// 3 take the first 16 octets of the localised key as they are; the other five come from pysnmp's
// own localizeKey methods. The engine ID and both passphrases have to match those in the test
// below.
const char* const OracleScript = R"PY(
import hashlib
from pysnmp.proto.secmod.rfc3414 import localkey
from pysnmp.proto.secmod.rfc3414.auth import hmacmd5, hmacsha
from pysnmp.proto.secmod.rfc7860.auth import hmacsha2
from pysnmp.proto.secmod.eso.priv import aes192, aes256, des3
from pyasn1.type import univ
engine = univ.OctetString(hexValue='80001f8880e9630000d61ff449')
auths = [('1', hashlib.md5, hmacmd5.HmacMd5.serviceID), ('2', hashlib.sha1, hmacsha.HmacSha.serviceID),
         ('3', hashlib.sha224, hmacsha2.HmacSha2.sha224ServiceID),
         ('4', hashlib.sha256, hmacsha2.HmacSha2.sha256ServiceID),
         ('5', hashlib.sha384, hmacsha2.HmacSha2.sha384ServiceID),
         ('6', hashlib.sha512, hmacsha2.HmacSha2.sha512ServiceID)]
for code, h, proto in auths:
    ku = localkey.hashPassphrase(b'privpass123', h)
    kul = bytes(localkey.localizeKey(ku, engine, h))
    out = {'1': kul[:16], '3': kul[:16],
           '2': des3.Des3().localizeKey(proto, ku, engine),
           '4': aes192.AesBlumenthal192().localizeKey(proto, ku, engine),
           '5': aes192.Aes192().localizeKey(proto, ku, engine),
           '6': aes256.AesBlumenthal256().localizeKey(proto, ku, engine),
           '7': aes256.Aes256().localizeKey(proto, ku, engine)}
    for priv, key in sorted(out.items()):
        print(code, priv, bytes(key).hex())
    print(code, 'long', bytes(localkey.hashPassphrase(b'x' * 4999 + b'y', h)).hex())
)PY";

TEST(SnmpUsmKeys, EveryPairAgreesWithPysnmp) {
  std::istringstream Lines(RunPython(OracleScript));
  const TSnmpBytes Engine = Hex("80001f8880e9630000d61ff449");
  std::string AuthCode, PrivCode, Expected;
  int Checked = 0;
  // The same 5000 octets as the script's b'x' * 4999 + b'y'. Repeated up to 1048576 octets they
  // make 209 whole copies and 3576 octets of the next, so the last piece ends before its 'y'. A
  // copy that wrapped in the wrong place would move a 'y' and change the digest.
  std::string LongPass(4999, 'x');
  LongPass += 'y';
  while (Lines >> AuthCode >> PrivCode >> Expected) {
    const auto Auth = static_cast<A>(std::stoi(AuthCode));
    // Checked before PrivCode is turned into a number, since std::stoi would throw on "long".
    if (PrivCode == "long") {
      // 5000 bytes: one passphrase per piece, the last piece 1048576 mod 5000.
      EXPECT_EQ(ToHex(UsmPasswordToKeyFor(Auth, LongPass)), Expected) << SnmpAuthName(Auth);
      continue;
    }
    const auto Priv = static_cast<P>(std::stoi(PrivCode));
    const TSnmpBytes Master = UsmPasswordToKeyFor(Auth, "privpass123");
    // UsmPrivKey takes the master key before localisation, together with the engine ID: it
    // localises the key itself and brings the result to the length the cipher needs.
    const TSnmpBytes Key = UsmPrivKey(Auth, Priv, Master, Engine);
    EXPECT_EQ(static_cast<int>(Key.size()), UsmPrivKeyLength(Priv));
    EXPECT_EQ(ToHex(Key), Expected) << SnmpAuthName(Auth) << " with " << SnmpPrivName(Priv);
    ++Checked;
  }
  // Six authentication codes by seven privacy codes make 42; the "long" lines are not counted.
  // Without this check, a script that printed nothing or stopped halfway would leave the loop with
  // no failed comparison.
  EXPECT_EQ(Checked, 6 * 7) << "the oracle did not answer for every pair";
}

TEST(SnmpUsmKeys, RefusalsRaiseTheirTexts) {
  struct TCase {
    const char* Name;
    std::function<void()> Call;
    std::string Text;
  };
  const TSnmpBytes Key16(16, 1);
  // The short salt goes with AES-128, whose key length Key16 meets, so the salt is the one thing
  // left to refuse; the short keys come with a full 8-byte salt for the same reason. The data is
  // null with length 0, so these refusals depend on the parameters alone.
  const std::vector<TCase> Cases = {
      {"empty passphrase", [] { UsmPasswordToKeyFor(A::satSha1, ""); }, "SNMPv3 authentication password is empty"},
      {"no algorithm", [] { UsmPasswordToKeyFor(A::satNone, "abcdefgh"); },
       "No SNMPv3 authentication algorithm is configured"},
      {"empty master", [] { UsmLocalizeKey(A::satMd5, {}, Rfc3414Engine); }, "SNMPv3 master key is empty"},
      {"no engine", [&] { UsmLocalizeKey(A::satMd5, Key16, {}); },
       "SNMPv3 key localisation requires the authoritative engine ID"},
      {"privNoAuth", [&] { UsmPrivKey(A::satNone, P::sptAes128, Key16, Rfc3414Engine); },
       "SNMPv3 privacy requires authentication; USM does not define privNoAuth"},
      {"empty MAC key", [] { UsmComputeMac(A::satSha1, {}, nullptr, 0); }, "SNMPv3 localised key is empty"},
      {"no cipher", [&] { UsmEncrypt(P::sptNone, Key16, 0, 0, TSnmpBytes(8), nullptr, 0); },
       "No SNMPv3 privacy algorithm is configured"},
      {"short key", [&] { UsmEncrypt(P::sptAes256, Key16, 0, 0, TSnmpBytes(8), nullptr, 0); },
       "SNMPv3 AES-256 requires a 32-byte privacy key; received 16 bytes"},
      {"short salt", [&] { UsmEncrypt(P::sptAes128, Key16, 0, 0, TSnmpBytes(7), nullptr, 0); },
       "SNMPv3 msgPrivacyParameters must be 8 bytes; received 7 bytes"},
      {"short key on decrypt", [&] { UsmDecrypt(P::spt3Des, Key16, 0, 0, TSnmpBytes(8), nullptr, 0); },
       "SNMPv3 3DES requires a 32-byte privacy key; received 16 bytes"},
  };
  for (const auto& Case : Cases) {
    try {
      Case.Call();
      ADD_FAILURE() << Case.Name << " was not refused";
    } catch (const EKinletException& E) {
      EXPECT_EQ(std::string(E.what()), Case.Text) << Case.Name;
    }
  }
}

// A GET secured with the given keys, decoded back by the receiving side.
struct TSecured {
  // Kept as UsmSecureEncode left it, so that tests can read the AuthParamsOffset and PrivParams
  // that went into Wire.
  TKinletSnmpMessage Message;
  TSnmpBytes Wire;
};

TSecured Secure(const TKinletSnmpUsmKeys& Keys, TKinletSnmpPduType Type = TKinletSnmpPduType::pduGetRequest) {
  TSecured S;
  // The same engine ID that KeysFor localises to. The two have to change together, or the message
  // would name an engine its keys do not belong to.
  S.Message.EngineID = Hex("80001f8880aabbccdd");
  S.Message.EngineBoots = 7;
  S.Message.EngineTime = 4242;
  S.Message.UserName = "u";
  S.Message.MsgID = 99;
  S.Message.RequestId = 11;
  S.Message.PduType = Type;
  S.Message.ContextEngineID = S.Message.EngineID;
  S.Message.AddVarBind("1.3.6.1.2.1.1.3.0", 0x05);
  uint64_t Salt = 0x0102030405060708ull;
  S.Wire = UsmSecureEncode(S.Message, Keys, Salt, true);
  // UsmSecureEncode moves the caller's counter on by one when it encrypts and leaves it alone
  // otherwise, so the next message under the same key gets a new salt and with it a new IV.
  EXPECT_EQ(Salt, Keys.PrivType == P::sptNone ? 0x0102030405060708ull : 0x0102030405060709ull);
  return S;
}

// The two passphrases differ, so a key used in the other's place does not go unnoticed. Both are
// hashed with the authentication algorithm, because USM derives the privacy key with it too; a
// Priv given without an Auth therefore ends in the exception of UsmPasswordToKeyFor.
TKinletSnmpUsmKeys KeysFor(A Auth, P Priv) {
  TKinletSnmpUsmKeys K;
  K.AuthType = Auth;
  K.PrivType = Priv;
  const TSnmpBytes Engine = Hex("80001f8880aabbccdd");
  if (Auth != A::satNone) K.AuthKey = UsmLocalizeKey(Auth, UsmPasswordToKeyFor(Auth, "authpass123"), Engine);
  if (Priv != P::sptNone) K.PrivKey = UsmPrivKey(Auth, Priv, UsmPasswordToKeyFor(Auth, "privpass123"), Engine);
  return K;
}

TEST(SnmpUsmMessages, EveryPairRoundTripsAndATamperedByteIsCaught) {
  // Starts at 1 because USM has no privacy without authentication. Privacy starts at 0, none,
  // which makes 6 * 8 = 48 pairs.
  for (int AuthIndex = 1; AuthIndex <= 6; ++AuthIndex) {
    for (int PrivIndex = 0; PrivIndex <= 7; ++PrivIndex) {
      const auto Keys = KeysFor(static_cast<A>(AuthIndex), static_cast<P>(PrivIndex));
      const std::string Pair = SnmpAuthName(Keys.AuthType) + "/" + SnmpPrivName(Keys.PrivType);
      TSecured S = Secure(Keys);
      TKinletSnmpMessage R;
      bool Authenticated = false;
      ASSERT_EQ(UsmSecureDecode(R, S.Wire.data(), static_cast<int64_t>(S.Wire.size()), Keys, Authenticated),
                TKinletUsmVerdict::uvAccepted)
          << Pair;
      EXPECT_TRUE(Authenticated);
      ASSERT_EQ(R.VarBinds.size(), 1u) << Pair;
      EXPECT_EQ(R.VarBinds[0].Oid, "1.3.6.1.2.1.1.3.0");
      EXPECT_EQ(R.RequestId, 11);
      if (Keys.PrivType != P::sptNone) {
        EXPECT_EQ(R.PrivParams.size(), 8u);
        EXPECT_FALSE(R.EncryptedPDU.empty());
      }
      // One flipped bit that still decodes (the OID's last arc, or the
      // ciphertext) is caught by the MAC.
      TSnmpBytes Bad = S.Wire;
      // In clear the message ends in 03 00 05 00, the last two arcs and the Null value, so the
      // third octet from the end is the arc 0. It turns into 1, which is still valid BER.
      Bad[Bad.size() - 3] ^= 0x01;
      EXPECT_EQ(UsmSecureDecode(R, Bad.data(), static_cast<int64_t>(Bad.size()), Keys, Authenticated),
                TKinletUsmVerdict::uvWrongDigest)
          << Pair;
      // The accepted message above left this true, so the refusal itself has to clear it.
      EXPECT_FALSE(Authenticated);
    }
  }
}

// The keyed HMAC and cipher made once per set of keys write the octets
// the per-message ones write, and the check with them accepts, decrypts
// and catches a flipped bit as the one without them does, leaving the
// received octets as they came.
TEST(SnmpUsmMessages, EnginesMadeOnceWriteAndCheckAsThePerMessageOnes) {
  for (int AuthIndex = 1; AuthIndex <= 6; ++AuthIndex) {
    for (int PrivIndex = 0; PrivIndex <= 7; ++PrivIndex) {
      const auto Keys = KeysFor(static_cast<A>(AuthIndex), static_cast<P>(PrivIndex));
      const std::string Pair = SnmpAuthName(Keys.AuthType) + "/" + SnmpPrivName(Keys.PrivType);
      TKinletSnmpUsmEngines Engines;
      UsmMakeEngines(Keys, Engines);
      ASSERT_TRUE(Engines.Hmac) << Pair;
      EXPECT_EQ(Engines.Cipher != nullptr, PrivIndex != 0) << Pair;
      const TSecured S = Secure(Keys);
      // This copy has been through Secure's encoding and is encoded three more times, so neither
      // what a pass leaves in the message nor any state in the engines may show in the next
      // octets.
      TKinletSnmpMessage M = S.Message;
      for (int Message = 0; Message < 3; ++Message) {
        // The same salt as Secure's: the same octets, message after message.
        uint64_t Salt = 0x0102030405060708ull;
        const TSnmpBytes Wire = UsmSecureEncode(M, Keys, Salt, true, &Engines);
        ASSERT_EQ(Wire, S.Wire) << Pair << ", message " << Message;
        TKinletSnmpMessage R;
        // The last of the three passes checks a raw decode, whose varbinds have to land in
        // RawVarBinds after decryption too.
        R.DecodeRaw = Message == 2;
        ASSERT_EQ(R.Decode(Wire), TKinletSnmpParseError::peNone) << Pair;
        bool Authenticated = false;
        ASSERT_EQ(UsmSecureCheck(R, Wire.data(), static_cast<int64_t>(Wire.size()), Keys, Authenticated, &Engines),
                  TKinletUsmVerdict::uvAccepted)
            << Pair;
        EXPECT_TRUE(Authenticated);
        EXPECT_EQ(R.RequestId, 11);
        EXPECT_EQ((R.DecodeRaw ? R.RawVarBinds.size() : R.VarBinds.size()), 1u) << Pair;
        TSnmpBytes Bad = Wire;
        Bad[Bad.size() - 3] ^= 0x01;
        const TSnmpBytes Received = Bad;
        TKinletSnmpMessage B;
        ASSERT_EQ(B.Decode(Bad), TKinletSnmpParseError::peNone) << Pair;
        EXPECT_EQ(UsmSecureCheck(B, Bad.data(), static_cast<int64_t>(Bad.size()), Keys, Authenticated, &Engines),
                  TKinletUsmVerdict::uvWrongDigest)
            << Pair;
        EXPECT_FALSE(Authenticated);
        EXPECT_EQ(Bad, Received);
      }
      // Engines of other keys cannot pass for these.
      const auto Other = KeysFor(static_cast<A>(AuthIndex == 1 ? 2 : 1), P::sptNone);
      TKinletSnmpUsmEngines Wrong;
      UsmMakeEngines(Other, Wrong);
      TKinletSnmpMessage R;
      ASSERT_EQ(R.Decode(S.Wire), TKinletSnmpParseError::peNone);
      bool Authenticated = true;
      // Which refusal comes back is left open; the test asks just that the message is not
      // accepted.
      EXPECT_NE(UsmSecureCheck(R, S.Wire.data(), static_cast<int64_t>(S.Wire.size()), Keys, Authenticated, &Wrong),
                TKinletUsmVerdict::uvAccepted)
          << Pair;
    }
  }
}

TEST(SnmpUsmMessages, SaltsFollowTheCounter) {
  // AES: the counter's eight bytes; DES: the boots then the counter's low half.
  TSecured Aes = Secure(KeysFor(A::satSha1, P::sptAes128));
  EXPECT_EQ(ToHex(Aes.Message.PrivParams), "0102030405060708");
  TSecured Des = Secure(KeysFor(A::satSha1, P::sptDes));
  // Boots is 7, which gives 00000007, and the low half of 0x0102030405060708 is 05060708; the high
  // half does not appear.
  EXPECT_EQ(ToHex(Des.Message.PrivParams), "0000000705060708");
}

TEST(SnmpUsmMessages, MacCheckRefusesWrongShapesAndLeavesTheMessageAsItWas) {
  const auto Keys = KeysFor(A::satMd5, P::sptNone);
  TSecured S = Secure(Keys);
  const int64_t Offset = S.Message.AuthParamsOffset;
  const auto Length = static_cast<int64_t>(S.Wire.size());
  TSnmpBytes Copy = S.Wire;
  EXPECT_TRUE(UsmVerifyMac(A::satMd5, Keys.AuthKey, Copy.data(), Copy.size(), Length, Offset, 12));
  // The MAC is computed with its own field set to zero, so this shows that the caller's buffer
  // holds the received MAC again, or still, after the check.
  EXPECT_EQ(Copy, S.Wire);
  EXPECT_FALSE(UsmVerifyMac(A::satMd5, Keys.AuthKey, Copy.data(), Copy.size(), Length, Offset, 11));
  // This call and the next two would reach outside the buffer: 12 octets from Length - 11 end one
  // past the message, Length + 1 is more than the buffer holds, and -1 lies before its start.
  EXPECT_FALSE(UsmVerifyMac(A::satMd5, Keys.AuthKey, Copy.data(), Copy.size(), Length, Length - 11, 12));
  EXPECT_FALSE(UsmVerifyMac(A::satMd5, Keys.AuthKey, Copy.data(), Copy.size(), Length + 1, Offset, 12));
  EXPECT_FALSE(UsmVerifyMac(A::satMd5, Keys.AuthKey, Copy.data(), Copy.size(), Length, -1, 12));
  TSnmpBytes OtherKey = Keys.AuthKey;
  OtherKey[0] ^= 1;
  EXPECT_FALSE(UsmVerifyMac(A::satMd5, OtherKey, Copy.data(), Copy.size(), Length, Offset, 12));
  EXPECT_EQ(Copy, S.Wire);

  // Authentication parameters of 11 bytes under MD5: a wrong digest.
  TKinletSnmpMessage M = S.Message;
  M.AuthParams.assign(11, 0);
  const TSnmpBytes Short = M.Encode();
  TKinletSnmpMessage R;
  bool Authenticated = true;
  EXPECT_EQ(UsmSecureDecode(R, Short.data(), static_cast<int64_t>(Short.size()), Keys, Authenticated),
            TKinletUsmVerdict::uvWrongDigest);
}

TEST(SnmpUsmMessages, LevelsReportsAndUndecryptableReplies) {
  const auto AuthPriv = KeysFor(A::satSha256, P::sptAes192);
  const auto None = KeysFor(A::satNone, P::sptNone);
  TKinletSnmpMessage R;
  bool Authenticated = false;
  struct TCase {
    const char* Name;
    TKinletSnmpPduType Type;
    TKinletUsmVerdict Verdict;
  };
  // A noAuthNoPriv Report to an authPriv request is taken (discovery needs
  // it); a noAuthNoPriv Response is not.
  for (const TCase& Case : std::vector<TCase>{{"report", TKinletSnmpPduType::pduReport, TKinletUsmVerdict::uvAccepted},
                                              {"response", TKinletSnmpPduType::pduResponse,
                                               TKinletUsmVerdict::uvLevelMismatch}}) {
    TSecured Plain = Secure(None, Case.Type);
    EXPECT_EQ(UsmSecureDecode(R, Plain.Wire.data(), static_cast<int64_t>(Plain.Wire.size()), AuthPriv, Authenticated),
              Case.Verdict)
        << Case.Name;
    EXPECT_FALSE(Authenticated);
  }
  // Privacy flag without authentication flag.
  TKinletSnmpMessage M;
  M.Version = TKinletSnmpVersion::snmpV3;
  M.MsgFlags = 0x02;
  M.EngineID = Hex("8000");
  // A single 00 octet is no scoped PDU in any case, yet the expected verdict is the level's and
  // not uvMalformed: the flags are judged before the content.
  M.EncryptedPDU = Hex("00");
  TSnmpBytes Wire = M.Encode();
  EXPECT_EQ(UsmSecureDecode(R, Wire.data(), static_cast<int64_t>(Wire.size()), AuthPriv, Authenticated),
            TKinletUsmVerdict::uvLevelMismatch);
  // An authPriv reply to keys without privacy: authenticated but not decrypted.
  TSecured Secret = Secure(AuthPriv, TKinletSnmpPduType::pduResponse);
  auto AuthOnly = AuthPriv;
  // AuthKey stays, so the MAC still verifies and the missing privacy is the sole reason for the
  // verdict.
  AuthOnly.PrivType = P::sptNone;
  EXPECT_EQ(UsmSecureDecode(R, Secret.Wire.data(), static_cast<int64_t>(Secret.Wire.size()), AuthOnly, Authenticated),
            TKinletUsmVerdict::uvNotDecrypted);
  // Wrong privacy key: the plaintext is no scoped PDU.
  auto WrongPriv = AuthPriv;
  // The MAC covers the ciphertext and uses the other key, so it still passes. AES in CFB mode has
  // no check of its own and decrypts to noise, which shows when the result is parsed.
  WrongPriv.PrivKey[0] ^= 0x55;
  EXPECT_EQ(UsmSecureDecode(R, Secret.Wire.data(), static_cast<int64_t>(Secret.Wire.size()), WrongPriv, Authenticated),
            TKinletUsmVerdict::uvMalformed);
  EXPECT_EQ(UsmSecureDecode(R, Secret.Wire.data(), 0, AuthPriv, Authenticated), TKinletUsmVerdict::uvMalformed);
  // DES ciphertext of 7 bytes, or parameters that are not 8 bytes, give nothing.
  const TSnmpBytes DesKey(16, 3);
  const TSnmpBytes Seven(7, 1), Eight(8, 1);
  // A short key raises, but wrong lengths in received data return an empty result. DES works on
  // blocks of 8, so 7 octets cannot be decrypted. The third call keeps the key and has both
  // lengths at 8, which shows that the emptiness comes from the lengths.
  EXPECT_TRUE(UsmDecrypt(P::sptDes, DesKey, 1, 1, TSnmpBytes(8), Seven.data(), 7).empty());
  EXPECT_TRUE(UsmDecrypt(P::sptDes, DesKey, 1, 1, TSnmpBytes(7), Eight.data(), 8).empty());
  EXPECT_FALSE(UsmDecrypt(P::sptDes, DesKey, 1, 1, TSnmpBytes(8), Eight.data(), 8).empty());
}

// The ciphers against OpenSSL's command line, so the IV layout (boots,
// time, salt for AES; pre-IV XOR salt for DES) is checked by a party that
// knows nothing of SNMP.
TEST(SnmpUsmMessages, CiphertextMatchesOpenSsl) {
  struct TCase {
    P Priv;
    const char* Cipher;
  };
  const TSnmpBytes Material = Hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  const TSnmpBytes Salt = Hex("a1a2a3a4a5a6a7a8");
  const std::string Plain = "a scoped PDU of thirty-one bytes";
  for (const TCase& Case : std::vector<TCase>{{P::sptAes128, "aes-128-cfb"},
                                              {P::sptAes192, "aes-192-cfb"},
                                              {P::sptAes256Cisco, "aes-256-cfb"},
                                              {P::sptDes, "des-cbc"},
                                              {P::spt3Des, "des-ede3-cbc"}}) {
    const TSnmpBytes Ours = UsmEncrypt(Case.Priv, Material, 0x01020304, 0x0a0b0c0d, Salt,
                                       reinterpret_cast<const uint8_t*>(Plain.data()),
                                       static_cast<int64_t>(Plain.size()));
    const bool Aes = Case.Priv != P::sptDes && Case.Priv != P::spt3Des;
    // This is the cipher key alone, without the pre-IV: DES uses 8 of its 16 octets of material as
    // key and 3DES 24 of its 32. The AES variants have no pre-IV and use 16, 24 or 32.
    const size_t KeyLength = Case.Priv == P::sptDes ? 8 : Case.Priv == P::sptAes128 ? 16 : Case.Priv == P::sptAes256Cisco ? 32 : 24;
    TSnmpBytes IV;
    if (Aes) {
      // Boots 0x01020304 and time 0x0a0b0c0d in big-endian order; with the 8 octets of salt they
      // fill the 16 octets of an AES block.
      IV = Hex("010203040a0b0c0d");
      IV.insert(IV.end(), Salt.begin(), Salt.end());
    } else {
      // The pre-IV is the last 8 octets of the material, from 16 - 8 = 8 for DES and from 32 - 8 =
      // 24 for 3DES. The first IV octet for DES is thus 08 XOR a1 = a9.
      const size_t Pre = static_cast<size_t>(UsmPrivKeyLength(Case.Priv)) - 8;
      for (size_t I = 0; I < 8; ++I) IV.push_back(Material[Pre + I] ^ Salt[I]);
    }
    std::string Padded = Plain;
    // CBC needs whole blocks, so the length is rounded up to a multiple of 8 and filled with
    // zeros: 32 stays 32, and 33 would become 40. CFB takes any length.
    if (!Aes) Padded.resize((Padded.size() + 7) / 8 * 8, '\0');
    // -nopad turns off OpenSSL's own padding, since the input is already whole blocks. Single DES
    // lives in the legacy provider, and naming one provider stops the default one from loading by
    // itself, so both are named.
    const std::string Script = "import subprocess,sys\n"
                               "r=subprocess.run(['openssl','enc','-" + std::string(Case.Cipher) +
                               "','-nopad','-provider','legacy','-provider','default','-K','" +
                               ToHex(TSnmpBytes(Material.begin(), Material.begin() + static_cast<long>(KeyLength))) +
                               "','-iv','" + ToHex(IV) + "'],input=bytes.fromhex('" +
                               ToHex(TSnmpBytes(Padded.begin(), Padded.end())) +
                               "'),capture_output=True)\nsys.stderr.write(r.stderr.decode())\nprint(r.stdout.hex())\n";
    std::string Out = RunPython(Script);
    while (!Out.empty() && Out.back() == '\n') Out.pop_back();
    // When openssl fails, the script still exits with 0 and prints an empty line, so it is this
    // comparison that catches it.
    EXPECT_EQ(ToHex(Ours), Out) << SnmpPrivName(Case.Priv);
    const TSnmpBytes Back = UsmDecrypt(Case.Priv, Material, 0x01020304, 0x0a0b0c0d, Salt, Ours.data(),
                                       static_cast<int64_t>(Ours.size()));
    EXPECT_EQ(std::string(Back.begin(), Back.end()), Padded) << SnmpPrivName(Case.Priv);
  }
}

TEST(SnmpUsmNames, OutcomesAndReports) {
  EXPECT_EQ(UsmReportOutcome("1.3.6.1.6.3.15.1.1.2.0"), TKinletSnmpOutcome::soNotInTimeWindow);
  EXPECT_EQ(UsmReportOutcome("1.3.6.1.6.3.15.1.1.4.0"), TKinletSnmpOutcome::soUnknownEngineId);
  // Without the final .0 the text names the counter's object and not its instance, so it falls
  // back to the general soReport.
  EXPECT_EQ(UsmReportOutcome("1.3.6.1.6.3.15.1.1.2"), TKinletSnmpOutcome::soReport);
  EXPECT_EQ(SnmpOutcomeText(TKinletSnmpOutcome::soErrorStatus), "agent reported an error");
  EXPECT_EQ(UsmSecurityLevel(A::satNone, P::sptNone), 0);
  EXPECT_EQ(UsmSecurityLevel(A::satMd5, P::sptNone), 1);
  EXPECT_EQ(UsmSecurityLevel(A::satMd5, P::spt3Des), 2);
}

}  // namespace
}  // namespace Kinlet
