# Our SNMP client beside OpenSSL's digests (password-to-key) and the
# system's libsnmp (an authPriv GET), measured in the same run against an
# snmpd the program starts itself.
find_package(OpenSSL REQUIRED)
target_link_libraries(${name} PRIVATE kinlet_net OpenSSL::Crypto netsnmp)
