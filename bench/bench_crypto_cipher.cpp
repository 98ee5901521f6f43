// Cipher throughput of our crypto library beside OpenSSL's EVP on 16 KiB
// buffers, in the same run, with a table of ours / OpenSSL at the end.
// Where the processor has AVX-512 or VAES, OpenSSL takes paths our library
// does not have; the program then runs itself once more with those masked
// through OPENSSL_ia32cap and prints that table as well.
// KINLET_CRYPTO_FEATURES=none measures our portable code.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "kinlet/crypto/cpu_features.h"
#include "kinlet/crypto/crypto.h"
#include "ratio_reporter.h"

// Registers two benchmarks per cipher, one for our library and one for OpenSSL, both fed the same
// generated key, nonce and input, and then pairs their rates by name for the closing table. The
// names "ours/" and "openssl/" plus the case name are the only link between the two halves. If the
// processor has the wider instructions and OPENSSL_ia32cap is not set, main starts the same
// executable again with that variable set. The child finds it set and so starts no further copy.
extern char** environ;

namespace {

using namespace Kinlet::Crypto;
using A = TKinletCryptoCipherAlgorithm;
using M = TKinletCryptoCipherMode;

// A whole number of both 8-byte and 16-byte blocks. OpenSSL's CBC runs with padding off below, and
// its final step would fail on a partial block.
constexpr size_t BufferSize = 16 * 1024;

// Masks AVX-512 (leaf 7 EBX bits 16, 17, 21, 26-28, 30, 31) and VAES,
// VPCLMULQDQ and the other AVX-512 extensions (leaf 7 ECX bits 1, 6, 9-12, 14).
constexpr const char* MaskedCapabilities = ":~0x5E42DC230000";

// KeyLength is in bytes, 24 for the three DES keys. Reference is the EVP getter itself, called
// when the benchmark runs.
struct TCase {
  const char* Name;
  A Algorithm;
  M Mode;
  size_t KeyLength;
  const EVP_CIPHER* (*Reference)();
};

const TCase Cases[] = {
    {"AES-128-GCM", A::caAES, M::cmAEAD, 16, &EVP_aes_128_gcm},
    {"AES-256-GCM", A::caAES, M::cmAEAD, 32, &EVP_aes_256_gcm},
    {"ChaCha20-Poly1305", A::caChaCha20Poly1305, M::cmAEAD, 32, &EVP_chacha20_poly1305},
    {"AES-128-CBC", A::caAES, M::cmCBC, 16, &EVP_aes_128_cbc},
    {"AES-128-CTR", A::caAES, M::cmCTR, 16, &EVP_aes_128_ctr},
    {"DES-EDE3-CBC", A::ca3DES, M::cmCBC, 24, &EVP_des_ede3_cbc},
};

// Repeatable filler: Seed 3 gives 3, 134, then 265 mod 256 = 9. As 131 is odd, all 256 byte values
// occur before the sequence repeats.
TBytes Pattern(size_t N, uint8_t Seed) {
  TBytes d(N);
  for (size_t i = 0; i < N; ++i) d[i] = static_cast<uint8_t>(i * 131 + Seed);
  return d;
}

void Ours(benchmark::State& State, const TCase* C) {
  TKinletCryptoCipher cipher(C->Algorithm, C->Mode, Pattern(C->KeyLength, 3));
  const TBytes input = Pattern(BufferSize, 7), aad = Pattern(13, 9);
  // The AEAD modes take a 12-byte nonce, the others an IV of one block. Reference derives its IV
  // with the same seed, so both sides encrypt the same message.
  const TBytes iv = Pattern(C->Mode == M::cmAEAD ? 12 : static_cast<size_t>(cipher.BlockSize()), 5);
  TBytes out, tag;
  for (auto _ : State) {
    if (C->Mode == M::cmAEAD)
      cipher.Seal(input, iv, aad, out, tag);
    else
      out = cipher.Encrypt(input, iv);
    benchmark::DoNotOptimize(out.data());
  }
  // Counts plaintext only; the 13 bytes of AAD and the tag are left out on both sides.
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * BufferSize));
}

