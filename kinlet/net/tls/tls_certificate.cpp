#include "kinlet/net/tls/tls_certificate.h"

#include <algorithm>

#include "kinlet/net/tls/tls_certificate_rules.h"
#include "kinlet/net/tls/tls_error.h"

namespace Kinlet {

namespace {

[[noreturn]] void Malformed(const std::string& What) {
  throw EKinletTlsError("Malformed certificate: " + What, TlsAlert::BadCertificate);
}

// One DER element: tag, where its header starts, where its content starts
// and ends.
struct TElement {
  uint8_t Tag = 0;
  size_t Start = 0;
  size_t Content = 0;
  size_t End = 0;
};

class TDerCursor {
 public:
  TDerCursor(const TBytes& Bytes, size_t From, size_t To) : FBytes(Bytes), FAt(From), FEnd(To) {}
  bool AtEnd() const { return FAt >= FEnd; }
  uint8_t PeekTag() const {
    if (AtEnd()) Malformed("truncated");
    return FBytes[FAt];
  }
  TElement Next() {
    TElement E;
    E.Start = FAt;
    if (FEnd - FAt < 2) Malformed("truncated");
    E.Tag = FBytes[FAt++];
    if ((E.Tag & 0x1F) == 0x1F) Malformed("long tag");
    size_t Length = FBytes[FAt++];
    if (Length & 0x80) {
      const size_t Octets = Length & 0x7F;
      if (Octets == 0 || Octets > 4 || FEnd - FAt < Octets) Malformed("bad length");
      if (FBytes[FAt] == 0) Malformed("length not minimal");
      Length = 0;
      for (size_t I = 0; I < Octets; ++I) Length = (Length << 8) | FBytes[FAt++];
      if (Length < 0x80) Malformed("length not minimal");
    }
    if (FEnd - FAt < Length) Malformed("truncated");
    E.Content = FAt;
    E.End = FAt + Length;
    FAt = E.End;
    return E;
  }
  TElement Expect(uint8_t Tag, const char* What) {
    const TElement E = Next();
    if (E.Tag != Tag) Malformed(std::string("expected ") + What);
    return E;
  }
  void ExpectEnd(const char* What) const {
    if (!AtEnd()) Malformed(std::string("trailing data in ") + What);
  }

