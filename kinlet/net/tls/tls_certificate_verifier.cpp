/*
 * Check parses the leaf, asks the policy whether it is pinned, and if not searches for a path to
 * the trust store; the leaf's own rules, its usages and its name follow. The search is a recursion
 * between Extend, which picks candidates by name, and TryIssuer, which checks one, adds it to the
 * shared path and takes it off again when the route fails. Failures on the way are not returned
 * but collected, and the best one becomes the text and alert of the refusal. The budget and the
 * deadline share one signal, a negative candidate budget, which makes each level of the recursion
 * unwind.
 */
#include "kinlet/net/tls/tls_certificate_verifier.h"

#include <algorithm>
#include <cstdint>
#include <ctime>

#include "kinlet/net/socket/errors.h"
#include "kinlet/net/socket/socket_platform.h"
#include "kinlet/net/tls/tls_trust_store.h"
#include "kinlet/net/tls/tls_certificate_rules.h"
#include "kinlet/net/tls/tls_certificate_signature.h"
#include "kinlet/net/tls/tls_error.h"
#include "kinlet/net/tls/tls_peer_key.h"

namespace Kinlet {

namespace {

constexpr uint8_t AlertBadCertificate = 42, AlertUnsupportedCertificate = 43, AlertCertificateExpired = 45,
                  AlertUnknownCa = 48, AlertInternalError = 80;
// keyCertSign is named bit 5 of the X.509 keyUsage; bit n of the extension is tested here as 1 <<
// n.
constexpr uint16_t KeyCertSign = 1 << 5;
// Candidate issuers a hostile server may make us read while we look for a path.
constexpr int MaxCandidates = 64;

// In order: basicConstraints, keyUsage, extendedKeyUsage, subjectAltName and nameConstraints. An
// OID listed here passes even when critical, so adding one without code that enforces it would
// silently drop a restriction the authority asked for.
const char* const UnderstoodExtensions[] = {"2.5.29.19", "2.5.29.15", "2.5.29.37", "2.5.29.17", "2.5.29.30"};

// A message and its alert. The default matters: Check reports unknown_ca as an untrusted
// certificate, whatever fault kind the caller of Refuse passed.
struct TRefusal {
  std::string Text;
  uint8_t Alert = AlertUnknownCa;
};

// The result follows the word "certificate" in a message, so a missing common name still reads
// well: "the certificate without a name in the server's chain".
std::string Quoted(const TKinletTlsCertificate& Certificate) {
  return Certificate.SubjectCommonName.empty() ? std::string("without a name")
                                               : "\"" + Certificate.SubjectCommonName + "\"";
}

// Rules every certificate of a path obeys, the leaf and the anchor included.
// Key, when given, receives the certificate's key for the signature check.
bool CheckItself(const TKinletTlsCertificate& Certificate, const std::string& Label, int64_t Now, TRefusal& Refusal,
                 std::unique_ptr<TKinletTlsPeerKey>* Key = nullptr) {
  try {
    // Parsing is itself a check: a key of a kind or size that is not accepted throws, even when
    // the caller does not want the key back.
    std::unique_ptr<TKinletTlsPeerKey> Parsed = TKinletTlsPeerKey::FromCertificate(Certificate.Der);
    if (Key) *Key = std::move(Parsed);
  } catch (const std::exception& E) {
    Refusal = {Label + " has a key that is not accepted: " + E.what(), AlertUnsupportedCertificate};
    return false;
  }
  for (const TKinletTlsCertificateExtension& Extension : Certificate.Extensions) {
    // X.509 lets a reader ignore an unknown extension unless it is marked critical.
    if (!Extension.Critical) continue;
    if (std::find(std::begin(UnderstoodExtensions), std::end(UnderstoodExtensions), Extension.Oid) !=
        std::end(UnderstoodExtensions))
      continue;
    Refusal = {Label + " has a critical extension that is not understood (" + Extension.Oid + ")",
               AlertUnsupportedCertificate};
    return false;
  }
  // Both ends of the validity period belong to it: a certificate is still accepted when Now equals
  // NotBefore or NotAfter.
  if (Now < Certificate.NotBefore) {
    Refusal = {Label + " is not valid before " + CertificateDateText(Certificate.NotBefore), AlertCertificateExpired};
    return false;
  }
  if (Now > Certificate.NotAfter) {
    Refusal = {Label + " expired on " + CertificateDateText(Certificate.NotAfter), AlertCertificateExpired};
    return false;
  }
  return true;
}

// Compares the two names and checks no signature, so it says self-issued, not self-signed. The
// path length count relies on that meaning.
bool IsSelfIssued(const TKinletTlsCertificate& Certificate) { return Certificate.Subject == Certificate.Issuer; }

// Depth-first search from the leaf towards the store, trying every issuer
// whose name fits, so an extra or cross-signed certificate cannot hide the
// path that works.  When none works, the refusal of the attempt that got
// furthest is the one reported.
class TPathSearch {
 public:
  TPathSearch(const TKinletTlsTrustStore& Store, const std::vector<TKinletTlsCertificate>& Offered, int64_t Now,
              uint64_t Deadline, TKinletTlsPathCost& Cost)
      : FStore(Store), FOffered(Offered), FNow(Now), FDeadline(Deadline), FCost(Cost) {}

