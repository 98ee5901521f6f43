// The TLS record layer beside the bare cipher it stands on: Protect and
// Unprotect of 16 KiB records against Seal and Open of the same bytes with
// the same cipher object kind, in the same run.  The record layer's own
// work is one copy in, the cipher, one copy out; its budget is 1.15 times
// the bare cipher's time.  CBC with HMAC-SHA256 is reported beside bare
// AES-CBC (its constant-time MAC check makes it a different kind of cost).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "kinlet/crypto/crypto.h"
#include "kinlet/net/tls/tls_record_protection.h"

namespace {

using namespace Kinlet;
using Crypto::TKinletCryptoCipher;
using Crypto::TKinletCryptoCipherMode;

// Times four operations for each entry of Cases and prints, after the run, how many times longer
// the record layer took than the bare cipher. main registers the benchmarks under names built from
// an operation and the case's name, TTimeReporter stores each time under that name, and the
// closing table finds the times by building the same names again. A prefix changed in one place
// must therefore be changed in the other. Keys, nonces and contents come from Pattern with fixed
// seeds, so separately made objects agree with each other.
constexpr size_t RecordSize = 16384;

struct TCase {
  const char* Name;
  uint16_t Suite;
  TKinletTlsVersion Version;
};

const TCase Cases[] = {
    {"TLS1.3 AES-128-GCM", 0x1301, TKinletTlsVersion::tvTls13},
    {"TLS1.3 ChaCha20-Poly1305", 0x1303, TKinletTlsVersion::tvTls13},
    {"TLS1.2 AES-128-GCM", 0xC02F, TKinletTlsVersion::tvTls12},
    {"TLS1.2 AES-128-CBC-SHA256", 0xC027, TKinletTlsVersion::tvTls12},
};

// The bytes depend only on N and Seed and wrap at 256: Seed 7 gives 7, 138, then 13 (2 * 131 + 7 =
// 269, less 256).
TBytes Pattern(size_t N, uint8_t Seed) {
  TBytes d(N);
  for (size_t i = 0; i < N; ++i) d[i] = static_cast<uint8_t>(i * 131 + Seed);
  return d;
}

TKinletTlsCipherSuiteInfo Info(const TCase* C) {
  TKinletTlsCipherSuiteInfo I;
  LookupCipherSuite(C->Suite, C->Version, I);
  return I;
}

// Seeds 1, 2 and 3 make the key, the fixed IV and the MAC key, each as long as the suite says. Two
// calls for one case give equal secrets, which Unprotect needs for its writer and reader.
std::unique_ptr<TKinletTlsRecordProtection> Make(const TCase* C) {
  const TKinletTlsCipherSuiteInfo I = Info(C);
  return std::make_unique<TKinletTlsRecordProtection>(C->Version, I, Pattern(static_cast<size_t>(I.KeyLength), 1),
                                                      Pattern(static_cast<size_t>(I.FixedIvLength), 2),
                                                      Pattern(static_cast<size_t>(I.MacLength), 3));
}

void Protect(benchmark::State& State, const TCase* C) {
  auto P = Make(C);
  const TBytes Plain = Pattern(RecordSize, 7);
  for (auto _ : State) {
    // Record is created and released inside the loop, so the cost of its buffer counts as the
    // record layer's. 23 is the TLS content type for application data.
    TBytes Record = P->Protect(23, Plain);
    benchmark::DoNotOptimize(Record.data());
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * RecordSize));
}

void Unprotect(benchmark::State& State, const TCase* C) {
  auto Writer = Make(C);
  auto Reader = Make(C);
  // Sealing happens once, before the timing; the loop opens this same record again and again.
  const TBytes Record = Writer->Protect(23, Pattern(RecordSize, 7));
  // A record starts with a five-byte header: type, two bytes of version and two of length.
  // Unprotect takes the type and version as arguments and the rest as the fragment.
  const TBytes Fragment(Record.begin() + 5, Record.end());
  // The version is stored high byte first: bytes 3 and 3 give 0x0303.
  const uint16_t Version = static_cast<uint16_t>((Record[1] << 8) | Record[2]);
  uint8_t Type = 0;
  TBytes Plain;
  for (auto _ : State) {
    // The sequence number is part of what authenticates a record. This one was written as number
    // 0, so the reader is set back each round; at number 1 it would not verify.
    Reader->SetSequence(0);
    Reader->Unprotect(Record[0], Version, Fragment, Type, Plain);
    benchmark::DoNotOptimize(Plain.data());
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * RecordSize));
}

