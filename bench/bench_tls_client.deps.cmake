# Our TLS client beside OpenSSL's libssl, the reference measured in the same
# run (linked by this benchmark only); both trust the test PKI, made here by
# the same script as for the tests when the tests are not built.
find_package(OpenSSL REQUIRED)
target_link_libraries(${name} PRIVATE kinlet_net OpenSSL::SSL OpenSSL::Crypto)
if(NOT TARGET meterix_test_pki)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/test-pki/complete
    COMMAND ${PROJECT_SOURCE_DIR}/tests/support/make_test_pki.sh ${PROJECT_BINARY_DIR}/test-pki
    DEPENDS ${PROJECT_SOURCE_DIR}/tests/support/make_test_pki.sh
    COMMENT "Making the test PKI")
  add_custom_target(meterix_test_pki DEPENDS ${PROJECT_BINARY_DIR}/test-pki/complete)
endif()
add_dependencies(${name} meterix_test_pki)
target_compile_definitions(${name} PRIVATE METERIX_TEST_PKI_DIR="${PROJECT_BINARY_DIR}/test-pki")
