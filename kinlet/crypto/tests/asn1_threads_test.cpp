// Several documents decoding at once on different threads: they share only
// the cache of compiled schemas, and each schema is compiled once however
// many threads ask for it first.  Also built with ThreadSanitizer by
// scripts/tsan.
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "kinlet/crypto/asn1_document.h"
#include "kinlet/crypto/asn1_schema_cache.h"
#include "kinlet/crypto/tests/asn1_test_support.h"
#include "tests/support/temp_data_folder.h"
#include "kinlet/crypto/tests/crypto_test_support.h"

namespace Kinlet::Crypto {
namespace {

using namespace Testing;
using Format = TKinletCryptoAsn1Format;
using Desc = TKinletCryptoASN1Description;

// What the TLS client takes from a certificate, as one text.
std::string KeyOf(const TBytes& Der) {
  const TKinletCryptoAsn1Document Doc(Format::afCertificate, Der);
  std::string Text = Doc.GetOid("PublicKeyAlgorithm") + " " + ToHex(Doc.GetBytes("SubjectPublicKey"));
  if (Text.rfind("1.2.840.113549.1.1.1 ", 0) == 0) {
    const TKinletCryptoAsn1Document Key(Format::afRsaPublicKey, Doc.GetBytes("SubjectPublicKey"));
    Text.append(" ").append(ToHex(Key.GetInteger("PubMod"))).append(" ").append(ToHex(Key.GetInteger("PubExp")));
  }
  return Text;
}

TEST(Asn1Threads, EightThreadsDecodeAtOnceAndShareOneCompilation) {
  const auto Certificates = PemCertificates(Meterix::Testing::ReadFile("/etc/ssl/certs/ca-certificates.crt"));
  ASSERT_FALSE(Certificates.empty());
  constexpr int Threads = 8;
  Detail::ResetAsn1SchemaCache();
  ASSERT_EQ(Detail::Asn1SchemaCompilations(Desc::asn1_CERTIFICATE_DESC), 0);

  std::vector<std::vector<std::string>> Results(Threads, std::vector<std::string>(Certificates.size()));
  std::latch Start(Threads);
  std::vector<std::thread> Workers;
  for (int T = 0; T < Threads; ++T) {
    Workers.emplace_back([&, T] {
      Start.arrive_and_wait();
      // Each thread walks the store from its own starting point, so the
      // threads decode different certificates at the same moment.
      for (size_t I = 0; I < Certificates.size(); ++I) {
        const size_t Index = (I + static_cast<size_t>(T) * 17) % Certificates.size();
        Results[static_cast<size_t>(T)][Index] = KeyOf(Certificates[Index]);
      }
    });
  }
  for (auto& W : Workers) W.join();

  EXPECT_EQ(Detail::Asn1SchemaCompilations(Desc::asn1_CERTIFICATE_DESC), 1);
  EXPECT_EQ(Detail::Asn1SchemaCompilations(Desc::asn1_RSA_PUBLIC_KEY_PKCS1_DESC), 1);
  EXPECT_EQ(Detail::Asn1SchemaCompilations(Desc::asn1_EC_SIGN_DESC), 0);
  // Every thread read the same values as one thread alone.
  for (size_t I = 0; I < Certificates.size(); ++I) {
    const std::string Alone = KeyOf(Certificates[I]);
    for (int T = 0; T < Threads; ++T) EXPECT_EQ(Results[static_cast<size_t>(T)][I], Alone) << "certificate " << I;
  }
}

}  // namespace
}  // namespace Kinlet::Crypto