  bool Run(const TKinletTlsCertificate& Leaf) {
    // A leaf the user put into the trust files is its own anchor.
    if (FStore.Contains(Leaf.Der)) return true;
    // The leaf takes index 0 and is not popped again, because TryIssuer removes just what it
    // pushed. FPath.back() is therefore valid throughout the search, and an issuer's index equals
    // the number of certificates below it.
    FPath.push_back(&Leaf);
    return Extend();
  }

  // Meaningful after Run has returned false; a successful search may leave the refusal of an
  // abandoned route here.
  const TRefusal& Refusal() const { return FBest; }
  // Whether the search stopped before it had tried every candidate.
  bool Exhausted() const { return FCandidateBudget < 0; }

 private:
  // Index must lie inside FPath. The wording suits the leaf and offered certificates; an anchor
  // ends its path and is not labelled through here.
  std::string LabelAt(size_t Index) const {
    if (Index == 0) return "the server certificate";
    return "the certificate " + Quoted(*FPath[Index]) + " in the server's chain";
  }

  // A search cut short proves nothing about the paths it did not try, so
  // its reason stands over any refusal found so far.
  void Stop(TRefusal Refusal) {
    // Both callers have already made the budget negative, so Fail returns at once from here on and
    // cannot replace this reason.
    FBest = std::move(Refusal);
    FHasBest = true;
    FBestDepth = SIZE_MAX;
  }

  // Keeps the refusal with the greatest depth, then the higher rank, and on a full tie the one
  // found first. For example, a failed signature at depth 1 with rank 0 gives way to an expired
  // issuer at depth 1 with rank 1, and both give way to any refusal at depth 2.
  void Fail(size_t Depth, int Rank, TRefusal Refusal) {
    if (Exhausted()) return;
    if (FHasBest && (Depth < FBestDepth || (Depth == FBestDepth && Rank <= FBestRank))) return;
    FHasBest = true;
    FBestDepth = Depth;
    FBestRank = Rank;
    FBest = std::move(Refusal);
  }

  // Compares the whole encoding, so a second copy of a certificate counts as the same one. Without
  // this, two authorities that cross-sign each other would send the search round in a circle.
  bool InPath(const TKinletTlsCertificate& Certificate) const {
    return std::any_of(FPath.begin(), FPath.end(),
                       [&](const TKinletTlsCertificate* Step) { return Step->Der == Certificate.Der; });
  }

