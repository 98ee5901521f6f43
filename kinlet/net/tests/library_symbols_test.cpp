// The communications library stands on its own code: the libraries the
// tests and benchmarks use as references (libcurl, http-parser, OpenSSL)
// and Qt never appear among the symbols it needs.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "tests/support/temp_data_folder.h"

namespace {

TEST(NetLibrarySymbols, NeedsNothingFromReferenceLibrariesOrQt) {
  std::string Undefined;
  ASSERT_EQ(Meterix::Testing::RunProgram({"nm", "-u", "-A", KINLET_NET_LIBRARY_FILE}, &Undefined), 0);
  // The library calls the system's socket functions, so the listing is not empty.
  EXPECT_NE(Undefined.find(" recv"), std::string::npos);
  EXPECT_NE(Undefined.find(" getaddrinfo"), std::string::npos);
  const std::regex Foreign(R"((curl_|http_parser|SSL_|EVP_|OPENSSL_|gnutls_|qt_|\bQ[A-Z][A-Za-z]+|[0-9]Q[A-Z][A-Za-z]+))");
  std::istringstream Lines(Undefined);
  int Offending = 0;
  for (std::string Line; std::getline(Lines, Line);) {
    if (std::regex_search(Line, Foreign)) {
      ADD_FAILURE() << Line;
      ++Offending;
    }
  }
  EXPECT_EQ(Offending, 0);
}

}  // namespace
