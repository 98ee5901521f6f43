target_link_libraries(${name} PRIVATE meterix_traffic meterix_windows)
