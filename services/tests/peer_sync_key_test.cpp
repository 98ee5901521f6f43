// The shared key's file in a real configuration folder.
#include "services/peer_sync_key.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/settings/secret_file.h"
#include "tests/support/temp_data_folder.h"

namespace Meterix {
namespace {

TEST(PeerSyncKey, TheFileGivesTheKeyOrARefusal) {
  Testing::TTempDataFolder Config;
  // Must precede the first read, and the 1 replaces a value already set, so the lookup leaves the
  // user's own configuration alone.
  setenv("XDG_CONFIG_HOME", Config.Path().c_str(), 1);
  EXPECT_EQ(ReadPeerSyncKey(), "") << "no file: the bare form";
  struct TCase {
    const char* What;
    std::string Written;
    std::string Expected;  // empty: refused
  };
  // The minimum of twelve counts characters, not bytes: six two-byte letters make 12 bytes yet are
  // refused, while one such letter and eleven x make 13 bytes and pass.
  const std::vector<TCase> Cases = {
      {"twelve characters", "abcdefghijkl", "abcdefghijkl"},
      {"with the line end echo leaves", "abcdefghijkl\n", "abcdefghijkl"},
      {"with a CR LF", "abcdefghijkl\r\n", "abcdefghijkl"},
      {"eleven characters", "abcdefghijk", ""},
      {"twelve bytes, six characters", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", ""},
      {"twelve characters of two bytes", std::string(12, 'x').replace(0, 1, "\xC3\xA9"),
       std::string(12, 'x').replace(0, 1, "\xC3\xA9")},
  };
  for (const TCase& C : Cases) {
    WriteSecretFile(PeerSyncKeyFileName(), C.Written);
    // Empty can stand for refusal because a missing file, checked before the first write, is the
    // one case that yields an empty key.
    if (C.Expected.empty())
      EXPECT_THROW(ReadPeerSyncKey(), std::runtime_error) << C.What;
    else
      EXPECT_EQ(ReadPeerSyncKey(), C.Expected) << C.What;
  }
  // A file others can read is not used.
  WriteSecretFile(PeerSyncKeyFileName(), "abcdefghijkl");
  // The content is a key accepted above, so only the mode can cause the throw.
  ASSERT_EQ(chmod(PeerSyncKeyFileName().c_str(), 0644), 0);
  EXPECT_THROW(ReadPeerSyncKey(), std::runtime_error);
  unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace Meterix
