# The real program, and the table's kernel states for the bare dumps.
target_compile_definitions(${name} PRIVATE METERIX_PROGRAM="$<TARGET_FILE:meterix>")
add_dependencies(${name} meterix)
target_link_libraries(${name} PRIVATE meterix_traffic)
