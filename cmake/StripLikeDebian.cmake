# Run by CPack on the staged files before it packs them: removes the
# compiler's ident and note sections, which CPack's plain strip keeps, as
# Debian's own packaging (dh_strip) does.
file(GLOB programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin/*")
foreach(program ${programs})
    execute_process(COMMAND strip --remove-section=.comment --remove-section=.note ${program}
                    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