 private:
  const TBytes& FBytes;
  size_t FAt;
  size_t FEnd;
};

TBytes Slice(const TBytes& Bytes, size_t From, size_t To) {
  return TBytes(Bytes.begin() + static_cast<std::ptrdiff_t>(From), Bytes.begin() + static_cast<std::ptrdiff_t>(To));
}
TBytes Whole(const TBytes& Bytes, const TElement& E) { return Slice(Bytes, E.Start, E.End); }
TBytes ContentOf(const TBytes& Bytes, const TElement& E) { return Slice(Bytes, E.Content, E.End); }

std::string OidOf(const TBytes& Bytes, const TElement& E) {
  std::string Text;
  if (E.Tag != 0x06 || !OidText(ContentOf(Bytes, E), Text)) Malformed("bad object identifier");
  return Text;
}

int64_t TimeOf(const TBytes& Bytes, const TElement& E) {
  const TBytes Content = ContentOf(Bytes, E);
  int64_t Seconds = 0;
  if (!ParseCertificateTime(E.Tag, std::string(Content.begin(), Content.end()), Seconds)) Malformed("bad time");
  return Seconds;
}

void DecodeBasicConstraints(TKinletTlsCertificate& C, const TBytes& Value) {
  TDerCursor Outer(Value, 0, Value.size());
  const TElement Sequence = Outer.Expect(0x30, "basicConstraints");
  Outer.ExpectEnd("basicConstraints");
  TDerCursor In(Value, Sequence.Content, Sequence.End);
  C.HasBasicConstraints = true;
  if (!In.AtEnd() && In.PeekTag() == 0x01) {
    const TElement Flag = In.Next();
    if (Flag.End - Flag.Content != 1 || Value[Flag.Content] != 0xFF) Malformed("bad cA flag");
    C.IsCa = true;
  }
  if (!In.AtEnd()) {
    const TElement Length = In.Expect(0x02, "pathLenConstraint");
    const size_t Size = Length.End - Length.Content;
    if (Size == 0 || Size > 2 || (Value[Length.Content] & 0x80)) Malformed("bad pathLenConstraint");
    int32_t Number = 0;
    for (size_t I = Length.Content; I < Length.End; ++I) Number = (Number << 8) | Value[I];
    C.PathLength = Number;
  }
  In.ExpectEnd("basicConstraints");
}

void DecodeKeyUsage(TKinletTlsCertificate& C, const TBytes& Value) {
  TDerCursor Outer(Value, 0, Value.size());
  const TElement Bits = Outer.Expect(0x03, "keyUsage");
  Outer.ExpectEnd("keyUsage");
  const size_t Size = Bits.End - Bits.Content;
  if (Size < 1 || Size > 3 || Value[Bits.Content] > 7) Malformed("bad keyUsage");
  C.HasKeyUsage = true;
  C.KeyUsage = 0;
  for (size_t Octet = 1; Octet < Size; ++Octet)
    for (int Bit = 0; Bit < 8; ++Bit)
      if (Value[Bits.Content + Octet] & (0x80 >> Bit)) C.KeyUsage |= static_cast<uint16_t>(1u << ((Octet - 1) * 8 + Bit));
}

void DecodeExtendedKeyUsage(TKinletTlsCertificate& C, const TBytes& Value) {
  TDerCursor Outer(Value, 0, Value.size());
  const TElement Sequence = Outer.Expect(0x30, "extendedKeyUsage");
  Outer.ExpectEnd("extendedKeyUsage");
  TDerCursor In(Value, Sequence.Content, Sequence.End);
  C.HasExtendedKeyUsage = true;
  while (!In.AtEnd()) C.ExtendedKeyUsages.push_back(OidOf(Value, In.Next()));
  if (C.ExtendedKeyUsages.empty()) Malformed("empty extendedKeyUsage");
}

void DecodeSubjectAltName(TKinletTlsCertificate& C, const TBytes& Value) {
  TDerCursor Outer(Value, 0, Value.size());
  const TElement Sequence = Outer.Expect(0x30, "subjectAltName");
  Outer.ExpectEnd("subjectAltName");
  TDerCursor In(Value, Sequence.Content, Sequence.End);
  C.HasSubjectAltName = true;
  while (!In.AtEnd()) {
    const TElement Name = In.Next();
    if (Name.Tag == 0x82) {
      const TBytes Text = ContentOf(Value, Name);
      if (std::any_of(Text.begin(), Text.end(), [](uint8_t B) { return B == 0 || B >= 0x80; }))
        Malformed("bad dNSName");
      C.DnsNames.emplace_back(Text.begin(), Text.end());
    } else if (Name.Tag == 0x87) {
      const TBytes Address = ContentOf(Value, Name);
      if (Address.size() != 4 && Address.size() != 16) Malformed("bad iPAddress");
      C.IpAddresses.push_back(Address);
    }
  }
}

void DecodeSubtrees(const TBytes& Value, const TElement& List, std::vector<std::string>& Names,
                    std::vector<TBytes>& Addresses, bool& OtherForms) {
  TDerCursor In(Value, List.Content, List.End);
  if (In.AtEnd()) Malformed("empty name constraint subtrees");
  while (!In.AtEnd()) {
    const TElement Subtree = In.Expect(0x30, "GeneralSubtree");
    TDerCursor S(Value, Subtree.Content, Subtree.End);
    const TElement Base = S.Next();
    // minimum and maximum are fixed at their defaults for these forms.
    S.ExpectEnd("GeneralSubtree");
    if (Base.Tag == 0x82) {
      const TBytes Text = ContentOf(Value, Base);
      if (std::any_of(Text.begin(), Text.end(), [](uint8_t B) { return B == 0 || B >= 0x80; }))
        Malformed("bad dNSName constraint");
      Names.emplace_back(Text.begin(), Text.end());
    } else if (Base.Tag == 0x87) {
      const TBytes Range = ContentOf(Value, Base);
      if (Range.size() != 8 && Range.size() != 32) Malformed("bad iPAddress constraint");
      Addresses.push_back(Range);
    } else {
      OtherForms = true;
    }
  }
}

void DecodeNameConstraints(TKinletTlsCertificate& C, const TBytes& Value) {
  TDerCursor Outer(Value, 0, Value.size());
  const TElement Sequence = Outer.Expect(0x30, "nameConstraints");
  Outer.ExpectEnd("nameConstraints");
  TDerCursor In(Value, Sequence.Content, Sequence.End);
  C.HasNameConstraints = true;
  if (!In.AtEnd() && In.PeekTag() == 0xA0)
    DecodeSubtrees(Value, In.Next(), C.PermittedDnsNames, C.PermittedAddresses, C.ConstrainsOtherNameForms);
  if (!In.AtEnd() && In.PeekTag() == 0xA1)
    DecodeSubtrees(Value, In.Next(), C.ExcludedDnsNames, C.ExcludedAddresses, C.ConstrainsOtherNameForms);
  In.ExpectEnd("nameConstraints");
}

// The first commonName of a Name, leniently: it only labels messages, so a
// Name this does not understand just leaves it empty.
std::string CommonNameOf(const TBytes& Name) {
  try {
    TDerCursor Outer(Name, 0, Name.size());
    const TElement Sequence = Outer.Expect(0x30, "Name");
    TDerCursor Sets(Name, Sequence.Content, Sequence.End);
    while (!Sets.AtEnd()) {
      const TElement Set = Sets.Expect(0x31, "RelativeDistinguishedName");
      TDerCursor Attributes(Name, Set.Content, Set.End);
      while (!Attributes.AtEnd()) {
        const TElement Attribute = Attributes.Expect(0x30, "AttributeTypeAndValue");
        TDerCursor A(Name, Attribute.Content, Attribute.End);
        const std::string Type = OidOf(Name, A.Next());
        const TElement Text = A.Next();
        if (Type != "2.5.4.3") continue;
        if (Text.Tag != 0x0C && Text.Tag != 0x13 && Text.Tag != 0x16 && Text.Tag != 0x14) return "";
        const TBytes Bytes = ContentOf(Name, Text);
        if (std::any_of(Bytes.begin(), Bytes.end(), [](uint8_t B) { return B < 0x20 || B == 0x7F; })) return "";
        return std::string(Bytes.begin(), Bytes.end());
      }
    }
  } catch (const EKinletTlsError&) {
  }
  return "";
}

}  // namespace

bool OidText(const TBytes& Content, std::string& Text) {
  Text.clear();
  if (Content.empty() || (Content.back() & 0x80)) return false;
  uint64_t Value = 0;
  bool First = true;
  for (size_t I = 0; I < Content.size(); ++I) {
    if (Value == 0 && Content[I] == 0x80) return false;  // not minimal
    if (Value > (UINT64_MAX >> 7)) return false;
    Value = (Value << 7) | (Content[I] & 0x7F);
    if (Content[I] & 0x80) continue;
    if (First) {
      const uint64_t Arc1 = Value < 40 ? 0 : Value < 80 ? 1 : 2;
      // Appends, not "+": GCC 12's -O3 warns falsely (restrict) on the
      // concatenation of short temporaries.
      Text = std::to_string(Arc1);
      Text.push_back('.');
      Text.append(std::to_string(Value - Arc1 * 40));
      First = false;
    } else {
      Text.push_back('.');
      Text.append(std::to_string(Value));
    }
    Value = 0;
  }
  return true;
}

TKinletTlsCertificate TKinletTlsCertificate::Parse(const TBytes& Der) {
  TKinletTlsCertificate C;
  C.Der = Der;
  TDerCursor Top(Der, 0, Der.size());
  const TElement Certificate = Top.Expect(0x30, "Certificate");
  Top.ExpectEnd("the certificate");
  TDerCursor Outer(Der, Certificate.Content, Certificate.End);
  const TElement Tbs = Outer.Expect(0x30, "tbsCertificate");
  const TElement Algorithm = Outer.Expect(0x30, "signatureAlgorithm");
  const TElement Signature = Outer.Expect(0x03, "signatureValue");
  Outer.ExpectEnd("Certificate");
  C.Tbs = Whole(Der, Tbs);
  C.SignatureAlgorithm = Whole(Der, Algorithm);
  {
    TDerCursor A(Der, Algorithm.Content, Algorithm.End);
    C.SignatureOid = OidOf(Der, A.Next());
    if (!A.AtEnd()) C.SignatureParameters = Whole(Der, A.Next());
    A.ExpectEnd("signatureAlgorithm");
  }
  if (Signature.End - Signature.Content < 2 || Der[Signature.Content] != 0) Malformed("bad signature bits");
  C.Signature = Slice(Der, Signature.Content + 1, Signature.End);

  TDerCursor T(Der, Tbs.Content, Tbs.End);
  if (T.PeekTag() == 0xA0) {
    const TElement Explicit = T.Next();
    TDerCursor V(Der, Explicit.Content, Explicit.End);
    const TElement Number = V.Expect(0x02, "version");
    V.ExpectEnd("version");
    if (Number.End - Number.Content != 1 || Der[Number.Content] > 2) Malformed("bad version");
    C.Version = Der[Number.Content] + 1;
  }
  T.Expect(0x02, "serialNumber");
  C.InnerSignatureAlgorithm = Whole(Der, T.Expect(0x30, "signature"));
  if (C.InnerSignatureAlgorithm != C.SignatureAlgorithm) Malformed("the two signature algorithms differ");
  C.Issuer = Whole(Der, T.Expect(0x30, "issuer"));
  const TElement Validity = T.Expect(0x30, "validity");
  {
    TDerCursor V(Der, Validity.Content, Validity.End);
    C.NotBefore = TimeOf(Der, V.Next());
    C.NotAfter = TimeOf(Der, V.Next());
    V.ExpectEnd("validity");
  }
  C.Subject = Whole(Der, T.Expect(0x30, "subject"));
  C.SubjectCommonName = CommonNameOf(C.Subject);
  C.PublicKeyInfo = Whole(Der, T.Expect(0x30, "subjectPublicKeyInfo"));
  if (!T.AtEnd() && T.PeekTag() == 0x81) T.Next();  // issuerUniqueID
  if (!T.AtEnd() && T.PeekTag() == 0x82) T.Next();  // subjectUniqueID
  if (!T.AtEnd()) {
    const TElement Explicit = T.Expect(0xA3, "extensions");
    if (C.Version != 3) Malformed("extensions before version 3");
    TDerCursor E(Der, Explicit.Content, Explicit.End);
    const TElement List = E.Expect(0x30, "extensions");
    E.ExpectEnd("extensions");
    TDerCursor L(Der, List.Content, List.End);
    while (!L.AtEnd()) {
      const TElement One = L.Expect(0x30, "extension");
      TDerCursor X(Der, One.Content, One.End);
      TKinletTlsCertificateExtension Extension;
      Extension.Oid = OidOf(Der, X.Next());
      if (X.PeekTag() == 0x01) {
        const TElement Flag = X.Next();
        if (Flag.End - Flag.Content != 1 || Der[Flag.Content] != 0xFF) Malformed("bad critical flag");
        Extension.Critical = true;
      }
      Extension.Value = ContentOf(Der, X.Expect(0x04, "extnValue"));
      X.ExpectEnd("extension");
      if (C.FindExtension(Extension.Oid)) Malformed("duplicate extension " + Extension.Oid);
      C.Extensions.push_back(Extension);
    }
    if (C.Extensions.empty()) Malformed("empty extensions");
  }
  T.ExpectEnd("tbsCertificate");
  for (const TKinletTlsCertificateExtension& Extension : C.Extensions) {
    if (Extension.Oid == "2.5.29.19") DecodeBasicConstraints(C, Extension.Value);
    else if (Extension.Oid == "2.5.29.15") DecodeKeyUsage(C, Extension.Value);
    else if (Extension.Oid == "2.5.29.37") DecodeExtendedKeyUsage(C, Extension.Value);
    else if (Extension.Oid == "2.5.29.17") DecodeSubjectAltName(C, Extension.Value);
    else if (Extension.Oid == "2.5.29.30") DecodeNameConstraints(C, Extension.Value);
  }
  return C;
}

const TKinletTlsCertificateExtension* TKinletTlsCertificate::FindExtension(const std::string& Oid) const {
  for (const TKinletTlsCertificateExtension& Extension : Extensions)
    if (Extension.Oid == Oid) return &Extension;
  return nullptr;
}

}  // namespace Kinlet
