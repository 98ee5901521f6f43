target_link_libraries(${name} PRIVATE meterix_traffic meterix_platform_net)
target_compile_definitions(${name} PRIVATE METERIX_COLLECTOR_HELPER="$<TARGET_FILE:meterix-collector>")
add_dependencies(${name} meterix-collector)
