// The TLS client's DER work per handshake: decoding a server's RSA-2048
// certificate (about 1.2 KB, taken from the system trust store) as a
// certificate, then its key as an RSA public key, beside OpenSSL's
// d2i_X509 + X509_get0_pubkey on the same bytes in the same run.  After the
// listing, a line gives OpenSSL's time over ours, and the peak heap that
// one decode of a certificate whose issuer holds 500,000 empty SETs
// (1 MB, refused by the node cap) takes, and how long it runs before the
// cap stops it.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <openssl/x509.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <new>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "kinlet/crypto/crypto.h"

// Heap accounting of our own code (OpenSSL allocates through malloc and is
// not counted): every operator new and delete goes through these.
namespace {
// Both start from constant initialisers, so allocations made by other static constructors are
// already counted correctly. HeapNow is the live total and HeapPeak its highest value since main
// last lowered it.
std::atomic<int64_t> HeapNow{0}, HeapPeak{0};

// Sizes come from malloc_usable_size, not from the request, because an unsized delete isn't told
// the size; measuring both ends the same way makes each pair cancel out. A request for 0 bytes
// becomes 1, since malloc(0) may return null and would look like a failure.
void* Counted(size_t Size) {
  void* P = std::malloc(Size ? Size : 1);
  if (!P) throw std::bad_alloc();
  const int64_t Now = HeapNow += static_cast<int64_t>(malloc_usable_size(P));
  int64_t Peak = HeapPeak.load();
  // A failed exchange reloads Peak, so the loop ends once this thread has stored its total or
  // another has stored one at least as high.
  while (Now > Peak && !HeapPeak.compare_exchange_weak(Peak, Now)) {
  }
  return P;
}
void Uncounted(void* P) {
  if (!P) return;
  // The size must be read before free, while the block is still valid.
  HeapNow -= static_cast<int64_t>(malloc_usable_size(P));
  std::free(P);
}
}  // namespace

void* operator new(size_t Size) { return Counted(Size); }
void* operator new[](size_t Size) { return Counted(Size); }
void operator delete(void* P) noexcept { Uncounted(P); }
void operator delete[](void* P) noexcept { Uncounted(P); }
void operator delete(void* P, size_t) noexcept { Uncounted(P); }
void operator delete[](void* P, size_t) noexcept { Uncounted(P); }

namespace {

using Kinlet::Crypto::TBytes;
using Kinlet::Crypto::TKinletCryptoAsn1Document;
using Kinlet::Crypto::TKinletCryptoAsn1Format;

// Characters outside the alphabet, such as line breaks and '=' padding, are skipped, and leftover
// bits short of a byte are dropped. For "TW", 19 and 22 give 1238 with Count 12; Count falls to 4
// and 1238 >> 4 = 77 is stored, 'M'.
TBytes Base64Decode(const std::string& Text) {
  static const std::string Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  TBytes Out;
  uint32_t Bits = 0;
  int Count = 0;
  for (char C : Text) {
    const auto Pos = Alphabet.find(C);
    if (Pos == std::string::npos) continue;
    // Old bits running off the top do no harm: at most 12 are pending after a step, and the cast
    // below keeps only the wanted eight.
    Bits = (Bits << 6) | static_cast<uint32_t>(Pos);
    if ((Count += 6) >= 8) {
      Count -= 8;
      Out.push_back(static_cast<uint8_t>(Bits >> Count));
    }
  }
  return Out;
}

// The trust-store certificate with an RSA-2048 key whose size is closest
// to 1.2 KB.
const TBytes& Certificate() {
  // Chosen once, on the first call; main makes that call before the benchmarks run, so reading and
  // parsing the store is never timed.
  static const TBytes Chosen = [] {
    std::ifstream In("/etc/ssl/certs/ca-certificates.crt");
    std::stringstream S;
    S << In.rdbuf();
    const std::string Text = S.str();
    static const std::regex Block("-----BEGIN CERTIFICATE-----([^-]*)-----END CERTIFICATE-----");
    TBytes Best;
    for (auto It = std::sregex_iterator(Text.begin(), Text.end(), Block); It != std::sregex_iterator(); ++It) {
      const TBytes Der = Base64Decode((*It)[1].str());
      // d2i_X509 advances the pointer it is given, so it gets a copy.
      const unsigned char* P = Der.data();
      X509* Cert = d2i_X509(nullptr, &P, static_cast<long>(Der.size()));
      if (!Cert) continue;
      // Key is borrowed from Cert, so everything needed from it is read before X509_free.
      EVP_PKEY* Key = X509_get0_pubkey(Cert);
      const bool Rsa2048 = Key && EVP_PKEY_get_base_id(Key) == EVP_PKEY_RSA && EVP_PKEY_get_bits(Key) == 2048;
      X509_free(Cert);
      if (!Rsa2048) continue;
      // The branch keeps the unsigned subtraction from wrapping: 1100 and 1300 both give 100. On a
      // tie the earlier certificate stays.
      auto Distance = [](size_t N) { return N > 1200 ? N - 1200 : 1200 - N; };
      if (Best.empty() || Distance(Der.size()) < Distance(Best.size())) Best = Der;
    }
    if (Best.empty()) {
      std::fprintf(stderr, "no RSA-2048 certificate in the trust store\n");
      std::exit(1);
    }
    return Best;
  }();
  return Chosen;
}

void Ours(benchmark::State& State) {
  const TBytes& Der = Certificate();
  for (auto _ : State) {
    const TKinletCryptoAsn1Document Doc(TKinletCryptoAsn1Format::afCertificate, Der);
    benchmark::DoNotOptimize(Doc.GetOid("PublicKeyAlgorithm"));
    // The second decode takes its input from the first, so each iteration covers the whole path
    // from certificate to modulus and exponent.
    const TKinletCryptoAsn1Document Key(TKinletCryptoAsn1Format::afRsaPublicKey, Doc.GetBytes("SubjectPublicKey"));
    benchmark::DoNotOptimize(Key.GetInteger("PubMod"));
    benchmark::DoNotOptimize(Key.GetInteger("PubExp"));
  }
}

void OpenSsl(benchmark::State& State) {
  const TBytes& Der = Certificate();
  for (auto _ : State) {
    // Reset on each pass, because the previous d2i_X509 moved it past the certificate.
    const unsigned char* P = Der.data();
    X509* Cert = d2i_X509(nullptr, &P, static_cast<long>(Der.size()));
    benchmark::DoNotOptimize(X509_get0_pubkey(Cert));
    X509_free(Cert);
  }
}

class TTimeReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& Runs) override {
    // Times are in the run's own unit, nanoseconds by default, which is why main divides by 1000
    // to print microseconds.
    for (const auto& Run : Runs) Seconds[Run.benchmark_name()] = Run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(Runs);
  }
  std::map<std::string, double> Seconds;
};

