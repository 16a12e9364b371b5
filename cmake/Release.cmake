# The release that packaging/debian/changelog records for this version:
#   TESSALY_RELEASE_DATE   its date, 2026-12-22 (the metainfo's release)
#   TESSALY_RELEASE_EPOCH  its time in seconds since 1970 (the manual pages' date, so that a
#                          rebuild of the same source gives the same pages)
# Configuring fails when the newest entry is not this project's version: a new version needs
# its changelog entry first.
set(TESSALY_CHANGELOG ${PROJECT_SOURCE_DIR}/packaging/debian/changelog)
file(STRINGS ${TESSALY_CHANGELOG} TESSALY_CHANGELOG_HEAD LIMIT_COUNT 1)
if(NOT TESSALY_CHANGELOG_HEAD MATCHES "^tessaly \\(([^)]+)\\) ")
    message(FATAL_ERROR "packaging/debian/changelog: the first line is not an entry's heading")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "packaging/debian/changelog: the newest entry is ${CMAKE_MATCH_1}, the project is "
                        "${PROJECT_VERSION}; add an entry for ${PROJECT_VERSION}")
endif()

# The entry's trailer: " -- Name <mail>  Tue, 22 Dec 2026 08:00:00 +0000".
file(STRINGS ${TESSALY_CHANGELOG} trailer REGEX "^ -- " LIMIT_COUNT 1)
if(NOT trailer MATCHES ">  [A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ([0-9][0-9]):([0-9][0-9]):([0-9][0-9]) ")
    message(FATAL_ERROR "packaging/debian/changelog: the newest entry has no dated trailer line")
endif()
set(day ${CMAKE_MATCH_1})
set(year ${CMAKE_MATCH_3})
math(EXPR seconds_of_day "${CMAKE_MATCH_4} * 3600 + ${CMAKE_MATCH_5} * 60 + ${CMAKE_MATCH_6}")
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months ${CMAKE_MATCH_2} month)
if(month LESS 0)
    message(FATAL_ERROR "packaging/debian/changelog: no month ${CMAKE_MATCH_2} in the newest trailer line")
endif()
math(EXPR month "${month} + 1")

# Days since 1970-01-01 of a civil date (years from 1970 on), counting years from March so
# that the leap day comes last.
if(month LESS_EQUAL 2)
    math(EXPR march_year "${year} - 1")
    math(EXPR march_month "${month} + 9")
else()
    set(march_year ${year})
    math(EXPR march_month "${month} - 3")
endif()
math(EXPR era "${march_year} / 400")
math(EXPR year_of_era "${march_year} - ${era} * 400")
math(EXPR day_of_year "(153 * ${march_month} + 2) / 5 + ${day} - 1")
math(EXPR day_of_era "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
math(EXPR days "${era} * 146097 + ${day_of_era} - 719468")
math(EXPR TESSALY_RELEASE_EPOCH "${days} * 86400 + ${seconds_of_day}")

if(month LESS 10)
    set(month 0${month})
endif()
if(day LESS 10 AND NOT day MATCHES "^0")
    set(day 0${day})
endif()
set(TESSALY_RELEASE_DATE ${year}-${month}-${day})
