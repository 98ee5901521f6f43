// The decoder's bounds on hostile input: at most 1 MiB of input and at most
// 10,000 nodes created per decode.  Arrays clone their template once per
// repetition, so a name made of empty SETs (two bytes each) is the cheapest
// way to make the decoder build nodes.
#include <gtest/gtest.h>

#include "kinlet/crypto/asn1_compiler.h"
#include "kinlet/crypto/asn1_document.h"
#include "kinlet/crypto/tests/asn1_test_support.h"
#include "kinlet/crypto/tests/crypto_test_support.h"

namespace Kinlet::Crypto {
namespace {

using namespace Testing;
using Desc = TKinletCryptoASN1Description;

TBytes Tlv(uint8_t Tag, const TBytes& Content) {
  TBytes Out{Tag};
  const size_t N = Content.size();
  if (N < 0x80) {
    Out.push_back(static_cast<uint8_t>(N));
  } else {
    TBytes Length;
    for (size_t V = N; V; V >>= 8) Length.insert(Length.begin(), static_cast<uint8_t>(V));
    Out.push_back(static_cast<uint8_t>(0x80 | Length.size()));
    Out.insert(Out.end(), Length.begin(), Length.end());
  }
  Out.insert(Out.end(), Content.begin(), Content.end());
  return Out;
}

TBytes Cat(std::initializer_list<TBytes> Parts) {
  TBytes Out;
  for (const auto& P : Parts) Out.insert(Out.end(), P.begin(), P.end());
  return Out;
}

// A small certificate whose issuer holds EmptySets empty SETs after its one
// common name, and whose only extension carries Padding bytes.
TBytes CertificateWith(size_t EmptySets, size_t Padding = 0) {
  const TBytes SigAlg = Tlv(0x30, Cat({Tlv(0x06, FromHex("2A864886F70D01010B")), Tlv(0x05, {})}));
  const TBytes CommonName =
      Tlv(0x31, Tlv(0x30, Cat({Tlv(0x06, FromHex("550403")), Tlv(0x13, Bytes("Example CA"))})));
  TBytes IssuerContent = CommonName;
  IssuerContent.reserve(IssuerContent.size() + EmptySets * 2);
  for (size_t I = 0; I < EmptySets; ++I) IssuerContent.insert(IssuerContent.end(), {0x31, 0x00});
  const TBytes Validity =
      Tlv(0x30, Cat({Tlv(0x17, Bytes("240101000000Z")), Tlv(0x17, Bytes("340101000000Z"))}));
  const TBytes Spki = Tlv(0x30, Cat({Tlv(0x30, Cat({Tlv(0x06, FromHex("2A864886F70D010101")), Tlv(0x05, {})})),
                                      Tlv(0x03, Cat({{0x00}, FromHex("300A020300C0010203010001")}))}));
  TBytes Extensions;
  if (Padding > 0)
    Extensions = Tlv(0xA3, Tlv(0x30, Tlv(0x30, Cat({Tlv(0x06, FromHex("2A0304")), Tlv(0x04, TBytes(Padding, 0x5A))}))));
  const TBytes Tbs = Tlv(0x30, Cat({Tlv(0xA0, Tlv(0x02, {0x02})), Tlv(0x02, {0x01}), SigAlg, Tlv(0x30, IssuerContent),
                                     Validity, Tlv(0x30, CommonName), Spki, Extensions}));
  return Tlv(0x30, Cat({Tbs, SigAlg, Tlv(0x03, FromHex("00A1B2"))}));
}

// Nodes a decode created, or -1 when it raised.
int64_t NodesFor(const TBytes& Der) {
  TKinletCryptoASN1Compiler Compiler;
  try {
    EXPECT_TRUE(Compiler.Decode(Desc::asn1_CERTIFICATE_DESC, Der));
  } catch (const EKinletCryptoError&) {
    return -1;
  }
  return Compiler.NodesCreated();
}

const std::string RangeError = "code 13: ASN.1 data size exceeds the supported range";

TEST(Asn1Limits, HalfAMillionEmptySetsHitTheNodeCap) {
  const TBytes Der = CertificateWith(500000);
  ASSERT_GT(Der.size(), 1000000u);
  ASSERT_LE(Der.size(), static_cast<size_t>(MaxAsn1InputSize));
  EXPECT_EQ(Outcome([&] { TKinletCryptoAsn1Document(TKinletCryptoAsn1Format::afCertificate, Der); }), RangeError);
}

TEST(Asn1Limits, JustUnderTheNodeCapDecodes) {
  // Each empty SET of a name is one repetition: a copy of the name's
  // template, five nodes.
  const int64_t Base = NodesFor(CertificateWith(0));
  ASSERT_GT(Base, 0);
  EXPECT_EQ(NodesFor(CertificateWith(1)) - Base, 5);
  const size_t MostSets = static_cast<size_t>((MaxAsn1DecodeNodes - Base) / 5);
  const TBytes Fits = CertificateWith(MostSets);
  EXPECT_EQ(Outcome([&] { TKinletCryptoAsn1Document(TKinletCryptoAsn1Format::afCertificate, Fits); }), "ok");
  EXPECT_LE(NodesFor(Fits), MaxAsn1DecodeNodes);
  EXPECT_GT(NodesFor(Fits), MaxAsn1DecodeNodes - 5);
  const TBytes OneMore = CertificateWith(MostSets + 1);
  EXPECT_EQ(Outcome([&] { TKinletCryptoAsn1Document(TKinletCryptoAsn1Format::afCertificate, OneMore); }), RangeError);
}

TEST(Asn1Limits, InputCap) {
  // The padding fills the certificate up to exactly the cap, then one byte over.
  const size_t Overhead = CertificateWith(0, 200).size() - 200;
  size_t Padding = static_cast<size_t>(MaxAsn1InputSize) - Overhead;
  // The longer length fields of a large certificate take a few more bytes.
  while (CertificateWith(0, Padding).size() > static_cast<size_t>(MaxAsn1InputSize)) --Padding;
  const TBytes AtCap = CertificateWith(0, Padding);
  ASSERT_EQ(AtCap.size(), static_cast<size_t>(MaxAsn1InputSize));
  std::unique_ptr<TKinletCryptoAsn1Document> Doc;
  ASSERT_EQ(Outcome([&] { Doc = std::make_unique<TKinletCryptoAsn1Document>(TKinletCryptoAsn1Format::afCertificate, AtCap); }),
            "ok");
  EXPECT_EQ(Doc->GetBytes("ExtnValue").size(), Padding);
  const TBytes OverCap = CertificateWith(0, Padding + 1);
  ASSERT_EQ(OverCap.size(), static_cast<size_t>(MaxAsn1InputSize) + 1);
  EXPECT_EQ(Outcome([&] { TKinletCryptoAsn1Document(TKinletCryptoAsn1Format::afCertificate, OverCap); }), RangeError);
  // A stream handed in is measured from its position.
  TKinletCryptoAsn1Stream Stream(Cat({TBytes(10, 0xEE), AtCap}));
  Stream.Position = 10;
  TKinletCryptoASN1Compiler Compiler;
  EXPECT_TRUE(Compiler.DecodeStream(Desc::asn1_CERTIFICATE_DESC, &Stream));
  Stream.Position = 9;
  EXPECT_EQ(Outcome([&] { Compiler.DecodeStream(Desc::asn1_CERTIFICATE_DESC, &Stream); }), RangeError);
}

}  // namespace
}  // namespace Kinlet::Crypto
