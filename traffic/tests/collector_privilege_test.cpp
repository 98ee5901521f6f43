// The collector run by an ordinary user.  Root proves nothing about
// privileges, so the user here is "nobody" with the group meterix as its
// only extra group, and the helper is a copy given its capabilities by the
// install routine.  Needs root to set that up; skips otherwise.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/net/cgroup_root.h"
#include "platform/os/helper_capabilities.h"
#include "tests/support/peer_process.h"
#include "tests/support/reachable_copy.h"
#include "tests/support/run_as_user.h"
#include "tests/support/temp_data_folder.h"
#include "traffic/platform_process_collector.h"
#include "tests/support/netns_lab.h"

namespace Meterix {
namespace {

namespace fs = std::filesystem;
using Testing::TNetns;

// Copies of the helper and of the traffic script that nobody runs, in a
// root-owned folder nobody can reach: the build and source trees may lie
// under a private folder.
struct THelperCopy {
  Testing::TReachableCopies Folder;
  std::string Path = Folder.Add(METERIX_COLLECTOR_HELPER, "meterix-collector");
  std::string Script = Folder.Add(std::string(METERIX_SOURCE_DIR) + "/traffic/tests/collector_traffic.py");
};

// Runs Body in a forked child of the calling thread (so in its network
// namespace) as nobody with the group meterix, and returns its text.
std::string AsMeterixMember(gid_t Meterix, const std::function<std::string()>& Body) {
  int Pipe[2];
  if (::pipe(Pipe) != 0) return "pipe failed";
  const pid_t Pid = ::fork();
  if (Pid == 0) {
    ::close(Pipe[0]);
    std::string Out;
    if (::setgroups(1, &Meterix) != 0 || ::setresgid(Testing::NobodyGid, Testing::NobodyGid, Testing::NobodyGid) != 0 ||
        ::setresuid(Testing::NobodyUid, Testing::NobodyUid, Testing::NobodyUid) != 0) {
      Out = "cannot become nobody";
    } else {
      try {
        Out = Body();
      } catch (const std::exception& E) {
        Out = std::string("raised: ") + E.what();
      }
    }
    [[maybe_unused]] const ssize_t N = ::write(Pipe[1], Out.data(), Out.size());
    ::_exit(0);
  }
  ::close(Pipe[1]);
  std::string Out;
  char Buffer[4096];
  ssize_t N;
  while ((N = ::read(Pipe[0], Buffer, sizeof Buffer)) > 0) Out.append(Buffer, size_t(N));
  ::close(Pipe[0]);
  ::waitpid(Pid, nullptr, 0);
  return Out;
}

#define REQUIRE_PRIVILEGE_LAB()                                                              \
  METERIX_REQUIRE_NETNS();                                                                   \
  if (!Testing::CanRunAsOtherUser()) GTEST_SKIP() << "needs root to set up the other user"; \
  if (Platform::FindCgroup2Root().empty()) GTEST_SKIP() << "no cgroup2 hierarchy"

gid_t MeterixGroup() {
  const group* G = ::getgrnam(Platform::HelperGroupName);
  return G ? G->gr_gid : gid_t(-1);
}

TEST(CollectorPrivileges, AMemberOfTheGroupCountsWithTheInstalledHelper) {
  REQUIRE_PRIVILEGE_LAB();
  THelperCopy Copy;
  std::string Why;
  ASSERT_EQ(Platform::InstallHelperCapabilities(Copy.Path, Why), 0) << Why;
  const gid_t Group = MeterixGroup();
  ASSERT_NE(Group, gid_t(-1));

  TNetns A, B;
  for (TNetns* Ns : {&A, &B}) Ns->Ip({"link", "set", "lo", "up"});
  A.Ip({"link", "add", "mtxa", "type", "veth", "peer", "name", "mtxb", "netns", std::to_string(B.ThreadId())});
  A.Ip({"addr", "add", "192.0.2.1/24", "dev", "mtxa"});
  B.Ip({"addr", "add", "192.0.2.2/24", "dev", "mtxb"});
  A.Ip({"link", "set", "mtxa", "up"});
  B.Ip({"link", "set", "mtxb", "up"});
  Testing::TVethLab::WaitUntilUp(A, "mtxa");
  Testing::TVethLab::WaitUntilUp(B, "mtxb");

  const std::string& Script = Copy.Script;
  Testing::TPeerProcess Peer;
  Testing::TPeerOptions O;
  O.Args = {"/usr/bin/python3", "-u", Script, "udp-server", "9300", "1000", "400"};
  O.ReadyPattern = "ready ([0-9]+)";
  ASSERT_TRUE(B.Run([&] { return Peer.Start(O); }));

  const std::string Python = fs::canonical("/usr/bin/python3").string();
  const std::string Seen = A.Run([&] {
    return AsMeterixMember(Group, [&]() -> std::string {
      if (!TPlatformProcessCollector::IsAvailableFor(Copy.Path)) return "not available";
      TProcessTrack Track;
      TCustomRanges Ranges;
      TPlatformProcessCollector::TOptions Options;
      Options.HelperPath = Copy.Path;
      Options.IntervalMs = 200;
      Options.Track = &Track;
      Options.Ranges = &Ranges;
      TPlatformProcessCollector Collector(Options);
      std::string Output;
      if (Testing::RunProgram({"/usr/bin/python3", Script, "udp-client", "192.0.2.2", "9300", "1000", "1200", "400"},
                              &Output) != 0)
        return "client failed: " + Output;
      uint64_t Sent = 0, Received = 0;
      for (int I = 0; I < 100; ++I) {
        Collector.Collect();
        Sent = Received = 0;
        TProcessTrack::TGuard G(Track);
        for (const auto& [PID, P] : G.Processes())
          if (P->ExePath == Python)
            for (const auto& [Id, C] : P->Connections) {
              Sent += C->Sent;
              Received += C->Received;
            }
        if (Sent == 1200000 && Received == 400000) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      return "sent " + std::to_string(Sent) + " received " + std::to_string(Received);
    });
  });
  EXPECT_EQ(Seen, "sent 1200000 received 400000");
}

TEST(CollectorPrivileges, WithoutInstallingNothingIsAvailableAndTheHelperSaysWhy) {
  REQUIRE_PRIVILEGE_LAB();
  THelperCopy Copy;  // plain root:root 0755, no capabilities
  const gid_t Group = MeterixGroup() == gid_t(-1) ? Testing::NobodyGid : MeterixGroup();
  TNetns A;
  const std::string Seen = A.Run([&] {
    return AsMeterixMember(Group, [&]() -> std::string {
      std::string Out = TPlatformProcessCollector::IsAvailableFor(Copy.Path) ? "available" : "not available";
      TPlatformProcessCollector::TOptions Options;
      Options.HelperPath = Copy.Path;
      TProcessTrack Track;
      TCustomRanges Ranges;
      Options.Track = &Track;
      Options.Ranges = &Ranges;
      try {
        TPlatformProcessCollector Collector(Options);
        Out += "; started";
      } catch (const EProcessCollectorError& E) {
        Out += std::string("; refused: ") + E.what();
      }
      return Out;
    });
  });
  EXPECT_EQ(Seen.rfind("not available; refused: Cannot load the counting programs", 0), 0u) << Seen;
}


// Why the application mode is not available, in the words the welcome and
// settings windows show: no helper, a helper without its capabilities, a
// user outside the group; nothing to say for a member with the installed
// helper.
TEST(CollectorPrivileges, WhyTheHelperCannotBeUsedIsToldInAWord) {
  REQUIRE_PRIVILEGE_LAB();
  THelperCopy Plain;  // root:root 0755, no capabilities
  THelperCopy Installed;
  std::string Why;
  ASSERT_EQ(Platform::InstallHelperCapabilities(Installed.Path, Why), 0) << Why;
  const gid_t Group = MeterixGroup();
  ASSERT_NE(Group, gid_t(-1));
  const struct {
    const char* Case;
    std::string Helper;
    gid_t Groups;
    std::string Expected;
  } Cases[] = {
      {"no helper", Plain.Path + ".missing", Group, "Not available: no collector helper"},
      {"no capabilities", Plain.Path, Group, "Not available: the collector helper has no capabilities"},
      {"not in the group", Installed.Path, Testing::NobodyGid, "Not available: not in the group meterix"},
      {"a member with the installed helper", Installed.Path, Group, ""},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Case);
    const std::string Seen = AsMeterixMember(C.Groups, [&] {
      const std::string Reason = TPlatformProcessCollector::UnavailableReasonFor(C.Helper);
      return std::string(TPlatformProcessCollector::IsAvailableFor(C.Helper) ? "available|" : "not|") + Reason;
    });
    EXPECT_EQ(Seen, std::string(C.Expected.empty() ? "available|" : "not|") + C.Expected);
  }
  EXPECT_EQ(TPlatformProcessCollector::UnavailableReasonFor(Plain.Path), "") << "root needs no capabilities";
  EXPECT_EQ(TPlatformProcessCollector::UnavailableReasonFor(Plain.Path + ".missing"),
            "Not available: no collector helper");
}

}  // namespace
}  // namespace Meterix