  // Whether Issuer may sign for the path below it; Index is where it would stand.
  bool CheckIssuer(const TKinletTlsCertificate& Issuer, bool IsAnchor, size_t Index) {
    const std::string Label = (IsAnchor ? "the trusted certificate " : "the certificate ") + Quoted(Issuer) +
                              (IsAnchor ? "" : " in the server's chain");
    if (Exhausted()) return false;
    // Each candidate is charged before its key is read, so candidates that
    // fail early (expired, say) cannot be offered again and again for free.
    if (--FCandidateBudget < 0) {
      Stop({"the server's chain offers too many candidate issuers", AlertBadCertificate});
      return false;
    }
    // A deadline of 0 means none. The clock is read once per candidate, so one key parse and one
    // signature check may still run past it.
    if (FDeadline != 0 && KinletTickCount() >= FDeadline) {
      // Makes Exhausted true, so Extend abandons its loops just as it does when the budget runs
      // out.
      FCandidateBudget = -1;
      Stop({"the search for the server's chain ran past the handshake's deadline", AlertBadCertificate});
      return false;
    }
    ++FCost.CandidatesParsed;
    TRefusal Refusal;
    std::unique_ptr<TKinletTlsPeerKey> Key;
    if (!CheckItself(Issuer, Label, FNow, Refusal, &Key)) {
      Fail(Index, 1, Refusal);
      return false;
    }
    // Old version 1 roots predate basicConstraints; only the store may vouch for one.
    const bool Authority = Issuer.IsCa || (IsAnchor && !Issuer.HasBasicConstraints && Issuer.Version == 1);
    // An offered certificate needs IsCa. An anchor may also pass without basicConstraints, but as
    // version 1 alone; a version 3 anchor lacking the extension is refused.
    if (!Authority) {
      Fail(Index, 1, {Label + " is not a certificate authority", AlertBadCertificate});
      return false;
    }
    // A certificate without keyUsage is not limited by it; the bit is demanded once the extension
    // is there.
    if (Issuer.HasKeyUsage && (Issuer.KeyUsage & KeyCertSign) == 0) {
      Fail(Index, 1, {Label + " may not sign certificates (keyUsage)", AlertBadCertificate});
      return false;
    }
    // A negative PathLength sets no limit. The count starts at 1 because the leaf is not an
    // authority, and self-issued certificates are left out, as X.509 asks. For an issuer at index
    // 3 above two ordinary intermediates Below is 2, so a PathLength of 1 refuses it and 2 accepts
    // it.
    if (Issuer.PathLength >= 0) {
      int32_t Below = 0;
      for (size_t I = 1; I < Index; ++I)
        if (!IsSelfIssued(*FPath[I])) ++Below;
      if (Below > Issuer.PathLength) {
        Fail(Index, 1,
             {Label + " allows " + std::to_string(Issuer.PathLength) + " authorities below it, not " +
                  std::to_string(Below),
              AlertBadCertificate});
        return false;
      }
    }
    std::string Problem;
    uint8_t Alert = AlertBadCertificate;
    ++FCost.SignaturesChecked;
    // FPath.back() is the certificate this candidate would have signed; the cheaper checks have
    // run by now. A failed signature gets rank 0, so with two authorities of one name, where one
    // key does not fit and the other certificate has expired, the expiry is reported. An
    // unsupported algorithm gets rank 1, as no other issuer could cure it.
    if (!VerifyCertificateSignature(*FPath.back(), *Key, Problem, Alert)) {
      // A signature that fails may only mean two authorities share a name.
      Fail(Index, Alert == AlertBadCertificate ? 0 : 1, {LabelAt(Index - 1) + " " + Problem, Alert});
      return false;
    }
    return true;
  }

