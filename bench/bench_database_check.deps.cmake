# The usage file comes from the test database builder, cached per build tree.
target_sources(bench_database_check PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/usage_db_builder.cpp)
target_include_directories(bench_database_check PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(bench_database_check PRIVATE METERIX_BENCH_CACHE_DIR="${PROJECT_BINARY_DIR}/cache")
