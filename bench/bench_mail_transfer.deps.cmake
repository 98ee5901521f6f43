# The mail library's transfer layer beside libcurl, the reference measured
# in the same run; nginx (started by the program) serves both.
find_package(CURL REQUIRED)
target_link_libraries(${name} PRIVATE kinlet_mail CURL::libcurl)
