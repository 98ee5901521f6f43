# libmaxminddb is the reference of this benchmark only; the database is
# written by the tests' writer once and kept in the build folder.
target_link_libraries(${name} PRIVATE meterix_services)
find_package(PkgConfig REQUIRED)
pkg_check_modules(MAXMINDDB REQUIRED IMPORTED_TARGET libmaxminddb)
target_link_libraries(${name} PRIVATE PkgConfig::MAXMINDDB)
target_compile_definitions(${name} PRIVATE METERIX_BENCH_MMDB_DIR="${PROJECT_BINARY_DIR}/mmdb"
  METERIX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
