// Fixed-versus-random timing of the secret-handling routines: each call is
// timed with either a fixed secret or a fresh random one, the class chosen
// at random for every call so that load on the machine falls on both
// alike, and Welch's t compares the two classes' mean times.  A routine
// whose time depends on its secret shows a growing |t| as runs accumulate;
// |t| above 10 is treated as a fault.  t is given for all runs and for the
// runs below the pooled 95th percentile (an interrupt or a migration makes
// single calls slow without regard to the class).
//
// Runs per class: TIMING_RUNS (20000 by default).  Benchmark flags that
// scripts/bench passes to every program are ignored.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "kinlet/crypto/crypto.h"

namespace {

using namespace Kinlet::Crypto;

struct TWelch {
  double T = 0;
  size_t Fixed = 0, Random = 0;
};

TWelch Welch(const std::vector<std::pair<int, double>>& Samples, double Limit) {
  double Sum[2] = {0, 0}, SumSq[2] = {0, 0};
  size_t Count[2] = {0, 0};
  for (const auto& [Class, Time] : Samples) {
    if (Time > Limit) continue;
    Sum[Class] += Time;
    SumSq[Class] += Time * Time;
    ++Count[Class];
  }
  TWelch W;
  W.Fixed = Count[0];
  W.Random = Count[1];
  if (Count[0] < 2 || Count[1] < 2) return W;
  double Mean[2], Var[2];
  for (int C = 0; C < 2; ++C) {
    Mean[C] = Sum[C] / static_cast<double>(Count[C]);
    Var[C] = (SumSq[C] - Mean[C] * Sum[C]) / static_cast<double>(Count[C] - 1);
  }
  W.T = (Mean[0] - Mean[1]) / std::sqrt(Var[0] / static_cast<double>(Count[0]) + Var[1] / static_cast<double>(Count[1]));
  return W;
}

using TClock = std::chrono::steady_clock;

// The routine under test gets its input ready outside the timed part.
struct TTimedCase {
  const char* Name;
  std::function<void(int Class, std::mt19937& Rng)> Prepare;
  std::function<void()> Run;
  // A variable-time routine run to show that the measurement can see a
  // dependence at all: for it, |t| must exceed 10.
  bool Control = false;
};

bool Report(const char* Name, const std::vector<std::pair<int, double>>& Samples, bool Control) {
  std::vector<double> Times;
  for (const auto& S : Samples) Times.push_back(S.second);
  std::sort(Times.begin(), Times.end());
  const double P95 = Times[Times.size() * 95 / 100];
  const TWelch All = Welch(Samples, INFINITY), Cropped = Welch(Samples, P95);
  const bool Above = std::fabs(All.T) > 10 || std::fabs(Cropped.T) > 10;
  const char* Verdict = Control ? (Above ? "dependence seen, as it must be" : "FAULT: the control shows nothing")
                                : (Above ? "FAULT: |t| > 10" : "ok");
  std::printf("%-40s runs %zu + %zu  t = %8.2f  (below p95: t = %8.2f)  median %.1f us  %s\n", Name, All.Fixed,
              All.Random, All.T, Cropped.T, Times[Times.size() / 2] * 1e6, Verdict);
  return Control ? Above : !Above;
}

bool RunCase(const TTimedCase& C, size_t RunsPerClass) {
  std::mt19937 Rng(20240611);
  std::vector<int> Classes(2 * RunsPerClass);
  for (size_t I = 0; I < Classes.size(); ++I) Classes[I] = static_cast<int>(I % 2);
  std::shuffle(Classes.begin(), Classes.end(), Rng);
  std::vector<std::pair<int, double>> Samples;
  Samples.reserve(Classes.size());
  for (int Class : Classes) {
    C.Prepare(Class, Rng);
    const auto Start = TClock::now();
    C.Run();
    const auto End = TClock::now();
    Samples.emplace_back(Class, std::chrono::duration<double>(End - Start).count());
  }
  return Report(C.Name, Samples, C.Control);
}

TBytes RandomBytes(std::mt19937& Rng, size_t Count) {
  TBytes Out(Count);
  for (auto& B : Out) B = static_cast<uint8_t>(Rng());
  return Out;
}

}  // namespace

int main() {
  const char* Env = std::getenv("TIMING_RUNS");
  const size_t Runs = Env != nullptr ? std::strtoul(Env, nullptr, 10) : 20000;
  std::mt19937 Setup(7);

  // X25519: fixed versus random private key, one peer key.
  const TBytes Peer = X25519PublicKey(RandomBytes(Setup, 32)), FixedKey = RandomBytes(Setup, 32);
  TBytes Key, Secret;
  // SecretModPow on a 1024-bit modulus (the code path does not change with
  // the size; the run count does): fixed versus random exponent of 32
  // bytes, then fixed versus random base.
  TBytes Modulus = RandomBytes(Setup, 128);
  Modulus[0] |= 0x80;
  Modulus.back() |= 1;
  const TBytes FixedExponent = RandomBytes(Setup, 32);
  TBytes FixedBase = RandomBytes(Setup, 128);
  FixedBase[0] &= 0x7F;
  TBytes Exponent, Base, Result;
  // NistEcdhSharedSecret on P-256: fixed versus random private key (below
  // N: the top bit cleared), one peer key, the key checks included.
  const auto P256Key = [](std::mt19937& Rng) {
    TBytes K = RandomBytes(Rng, 32);
    K[0] &= 0x7F;
    return K;
  };
  const TBytes EcPeer = NistEcPublicKey(TKinletCryptoEcCurve::ecP256, P256Key(Setup));
  const TBytes EcFixed = P256Key(Setup);
  TBytes EcKey;

  const TTimedCase Cases[] = {
      {"X25519SharedSecret, private key",
       [&](int Class, std::mt19937& Rng) { Key = Class == 0 ? FixedKey : RandomBytes(Rng, 32); },
       [&] { Secret = X25519SharedSecret(Key, Peer); }},
      {"SecretModPow 1024/32B, exponent",
       [&](int Class, std::mt19937& Rng) {
         Exponent = Class == 0 ? FixedExponent : RandomBytes(Rng, 32);
         Base = FixedBase;
       },
       [&] { Result = SecretModPow(Base, Exponent, Modulus); }},
      {"SecretModPow 1024/32B, base",
       [&](int Class, std::mt19937& Rng) {
         Base = FixedBase;
         if (Class == 1) {
           Base = RandomBytes(Rng, 128);
           Base[0] &= 0x7F;
         }
         Exponent = FixedExponent;
       },
       [&] { Result = SecretModPow(Base, Exponent, Modulus); }},
      {"NistEcdhSharedSecret P-256, private key",
       [&](int Class, std::mt19937& Rng) { EcKey = Class == 0 ? EcFixed : P256Key(Rng); },
       [&] { Secret = NistEcdhSharedSecret(TKinletCryptoEcCurve::ecP256, EcKey, EcPeer); }},
      {"control: PublicModPow 1024/32B, exponent",
       [&](int Class, std::mt19937& Rng) {
         Exponent = Class == 0 ? TBytes(32, 0x01) : RandomBytes(Rng, 32);
         Base = FixedBase;
       },
       [&] { Result = PublicModPow(Base, Exponent, Modulus); }, true},
  };
  std::printf("Fixed-versus-random timing, Welch's t; %zu runs per class\n", Runs);
  bool Clean = true;
  for (const auto& C : Cases) Clean = RunCase(C, Runs) && Clean;
  return Clean ? 0 : 1;
}
