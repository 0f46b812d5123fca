# Fails when PROGRAM needs a window library: the classroom server must run on a host without a
# display. Run as: cmake -DPROGRAM=<file> -P CheckNoWindows.cmake
execute_process(COMMAND readelf -d ${PROGRAM} OUTPUT_VARIABLE dynamic RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "cannot read the dynamic section of ${PROGRAM}")
endif()
string(REGEX MATCHALL "lib(Qt6(Gui|Widgets|OpenGL|WebEngine[A-Za-z]*|Quick[A-Za-z]*|PrintSupport)|X11|xcb|GL)[^]]*" windowing "${dynamic}")
if(windowing)
    message(FATAL_ERROR "${PROGRAM} links window libraries: ${windowing}")
endif()
message(STATUS "${PROGRAM} links no window library")
