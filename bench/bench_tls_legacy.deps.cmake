# Our TLS client beside OpenSSL's (libssl, linked by this benchmark only).
find_package(OpenSSL REQUIRED)
target_link_libraries(${name} PRIVATE kinlet_net OpenSSL::SSL OpenSSL::Crypto)
