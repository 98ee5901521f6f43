# The router query's steady-state poll beside the system's libsnmp GET of
# the same varbinds, against an snmpd the program starts itself.
target_link_libraries(${name} PRIVATE meterix_services kinlet_net netsnmp)
