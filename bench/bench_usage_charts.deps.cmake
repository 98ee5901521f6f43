target_link_libraries(${name} PRIVATE meterix_windows)
target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
