# The soak starts the real program.
target_compile_definitions(${name} PRIVATE METERIX_PROGRAM="$<TARGET_FILE:meterix>")
add_dependencies(${name} meterix)
