// The capability set is written as the kernel's own extended attribute
// (security.capability, revision 2), the same record setcap writes, so no
// outside tool is needed and nothing is parsed from text.
#include "platform/os/helper_capabilities.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/os/process_spawn.h"
#include "platform/os/trusted_path.h"

namespace Meterix::Platform {

namespace {

constexpr const char* CapabilityAttr = "security.capability";

// The set is built as one 64-bit mask and split, because the record stores it in two 32-bit words.
// CAP_BPF is number 39 and so becomes bit 7 of data[1], while CAP_NET_ADMIN, number 12, stays in
// data[0].
vfs_cap_data WantedCapabilities() {
  vfs_cap_data Data{};
  Data.magic_etc = VFS_CAP_REVISION_2 | VFS_CAP_FLAGS_EFFECTIVE;
  uint64_t Permitted = 0;
  for (int Cap : {CAP_BPF, CAP_NET_ADMIN, CAP_SYS_PTRACE, CAP_DAC_READ_SEARCH}) Permitted |= uint64_t(1) << Cap;
  Data.data[0].permitted = uint32_t(Permitted);
  Data.data[1].permitted = uint32_t(Permitted >> 32);
  return Data;
}

// Permitted bits and the effective flag of a capability record; false when
// there is none or it is of an unknown revision.
bool ReadCapabilities(int Fd, const char* Path, uint64_t& Permitted, bool& Effective) {
  vfs_cap_data Data{};
  const ssize_t N = Fd >= 0 ? ::fgetxattr(Fd, CapabilityAttr, &Data, sizeof Data)
                            : ::getxattr(Path, CapabilityAttr, &Data, sizeof Data);
  // A missing attribute gives -1. The cast keeps the comparison signed; against the unsigned size,
  // -1 would count as a huge length and pass.
  if (N < ssize_t(XATTR_CAPS_SZ_2)) return false;
  const uint32_t Revision = Data.magic_etc & VFS_CAP_REVISION_MASK;
  if (Revision != VFS_CAP_REVISION_2 && Revision != VFS_CAP_REVISION_3) return false;
  Permitted = uint64_t(Data.data[0].permitted) | uint64_t(Data.data[1].permitted) << 32;
  Effective = (Data.magic_etc & VFS_CAP_FLAGS_EFFECTIVE) != 0;
  return true;
}

// Derived from the record that gets written, so the checks and the installation cannot drift
// apart.
uint64_t WantedBits() {
  const vfs_cap_data W = WantedCapabilities();
  return uint64_t(W.data[0].permitted) | uint64_t(W.data[1].permitted) << 32;
}

int Failed(int Error, const std::string& What, std::string& Why) {
  Why = What + ": " + std::strerror(Error);
  return Error;
}

// Opens the helper after checking that only root could have put it there.
int OpenTrustedHelper(const std::string& HelperPath, int& Fd, std::string& Why) {
  Fd = -1;
  if (::geteuid() != 0) return Failed(EPERM, "Only root may change the helper's capabilities", Why);
  const TTrustedPath Trusted = TrustedFile(HelperPath);
  if (!Trusted.Trusted) {
    Why = Trusted.Reason;
    // The path check gives a reason but no errno, so access tells a file that is there but refused
    // (EACCES) from one that cannot be found (ENOENT).
    return ::access(HelperPath.c_str(), F_OK) == 0 ? EACCES : ENOENT;
  }
  // O_NOFOLLOW refuses a symbolic link as the last component. Later steps use Fd and not the path,
  // so they act on the very file that fstat examines below.
  Fd = ::open(Trusted.Path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (Fd < 0) return Failed(errno, "Cannot open " + Trusted.Path, Why);
  struct stat St{};
  // 022 is the write permission of group and others: 0755 and 0750 pass, 0775 does not.
  if (::fstat(Fd, &St) != 0 || !S_ISREG(St.st_mode) || St.st_uid != 0 || (St.st_mode & 022)) {
    ::close(Fd);
    Fd = -1;
    return Failed(EACCES, Trusted.Path + " may be changed by someone other than root", Why);
  }
  return 0;
}

// Looks the group up, makes it if that fails, and looks once more. Gid is set only on success.
int GroupId(gid_t& Gid, std::string& Why) {
  for (int Try = 0; Try < 2; ++Try) {
    std::vector<char> Buffer(16384);
    group Entry{};
    group* Found = nullptr;
    if (::getgrnam_r(HelperGroupName, &Entry, Buffer.data(), Buffer.size(), &Found) == 0 && Found) {
      Gid = Found->gr_gid;
      return 0;
    }
    if (Try == 0) {
      std::string Output;
      if (!RunCaptured({"groupadd", "--system", HelperGroupName}, Output, 30000))
        return Failed(EIO, std::string("Cannot make the group ") + HelperGroupName + " (groupadd failed)", Why);
    }
  }
  return Failed(ENOENT, std::string("The group ") + HelperGroupName + " does not exist", Why);
}

}  // namespace

int InstallHelperCapabilities(const std::string& HelperPath, std::string& Why) {
  int Fd = -1;
  // On an error Fd is already closed; on success this function owns it and must close it on every
  // way out.
  if (const int Error = OpenTrustedHelper(HelperPath, Fd, Why)) return Error;
  gid_t Gid = 0;
  if (const int Error = GroupId(Gid, Why)) {
    ::close(Fd);
    return Error;
  }
  struct stat St{};
  ::fstat(Fd, &St);
  uint64_t Permitted = 0;
  bool Effective = false;
  const bool HasCaps = ReadCapabilities(Fd, nullptr, Permitted, Effective);
  // The mask 07777 keeps the set-id and sticky bits in the comparison, so 04750 is not taken for
  // 0750. Permitted must be equal here, so surplus capabilities also lead to a rewrite.
  if (St.st_uid == 0 && St.st_gid == Gid && (St.st_mode & 07777) == 0750 && HasCaps && Effective &&
      Permitted == WantedBits()) {
    ::close(Fd);
    return 0;
  }
  int Error = 0;
  // Changing the owner drops file capabilities, so they are written last.
  if (::fchown(Fd, 0, Gid) != 0) {
    Error = Failed(errno, "Cannot give the helper to the group", Why);
  } else if (::fchmod(Fd, 0750) != 0) {
    Error = Failed(errno, "Cannot set the helper's mode", Why);
  } else {
    // The mode is already 0750 here, so the new capabilities are not put on a file that everyone
    // may run.
    const vfs_cap_data Data = WantedCapabilities();
    if (::fsetxattr(Fd, CapabilityAttr, &Data, XATTR_CAPS_SZ_2, 0) != 0)
      Error = Failed(errno, "Cannot give the helper its capabilities", Why);
  }
  ::close(Fd);
  return Error;
}

int UninstallHelperCapabilities(const std::string& HelperPath, std::string& Why) {
  int Fd = -1;
  if (const int Error = OpenTrustedHelper(HelperPath, Fd, Why)) return Error;
  int Error = 0;
  // ENODATA means there was no record, so removing twice succeeds. This step comes first: if it
  // fails, the mode is not widened to 0755.
  if (::fremovexattr(Fd, CapabilityAttr) != 0 && errno != ENODATA) {
    Error = Failed(errno, "Cannot take the helper's capabilities", Why);
  } else if (::fchown(Fd, 0, 0) != 0) {
    Error = Failed(errno, "Cannot give the helper back to root", Why);
  } else if (::fchmod(Fd, 0755) != 0) {
    Error = Failed(errno, "Cannot set the helper's mode", Why);
  }
  ::close(Fd);
  return Error;
}

// Passing -1 makes ReadCapabilities go by the path, so the helper need not be opened. A missing
// file or record gives false.
bool HelperHoldsCapabilities(const std::string& HelperPath) {
  uint64_t Permitted = 0;
  bool Effective = false;
  return ReadCapabilities(-1, HelperPath.c_str(), Permitted, Effective) && Effective &&
         (Permitted & WantedBits()) == WantedBits();
}

}  // namespace Meterix::Platform
