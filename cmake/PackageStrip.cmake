# Run by cpack after it has installed into its staging folder: strips every program there as a
# distribution does, also dropping the .comment and .note sections that only name the compiler.
file(GLOB_RECURSE programs LIST_DIRECTORIES false
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/${CPACK_TESSALY_BINDIR}/*")
if(NOT programs)
    message(FATAL_ERROR "cpack: no program found to strip under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(program IN LISTS programs)
    execute_process(COMMAND "${CPACK_TESSALY_STRIP}" --remove-section=.comment --remove-section=.note "${program}"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "cpack: cannot strip ${program}")
    endif()
endforeach()
