// The certificates a TLS connection may anchor its trust in: the system's
// PEM bundle plus an optional extra CA file, read into DER once and shared
// by every connection as one immutable snapshot.  A snapshot is replaced,
// never changed, when either file's size, modification time or inode (a
// file replaced by rename) differs from what it was read from, so a
// connection in progress keeps the store it started with.  The
// certificates are also kept read, once per snapshot, for path building;
// one the strict reader refuses is left out of that list.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kinlet/net/tls/tls_certificate.h"
#include "kinlet/net/tls/tls_bytes.h"

namespace Kinlet {

// The CERTIFICATE blocks of a PEM text, in order; other blocks and text
// between blocks are skipped.  False with Error for a block that does not
// end or whose Base64 is not strict.
bool ReadPemCertificates(const std::string& Text, std::vector<TBytes>& Certificates, std::string& Error);

class TKinletTlsTrustStore {
 public:
  // Reads both files (ExtraCaFile may be empty); an unreadable or empty
  // store raises EKinletException with a text naming the file.
  static std::shared_ptr<const TKinletTlsTrustStore> Load(const std::string& StorePath, const std::string& ExtraCaFile);
  // The snapshot for these files: the last one when neither file changed.
  static std::shared_ptr<const TKinletTlsTrustStore> Shared(const std::string& StorePath,
                                                            const std::string& ExtraCaFile);

  const std::vector<TBytes>& Certificates() const { return FCertificates; }
  bool Contains(const TBytes& Der) const;
  const std::vector<TKinletTlsCertificate>& Anchors() const { return FAnchors; }

 private:
  struct TFileStamp {
    std::string Path;
    int64_t Size = -1;
    int64_t ModifiedNs = -1;
    uint64_t Inode = 0;
    uint64_t Device = 0;
    bool operator==(const TFileStamp&) const = default;
  };
  static TFileStamp StampOf(const std::string& Path);
  static void ReadInto(const std::string& Path, const char* What, std::vector<TBytes>& Certificates);

  std::vector<TBytes> FCertificates;
  std::vector<TKinletTlsCertificate> FAnchors;
  TFileStamp FStoreStamp;
  TFileStamp FExtraStamp;
};

}  // namespace Kinlet
