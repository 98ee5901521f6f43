target_link_libraries(${name} PRIVATE meterix_windows)
target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
# The five-year usage file comes from the test database builder, cached per build tree.
target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/usage_db_builder.cpp)
target_compile_definitions(${name} PRIVATE METERIX_BENCH_CACHE_DIR="${PROJECT_BINARY_DIR}/cache")
