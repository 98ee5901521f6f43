// The product library must stand on its own code: its symbol table names
// nothing from OpenSSL (or any other outside crypto library), defined or
// undefined.  The tests link OpenSSL as an oracle; the library never does.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "tests/support/temp_data_folder.h"

namespace {

TEST(LibrarySymbols, NoOpenSslSymbolInTheLibrary) {
  std::string Symbols;
  ASSERT_EQ(Meterix::Testing::RunProgram({"nm", "-A", KINLET_CRYPTO_LIBRARY_FILE}, &Symbols), 0);
  // The library defines its own engines, so the listing cannot be empty.
  EXPECT_NE(Symbols.find("Sha256CompressPortable"), std::string::npos);
  const std::regex Foreign(
      R"((\b|_)(EVP_|OPENSSL_|OSSL_|CRYPTO_malloc|ERR_|HMAC_|HMAC\b|SHA1_|SHA256_|SHA512_|MD5_|PKCS5_|RAND_bytes|BN_|gcry_|nettle_|mbedtls_))");
  std::istringstream Lines(Symbols);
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