void Reference(benchmark::State& State, const TCase* C) {
  const TBytes key = Pattern(C->KeyLength, 3), input = Pattern(BufferSize, 7), aad = Pattern(13, 9);
  const bool aead = C->Mode == M::cmAEAD;
  const TBytes iv = Pattern(aead ? 12 : static_cast<size_t>(EVP_CIPHER_iv_length(C->Reference())), 5);
  TBytes out(BufferSize + 32), tag(16);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  for (auto _ : State) {
    int n = 0, n2 = 0;
    // The key is passed on each iteration, so OpenSSL's time includes its key set-up per message.
    EVP_EncryptInit_ex(ctx, C->Reference(), nullptr, key.data(), iv.data());
    // Must follow the init, which gives the context its cipher.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    // A null output marks the data as AAD, which has to go in before the plaintext. The next
    // update overwrites n, so the final step's offset counts ciphertext only.
    if (aead) EVP_EncryptUpdate(ctx, nullptr, &n, aad.data(), static_cast<int>(aad.size()));
    EVP_EncryptUpdate(ctx, out.data(), &n, input.data(), static_cast<int>(input.size()));
    EVP_EncryptFinal_ex(ctx, out.data() + n, &n2);
    // The tag exists only after the final step.
    if (aead) EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, 16, tag.data());
    benchmark::DoNotOptimize(out.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * BufferSize));
}

using Meterix::Bench::TRatioReporter;

// Runs this program again with OpenSSL's wider paths masked.
void RunMasked(int argc, char** argv) {
  char self[PATH_MAX];
  // readlink writes no terminating zero, hence the byte held back here and the zero stored at
  // self[n].
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return;
  self[n] = 0;
  std::vector<char*> args(argv, argv + argc);
  args[0] = self;
  args.push_back(nullptr);
  std::vector<std::string> envText;
  for (char** e = environ; *e != nullptr; ++e) envText.emplace_back(*e);
  envText.push_back(std::string("OPENSSL_ia32cap=") + MaskedCapabilities);
  std::vector<char*> env;
  // Pointers are taken only once envText is complete, since a growing vector may move its strings
  // and leave earlier pointers dangling.
  for (auto& s : envText) env.push_back(s.data());
  env.push_back(nullptr);
  // Empties the buffer first, so that the first table comes before the child's output when stdout
  // is a pipe or a file.
  std::fflush(stdout);
  pid_t pid = 0;
  if (posix_spawn(&pid, self, nullptr, nullptr, args.data(), env.data()) == 0) waitpid(pid, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<char*> originalArgs(argv, argv + argc);  // Initialize strips the benchmark flags
  for (const auto& c : Cases) {
    benchmark::RegisterBenchmark((std::string("ours/") + c.Name).c_str(), Ours, &c);
    benchmark::RegisterBenchmark((std::string("openssl/") + c.Name).c_str(), Reference, &c);
  }
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  // Also tells the child from the first run: when set, the table names the mask and no further run
  // is started.
  const char* masked = std::getenv("OPENSSL_ia32cap");
  const auto& f = CpuFeatures();
  std::printf("\nKINLET_CRYPTO_FEATURES=%s (AES-NI %d, PCLMULQDQ %d, AVX2 %d); OpenSSL %s; 16 KiB buffers\n",
              CryptoFeatureSetting() == TCryptoFeatureSetting::None ? "none" : "detected", f.AESNI, f.PCLMULQDQ,
              f.AVX2, masked != nullptr ? (std::string("with OPENSSL_ia32cap=") + masked).c_str() : "unmasked");
  std::printf("%-18s %12s %12s %8s\n", "cipher", "ours MB/s", "OpenSSL MB/s", "ratio");
  for (const auto& c : Cases) {
    const double ours = reporter.Rate["ours/" + std::string(c.Name)];
    const double ref = reporter.Rate["openssl/" + std::string(c.Name)];
    // A benchmark excluded by a filter has no rate and reads as 0, so its row is skipped rather
    // than divided by zero. Above 1.00x ours is faster: 3000 against 6000 MB/s prints 0.50x.
    if (ref > 0) std::printf("%-18s %12.0f %12.0f %7.2fx\n", c.Name, ours / 1e6, ref / 1e6, ours / ref);
  }
  benchmark::Shutdown();

  const TCpuFeatures host = DetectCpuFeatures(HostCpuidSource());
  const bool wider = __builtin_cpu_supports("avx512f") || host.VAES || host.VPCLMULQDQ;
  if (masked == nullptr && wider) {
    std::printf("\n== again with OpenSSL's AVX-512/VAES paths masked\n");
    // The child gets the arguments as they were before Initialize, so the same filters apply to
    // its table.
    RunMasked(static_cast<int>(originalArgs.size()), const_cast<char**>(originalArgs.data()));
  }
  return 0;
}
