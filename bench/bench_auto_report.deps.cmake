# The report engine, and the usage file from the test database builder,
# cached per build tree as bench_usage_queries keeps it.
target_link_libraries(${name} PRIVATE meterix_services SQLite::SQLite3)
target_sources(bench_auto_report PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/usage_db_builder.cpp)
target_include_directories(bench_auto_report PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(bench_auto_report PRIVATE METERIX_BENCH_CACHE_DIR="${PROJECT_BINARY_DIR}/cache")
