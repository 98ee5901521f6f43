target_link_libraries(${name} PRIVATE vellum_core)
