target_link_libraries(${name} PRIVATE meterix_windows)