  // Every name below a constraining authority lies inside what it permits
  // and outside what it excludes.
  bool CheckNameConstraints() {
    // Needs the complete path with the anchor in last place, since the anchor's constraints count
    // too. The leaf is skipped as a source of constraints because it vouches for no one. A refusal
    // here sends the search back to look for another route.
    for (size_t Index = 1; Index < FPath.size(); ++Index) {
      const TKinletTlsCertificate& Authority = *FPath[Index];
      if (!Authority.HasNameConstraints) continue;
      const std::string Label = "the names of the server certificate are outside what " + Quoted(Authority) +
                                " may vouch for";
      if (Authority.ConstrainsOtherNameForms) {
        // A form this check cannot compare must not pass unchecked.
        Fail(FPath.size(), 1,
             {"the certificate " + Quoted(Authority) + " constrains names in a form that is not supported",
              AlertUnsupportedCertificate});
        return false;
      }
      // Covers the names of the intermediates below this authority as well as those of the leaf.
      for (size_t Below = 0; Below < Index; ++Below) {
        const TKinletTlsCertificate& Named = *FPath[Below];
        // An empty permitted list permits every name, while an exclusion wins over a permission.
        // The two tests differ for wildcards: with "x.a.com" permitted, "*.a.com" is refused
        // because it also stands for other names, and with "x.a.com" excluded it is refused
        // because it can stand for that one.
        for (const std::string& Name : Named.DnsNames) {
          const bool Permitted =
              Authority.PermittedDnsNames.empty() ||
              std::any_of(Authority.PermittedDnsNames.begin(), Authority.PermittedDnsNames.end(),
                          [&](const std::string& Constraint) { return DnsNameWithinConstraint(Name, Constraint); });
          const bool Excluded =
              std::any_of(Authority.ExcludedDnsNames.begin(), Authority.ExcludedDnsNames.end(),
                          [&](const std::string& Constraint) { return DnsNameMayReachConstraint(Name, Constraint); });
          if (!Permitted || Excluded) {
            Fail(FPath.size(), 1, {Label + " (" + Name + ")", AlertBadCertificate});
            return false;
          }
        }
        for (const TBytes& Address : Named.IpAddresses) {
          // A range holds address and mask, so it is twice as long as an address of its family: 8
          // bytes against 4, or 32 against 16.
          const auto Within = [&](const TBytes& Range) { return AddressWithinConstraint(Address, Range); };
          // Permitted ranges of one family say nothing about the other.
          const bool FamilyConstrained =
              std::any_of(Authority.PermittedAddresses.begin(), Authority.PermittedAddresses.end(),
                          [&](const TBytes& Range) { return Range.size() == Address.size() * 2; });
          // If the permitted ranges are all IPv4, a 16-byte address finds no range of 32 bytes,
          // FamilyConstrained is false and the address is permitted.
          const bool Permitted = !FamilyConstrained || std::any_of(Authority.PermittedAddresses.begin(),
                                                                   Authority.PermittedAddresses.end(), Within);
          const bool Excluded =
              std::any_of(Authority.ExcludedAddresses.begin(), Authority.ExcludedAddresses.end(), Within);
          if (!Permitted || Excluded) {
            Fail(FPath.size(), 1, {Label + " (an IP address)", AlertBadCertificate});
            return false;
          }
        }
      }
    }
    return true;
  }

  bool TryIssuer(const TKinletTlsCertificate& Issuer, bool IsAnchor) {
    const size_t Index = FPath.size();
    // Index is also the number this intermediate would have, counted from 1. With a limit of 8,
    // index 8 is the last one allowed and 9 is refused, while an anchor may still stand at index
    // 9.
    if (!IsAnchor && Index > TKinletTlsCertificateVerifier::MaxIntermediates) {
      Fail(Index, 1,
           {"the server's chain has more than " + std::to_string(TKinletTlsCertificateVerifier::MaxIntermediates) +
                " intermediate certificates",
            AlertBadCertificate});
      return false;
    }
    if (!CheckIssuer(Issuer, IsAnchor, Index)) return false;
    // The candidate must be on the path before the next step, because Extend reads its issuer from
    // the back and the name constraints are read along the path.
    FPath.push_back(&Issuer);
    const bool Done = IsAnchor ? CheckNameConstraints() : Extend();
    // Gives the caller its path back unchanged, so its loop can try the next candidate. On success
    // the path stays.
    if (!Done) FPath.pop_back();
    return Done;
  }

