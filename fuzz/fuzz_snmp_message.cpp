// Fuzz target: the SNMP decoders and the object identifier codec.  The
// first byte chooses what the rest is fed to: a whole message, a decrypted
// scoped PDU, the secured decode with fixed keys (authPriv with AES, DES
// and 3DES), or the OID text and BER forms.  Findings: a crash or
// sanitizer report, a message we decoded that we cannot write again or that
// reads back differently, and an identifier that does not survive a round
// trip; the raw decode or the OID check without text disagreeing with
// the text forms.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kinlet/net/socket/errors.h"
#include "kinlet/net/snmp/snmp_message.h"
#include "kinlet/net/snmp/snmp_oid.h"
#include "kinlet/net/snmp/snmp_usm.h"

using namespace Kinlet;

namespace {

const TKinletSnmpUsmKeys& Keys(uint8_t Which) {
  static TKinletSnmpUsmKeys Table[3];
  static bool Made = false;
  if (!Made) {
    const TKinletSnmpPrivType Privs[3] = {TKinletSnmpPrivType::sptAes128, TKinletSnmpPrivType::sptDes,
                                          TKinletSnmpPrivType::spt3Des};
    for (int I = 0; I < 3; ++I) {
      Table[I].AuthType = TKinletSnmpAuthType::satSha256;
      Table[I].PrivType = Privs[I];
      Table[I].AuthKey.assign(32, static_cast<uint8_t>(0x11 + I));
      Table[I].PrivKey.assign(32, static_cast<uint8_t>(0x22 + I));
    }
    Made = true;
  }
  return Table[Which % 3];
}

void CheckRewrite(TKinletSnmpMessage& M) {
  TKinletSnmpMessage Copy = M;
  TSnmpBytes Again;
  try {
    Again = Copy.Encode();
  } catch (const EKinletException&) {
    std::abort();
  }
  TKinletSnmpMessage Back;
  if (Back.Decode(Again) != TKinletSnmpParseError::peNone) std::abort();
  if (Back.Version != M.Version || Back.PduType != M.PduType || Back.RequestId != M.RequestId ||
      Back.Community != M.Community || Back.VarBinds.size() != M.VarBinds.size() || Back.EngineID != M.EngineID ||
      Back.UserName != M.UserName || Back.EncryptedPDU != M.EncryptedPDU)
    std::abort();
  for (size_t I = 0; I < M.VarBinds.size(); ++I)
    if (Back.VarBinds[I].Oid != M.VarBinds[I].Oid || Back.VarBinds[I].Tag != M.VarBinds[I].Tag ||
        (M.VarBinds[I].Tag != SnmpTag::Null && Back.VarBinds[I].Value != M.VarBinds[I].Value))
      std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) return 0;
  const uint8_t Mode = Data[0];
  const uint8_t* Rest = Data + 1;
  const size_t Count = Size - 1;
  switch (Mode % 5) {
    case 0: {
      TKinletSnmpMessage M;
      const TKinletSnmpParseError Kind = M.Decode(Rest, Count);
      if (Kind == TKinletSnmpParseError::peNone) {
        CheckRewrite(M);
      } else if (!M.VarBinds.empty() || !M.Community.empty() || M.ParseErrorText.empty()) {
        std::abort();
      }
      // The raw decode refuses what the text decode refuses and otherwise
      // reads the same varbinds.
      TKinletSnmpMessage Raw;
      Raw.DecodeRaw = true;
      if (Raw.Decode(Rest, Count) != Kind || Raw.ParseErrorText != M.ParseErrorText || !Raw.VarBinds.empty())
        std::abort();
      if (Kind == TKinletSnmpParseError::peNone) {
        if (Raw.RawVarBinds.size() != M.VarBinds.size()) std::abort();
        Raw.MaterializeVarBinds();
        for (size_t I = 0; I < M.VarBinds.size(); ++I)
          if (Raw.VarBinds[I].Oid != M.VarBinds[I].Oid || Raw.VarBinds[I].Tag != M.VarBinds[I].Tag ||
              Raw.VarBinds[I].Value != M.VarBinds[I].Value)
            std::abort();
      }
      break;
    }
    case 1: {
      TKinletSnmpMessage M;
      const TSnmpBytes Bytes(Rest, Rest + Count);
      if (M.DecodeScopedPdu(Bytes) != TKinletSnmpParseError::peNone && !M.VarBinds.empty()) std::abort();
      break;
    }
    case 2: {
      TKinletSnmpMessage M;
      bool Authenticated = false;
      UsmSecureDecode(M, Rest, static_cast<int64_t>(Count), Keys(static_cast<uint8_t>(Mode / 5)), Authenticated);
      break;
    }
    case 3: {
      // Text to BER and back: what was accepted reads back to a text that
      // writes the same octets.
      const std::string Text(reinterpret_cast<const char*>(Rest), Count);
      TSnmpBytes Ber, Again;
      std::string Canonical;
      if (OidToBer(Text, Ber)) {
        if (!BerToOid(Ber.data(), Ber.size(), Canonical)) std::abort();
        if (!OidToBer(Canonical, Again) || Again != Ber) std::abort();
        if (OidCompare(Text, Canonical) != 0) std::abort();
      }
      break;
    }
    case 4: {
      // BER to text and back: the same octets.
      std::string Text;
      TSnmpBytes Again;
      if (BerOidValid(Rest, Count) != BerToOid(Rest, Count, Text)) std::abort();
      if (BerToOid(Rest, Count, Text)) {
        if (!OidToBer(Text, Again)) std::abort();
        if (Again != TSnmpBytes(Rest, Rest + Count)) std::abort();
      }
      break;
    }
  }
  return 0;
}
