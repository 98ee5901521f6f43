// OpenSSL as the reference for the elliptic-curve tests: the three NIST
// groups, public keys and point arithmetic through EC_POINT, ECDH through
// EVP_PKEY_derive and ECDSA through EVP_PKEY_sign / EVP_PKEY_verify over a
// raw digest.  Also the helpers that turn the vector files' hexadecimal
// numbers into fixed-width coordinates.
#pragma once

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <vector>
#include <optional>
#include <stdexcept>
#include <string>

#include "kinlet/crypto/crypto.h"
#include "kinlet/crypto/tests/bn_oracle.h"
#include "kinlet/crypto/tests/crypto_test_support.h"

namespace Kinlet::Crypto::Testing {

using TCurve = TKinletCryptoEcCurve;
inline constexpr TCurve AllNistCurves[] = {TCurve::ecP256, TCurve::ecP384, TCurve::ecP521};

inline size_t FieldBytes(TCurve C) { return C == TCurve::ecP256 ? 32 : C == TCurve::ecP384 ? 48 : 66; }
inline const char* CurveName(TCurve C) { return C == TCurve::ecP256 ? "P-256" : C == TCurve::ecP384 ? "P-384" : "P-521"; }
inline const char* OpenSslGroupName(TCurve C) {
  return C == TCurve::ecP256 ? "prime256v1" : C == TCurve::ecP384 ? "secp384r1" : "secp521r1";
}
inline int OpenSslNid(TCurve C) {
  return C == TCurve::ecP256 ? NID_X9_62_prime256v1 : C == TCurve::ecP384 ? NID_secp384r1 : NID_secp521r1;
}
inline std::optional<TCurve> CurveByName(const std::string& Name) {
  for (TCurve C : AllNistCurves)
    if (Name == CurveName(C)) return C;
  return std::nullopt;
}

// A vector file's number as Size big-endian bytes: odd digit counts get a
// leading zero, short values are left-padded, and leading zero bytes beyond
// Size are dropped.  A value that does not fit stays longer than Size.
inline TBytes FixedHex(std::string Text, size_t Size) {
  if (Text.size() % 2 != 0) Text.insert(0, "0");
  TBytes V = FromHex(Text);
  while (V.size() > Size && V[0] == 0) V.erase(V.begin());
  if (V.size() < Size) V.insert(V.begin(), Size - V.size(), 0);
  return V;
}

inline TBytes Uncompressed(const TBytes& X, const TBytes& Y) {
  // Sized once and filled: growing a one-byte vector makes GCC 12 at -O3
  // warn about a copy out of its bounds that cannot happen.
  TBytes Out(1 + X.size() + Y.size());
  Out[0] = 0x04;
  std::copy(Y.begin(), Y.end(), std::copy(X.begin(), X.end(), Out.begin() + 1));
  return Out;
}

// The entries of a CAVP curve file with the curve header in force: a
// header "[P-256]" or "[P-256,SHA-1]" sets Curve ("P-256") and Hash
// ("SHA-1" or empty); other headers leave both alone.  An entry ends where
// one of its keys repeats.
struct TCurveEntry {
  std::string Curve, Hash;
  std::map<std::string, std::string> Fields;
  int Line = 0;
  const std::string& Get(const std::string& Key) const {
    const auto It = Fields.find(Key);
    if (It == Fields.end()) throw std::runtime_error("no field " + Key);
    return It->second;
  }
};

inline std::vector<TCurveEntry> ReadCurveFile(const std::string& RelativePath) {
  std::ifstream In(VectorPath(RelativePath));
  if (!In) throw std::runtime_error("cannot open " + RelativePath);
  std::vector<TCurveEntry> Out;
  TCurveEntry Current;
  std::string Curve, Hash;
  int LineNo = 0;
  for (std::string Line; std::getline(In, Line);) {
    ++LineNo;
    while (!Line.empty() && (Line.back() == '\r' || Line.back() == ' ')) Line.pop_back();
    if (Line.empty() || Line[0] == '#') continue;
    if (Line[0] == '[') {
      const std::string Inner = Line.substr(1, Line.find(']') - 1);
      if (Inner.size() > 2 && (Inner[0] == 'P' || Inner[0] == 'K' || Inner[0] == 'B') && Inner[1] == '-') {
        const auto Comma = Inner.find(',');
        Curve = Inner.substr(0, Comma);
        Hash = Comma == std::string::npos ? "" : Inner.substr(Comma + 1);
      }
      continue;
    }
    const auto Eq = Line.find(" = ");
    if (Eq == std::string::npos) continue;
    const std::string Key = Line.substr(0, Eq), Value = Line.substr(Eq + 3);
    if (Current.Fields.count(Key) != 0) {
      Out.push_back(Current);
      Current = TCurveEntry();
    }
    if (Current.Fields.empty()) Current.Curve = Curve, Current.Hash = Hash, Current.Line = LineNo;
    Current.Fields[Key] = Value;
  }
  if (!Current.Fields.empty()) Out.push_back(Current);
  return Out;
}

struct TGroupFree {
  void operator()(EC_GROUP* P) const { EC_GROUP_free(P); }
};
struct TPointFree {
  void operator()(EC_POINT* P) const { EC_POINT_free(P); }
};
struct TEvpPkeyFree {
  void operator()(EVP_PKEY* P) const { EVP_PKEY_free(P); }
};
struct TEvpPkeyCtxFree {
  void operator()(EVP_PKEY_CTX* P) const { EVP_PKEY_CTX_free(P); }
};
using TGroup = std::unique_ptr<EC_GROUP, TGroupFree>;
using TEcPoint = std::unique_ptr<EC_POINT, TPointFree>;
using TEvpPkey = std::unique_ptr<EVP_PKEY, TEvpPkeyFree>;
using TEvpPkeyCtx = std::unique_ptr<EVP_PKEY_CTX, TEvpPkeyCtxFree>;

inline void Require(bool Ok, const char* What) {
  if (!Ok) {
    ERR_clear_error();
    throw std::runtime_error(std::string("OpenSSL failed: ") + What);
  }
}

inline TGroup OpenSslGroup(TCurve C) {
  TGroup G(EC_GROUP_new_by_curve_name(OpenSslNid(C)));
  Require(G != nullptr, "group");
  return G;
}

inline TBytes GroupOrder(TCurve C) {
  TGroup G = OpenSslGroup(C);
  return BnToBytes(EC_GROUP_get0_order(G.get()), FieldBytes(C));
}

inline TBytes PointBytes(const EC_GROUP* G, const EC_POINT* P) {
  TBnCtx Ctx(BN_CTX_new());
  const size_t Length = EC_POINT_point2oct(G, P, POINT_CONVERSION_UNCOMPRESSED, nullptr, 0, Ctx.get());
  TBytes Out(Length);
  Require(Length > 0 && EC_POINT_point2oct(G, P, POINT_CONVERSION_UNCOMPRESSED, Out.data(), Length, Ctx.get()) == Length,
          "point2oct");
  return Out;
}

// Scalar · G (scalar any non-negative value); the single byte 00 for infinity.
inline TBytes OpenSslMultiplyBase(TCurve C, const TBytes& Scalar) {
  TGroup G = OpenSslGroup(C);
  TBnCtx Ctx(BN_CTX_new());
  TEcPoint P(EC_POINT_new(G.get()));
  TBn K = BnFromBytes(Scalar);
  Require(EC_POINT_mul(G.get(), P.get(), K.get(), nullptr, nullptr, Ctx.get()) == 1, "mul");
  return PointBytes(G.get(), P.get());
}

inline TEvpPkey OpenSslKey(TCurve C, const TBytes* Private, const TBytes& Public) {
  std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> Bld(OSSL_PARAM_BLD_new(), OSSL_PARAM_BLD_free);
  TBn D = Private ? BnFromBytes(*Private) : nullptr;
  Require(OSSL_PARAM_BLD_push_utf8_string(Bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, OpenSslGroupName(C), 0) == 1 &&
              OSSL_PARAM_BLD_push_octet_string(Bld.get(), OSSL_PKEY_PARAM_PUB_KEY, Public.data(), Public.size()) == 1 &&
              (!Private || OSSL_PARAM_BLD_push_BN(Bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, D.get()) == 1),
          "params");
  std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> Params(OSSL_PARAM_BLD_to_param(Bld.get()), OSSL_PARAM_free);
  TEvpPkeyCtx Ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* Key = nullptr;
  Require(EVP_PKEY_fromdata_init(Ctx.get()) == 1 &&
              EVP_PKEY_fromdata(Ctx.get(), &Key, Private ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, Params.get()) == 1,
          "fromdata");
  return TEvpPkey(Key);
}

inline TBytes OpenSslDerive(TCurve C, const TBytes& Private, const TBytes& PeerPublic) {
  TEvpPkey Own = OpenSslKey(C, &Private, OpenSslMultiplyBase(C, Private));
  TEvpPkey Peer = OpenSslKey(C, nullptr, PeerPublic);
  TEvpPkeyCtx Ctx(EVP_PKEY_CTX_new(Own.get(), nullptr));
  size_t Length = 0;
  Require(EVP_PKEY_derive_init(Ctx.get()) == 1 && EVP_PKEY_derive_set_peer(Ctx.get(), Peer.get()) == 1 &&
              EVP_PKEY_derive(Ctx.get(), nullptr, &Length) == 1,
          "derive length");
  TBytes Out(Length);
  Require(EVP_PKEY_derive(Ctx.get(), Out.data(), &Length) == 1, "derive");
  Out.resize(Length);
  return Out;
}

inline TBytes OpenSslSign(TCurve C, const TBytes& Private, const TBytes& Digest) {
  TEvpPkey Key = OpenSslKey(C, &Private, OpenSslMultiplyBase(C, Private));
  TEvpPkeyCtx Ctx(EVP_PKEY_CTX_new(Key.get(), nullptr));
  size_t Length = 0;
  Require(EVP_PKEY_sign_init(Ctx.get()) == 1 && EVP_PKEY_sign(Ctx.get(), nullptr, &Length, Digest.data(), Digest.size()) == 1,
          "sign length");
  TBytes Out(Length);
  Require(EVP_PKEY_sign(Ctx.get(), Out.data(), &Length, Digest.data(), Digest.size()) == 1, "sign");
  Out.resize(Length);
  return Out;
}

// 1 valid, 0 invalid, as EVP_PKEY_verify answers (a parse error is invalid).
inline bool OpenSslVerify(TCurve C, const TBytes& Public, const TBytes& Digest, const TBytes& Signature) {
  TEvpPkey Key = OpenSslKey(C, nullptr, Public);
  TEvpPkeyCtx Ctx(EVP_PKEY_CTX_new(Key.get(), nullptr));
  Require(EVP_PKEY_verify_init(Ctx.get()) == 1, "verify init");
  const int Result = EVP_PKEY_verify(Ctx.get(), Signature.data(), Signature.size(), Digest.data(), Digest.size());
  ERR_clear_error();
  return Result == 1;
}

}  // namespace Kinlet::Crypto::Testing
