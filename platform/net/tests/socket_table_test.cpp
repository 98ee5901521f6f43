// The sock_diag decoder on crafted answers, the reader of descriptor
// links, and the owner walk over a /proc tree laid out by the test.
#include "platform/net/socket_table.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/net/socket_owners.h"

namespace Meterix::Platform {
namespace {

// The filler behind the message is not zero, so a decoder that took it for part of the row would
// give visibly wrong values.
std::vector<uint8_t> Message(const inet_diag_msg& M, size_t Extra = 0) {
  std::vector<uint8_t> Out(sizeof M + Extra, 0xEE);
  std::memcpy(Out.data(), &M, sizeof M);
  return Out;
}

TEST(SocketTable, DecodesOneRowOfEachFamily) {
  inet_diag_msg Four{};
  Four.idiag_family = AF_INET;
  Four.idiag_state = 10;
  Four.id.idiag_sport = htons(80);
  Four.id.idiag_dport = htons(0);
  Four.id.idiag_src[0] = htonl(0xC0000201);
  // Bytes after an IPv4 address are not part of it, whatever they hold.
  Four.id.idiag_src[1] = 0xFFFFFFFF;
  // The cookie comes as two 32-bit halves, the low one first, and the row joins them: 0x01234567
  // on top of 0x89ABCDEF.
  Four.id.idiag_cookie[0] = 0x89ABCDEF;
  Four.id.idiag_cookie[1] = 0x01234567;
  Four.idiag_uid = 1000;
  Four.idiag_inode = 4242;
  const auto Bytes = Message(Four, 12);  // attributes after the header are passed over
  const auto Row = DecodeInetDiagMessage(Bytes);
  ASSERT_TRUE(Row);
  EXPECT_EQ(Row->Family, AF_INET);
  EXPECT_EQ(Row->State, 10);
  EXPECT_EQ(Row->LocalPort, 80);
  EXPECT_EQ(Row->Local[0], 192);
  EXPECT_EQ(Row->Local[3], 1);
  for (size_t I = 4; I < 16; ++I) EXPECT_EQ(Row->Local[I], 0) << I;
  EXPECT_EQ(Row->Cookie, 0x0123456789ABCDEFull);
  EXPECT_EQ(Row->Uid, 1000u);
  EXPECT_EQ(Row->Inode, 4242u);

  inet_diag_msg Six{};
  Six.idiag_family = AF_INET6;
  Six.idiag_state = 1;
  Six.id.idiag_sport = htons(40000);
  Six.id.idiag_dport = htons(443);
  ::inet_pton(AF_INET6, "2001:db8::1", Six.id.idiag_src);
  ::inet_pton(AF_INET6, "2001:db8:2::ff", Six.id.idiag_dst);
  // The message is a temporary that is gone after this line, so the row must hold copies and not
  // point into it.
  const auto SixRow = DecodeInetDiagMessage(Message(Six));
  ASSERT_TRUE(SixRow);
  EXPECT_EQ(SixRow->RemotePort, 443);
  EXPECT_EQ(SixRow->Remote[15], 0xFF);
  EXPECT_EQ(SixRow->Remote[3], 0xB8);
}

TEST(SocketTable, RefusesShortAnswersAndOtherFamilies) {
  inet_diag_msg M{};
  M.idiag_family = AF_INET;
  const auto Full = Message(M);
  // A single missing byte is enough for a refusal; no partly filled row comes back.
  EXPECT_FALSE(DecodeInetDiagMessage(TByteSpan(Full.data(), Full.size() - 1)));
  EXPECT_FALSE(DecodeInetDiagMessage(TByteSpan()));
  for (uint8_t Family : {uint8_t(0), uint8_t(AF_UNIX), uint8_t(AF_PACKET), uint8_t(255)}) {
    M.idiag_family = Family;
    EXPECT_FALSE(DecodeInetDiagMessage(Message(M))) << int(Family);
  }
}

TEST(SocketTable, ReadsSocketLinksOnly) {
  struct TCase {
    const char* Text;
    bool Ok;
    uint64_t Inode;
  };
  // The largest 64-bit number is accepted and the one after it refused, where an unchecked sum
  // would wrap round to 0. A link must match as a whole: brackets, digits and nothing else.
  const TCase Cases[] = {
      {"socket:[12345]", true, 12345},
      {"socket:[0]", true, 0},
      {"socket:[18446744073709551615]", true, 18446744073709551615ull},
      {"socket:[18446744073709551616]", false, 0},
      {"socket:[]", false, 0},
      {"socket:[12a]", false, 0},
      {"socket:[12", false, 0},
      {"pipe:[12345]", false, 0},
      {"/dev/null", false, 0},
      {"socket:[-1]", false, 0},
  };
  for (const auto& C : Cases) {
    // Starts at a value that no row expects, so the "socket:[0]" row proves that the 0 was really
    // written.
    uint64_t Inode = 99;
    EXPECT_EQ(ParseSocketLink(C.Text, std::strlen(C.Text), Inode), C.Ok) << C.Text;
    if (C.Ok) {
      EXPECT_EQ(Inode, C.Inode) << C.Text;
    }
  }
}

TEST(SocketOwners, WalksAProcTreeAndGivesSharedSocketsToTheLowestProcess) {
  namespace fs = std::filesystem;
  // The process id keeps test runs going on side by side apart; the removal clears what a stopped
  // run with the same id left behind.
  const fs::path Root = fs::temp_directory_path() / ("meterix-proc-" + std::to_string(::getpid()));
  fs::remove_all(Root);
  // The socket targets name no real file, so these links dangle. The walk has to read their text
  // and not follow them.
  const auto Link = [&](const std::string& Pid, const std::string& Fd, const std::string& Target) {
    fs::create_directories(Root / Pid / "fd");
    fs::create_symlink(Target, Root / Pid / "fd" / Fd);
  };
  // Socket 77 has three holders, with the lowest neither first nor last. As text "1000" sorts
  // before "300" and "45", so the ids must be compared as numbers.
  Link("300", "3", "socket:[77]");
  Link("45", "4", "socket:[77]");   // the same socket, inherited: lowest process wins
  Link("1000", "5", "socket:[77]");
  Link("300", "7", "socket:[88]");
  Link("300", "0", "/dev/null");
  Link("12", "1", "pipe:[99]");
  Link("self", "3", "socket:[66]");   // not a process folder
  // Starts with a digit, so a parser that stopped at the first bad character would make process 4
  // the owner of 55.
  Link("4x", "3", "socket:[55]");
  Link("99999999999", "3", "socket:[44]");  // beyond 32 bits
  fs::create_directories(Root / "500");     // a process whose descriptors we may not read
  TSocketOwners Owners;
  Owners.Scan(Root.string());
  EXPECT_EQ(Owners.Find(77), 45u);
  EXPECT_EQ(Owners.Find(88), 300u);
  // Find answers 0 for a socket without a known owner.
  EXPECT_EQ(Owners.Find(99), 0u);
  EXPECT_EQ(Owners.Find(66), 0u);
  EXPECT_EQ(Owners.Find(55), 0u);
  EXPECT_EQ(Owners.Find(44), 0u);
  EXPECT_EQ(Owners.Find(0), 0u);
  // Counts sockets, not links: 77 and 88, although 77 was found three times.
  EXPECT_EQ(Owners.Size(), 2u);
  fs::remove_all(Root);
}

// The walk reads folder listings in large blocks; a listing longer than
// one block (thousands of processes, or one process holding thousands of
// sockets) must be read to its end, the last block's entries included.
TEST(SocketOwners, ListingsLongerThanOneReadAreReadToTheEnd) {
  namespace fs = std::filesystem;
  struct TCase {
    const char* What;
    int Processes, DescriptorsEach;
  };
  // The first row makes the list of processes long, the second the descriptor list of one process;
  // the walk reads both kinds.
  const TCase Cases[] = {
      {"many processes", 3000, 1},
      {"one process, many descriptors", 1, 12000},
  };
  for (const auto& C : Cases) {
    const fs::path Root = fs::temp_directory_path() / ("meterix-proc-long-" + std::to_string(::getpid()));
    fs::remove_all(Root);
    // Every link gets a number of its own, so the count of owners must equal the count of links
    // made.
    uint64_t Inode = 1000;
    for (int P = 1; P <= C.Processes; ++P) {
      const fs::path Fds = Root / std::to_string(P) / "fd";
      fs::create_directories(Fds);
      for (int D = 0; D < C.DescriptorsEach; ++D)
        fs::create_symlink("socket:[" + std::to_string(Inode++) + "]", Fds / std::to_string(D));
    }
    TSocketOwners Owners;
    Owners.Scan(Root.string());
    const uint64_t Made = Inode - 1000;
    EXPECT_EQ(Owners.Size(), Made) << C.What;
    // The first socket made and the last, each with its holder.
    EXPECT_EQ(Owners.Find(1000), 1u) << C.What;
    // The last number made belongs to the highest process: 3999 to process 3000 in the first row,
    // 12999 to process 1 in the second.
    EXPECT_EQ(Owners.Find(Inode - 1), uint32_t(C.Processes)) << C.What;
    // Both rows use the same folder, so the first tree must be gone before the second is built.
    fs::remove_all(Root);
  }
}

TEST(SocketOwners, FindsThisProcessesSocketAndExecutable) {
  const int Fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(Fd, 0);
  struct stat St{};
  ASSERT_EQ(::fstat(Fd, &St), 0);
  TSocketOwners Owners;
  Owners.Scan();
  // The inode that fstat reports for a socket is the number in its /proc link, which ties the
  // descriptor to the scan.
  EXPECT_EQ(Owners.Find(St.st_ino), uint32_t(::getpid()));
  ::close(Fd);

  std::string Path;
  ASSERT_TRUE(ReadProcessExePath(uint32_t(::getpid()), Path));
  EXPECT_EQ(Path, std::filesystem::canonical("/proc/self/exe").string());
  // Path still holds the result of the call before, so finding it empty shows that a failed read
  // clears it.
  EXPECT_FALSE(ReadProcessExePath(0, Path));
  EXPECT_TRUE(Path.empty());
}

}  // namespace
}  // namespace Meterix::Platform
