target_link_libraries(${name} PRIVATE vellum_core vellum_qt meterix_shell)
