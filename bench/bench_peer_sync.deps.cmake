# The sync's wire form and storage, and the five-year usage file from the
# test database builder, cached per build tree.
target_sources(bench_peer_sync PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/usage_db_builder.cpp)
target_include_directories(bench_peer_sync PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_peer_sync PRIVATE meterix_services)
target_compile_definitions(bench_peer_sync PRIVATE METERIX_BENCH_CACHE_DIR="${PROJECT_BINARY_DIR}/cache")
