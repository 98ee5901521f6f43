// Runs the CBC record check under valgrind's memcheck with the decrypted
// record and the MAC key marked undefined: a clean run means no branch and
// no memory index followed the padding, the content length or the MAC,
// apart from the one outcome (and, for a good record, its length) that the
// check declassifies on purpose.  The "cbc-naive" mode runs the textbook
// check, which hashes just the content its padding byte points at; memcheck
// must report that one, or the probe proves nothing.
//
// The "premaster" mode encrypts an RSA premaster marked undefined, and
// "premaster-public" does the same with the variable-time exponentiation,
// which memcheck must report.
//
// Usage: tls_constant_time_probe cbc-record|cbc-naive|premaster|premaster-public
#include <valgrind/memcheck.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "kinlet/crypto/crypto.h"
#include "kinlet/net/tls/tls_cbc_record_check.h"
#include "kinlet/net/tls/tls_peer_key.h"

using namespace Kinlet;
using Kinlet::Crypto::TKinletCryptoHashAlgorithm;

namespace {

TBytes Pattern(size_t Count, uint8_t Seed) {
  TBytes Out(Count);
  uint32_t State = Seed * 2654435761u + 1;
  for (auto& B : Out) {
    State = State * 1103515245u + 12345u;
    B = static_cast<uint8_t>(State >> 24);
  }
  return Out;
}

struct TRecord {
  TKinletCryptoHashAlgorithm Hash;
  size_t MacLength, Block, Content, Padding;
  int Spoil;  // 0 good, 1 MAC, 2 padding
};

// Content, MAC, padding: what the record holds after decryption.
TBytes Decrypted(const TRecord& R, const TBytes& Key, uint64_t Sequence) {
  const TBytes Content = Pattern(R.Content, static_cast<uint8_t>(R.Content));
  TBytes Input(13);
  for (int I = 0; I < 8; ++I) Input[static_cast<size_t>(I)] = static_cast<uint8_t>(Sequence >> (56 - 8 * I));
  Input[8] = 23;
  Input[9] = 3;
  Input[10] = 3;
  Input[11] = static_cast<uint8_t>(R.Content >> 8);
  Input[12] = static_cast<uint8_t>(R.Content);
  Input.insert(Input.end(), Content.begin(), Content.end());
  TBytes Mac = Crypto::HmacBytes(R.Hash, Key, Input);
  if (R.Spoil == 1) Mac[0] ^= 1;
  TBytes Out = Content;
  Out.insert(Out.end(), Mac.begin(), Mac.end());
  Out.insert(Out.end(), R.Padding + 1, static_cast<uint8_t>(R.Padding));
  if (R.Spoil == 2) Out[Out.size() - 2] ^= 1;
  return Out;
}

// The check as first designed: the MAC over exactly the content the
// padding byte points at, then a compare.  Its work follows the padding.
bool NaiveCheck(TKinletCryptoHashAlgorithm Hash, size_t MacLength, const TBytes& Key, uint64_t Sequence,
                const TBytes& Data, size_t& ContentLength) {
  const size_t Pad = Data.back();
  if (Data.size() < Pad + 1 + MacLength) return false;
  ContentLength = Data.size() - Pad - 1 - MacLength;
  TBytes Input(13);
  for (int I = 0; I < 8; ++I) Input[static_cast<size_t>(I)] = static_cast<uint8_t>(Sequence >> (56 - 8 * I));
  Input[8] = 23;
  Input[9] = 3;
  Input[10] = 3;
  Input[11] = static_cast<uint8_t>(ContentLength >> 8);
  Input[12] = static_cast<uint8_t>(ContentLength);
  Input.insert(Input.end(), Data.begin(), Data.begin() + static_cast<std::ptrdiff_t>(ContentLength));
  const TBytes Mac = Crypto::HmacBytes(Hash, Key, Input);
  return std::memcmp(Mac.data(), Data.data() + ContentLength, MacLength) == 0;
}

}  // namespace

