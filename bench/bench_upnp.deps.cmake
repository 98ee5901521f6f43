# The UPnP device's poll beside libcurl's POSTs to the same miniupnpd (the
# program starts it in a namespace of its own), and the description reader
# beside libxml2 and its XPath; libxml2 is a reference here only.
find_package(CURL REQUIRED)
find_package(LibXml2 REQUIRED)
target_link_libraries(${name} PRIVATE meterix_services kinlet_net CURL::libcurl LibXml2::LibXml2)