  // Tries the store before the offered certificates, so the shortest way out to an anchor is taken
  // first. TryIssuer's limit on intermediates also bounds how deep this recursion goes.
  bool Extend() {
    const TKinletTlsCertificate& Current = *FPath.back();
    bool AnyNamed = false;
    for (const TKinletTlsCertificate& Anchor : FStore.Anchors()) {
      if (Anchor.Subject != Current.Issuer || InPath(Anchor)) continue;
      AnyNamed = true;
      if (TryIssuer(Anchor, true)) return true;
      // Tells a spent search from an ordinary failure; going on would only visit candidates that
      // can no longer be checked.
      if (FCandidateBudget < 0) return false;
    }
    for (const TKinletTlsCertificate& Offered : FOffered) {
      // A server certificate that is also in the store was tried as an anchor.
      if (Offered.Subject != Current.Issuer || InPath(Offered) || FStore.Contains(Offered.Der)) continue;
      AnyNamed = true;
      if (TryIssuer(Offered, false)) return true;
      if (FCandidateBudget < 0) return false;
    }
    // If some candidate bore the right name, its own refusal is already recorded and says more.
    // Rank 0 lets this general reason lose to a specific one at the same depth.
    if (!AnyNamed) {
      const bool SelfSigned = FPath.size() == 1 && IsSelfIssued(Current);
      Fail(FPath.size(), 0,
           {SelfSigned ? "the server certificate is self-signed"
                       : "the server certificate is not issued by a trusted authority",
            AlertUnknownCa});
    }
    return false;
  }

