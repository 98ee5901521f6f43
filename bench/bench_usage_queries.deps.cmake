# The usage file comes from the test database builder, cached per build tree.
target_sources(bench_usage_queries PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/usage_db_builder.cpp)
target_include_directories(bench_usage_queries PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(bench_usage_queries PRIVATE METERIX_BENCH_CACHE_DIR="${PROJECT_BINARY_DIR}/cache")
