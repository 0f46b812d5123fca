# Runs PROGRAM with the environment ENV (a list of NAME=VALUE) and passes when the leak check at its
# end failed it with a report of LeakInQueuedSlot whose stack runs through each module of THROUGH.
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${ENV} ${PROGRAM}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
message("${output}")
if(result EQUAL 0)
    message(FATAL_ERROR "the leak check let the program pass")
endif()
if(NOT output MATCHES "LeakSanitizer: detected memory leaks")
    message(FATAL_ERROR "no leak report")
endif()
# The report of our block: from its "Direct leak" line to the next blank line.
string(REGEX MATCH "Direct leak of 48 byte[^\n]*\n([^\n]+\n)+" ours "${output}")
if(NOT ours MATCHES "LeakInQueuedSlot")
    message(FATAL_ERROR "the leak made in the slot is not reported")
endif()
foreach(module ${THROUGH})
    if(NOT ours MATCHES "${module}")
        message(FATAL_ERROR "the reported stack does not run through ${module}")
    endif()
endforeach()