  const TKinletTlsTrustStore& FStore;
  const std::vector<TKinletTlsCertificate>& FOffered;
  const int64_t FNow;
  const uint64_t FDeadline;
  TKinletTlsPathCost& FCost;
  // Points into the leaf, the offered list and the store's anchors without owning them. These must
  // stay in place and unchanged while the search runs.
  std::vector<const TKinletTlsCertificate*> FPath;
  // Shared by all routes and not refilled on backtracking: 64 candidates are examined, and the
  // 65th takes it to -1 and ends the search.
  int FCandidateBudget = MaxCandidates;
  bool FHasBest = false;
  size_t FBestDepth = 0;
  int FBestRank = 0;
  TRefusal FBest{"the server certificate is not issued by a trusted authority", AlertUnknownCa};
};

// An IP literal is compared with the iPAddress entries alone, so a dNSName that spells out the
// same address does not count. Addresses of different families differ in length and cannot be
// equal.
bool NameMatches(const TKinletTlsCertificate& Leaf, const std::string& ServerName) {
  TBytes Address;
  if (ServerNameAddress(ServerName, Address))
    return std::any_of(Leaf.IpAddresses.begin(), Leaf.IpAddresses.end(),
                       [&](const TBytes& Entry) { return Entry == Address; });
  return std::any_of(Leaf.DnsNames.begin(), Leaf.DnsNames.end(),
                     [&](const std::string& Pattern) { return CertificateNameMatches(Pattern, ServerName); });
}

constexpr const char* ServerAuth = "1.3.6.1.5.5.7.3.1";
constexpr const char* AnyExtendedKeyUsage = "2.5.29.37.0";

}  // namespace

// A null Policy is replaced by the current one at construction, not at each check, and an empty
// Clock by the system time.
TKinletTlsCertificateVerifier::TKinletTlsCertificateVerifier(std::shared_ptr<const TKinletTlsPolicy> Policy,
                                                             std::string ServerName, TKinletTlsClock Clock)
    : FPolicy(Policy ? std::move(Policy) : TKinletTlsPolicy::Current()),
      FServerName(std::move(ServerName)),
      FClock(Clock ? std::move(Clock) : TKinletTlsClock([] { return static_cast<int64_t>(std::time(nullptr)); })) {}

bool TKinletTlsCertificateVerifier::Check(const std::vector<TBytes>& Certificates, std::string& Text, uint8_t& Alert,
                                          TKinletTlsLeafKeyUsage Usage, uint64_t Deadline,
                                          TKinletTlsPathCost* Cost, TKinletTlsCertificateFault* Fault) const {
  TKinletTlsPathCost Spent;
  // The destructor hands the cost over on each way out, refusals and exceptions included, so no
  // return below has to remember it.
  struct TReport {
    TKinletTlsPathCost& Spent;
    TKinletTlsPathCost* Cost;
    ~TReport() {
      if (Cost) *Cost = Spent;
    }
  } Report{Spent, Cost};
  // Returns false so that a refusal can be written as one return statement. Text, Alert and Fault
  // are written here alone and keep the caller's values when the check succeeds.
  const auto Refuse = [&](std::string Why, uint8_t Code,
                          TKinletTlsCertificateFault Kind = TKinletTlsCertificateFault::cfOther) {
    Text = std::move(Why);
    Alert = Code;
    if (Fault) *Fault = Code == AlertUnknownCa ? TKinletTlsCertificateFault::cfUntrusted : Kind;
    return false;
  };
  if (Certificates.empty()) return Refuse("the server sent no certificate", AlertBadCertificate);
  TKinletTlsCertificate Leaf;
  try {
    Leaf = TKinletTlsCertificate::Parse(Certificates[0]);
  } catch (const EKinletTlsError& E) {
    return Refuse(std::string("the server certificate cannot be read: ") + E.what(), AlertBadCertificate);
  }
  // Read once, so that the whole chain is judged at the same instant.
  const int64_t Now = FClock();
  const bool Pinned = FPolicy->IsPinned(Certificates[0]);
  // For a pinned leaf the trust store is not even loaded, so an unreadable store cannot stop that
  // handshake.
  if (!Pinned) {
    std::shared_ptr<const TKinletTlsTrustStore> Store;
    // One that cannot be read stops the handshake with its own reason
    // rather than a vague refusal.
    try {
      Store = TKinletTlsTrustStore::Shared(FPolicy->StorePath, FPolicy->ExtraCaFile);
    } catch (const EKinletException& E) {
      return Refuse(E.what(), AlertInternalError);
    }
    // The certificates beyond the leaf only offer issuers; one that does
    // not read cannot be one.
    std::vector<TKinletTlsCertificate> Offered;
    // Starts at 1 because the leaf is not a candidate for its own issuer.
    for (size_t I = 1; I < Certificates.size(); ++I) {
      try {
        Offered.push_back(TKinletTlsCertificate::Parse(Certificates[I]));
      } catch (const EKinletTlsError&) {
      }
    }
    TPathSearch Search(*Store, Offered, Now, Deadline, Spent);
    if (!Search.Run(Leaf)) return Refuse(Search.Refusal().Text, Search.Refusal().Alert);
  }
  TRefusal Refusal;
  // Runs after the search, so an expired leaf from an unknown authority is reported as untrusted
  // rather than expired. It also covers pinned leaves and those found in the store, for which no
  // issuer was examined.
  if (!CheckItself(Leaf, "the server certificate", Now, Refusal)) return Refuse(Refusal.Text, Refusal.Alert);
  // The value of Usage is itself the keyUsage bit, so it serves directly as the mask. A leaf
  // without the extension is not restricted.
  if (Leaf.HasKeyUsage && (Leaf.KeyUsage & static_cast<uint16_t>(Usage)) == 0)
    return Refuse(std::string("the server certificate's key usage does not allow ") +
                      (Usage == TKinletTlsLeafKeyUsage::luKeyEncipherment ? "key encipherment" : "digital signatures"),
                  AlertUnsupportedCertificate);
  if (Leaf.HasExtendedKeyUsage &&
      std::none_of(Leaf.ExtendedKeyUsages.begin(), Leaf.ExtendedKeyUsages.end(),
                   [](const std::string& Oid) { return Oid == ServerAuth || Oid == AnyExtendedKeyUsage; }))
    return Refuse("the server certificate is not meant for TLS servers (extendedKeyUsage)",
                  AlertUnsupportedCertificate);
  // A leaf that is its own anchor in the store still has to name the server; pinning alone lifts
  // that.
  if (!Pinned) {
    if (!Leaf.HasSubjectAltName)
      return Refuse("the server certificate is not valid for " + FServerName + ": it has no subjectAltName",
                    AlertBadCertificate, TKinletTlsCertificateFault::cfHostName);
    if (!NameMatches(Leaf, FServerName))
      return Refuse("the server certificate is not valid for " + FServerName, AlertBadCertificate,
                    TKinletTlsCertificateFault::cfHostName);
  }
  return true;
}

}  // namespace Kinlet