int Premaster(bool Public) {
  TKinletTlsPeerKey Key;
  Key.Kind = TKinletTlsPeerKey::KindRsa;
  Key.Modulus = Pattern(256, 7);
  Key.Modulus[0] |= 0x80;
  Key.Modulus.back() |= 1;
  Key.Exponent = {0x01, 0x00, 0x01};
  TBytes Secret = Pattern(48, 9);
  const TBytes Expected = Key.EncryptPremaster(Secret);  // the padding is drawn afresh: compare shapes only
  VALGRIND_MAKE_MEM_UNDEFINED(Secret.data(), Secret.size());
  TBytes Encrypted;
  if (Public) {
    // The textbook form: EM raised with the variable-time routine.
    TBytes Em(256, 0x5A);
    Em[0] = 0;
    Em[1] = 2;
    Em[256 - 49] = 0;
    std::memcpy(Em.data() + 256 - 48, Secret.data(), 48);
    Encrypted = Crypto::PublicModPow(Em, Key.Exponent, Key.Modulus);
  } else {
    Encrypted = Key.EncryptPremaster(Secret);
  }
  VALGRIND_MAKE_MEM_DEFINED(Encrypted.data(), Encrypted.size());
  const bool Right = Encrypted.size() == Expected.size();
  std::printf("%s: %s\n", Public ? "premaster-public" : "premaster", Right ? "expected size" : "WRONG SIZE");
  return Right ? 0 : 1;
}

int main(int Argc, char** Argv) {
  const std::string Mode = Argc > 1 ? Argv[1] : "";
  if (Mode == "premaster" || Mode == "premaster-public") return Premaster(Mode == "premaster-public");
  if (Mode != "cbc-record" && Mode != "cbc-naive") {
    std::fprintf(stderr, "usage: %s cbc-record|cbc-naive|premaster|premaster-public\n", Argv[0]);
    return 2;
  }
  const TRecord Records[] = {
      {TKinletCryptoHashAlgorithm::haSHA1, 20, 16, 0, 11, 0},     {TKinletCryptoHashAlgorithm::haSHA1, 20, 16, 300, 231, 0},
      {TKinletCryptoHashAlgorithm::haSHA256, 32, 16, 1000, 15, 0}, {TKinletCryptoHashAlgorithm::haSHA384, 48, 16, 77, 98, 0},
      {TKinletCryptoHashAlgorithm::haSHA1, 20, 8, 45, 2, 0},      {TKinletCryptoHashAlgorithm::haSHA256, 32, 16, 500, 11, 1},
      {TKinletCryptoHashAlgorithm::haSHA1, 20, 16, 200, 43, 2},    {TKinletCryptoHashAlgorithm::haSHA384, 48, 16, 16384, 15, 0},
  };
  int Status = 0;
  uint64_t Sequence = 7;
  for (const TRecord& R : Records) {
    TBytes Key = Pattern(R.MacLength, 3);
    TBytes Data = Decrypted(R, Key, Sequence);
    VALGRIND_MAKE_MEM_UNDEFINED(Data.data(), Data.size());
    VALGRIND_MAKE_MEM_UNDEFINED(Key.data(), Key.size());
    size_t Length = 0;
    const bool Good = Mode == "cbc-record"
                          ? CheckCbcRecordConstantTime(R.Hash, static_cast<int32_t>(R.MacLength), Key, Sequence, 23,
                                                       0x0303, Data, Length)
                          : NaiveCheck(R.Hash, R.MacLength, Key, Sequence, Data, Length);
    const bool Expected = R.Spoil == 0;
    const bool Right = Good == Expected && (!Good || Length == R.Content);
    std::printf("%s content %zu padding %zu spoil %d: %s\n", Mode.c_str(), R.Content, R.Padding, R.Spoil,
                Right ? "expected outcome" : "WRONG OUTCOME");
    if (!Right) Status = 1;
    ++Sequence;
  }
  return Status;
}
