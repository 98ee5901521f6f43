# How long the slowest test programs' cases take, in seconds, on a quiet
# machine with the sanitizer build (the order of ctest --timing).  A
# parallel ctest starts the costliest tests first; after its first run it
# has timings of its own, but a fresh clone (CI) has only these, and
# without them the two-minute cases would as likely start last and run
# alone at the end.  A program's cost goes to each of its cases.
set(METERIX_TEST_COST_app_program_test 75)
set(METERIX_TEST_COST_shell_histogram_test 90)
set(METERIX_TEST_COST_crypto_pbkdf2_test 50)
set(METERIX_TEST_COST_platform_graphics_span_filler_test 27)
set(METERIX_TEST_COST_traffic_adapter_list_netns_test 26)
set(METERIX_TEST_COST_core_xml_xpath_test 25)
set(METERIX_TEST_COST_crypto_asn1_certificates_test 25)
set(METERIX_TEST_COST_services_geo_location_fetcher_test 25)