// The bare cipher on the same bytes: Seal (or CBC encryption) of the
// record's content, and Open (or CBC decryption) of what that gave.
void BareSeal(benchmark::State& State, const TCase* C) {
  const TKinletTlsCipherSuiteInfo I = Info(C);
  TKinletCryptoCipher Cipher(I.Cipher, I.IsCbc ? TKinletCryptoCipherMode::cmCBC : TKinletCryptoCipherMode::cmAEAD,
                             Pattern(static_cast<size_t>(I.KeyLength), 1));
  // A CBC record also encrypts its 32-byte MAC and padding: 16384 + 32 = 16416 is already a
  // multiple of 16, so padding takes a whole block more and the total is 16432, hence the 48. The
  // nonce is one AES block for CBC and 12 bytes for the AEAD ciphers.
  const TBytes Plain = Pattern(I.IsCbc ? RecordSize + 48 : RecordSize, 7), Nonce = Pattern(I.IsCbc ? 16 : 12, 2),
               Aad = Pattern(13, 9);
  TBytes Out, Tag;
  for (auto _ : State) {
    if (I.IsCbc)
      Out = Cipher.Encrypt(Plain, Nonce);
    else
      Cipher.Seal(Plain, Nonce, Aad, Out, Tag);
    benchmark::DoNotOptimize(Out.data());
  }
  // The rate counts the record's content only, also for CBC with its 48 extra bytes, so it
  // compares directly with Protect's.
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * RecordSize));
}

void BareOpen(benchmark::State& State, const TCase* C) {
  const TKinletTlsCipherSuiteInfo I = Info(C);
  TKinletCryptoCipher Cipher(I.Cipher, I.IsCbc ? TKinletCryptoCipherMode::cmCBC : TKinletCryptoCipherMode::cmAEAD,
                             Pattern(static_cast<size_t>(I.KeyLength), 1));
  const TBytes Plain = Pattern(I.IsCbc ? RecordSize + 48 : RecordSize, 7), Nonce = Pattern(I.IsCbc ? 16 : 12, 2),
               Aad = Pattern(13, 9);
  TBytes Sealed, Tag, Out;
  // The input is sealed once outside the timing, with the nonce and additional data that the loop
  // then opens it with.
  if (I.IsCbc)
    Sealed = Cipher.Encrypt(Plain, Nonce);
  else
    Cipher.Seal(Plain, Nonce, Aad, Sealed, Tag);
  for (auto _ : State) {
    if (I.IsCbc)
      Out = Cipher.Decrypt(Sealed, Nonce);
    else
      Cipher.Open(Sealed, Nonce, Aad, Tag, Out);
    benchmark::DoNotOptimize(Out.data());
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * RecordSize));
}

class TTimeReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& Runs) override {
    // A later run with the same name replaces the earlier one. Both sides of a ratio use the same
    // time unit, so it cancels out.
    for (const auto& Run : Runs) Time[Run.benchmark_name()] = Run.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(Runs);
  }
  std::map<std::string, double> Time;
};

}  // namespace

int main(int argc, char** argv) {
  // C must stay a reference: the benchmarks keep its address and use it after this loop, which
  // works because Cases is static.
  for (const auto& C : Cases) {
    benchmark::RegisterBenchmark((std::string("Protect/") + C.Name).c_str(), Protect, &C);
    benchmark::RegisterBenchmark((std::string("Seal/") + C.Name).c_str(), BareSeal, &C);
    benchmark::RegisterBenchmark((std::string("Unprotect/") + C.Name).c_str(), Unprotect, &C);
    benchmark::RegisterBenchmark((std::string("Open/") + C.Name).c_str(), BareOpen, &C);
  }
  benchmark::Initialize(&argc, argv);
  TTimeReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  std::printf("\n16 KiB records; record layer time / bare cipher time (budget 1.15x for AEAD)\n");
  std::printf("%-28s %10s %10s\n", "format", "Protect", "Unprotect");
  for (const auto& C : Cases) {
    // The map's operator[] gives 0 for a name that did not run, for instance because of a
    // benchmark filter; the check below then drops the row instead of dividing by zero.
    const double Seal = Reporter.Time["Seal/" + std::string(C.Name)];
    const double Open = Reporter.Time["Open/" + std::string(C.Name)];
    if (Seal <= 0 || Open <= 0) continue;
    std::printf("%-28s %9.2fx %9.2fx%s\n", C.Name, Reporter.Time["Protect/" + std::string(C.Name)] / Seal,
                Reporter.Time["Unprotect/" + std::string(C.Name)] / Open,
                std::string(C.Name).find("CBC") != std::string::npos ? "  (reported)" : "");
  }
  benchmark::Shutdown();
  return 0;
}
