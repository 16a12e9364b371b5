# The release that packaging/debian/changelog records for this version:
#   TESSALY_RELEASE_DATE   its date, e.g. 2026-12-22 (the metainfo's release)
#   TESSALY_RELEASE_EPOCH  its time in seconds since 1970 (the manual pages' date, so that a
#                          rebuild of the same source gives the same pages)
# Configuring fails when the newest entry is not this project's version: a new version needs
# its changelog entry first.
set(TESSALY_CHANGELOG ${PROJECT_SOURCE_DIR}/packaging/debian/changelog)
find_program(DPKG_PARSECHANGELOG dpkg-parsechangelog REQUIRED)

# Reads one field of the newest entry into `out`; configuring fails when dpkg-parsechangelog does.
function(tessaly_changelog_field field out)
    execute_process(COMMAND ${DPKG_PARSECHANGELOG} -l ${TESSALY_CHANGELOG} -S ${field}
                    OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_VARIABLE error RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR value STREQUAL "")
        message(FATAL_ERROR "packaging/debian/changelog: dpkg-parsechangelog could not read ${field}: ${error}")
    endif()
    set(${out} ${value} PARENT_SCOPE)
endfunction()

tessaly_changelog_field(Version changelog_version)
if(NOT changelog_version STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "packaging/debian/changelog: the newest entry is ${changelog_version}, the project is "
                        "${PROJECT_VERSION}; add an entry for ${PROJECT_VERSION}")
endif()

tessaly_changelog_field(Timestamp TESSALY_RELEASE_EPOCH)
# string(TIMESTAMP) formats SOURCE_DATE_EPOCH when it is set, rather than the present time. The
# variable is put back as it was, unset when it was: the compilers' checks inherit it, and clang
# refuses an empty one.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
endif()
set(ENV{SOURCE_DATE_EPOCH} ${TESSALY_RELEASE_EPOCH})
string(TIMESTAMP TESSALY_RELEASE_DATE "%Y-%m-%d" UTC)
if(DEFINED saved_epoch)
    set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")
else()
    unset(ENV{SOURCE_DATE_EPOCH})
endif()
