// Public-key speed of our crypto library beside OpenSSL in the same run:
// X25519 key agreement, RSA verification (PKCS #1 v1.5 and PSS), the
// constant-time exponentiation on the same operands as OpenSSL's
// BN_mod_exp_mont_consttime, and on P-256, P-384 and P-521: ECDH with its
// key checks against EVP_PKEY_derive, ECDSA verification against
// EVP_PKEY_verify on the same digest, signing against EVP_PKEY_sign and
// public-key derivation against EC_POINT_mul.  The closing table of ours / OpenSSL, with the
// budgets, measures thread CPU time in alternating batches and takes the
// median of fifteen rounds, so that load from other processes on a shared
// machine falls on both sides alike.
#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "kinlet/crypto/crypto.h"

namespace {

using namespace Kinlet::Crypto;

// Measures most operations twice: first as registered benchmarks, then in main's own table, where
// Paired times both libraries in turn; signing and public-key derivation appear in the table only.
// Operands come from generators with fixed seeds, so both sides and both passes work on equal
// data, while the RSA keys are generated afresh in each run. RSA and curve fixtures are built on
// first use and cached, which keeps key generation and signing of the test digest out of the timed
// loops. The table's closures refer to these fixtures and to operands in main, so those must
// outlive the measurement.
TBytes Random(std::mt19937& Rng, size_t Count) {
  TBytes Out(Count);
  for (auto& B : Out) B = static_cast<uint8_t>(Rng());
  return Out;
}

// ------------------------------------------------------------------ X25519

void OursX25519(benchmark::State& State) {
  std::mt19937 Rng(1);
  // The private key is drawn first and the peer's second. OpenSslX25519 and main use the same seed
  // and order and so get the same pair; changing one of them alone would compare different
  // operands.
  const TBytes Private = Random(Rng, 32), Peer = X25519PublicKey(Random(Rng, 32));
  for (auto _ : State) benchmark::DoNotOptimize(X25519SharedSecret(Private, Peer));
}

void OpenSslX25519(benchmark::State& State) {
  std::mt19937 Rng(1);
  const TBytes Private = Random(Rng, 32), Peer = X25519PublicKey(Random(Rng, 32));
  // Keys and context are made ready before the loop, so only the derivation is timed.
  EVP_PKEY* Key = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, Private.data(), 32);
  EVP_PKEY* PeerKey = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, Peer.data(), 32);
  EVP_PKEY_CTX* Ctx = EVP_PKEY_CTX_new(Key, nullptr);
  EVP_PKEY_derive_init(Ctx);
  EVP_PKEY_derive_set_peer(Ctx, PeerKey);
  TBytes Out(32);
  for (auto _ : State) {
    // EVP_PKEY_derive reads this as the buffer's capacity and overwrites it with the length
    // written, so it is set again for each call.
    size_t Length = 32;
    if (EVP_PKEY_derive(Ctx, Out.data(), &Length) != 1) State.SkipWithError("derive failed");
    benchmark::DoNotOptimize(Out.data());
  }
  EVP_PKEY_CTX_free(Ctx);
  EVP_PKEY_free(PeerKey);
  EVP_PKEY_free(Key);
}

// --------------------------------------------------------------------- RSA

struct TRsaCase {
  unsigned Bits;
  TKinletCryptoRsaScheme Scheme;
  // Serves as benchmark name, fixture key and table label, for instance "RSA-2048 PSS verify". Two
  // cases with equal names would share one fixture.
  std::string Name() const {
    return "RSA-" + std::to_string(Bits) + (Scheme == TKinletCryptoRsaScheme::rsPss ? " PSS" : " PKCS1") + " verify";
  }
};

