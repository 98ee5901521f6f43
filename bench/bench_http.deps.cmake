# Our HTTP parser and client beside http-parser and libcurl, the references
# measured in the same run; nginx (started by the program) serves both.
find_package(CURL REQUIRED)
target_link_libraries(${name} PRIVATE kinlet_net CURL::libcurl http_parser)
