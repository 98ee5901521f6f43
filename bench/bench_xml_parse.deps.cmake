# libxml2 is the reference parser of this benchmark only; the program never
# links it.
find_package(LibXml2 REQUIRED)
target_link_libraries(${name} PRIVATE LibXml2::LibXml2)
