# The speed test's meter beside libcurl, the reference measured in the same
# run; nginx (started by the program) serves both.
find_package(CURL REQUIRED)
target_link_libraries(${name} PRIVATE meterix_services CURL::libcurl)
