target_link_libraries(${name} PRIVATE kinlet_net)
