# The real program, and the toolkit for the empty Qt program beside it.
target_compile_definitions(${name} PRIVATE METERIX_PROGRAM="$<TARGET_FILE:meterix>")
add_dependencies(${name} meterix)
target_link_libraries(${name} PRIVATE meterix_shell)
