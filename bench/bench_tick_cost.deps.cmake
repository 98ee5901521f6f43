# The program itself, and the SNMP router device for the router figures.
target_link_libraries(${name} PRIVATE meterix_shell meterix_services)
