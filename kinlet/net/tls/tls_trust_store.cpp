/*
 * Turns PEM files into certificate snapshots and keeps the latest one for reuse. Shared stamps
 * both files and compares the stamps with those of the kept snapshot; on a difference Load stamps
 * again, reads each file through ReadInto and ReadPemCertificates, and parses the results into
 * anchors. A snapshot is filled only inside Load and is const from then on, so readers need no
 * lock; the mutex guards just the pointer to the last one.
 */
#include "kinlet/net/tls/tls_trust_store.h"

#include <sys/stat.h>

#include <fstream>
#include <mutex>
#include <sstream>

#include "kinlet/net/socket/base64.h"
#include "kinlet/net/socket/errors.h"

namespace Kinlet {

namespace {

const std::string BeginLine = "-----BEGIN CERTIFICATE-----";
const std::string EndLine = "-----END CERTIFICATE-----";

bool IsPemSpace(char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n'; }

}  // namespace

// All or nothing: an error in any block empties the list, even if earlier blocks were good. A text
// without certificate blocks succeeds with an empty list, and ReadInto is what rejects that.
bool ReadPemCertificates(const std::string& Text, std::vector<TBytes>& Certificates, std::string& Error) {
  Certificates.clear();
  Error.clear();
  size_t At = 0;
  for (;;) {
    const size_t Begin = Text.find(BeginLine, At);
    if (Begin == std::string::npos) return true;
    const size_t BodyStart = Begin + BeginLine.size();
    const size_t End = Text.find(EndLine, BodyStart);
    const size_t NextBegin = Text.find("-----BEGIN ", BodyStart);
    // A BEGIN of any kind ahead of the END means this block was cut short; otherwise it would run
    // on into the next block and borrow its END line.
    if (End == std::string::npos || (NextBegin != std::string::npos && NextBegin < End)) {
      // The number is taken before the list is cleared: with two certificates read, the message
      // names certificate 3.
      Error = "certificate " + std::to_string(Certificates.size() + 1) + " has no END line";
      Certificates.clear();
      return false;
    }
    std::string Base64;
    for (size_t I = BodyStart; I < End; ++I)
      if (!IsPemSpace(Text[I])) Base64 += Text[I];
    std::string Der;
    if (Base64.empty() || !Base64Decode(Base64, Der)) {
      Error = "certificate " + std::to_string(Certificates.size() + 1) + " is not valid Base64";
      Certificates.clear();
      return false;
    }
    Certificates.emplace_back(Der.begin(), Der.end());
    At = End + EndLine.size();
  }
}

TKinletTlsTrustStore::TFileStamp TKinletTlsTrustStore::StampOf(const std::string& Path) {
  TFileStamp Stamp;
  Stamp.Path = Path;
  struct stat Info {};
  // A file that cannot be examined keeps the defaults, so its size of -1 differs from the 0 of an
  // empty file. An empty path does the same and therefore always matches itself.
  if (!Path.empty() && stat(Path.c_str(), &Info) == 0) {
    Stamp.Size = static_cast<int64_t>(Info.st_size);
    Stamp.ModifiedNs = static_cast<int64_t>(Info.st_mtim.tv_sec) * 1000000000 + Info.st_mtim.tv_nsec;
    Stamp.Inode = static_cast<uint64_t>(Info.st_ino);
    Stamp.Device = static_cast<uint64_t>(Info.st_dev);
  }
  return Stamp;
}

void TKinletTlsTrustStore::ReadInto(const std::string& Path, const char* What, std::vector<TBytes>& Certificates) {
  // A folder opens like a file and then reads as nothing at all.
  struct stat Info {};
  const bool Regular = stat(Path.c_str(), &Info) == 0 && S_ISREG(Info.st_mode);
  std::ifstream In(Path, std::ios::binary);
  std::stringstream Buffer;
  // Copying an empty file sets the fail bit on Buffer, not on In, so such a file gets past the
  // read check and is reported as holding no certificate.
  if (Regular && In) Buffer << In.rdbuf();
  if (!Regular || !In || In.bad()) throw EKinletException(std::string("the ") + What + " " + Path + " cannot be read");
  std::vector<TBytes> Found;
  std::string Error;
  if (!ReadPemCertificates(Buffer.str(), Found, Error))
    throw EKinletException(std::string("the ") + What + " " + Path + " is malformed: " + Error);
  if (Found.empty()) throw EKinletException(std::string("the ") + What + " " + Path + " holds no certificate");
  // Appended only once the whole file has passed, so a failure leaves the caller's list as it was.
  Certificates.insert(Certificates.end(), Found.begin(), Found.end());
}

std::shared_ptr<const TKinletTlsTrustStore> TKinletTlsTrustStore::Load(const std::string& StorePath,
                                                                       const std::string& ExtraCaFile) {
  auto Store = std::make_shared<TKinletTlsTrustStore>();
  // Stamped before reading: a change during the read shows as a change next time.
  Store->FStoreStamp = StampOf(StorePath);
  Store->FExtraStamp = StampOf(ExtraCaFile);
  ReadInto(StorePath, "certificate store", Store->FCertificates);
  if (!ExtraCaFile.empty()) ReadInto(ExtraCaFile, "extra CA file", Store->FCertificates);
  Store->FAnchors.reserve(Store->FCertificates.size());
  // FAnchors can be shorter than FCertificates, so an index into one does not fit the other.
  for (const TBytes& Der : Store->FCertificates) {
    try {
      Store->FAnchors.push_back(TKinletTlsCertificate::Parse(Der));
    } catch (const std::exception&) {
      // Nothing can chain to a certificate that does not read.
    }
  }
  return Store;
}

std::shared_ptr<const TKinletTlsTrustStore> TKinletTlsTrustStore::Shared(const std::string& StorePath,
                                                                         const std::string& ExtraCaFile) {
  static std::mutex Lock;
  static std::shared_ptr<const TKinletTlsTrustStore> Last;
  const TFileStamp Store = StampOf(StorePath), Extra = StampOf(ExtraCaFile);
  {
    std::lock_guard<std::mutex> Guard(Lock);
    if (Last && Last->FStoreStamp == Store && Last->FExtraStamp == Extra) return Last;
  }
  // Loading runs outside the lock so that slow file reads do not hold up other threads. Two
  // threads may both load; each gets a complete snapshot and the later one to store it is kept.
  // Only one pair of paths is remembered, so alternating between pairs reloads each time.
  auto Fresh = Load(StorePath, ExtraCaFile);
  std::lock_guard<std::mutex> Guard(Lock);
  Last = Fresh;
  return Fresh;
}

bool TKinletTlsTrustStore::Contains(const TBytes& Der) const {
  for (const TBytes& Certificate : FCertificates)
    if (Certificate == Der) return true;
  return false;
}

}  // namespace Kinlet
