# Read by cpack: without dpkg-shlibdeps the package would lack its library Depends, and without
# file CPack cannot tell the programs from other files; both would fail late or silently.
foreach(tool dpkg-shlibdeps file)
    find_program(found_${tool} ${tool})
    if(NOT found_${tool})
        message(FATAL_ERROR "cpack: ${tool} is missing (apt-get install dpkg-dev file); the package would be incomplete")
    endif()
endforeach()
