// Hash and HMAC throughput of our crypto library beside OpenSSL's libcrypto
// on 16 KiB buffers, in the same run.  After the usual listing a table
// gives ours / OpenSSL for each algorithm.  KINLET_CRYPTO_FEATURES=none
// measures the portable code.  PBKDF2 is the other side of HMAC: one key,
// millions of messages of a digest each, where the key's set-up per
// message is what counts; its table gives derivations per second.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "kinlet/crypto/cpu_features.h"
#include "kinlet/crypto/crypto.h"
#include "ratio_reporter.h"

namespace {

using Kinlet::Crypto::TBytes;
using Kind = Kinlet::Crypto::TKinletCryptoHashAlgorithm;

constexpr size_t BufferSize = 16 * 1024;

struct TAlgorithm {
  const char* Name;
  Kind Ours;
  const EVP_MD* (*Reference)();
};

const TAlgorithm Algorithms[] = {
    {"MD5", Kind::haMD5, &EVP_md5},         {"SHA1", Kind::haSHA1, &EVP_sha1},
    {"SHA256", Kind::haSHA256, &EVP_sha256}, {"SHA384", Kind::haSHA384, &EVP_sha384},
    {"SHA512", Kind::haSHA512, &EVP_sha512},
};

const TBytes& Buffer() {
  static const TBytes data = [] {
    TBytes d(BufferSize);
    for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(i * 131 + 7);
    return d;
  }();
  return data;
}

void OursHash(benchmark::State& State, Kind K) {
  Kinlet::Crypto::TKinletCryptoHash hash(K);
  for (auto _ : State) {
    hash.Update(Buffer());
    benchmark::DoNotOptimize(hash.Finish());
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * BufferSize));
}

void OpenSslHash(benchmark::State& State, const EVP_MD* (*Md)()) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  for (auto _ : State) {
    EVP_DigestInit_ex(ctx, Md(), nullptr);
    EVP_DigestUpdate(ctx, Buffer().data(), Buffer().size());
    EVP_DigestFinal_ex(ctx, out, &len);
    benchmark::DoNotOptimize(out);
  }
  EVP_MD_CTX_free(ctx);
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * BufferSize));
}

void OursHmac(benchmark::State& State, Kind K) {
  Kinlet::Crypto::TKinletCryptoHmac hmac(K, TBytes(32, 0x4b));
  for (auto _ : State) {
    hmac.Update(Buffer());
    benchmark::DoNotOptimize(hmac.Finish());
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * BufferSize));
}

void OpenSslHmac(benchmark::State& State, const EVP_MD* (*Md)()) {
  const TBytes key(32, 0x4b);
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  for (auto _ : State) {
    HMAC(Md(), key.data(), static_cast<int>(key.size()), Buffer().data(), Buffer().size(), out, &len);
    benchmark::DoNotOptimize(out);
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * BufferSize));
}

// One 4096-iteration derivation per run, as a stored password is checked.
constexpr int Pbkdf2Iterations = 4096;
const TBytes Pbkdf2Password(16, 0x70), Pbkdf2Salt(16, 0x73);

void OursPbkdf2(benchmark::State& State, Kind K) {
  for (auto _ : State)
    benchmark::DoNotOptimize(Kinlet::Crypto::Pbkdf2(K, Pbkdf2Password, Pbkdf2Salt, Pbkdf2Iterations, 32));
}

void OpenSslPbkdf2(benchmark::State& State, const EVP_MD* (*Md)()) {
  unsigned char out[32];
  for (auto _ : State) {
    PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(Pbkdf2Password.data()), static_cast<int>(Pbkdf2Password.size()),
                      Pbkdf2Salt.data(), static_cast<int>(Pbkdf2Salt.size()), Pbkdf2Iterations, Md(), sizeof out, out);
    benchmark::DoNotOptimize(out);
  }
}

// Keeps the throughput of every run so that the ratios can be printed at the end.
using Meterix::Bench::TRatioReporter;

}  // namespace

int main(int argc, char** argv) {
  for (const auto& a : Algorithms) {
    benchmark::RegisterBenchmark((std::string("ours/") + a.Name).c_str(), OursHash, a.Ours);
    benchmark::RegisterBenchmark((std::string("openssl/") + a.Name).c_str(), OpenSslHash, a.Reference);
  }
  for (const auto& a : {Algorithms[1], Algorithms[2], Algorithms[4]}) {
    benchmark::RegisterBenchmark((std::string("ours/HMAC-") + a.Name).c_str(), OursHmac, a.Ours);
    benchmark::RegisterBenchmark((std::string("openssl/HMAC-") + a.Name).c_str(), OpenSslHmac, a.Reference);
  }
  for (const auto& a : {Algorithms[1], Algorithms[2]}) {
    benchmark::RegisterBenchmark((std::string("ours/PBKDF2-") + a.Name).c_str(), OursPbkdf2, a.Ours);
    benchmark::RegisterBenchmark((std::string("openssl/PBKDF2-") + a.Name).c_str(), OpenSslPbkdf2, a.Reference);
  }
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  const auto& f = Kinlet::Crypto::CpuFeatures();
  std::printf("\nKINLET_CRYPTO_FEATURES=%s (SHA %d, AVX2 %d, BMI2 %d); 16 KiB buffers\n",
              Kinlet::Crypto::CryptoFeatureSetting() == Kinlet::Crypto::TCryptoFeatureSetting::None ? "none"
                                                                                                   : "detected",
              f.SHA, f.AVX2, f.BMI2);
  std::printf("%-14s %12s %12s %8s\n", "algorithm", "ours MB/s", "OpenSSL MB/s", "ratio");
  for (const auto& [name, ours] : reporter.Rate) {
    if (name.rfind("ours/", 0) != 0) continue;
    const std::string algorithm = name.substr(5);
    auto ref = reporter.Rate.find("openssl/" + algorithm);
    if (ref == reporter.Rate.end() || ref->second <= 0) continue;
    std::printf("%-14s %12.0f %12.0f %7.2fx\n", algorithm.c_str(), ours / 1e6, ref->second / 1e6,
                ours / ref->second);
  }
  // By the CPU time of the benchmark's thread, which a busy machine
  // stretches less than the wall time.
  std::printf("\n%-14s %12s %12s %8s\n", "PBKDF2, 4096", "ours /CPU s", "OpenSSL", "ratio");
  for (const auto& [name, ours] : reporter.CpuSeconds) {
    if (name.rfind("ours/PBKDF2-", 0) != 0) continue;
    const std::string algorithm = name.substr(5);
    auto ref = reporter.CpuSeconds.find("openssl/" + algorithm);
    if (ref == reporter.CpuSeconds.end() || ours <= 0) continue;
    std::printf("%-14s %12.1f %12.1f %7.2fx\n", algorithm.c_str(), 1 / ours, 1 / ref->second, ref->second / ours);
  }
  benchmark::Shutdown();
  return 0;
}
