# Our crypto library beside OpenSSL's libcrypto, the reference measured in the same run.
find_package(OpenSSL REQUIRED)
target_link_libraries(${name} PRIVATE kinlet_crypto OpenSSL::Crypto)