const TRsaCase RsaCases[] = {
    {2048, TKinletCryptoRsaScheme::rsPkcs1v15}, {2048, TKinletCryptoRsaScheme::rsPss},
    {3072, TKinletCryptoRsaScheme::rsPkcs1v15}, {3072, TKinletCryptoRsaScheme::rsPss},
    {4096, TKinletCryptoRsaScheme::rsPkcs1v15}, {4096, TKinletCryptoRsaScheme::rsPss},
};

// A null Key marks a fixture not yet built. Key is shared with the other scheme's fixture of the
// same size, so it must not be freed through one of them. N and E are big-endian bytes without
// leading zeros.
struct TRsaFixture {
  EVP_PKEY* Key = nullptr;
  TBytes N, E, Digest, Signature;
};

// The sign or verify init has to come first, since digest and padding are settings of the
// operation it starts. The caller frees the returned context.
EVP_PKEY_CTX* RsaContext(EVP_PKEY* Key, TKinletCryptoRsaScheme Scheme, bool Sign) {
  EVP_PKEY_CTX* Ctx = EVP_PKEY_CTX_new(Key, nullptr);
  if ((Sign ? EVP_PKEY_sign_init(Ctx) : EVP_PKEY_verify_init(Ctx)) != 1 ||
      EVP_PKEY_CTX_set_signature_md(Ctx, EVP_sha256()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(
          Ctx, Scheme == TKinletCryptoRsaScheme::rsPss ? RSA_PKCS1_PSS_PADDING : RSA_PKCS1_PADDING) != 1)
    throw std::runtime_error("RSA context");
  // The salt is as long as the digest, 32 bytes for SHA-256. Signing and verifying both pass
  // through here and so agree on it.
  if (Scheme == TKinletCryptoRsaScheme::rsPss) EVP_PKEY_CTX_set_rsa_pss_saltlen(Ctx, RSA_PSS_SALTLEN_DIGEST);
  return Ctx;
}

TBytes BnParam(EVP_PKEY* Key, const char* Name) {
  // Starting from null makes OpenSSL allocate the number, which is then ours to free.
  BIGNUM* V = nullptr;
  EVP_PKEY_get_bn_param(Key, Name, &V);
  TBytes Out(static_cast<size_t>(BN_num_bytes(V)));
  BN_bn2bin(V, Out.data());
  BN_free(V);
  return Out;
}

const TRsaFixture& RsaFixture(const TRsaCase& C) {
  static std::map<std::string, TRsaFixture> Fixtures;
  // Creates an empty entry on the first call. References into a std::map survive later insertions,
  // so callers may keep the returned fixture while others are added.
  auto& F = Fixtures[C.Name()];
  if (F.Key != nullptr) return F;
  static std::map<unsigned, EVP_PKEY*> Keys;
  // One key per size serves both paddings, so slow key generation runs once for each of 2048, 3072
  // and 4096 bits.
  if (Keys[C.Bits] == nullptr) Keys[C.Bits] = EVP_RSA_gen(C.Bits);
  F.Key = Keys[C.Bits];
  F.N = BnParam(F.Key, OSSL_PKEY_PARAM_RSA_N);
  F.E = BnParam(F.Key, OSSL_PKEY_PARAM_RSA_E);
  std::mt19937 Rng(C.Bits);
  F.Digest = Random(Rng, 32);
  EVP_PKEY_CTX* Ctx = RsaContext(F.Key, C.Scheme, true);
  // An RSA signature is as long as the modulus, 256 bytes for 2048 bits; this is also the capacity
  // EVP_PKEY_sign is told.
  size_t Length = F.N.size();
  F.Signature.resize(Length);
  EVP_PKEY_sign(Ctx, F.Signature.data(), &Length, F.Digest.data(), F.Digest.size());
  EVP_PKEY_CTX_free(Ctx);
  return F;
}

void OursRsa(benchmark::State& State, const TRsaCase* C) {
  // Fetched before the loop, because the first call for a case may generate a key.
  const TRsaFixture& F = RsaFixture(*C);
  for (auto _ : State) {
    // The result is checked because an early refusal would otherwise pass for a very fast
    // verification.
    if (!RsaVerifySignature(TKinletCryptoHashAlgorithm::haSHA256, C->Scheme, F.Digest, F.Signature, F.N, F.E, -1))
      State.SkipWithError("signature refused");
  }
}

void OpenSslRsa(benchmark::State& State, const TRsaCase* C) {
  const TRsaFixture& F = RsaFixture(*C);
  EVP_PKEY_CTX* Ctx = RsaContext(F.Key, C->Scheme, false);
  for (auto _ : State) {
    if (EVP_PKEY_verify(Ctx, F.Signature.data(), F.Signature.size(), F.Digest.data(), F.Digest.size()) != 1)
      State.SkipWithError("signature refused");
  }
  EVP_PKEY_CTX_free(Ctx);
}

// ------------------------------------------------- constant-time powers

struct TPowCase {
  // Both lengths are in bytes, but the name gives the modulus in bits: {256, 32} becomes
  // "SecretModPow 2048/32B". The end of main looks up two of these names literally.
  size_t ModulusBytes, ExponentBytes;
  std::string Name() const {
    return "SecretModPow " + std::to_string(8 * ModulusBytes) + "/" + std::to_string(ExponentBytes) + "B";
  }
};

// The first two differ only in exponent length, which is what the last line of the report
// compares.
const TPowCase PowCases[] = {{256, 32}, {256, 256}, {1024, 32}};

struct TPowOperands {
  TBytes Base, Exponent, Modulus;
};

TPowOperands PowOperands(const TPowCase& C) {
  // The seed depends on both sizes, 256032 for the first case, so each case has its own operands
  // and repeated calls for a case return the same ones.
  std::mt19937 Rng(static_cast<uint32_t>(C.ModulusBytes * 1000 + C.ExponentBytes));
  TPowOperands O;
  O.Modulus = Random(Rng, C.ModulusBytes);
  // Sets the top bit so that the modulus has its full length, and below it the lowest bit, since
  // Montgomery multiplication needs an odd modulus.
  O.Modulus[0] |= 0x80;
  O.Modulus.back() |= 1;
  O.Base = Random(Rng, C.ModulusBytes);
  // With its top bit clear, the base is smaller than the modulus, whose top bit is set, so no
  // reduction is needed beforehand.
  O.Base[0] &= 0x7F;
  O.Exponent = Random(Rng, C.ExponentBytes);
  return O;
}

void OursPow(benchmark::State& State, const TPowCase* C) {
  const TPowOperands O = PowOperands(*C);
  for (auto _ : State) benchmark::DoNotOptimize(SecretModPow(O.Base, O.Exponent, O.Modulus));
}

void OpenSslPow(benchmark::State& State, const TPowCase* C) {
  const TPowOperands O = PowOperands(*C);
  BN_CTX* Ctx = BN_CTX_new();
  BIGNUM* B = BN_bin2bn(O.Base.data(), static_cast<int>(O.Base.size()), nullptr);
  BIGNUM* E = BN_bin2bn(O.Exponent.data(), static_cast<int>(O.Exponent.size()), nullptr);
  BIGNUM* M = BN_bin2bn(O.Modulus.data(), static_cast<int>(O.Modulus.size()), nullptr);
  BIGNUM* R = BN_new();
  BN_set_flags(E, BN_FLG_CONSTTIME);
  for (auto _ : State) {
    // With null as the last argument OpenSSL builds its Montgomery context inside the call, so
    // that set-up is part of the measured time.
    if (BN_mod_exp_mont_consttime(R, B, E, M, Ctx, nullptr) != 1) State.SkipWithError("BN failed");
    benchmark::DoNotOptimize(R);
  }
  BN_free(R);
  BN_free(M);
  BN_free(E);
  BN_free(B);
  BN_CTX_free(Ctx);
}

// ------------------------------------------------------------ NIST curves

struct TEcCase {
  // Group names the curve when a key is built from parameters, Nid when an EC_GROUP is made; both
  // must mean the same curve. Size is the private key's length in bytes, 66 for P-521 because 521
  // bits fill 65 bytes and one bit more.
  TKinletCryptoEcCurve Curve;
  const char* Name;
  const char* Group;
  int Nid;
  size_t Size;
};

const TEcCase EcCases[] = {
    {TKinletCryptoEcCurve::ecP256, "P-256", "prime256v1", NID_X9_62_prime256v1, 32},
    {TKinletCryptoEcCurve::ecP384, "P-384", "secp384r1", NID_secp384r1, 48},
    {TKinletCryptoEcCurve::ecP521, "P-521", "secp521r1", NID_secp521r1, 66},
};

// One curve's operands on both sides: two key pairs, a digest, OpenSSL's
// signature over it, and ready OpenSSL contexts.
struct TEcFixture {
  TBytes Private, Public, PeerPrivate, PeerPublic, Digest, Signature;
  // PublicOnly is the public half of Key, used for verification; PeerKey also carries no private
  // part.
  EVP_PKEY *Key = nullptr, *PeerKey = nullptr, *PublicOnly = nullptr;
  EVP_PKEY_CTX *Derive = nullptr, *Verify = nullptr, *Sign = nullptr;
  // Group, Scalar, Product and Ctx serve the public-key row alone: Scalar is Private as a BIGNUM
  // and Product receives the point.
  EC_GROUP* Group = nullptr;
  BIGNUM* Scalar = nullptr;
  EC_POINT* Product = nullptr;
  BN_CTX* Ctx = nullptr;
  // Scratch output shared by derivation and signing, which is why the OpenSSL benchmarks that
  // write to it take the fixture non-const.
  TBytes Out;
};

// Builds an OpenSSL key from raw bytes. A null Private yields a key with the public point only,
// and the selection passed to EVP_PKEY_fromdata has to match. The caller owns the result.
EVP_PKEY* EcKey(const TEcCase& C, const TBytes* Private, const TBytes& Public) {
  OSSL_PARAM_BLD* Bld = OSSL_PARAM_BLD_new();
  BIGNUM* D = Private ? BN_bin2bn(Private->data(), static_cast<int>(Private->size()), nullptr) : nullptr;
  OSSL_PARAM_BLD_push_utf8_string(Bld, OSSL_PKEY_PARAM_GROUP_NAME, C.Group, 0);
  OSSL_PARAM_BLD_push_octet_string(Bld, OSSL_PKEY_PARAM_PUB_KEY, Public.data(), Public.size());
  if (D) OSSL_PARAM_BLD_push_BN(Bld, OSSL_PKEY_PARAM_PRIV_KEY, D);
  // The builder keeps references to the pushed values until this call, so D and the public bytes
  // must still be alive here.
  OSSL_PARAM* Params = OSSL_PARAM_BLD_to_param(Bld);
  EVP_PKEY_CTX* Ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  EVP_PKEY* Key = nullptr;
  if (EVP_PKEY_fromdata_init(Ctx) != 1 ||
      EVP_PKEY_fromdata(Ctx, &Key, Private ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, Params) != 1)
    throw std::runtime_error("EC key");
  EVP_PKEY_CTX_free(Ctx);
  OSSL_PARAM_free(Params);
  OSSL_PARAM_BLD_free(Bld);
  BN_free(D);
  return Key;
}

TEcFixture& EcFixture(const TEcCase& C) {
  static std::map<std::string, TEcFixture> Fixtures;
  TEcFixture& F = Fixtures[C.Name];
  // Set only after a successful EcKey call, so later calls return the finished fixture at once.
  if (F.Key != nullptr) return F;
  std::mt19937 Rng(static_cast<uint32_t>(C.Size));
  F.Private = Random(Rng, C.Size);
  F.PeerPrivate = Random(Rng, C.Size);
  // Keeps the scalars in range. For P-256 and P-384 clearing the top bit puts them below the group
  // order; for P-521 the first byte holds a single useful bit, so the mask 0x01 cuts 528 random
  // bits down to 521.
  F.Private[0] &= C.Size == 66 ? 0x01 : 0x7F;
  F.PeerPrivate[0] &= C.Size == 66 ? 0x01 : 0x7F;
  F.Public = NistEcPublicKey(C.Curve, F.Private);
  F.PeerPublic = NistEcPublicKey(C.Curve, F.PeerPrivate);
  F.Digest = Random(Rng, 32);
  F.Key = EcKey(C, &F.Private, F.Public);
  F.PeerKey = EcKey(C, nullptr, F.PeerPublic);
  F.PublicOnly = EcKey(C, nullptr, F.Public);
  F.Derive = EVP_PKEY_CTX_new(F.Key, nullptr);
  EVP_PKEY_derive_init(F.Derive);
  EVP_PKEY_derive_set_peer(F.Derive, F.PeerKey);
  F.Sign = EVP_PKEY_CTX_new(F.Key, nullptr);
  EVP_PKEY_sign_init(F.Sign);
  size_t Length = 0;
  // A null output asks only for the largest possible signature length.
  EVP_PKEY_sign(F.Sign, nullptr, &Length, F.Digest.data(), F.Digest.size());
  F.Signature.resize(Length);
  EVP_PKEY_sign(F.Sign, F.Signature.data(), &Length, F.Digest.data(), F.Digest.size());
  // ECDSA signatures are DER encoded and vary in length, so the buffer is cut to what was really
  // written.
  F.Signature.resize(Length);
  F.Verify = EVP_PKEY_CTX_new(F.PublicOnly, nullptr);
  EVP_PKEY_verify_init(F.Verify);
  F.Group = EC_GROUP_new_by_curve_name(C.Nid);
  F.Scalar = BN_bin2bn(F.Private.data(), static_cast<int>(F.Private.size()), nullptr);
  F.Product = EC_POINT_new(F.Group);
  F.Ctx = BN_CTX_new();
  // Room for the largest result, a P-521 signature of at most 139 bytes in DER.
  F.Out.resize(256);
  // Before timing starts, our verifier must accept OpenSSL's signature, and the shared secret must
  // come out the same from either party's private key. A disagreement throws, since speeds of
  // differing computations could not be compared.
  if (!NistEcdsaVerify(C.Curve, F.Digest, F.Signature, F.Public) ||
      NistEcdhSharedSecret(C.Curve, F.Private, F.PeerPublic) != NistEcdhSharedSecret(C.Curve, F.PeerPrivate, F.Public))
    throw std::runtime_error("EC fixture does not agree");
  return F;
}

void OursEcdh(benchmark::State& State, const TEcCase* C) {
  const TEcFixture& F = EcFixture(*C);
  for (auto _ : State) benchmark::DoNotOptimize(NistEcdhSharedSecret(C->Curve, F.Private, F.PeerPublic));
}

void OpenSslEcdh(benchmark::State& State, const TEcCase* C) {
  TEcFixture& F = EcFixture(*C);
  for (auto _ : State) {
    // Reset for each call, as the derivation replaces the capacity with the secret's length.
    size_t Length = F.Out.size();
    if (EVP_PKEY_derive(F.Derive, F.Out.data(), &Length) != 1) State.SkipWithError("derive failed");
  }
}

void OursEcdsaVerify(benchmark::State& State, const TEcCase* C) {
  const TEcFixture& F = EcFixture(*C);
  for (auto _ : State)
    if (!NistEcdsaVerify(C->Curve, F.Digest, F.Signature, F.Public)) State.SkipWithError("signature refused");
}

void OpenSslEcdsaVerify(benchmark::State& State, const TEcCase* C) {
  TEcFixture& F = EcFixture(*C);
  for (auto _ : State)
    if (EVP_PKEY_verify(F.Verify, F.Signature.data(), F.Signature.size(), F.Digest.data(), F.Digest.size()) != 1)
      State.SkipWithError("signature refused");
}

double ThreadCpuSeconds() {
  // The thread's CPU clock stands still while the thread is not scheduled, so time given to other
  // processes is not counted.
  timespec T{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &T);
  return static_cast<double>(T.tv_sec) + static_cast<double>(T.tv_nsec) * 1e-9;
}

// CPU seconds per call of Step, over a batch of Calls calls.
double PerCall(const std::function<void()>& Step, int Calls) {
  const double Start = ThreadCpuSeconds();
  for (int I = 0; I < Calls; ++I) Step();
  return (ThreadCpuSeconds() - Start) / Calls;
}

// Enough calls for a batch of about 20 ms.
int BatchSize(const std::function<void()>& Step) {
  const double One = PerCall(Step, 1);
  // A call of 50 us gives about 400 calls, one of 30 ms gives 1. The floor of 1e-7 s keeps a tiny
  // or zero reading from dividing by zero and limits a batch to about 200000 calls.
  return std::max(1, static_cast<int>(0.02 / std::max(One, 1e-7)));
}

struct TPaired {
  double Ours = 0, Reference = 0, Ratio = 0;  // medians: seconds per call, and reference / ours
};

// Batches of ours and of the reference alternate, so that load on a shared
// machine falls on both alike; the ratio is the median of the rounds'.
TPaired Paired(const std::function<void()>& Ours, const std::function<void()>& Reference) {
  // Each side gets its own count, so that a slow and a fast implementation both fill batches of
  // similar length.
  const int OursCalls = BatchSize(Ours), ReferenceCalls = BatchSize(Reference);
  std::vector<double> O, R, Q;
  for (int Round = 0; Round < 15; ++Round) {
    O.push_back(PerCall(Ours, OursCalls));
    R.push_back(PerCall(Reference, ReferenceCalls));
    // Reference time over our time, which is our speed relative to OpenSSL: 50 us against our 100
    // us gives 0.5.
    Q.push_back(R.back() / O.back());
  }
  // Takes the vector by value because it sorts it. With 15 rounds the element at index 7 is the
  // exact middle.
  const auto Median = [](std::vector<double> V) {
    std::sort(V.begin(), V.end());
    return V[V.size() / 2];
  };
  // The third value is the median of the per-round ratios and need not equal the quotient of the
  // first two.
  return {Median(O), Median(R), Median(Q)};
}

}  // namespace

