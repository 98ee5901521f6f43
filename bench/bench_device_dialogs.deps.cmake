# The device dialogs on the offscreen platform; aiosmtpd (the tests' own
# peer script) and Python's smtplib are the e-mail Test's reference.
target_link_libraries(${name} PRIVATE meterix_windows meterix_shell)
target_compile_definitions(${name} PRIVATE METERIX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
