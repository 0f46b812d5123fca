# Runs PROGRAM with the environment ENV (a list of NAME=VALUE) and passes when a sanitizer failed it
# with a report of KIND (leak: a direct leak; race: a data race) that names FUNCTION, whose stack
# runs through each module of THROUGH.
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${ENV} ${PROGRAM}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
message("${output}")
if(result EQUAL 0)
    message(FATAL_ERROR "the sanitizer let the program pass")
endif()
if(KIND STREQUAL "leak")
    # From the "Direct leak" line to the next blank line.
    string(REGEX MATCH "Direct leak of [^\n]*\n([^\n]+\n)+" report "${output}")
else()
    string(REGEX MATCH "WARNING: ThreadSanitizer: data race.*SUMMARY: ThreadSanitizer: data race" report "${output}")
endif()
if(NOT report)
    message(FATAL_ERROR "no ${KIND} report")
endif()
if(NOT report MATCHES "${FUNCTION}")
    message(FATAL_ERROR "the ${KIND} report does not name ${FUNCTION}")
endif()
foreach(module ${THROUGH})
    if(NOT report MATCHES "${module}")
        message(FATAL_ERROR "the reported stack does not run through ${module}")
    endif()
endforeach()