int main(int Argc, char** Argv) {
  benchmark::RegisterBenchmark("ours/X25519", OursX25519);
  benchmark::RegisterBenchmark("openssl/X25519", OpenSslX25519);
  for (const auto& C : RsaCases) {
    // The benchmark keeps the address of the case, which stays valid because the case arrays have
    // static storage.
    benchmark::RegisterBenchmark(("ours/" + C.Name()).c_str(), OursRsa, &C);
    benchmark::RegisterBenchmark(("openssl/" + C.Name()).c_str(), OpenSslRsa, &C);
  }
  for (const auto& C : PowCases) {
    benchmark::RegisterBenchmark(("ours/" + C.Name()).c_str(), OursPow, &C)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("openssl/" + C.Name()).c_str(), OpenSslPow, &C)->Unit(benchmark::kMicrosecond);
  }
  for (const auto& C : EcCases) {
    benchmark::RegisterBenchmark((std::string("ours/ECDH ") + C.Name).c_str(), OursEcdh, &C)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string("openssl/ECDH ") + C.Name).c_str(), OpenSslEcdh, &C)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string("ours/ECDSA verify ") + C.Name).c_str(), OursEcdsaVerify, &C)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string("openssl/ECDSA verify ") + C.Name).c_str(), OpenSslEcdsaVerify, &C)
        ->Unit(benchmark::kMicrosecond);
  }
  // Benchmark flags such as a filter affect only the registered benchmarks; the table below
  // measures all its rows regardless.
  benchmark::Initialize(&Argc, Argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  // The table: each operation once more, ours and OpenSSL's in alternating
  // batches on the same operands.
  struct TRow {
    std::string Name;
    double Budget;  // the least ours / OpenSSL speed ratio; 0 when only reported
    std::function<void()> Ours, Reference;
  };
  std::vector<TRow> Rows;
  // The same seed and drawing order as in OursX25519, hence the same key pair.
  std::mt19937 Rng(1);
  const TBytes XPrivate = Random(Rng, 32), XPeer = X25519PublicKey(Random(Rng, 32));
  EVP_PKEY* XKey = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, XPrivate.data(), 32);
  EVP_PKEY* XPeerKey = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, XPeer.data(), 32);
  EVP_PKEY_CTX* XCtx = EVP_PKEY_CTX_new(XKey, nullptr);
  EVP_PKEY_derive_init(XCtx);
  EVP_PKEY_derive_set_peer(XCtx, XPeerKey);
  TBytes XOut(32);
  Rows.push_back({"X25519", 0.30, [&] { benchmark::DoNotOptimize(X25519SharedSecret(XPrivate, XPeer)); },
                  [&] {
                    size_t Length = 32;
                    EVP_PKEY_derive(XCtx, XOut.data(), &Length);
                  }});
  // Keeps the RSA contexts alive until the rows have run; they are freed at the end of main.
  std::vector<EVP_PKEY_CTX*> Contexts;
  for (const auto& C : RsaCases) {
    const TRsaFixture& F = RsaFixture(C);
    EVP_PKEY_CTX* Ctx = RsaContext(F.Key, C.Scheme, false);
    Contexts.push_back(Ctx);
    Rows.push_back({C.Name(), C.Bits == 2048 ? 0.10 : 0,
                    [&F, &C] {
                      benchmark::DoNotOptimize(RsaVerifySignature(TKinletCryptoHashAlgorithm::haSHA256, C.Scheme,
                                                                  F.Digest, F.Signature, F.N, F.E, -1));
                    },
                    [&F, Ctx] {
                      // Ctx is captured by value because the variable ends with this loop pass,
                      // while F refers to the cached fixture.
                      EVP_PKEY_verify(Ctx, F.Signature.data(), F.Signature.size(), F.Digest.data(), F.Digest.size());
                    }});
  }
  std::vector<TPowOperands> Operands;
  // Filled completely before the next loop takes references to its elements, since a later
  // push_back could move them.
  for (const auto& C : PowCases) Operands.push_back(PowOperands(C));
  BN_CTX* BnCtx = BN_CTX_new();
  std::vector<BIGNUM*> Numbers;
  for (size_t I = 0; I < Operands.size(); ++I) {
    const TPowOperands& O = Operands[I];
    BIGNUM* B = BN_bin2bn(O.Base.data(), static_cast<int>(O.Base.size()), nullptr);
    BIGNUM* E = BN_bin2bn(O.Exponent.data(), static_cast<int>(O.Exponent.size()), nullptr);
    BIGNUM* M = BN_bin2bn(O.Modulus.data(), static_cast<int>(O.Modulus.size()), nullptr);
    BIGNUM* R = BN_new();
    BN_set_flags(E, BN_FLG_CONSTTIME);
    // Collects the numbers for release after measuring; the reference closure holds plain copies
    // of the pointers and frees nothing.
    Numbers.insert(Numbers.end(), {B, E, M, R});
    Rows.push_back({PowCases[I].Name(), PowCases[I].ModulusBytes == 256 ? 0.08 : 0,
                    [&O] { benchmark::DoNotOptimize(SecretModPow(O.Base, O.Exponent, O.Modulus)); },
                    [=] { BN_mod_exp_mont_consttime(R, B, E, M, BnCtx, nullptr); }});
  }

  for (const auto& C : EcCases) {
    TEcFixture& F = EcFixture(C);
    // Only P-256 has budgets. The other curves pass 0 and show "-" in the last column.
    const bool P256 = C.Curve == TKinletCryptoEcCurve::ecP256;
    Rows.push_back({std::string("ECDH ") + C.Name, P256 ? 0.06 : 0,
                    [&F, &C] { benchmark::DoNotOptimize(NistEcdhSharedSecret(C.Curve, F.Private, F.PeerPublic)); },
                    [&F] {
                      size_t Length = F.Out.size();
                      EVP_PKEY_derive(F.Derive, F.Out.data(), &Length);
                    }});
    Rows.push_back({std::string("ECDSA verify ") + C.Name, P256 ? 0.02 : 0,
                    [&F, &C] { benchmark::DoNotOptimize(NistEcdsaVerify(C.Curve, F.Digest, F.Signature, F.Public)); },
                    [&F] {
                      EVP_PKEY_verify(F.Verify, F.Signature.data(), F.Signature.size(), F.Digest.data(),
                                      F.Digest.size());
                    }});
    Rows.push_back({std::string("ECDSA sign ") + C.Name, 0,
                    [&F, &C] {
                      benchmark::DoNotOptimize(NistEcSign(static_cast<int32_t>(C.Curve), F.Digest, F.Private));
                    },
                    [&F] {
                      size_t Length = F.Out.size();
                      EVP_PKEY_sign(F.Sign, F.Out.data(), &Length, F.Digest.data(), F.Digest.size());
                    }});
    if (P256)
      Rows.push_back({std::string("public key ") + C.Name, 0,
                      [&F, &C] { benchmark::DoNotOptimize(NistEcPublicKey(C.Curve, F.Private)); },
                      [&F] { EC_POINT_mul(F.Group, F.Product, F.Scalar, nullptr, nullptr, F.Ctx); }});
  }

  std::printf("\n%-28s %12s %12s %8s %8s\n", "CPU time per call", "ours us", "OpenSSL us", "ratio", "budget");
  std::map<std::string, double> OursSeconds;
  for (const auto& R : Rows) {
    // The closures stored above run for the first time here, so all they refer to must still
    // exist.
    const TPaired P = Paired(R.Ours, R.Reference);
    OursSeconds[R.Name] = P.Ours;
    const std::string Verdict =
        R.Budget <= 0 ? "-" : (P.Ratio >= R.Budget ? ">= " + std::to_string(R.Budget).substr(0, 4) : "BELOW");
    std::printf("%-28s %12.1f %12.1f %7.3fx %8s\n", R.Name.c_str(), P.Ours * 1e6, P.Reference * 1e6, P.Ratio,
                Verdict.c_str());
  }
  // The keys must match TPowCase::Name exactly, as a misspelt one would silently read as 0.
  const double Short = OursSeconds["SecretModPow 2048/32B"], Long = OursSeconds["SecretModPow 2048/256B"];
  // The longer exponent has eight times the bits, so the time should grow by nearly that much;
  // work that does not depend on the exponent's length pulls the factor below 8.
  std::printf("SecretModPow 2048-bit: 256-byte exponent / 32-byte exponent = %.2fx (budget >= 5x)\n", Long / Short);

  // Released only now, because the rows used these numbers and contexts up to the end of the
  // table.
  for (BIGNUM* N : Numbers) BN_free(N);
  BN_CTX_free(BnCtx);
  for (EVP_PKEY_CTX* C : Contexts) EVP_PKEY_CTX_free(C);
  EVP_PKEY_CTX_free(XCtx);
  EVP_PKEY_free(XPeerKey);
  EVP_PKEY_free(XKey);
  return 0;
}
