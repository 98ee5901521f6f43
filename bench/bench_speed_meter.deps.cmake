# The speed test's meter beside libcurl, the reference measured in the same
# run; nginx (started by the program) serves both.
find_package(CURL REQUIRED)
target_link_libraries(${name} PRIVATE meterix_services CURL::libcurl)
# The uploads are read at their pace by the tests' upload sink.
target_compile_definitions(${name} PRIVATE METERIX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