// A certificate whose issuer holds 500,000 empty SETs.
TBytes EmptySetCertificate() {
  auto Tlv = [](uint8_t Tag, const TBytes& Content) {
    TBytes Out{Tag};
    if (Content.size() < 0x80) {
      Out.push_back(static_cast<uint8_t>(Content.size()));
    } else {
      TBytes Length;
      // Long form: the length's bytes, highest first, after a byte holding 0x80 plus their number.
      // The issuer's 1,000,000 bytes (0x0F4240) become 83 0F 42 40.
      for (size_t V = Content.size(); V; V >>= 8) Length.insert(Length.begin(), static_cast<uint8_t>(V));
      Out.push_back(static_cast<uint8_t>(0x80 | Length.size()));
      Out.insert(Out.end(), Length.begin(), Length.end());
    }
    Out.insert(Out.end(), Content.begin(), Content.end());
    return Out;
  };
  auto Cat = [](std::initializer_list<TBytes> Parts) {
    TBytes Out;
    for (const auto& P : Parts) Out.insert(Out.end(), P.begin(), P.end());
    return Out;
  };
  const TBytes SigAlg = Tlv(0x30, Cat({Tlv(0x06, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B}), Tlv(0x05, {})}));
  TBytes Issuer;
  // Two bytes per SET, tag and zero length: tiny input, but one node each for a decoder that
  // builds a tree.
  for (int I = 0; I < 500000; ++I) Issuer.insert(Issuer.end(), {0x31, 0x00});
  const TBytes Time = Tlv(0x17, TBytes{'2', '4', '0', '1', '0', '1', '0', '0', '0', '0', '0', '0', 'Z'});
  const TBytes Tbs = Tlv(0x30, Cat({Tlv(0x02, {0x01}), SigAlg, Tlv(0x30, Issuer), Tlv(0x30, Cat({Time, Time})),
                                     Tlv(0x30, {}), Tlv(0x30, Cat({SigAlg, Tlv(0x03, {0x00})}))}));
  return Tlv(0x30, Cat({Tbs, SigAlg, Tlv(0x03, {0x00})}));
}

}  // namespace

int main(int argc, char** argv) {
  std::printf("certificate: %zu bytes, RSA-2048, from the system trust store\n", Certificate().size());
  benchmark::RegisterBenchmark("ours/certificate+rsa-key", Ours);
  benchmark::RegisterBenchmark("openssl/d2i_X509+X509_get0_pubkey", OpenSsl);
  benchmark::Initialize(&argc, argv);
  TTimeReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);

  const double OursTime = Reporter.Seconds["ours/certificate+rsa-key"];
  const double Reference = Reporter.Seconds["openssl/d2i_X509+X509_get0_pubkey"];
  // A benchmark left out by a command-line filter reads as 0 from the map, so the comparison is
  // skipped instead of dividing by zero.
  if (OursTime > 0 && Reference > 0)
    std::printf("\ndecode per certificate: ours %.2f us, OpenSSL %.2f us: OpenSSL / ours = %.2fx (budget >= 2x)\n",
                OursTime / 1000.0, Reference / 1000.0, Reference / OursTime);

  const TBytes Sets = EmptySetCertificate();
  const int64_t Before = HeapNow.load();
  // The input is built before the baseline is taken, and the peak is lowered to it; otherwise the
  // peak of building the input would hide that of the decode.
  HeapPeak = Before;
  std::string Outcome = "decoded";
  const auto Start = std::chrono::steady_clock::now();
  // A refusal arrives as an exception and its text becomes the outcome; a decode that succeeds is
  // reported as "decoded".
  try {
    const TKinletCryptoAsn1Document Doc(TKinletCryptoAsn1Format::afCertificate, Sets);
  } catch (const std::exception& E) {
    Outcome = E.what();
  }
  const double Milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count();
  std::printf("500,000 empty SETs (%zu bytes): %s after %.1f ms; peak heap of the decode %.2f MB\n", Sets.size(),
              Outcome.c_str(), Milliseconds, static_cast<double>(HeapPeak.load() - Before) / 1e6);
  benchmark::Shutdown();
  return 0;
}
