# Helpers shared by every folder's build file.

set(ORVANTA_WARNINGS -Wall -Wextra)

# The sanitizers' options. The test main builds the same in, for a suite run by hand.
set(ORVANTA_LSAN_OPTIONS "suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp")
# Qt and the libraries below it are not built with ThreadSanitizer: what they do is not seen, nor
# are their hand-offs between threads (hence the suppressions), and a child that a threaded test
# forks may start threads of its own before it executes.
set(ORVANTA_TSAN_OPTIONS
    "suppressions=${CMAKE_SOURCE_DIR}/tests/tsan.supp:ignore_noninstrumented_modules=1:die_after_fork=0:second_deadlock_stack=1")

# The environment every test runs in: Qt without a display and, in a sanitizer build, the
# sanitizers' options with the suppressions of third-party modules (tests/*.supp). Processes a
# test starts (the client, the test server) inherit them.
set(ORVANTA_SANITIZER_ENVIRONMENT "")
if(ORVANTA_SANITIZE OR ORVANTA_FUZZ)
    list(APPEND ORVANTA_SANITIZER_ENVIRONMENT "LSAN_OPTIONS=${ORVANTA_LSAN_OPTIONS}")
endif()
if(ORVANTA_SANITIZE)
    list(APPEND ORVANTA_SANITIZER_ENVIRONMENT "UBSAN_OPTIONS=print_stacktrace=1")
endif()
if(ORVANTA_SANITIZE_THREAD)
    list(APPEND ORVANTA_SANITIZER_ENVIRONMENT "TSAN_OPTIONS=${ORVANTA_TSAN_OPTIONS}")
endif()
set(ORVANTA_TEST_ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ${ORVANTA_SANITIZER_ENVIRONMENT})

# A client process runs with the full unwinder, so that a leak names the code of ours that made it
# even through libraries that keep no frame pointers (glib, the browser engine); the client links
# tests/run/LibraryAllocations.cpp, which asks for the same. scripts/run-classroom does the same.
set(ORVANTA_CLIENT_ASAN_OPTIONS "fast_unwind_on_malloc=0")
set(ORVANTA_CLIENT_ENVIRONMENT ${ORVANTA_SANITIZER_ENVIRONMENT})
if(ORVANTA_SANITIZE)
    list(APPEND ORVANTA_CLIENT_ENVIRONMENT "ASAN_OPTIONS=${ORVANTA_CLIENT_ASAN_OPTIONS}")
endif()

# The build's own tools, run while building: what they leave at exit is no matter.
set(ORVANTA_TOOL_ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
if(ORVANTA_SANITIZE_THREAD)
    list(APPEND ORVANTA_TOOL_ENVIRONMENT "TSAN_OPTIONS=${ORVANTA_TSAN_OPTIONS}")
endif()

# One static library per code folder; sources are every .cpp/.h in the folder.
function(orv_add_library name folder)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS
        ${CMAKE_SOURCE_DIR}/${folder}/*.cpp
        ${CMAKE_SOURCE_DIR}/${folder}/*.h)
    list(FILTER sources INCLUDE REGEX ".*")
    set(cpp ${sources})
    list(FILTER cpp INCLUDE REGEX "\\.cpp$")
    if(NOT cpp)
        # A folder of headers only so far.
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
        target_link_libraries(${name} INTERFACE ${ARG_DEPS})
        return()
    endif()
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_compile_options(${name} PRIVATE ${ORVANTA_WARNINGS})
    set_target_properties(${name} PROPERTIES AUTOMOC ON AUTOUIC ON
        AUTOUIC_SEARCH_PATHS ${CMAKE_SOURCE_DIR}/resources)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# One GoogleTest executable per test folder; every .cpp in it is a suite.
# CORE_ONLY: the suite links Qt Core and no window library, and runs under a QCoreApplication.
function(orv_add_test name folder)
    cmake_parse_arguments(ARG "CORE_ONLY" "" "LIBS;LABELS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS
        ${CMAKE_SOURCE_DIR}/${folder}/*.cpp
        ${CMAKE_SOURCE_DIR}/${folder}/*.h)
    if(NOT sources)
        return()
    endif()
    # Every suite shares one QApplication, made only when no test made its own first.
    add_executable(${name} ${sources} ${CMAKE_SOURCE_DIR}/tests/common/QtEnvironment.cpp)
    set_target_properties(${name} PROPERTIES
        AUTOMOC ON AUTOUIC ON
        AUTOUIC_SEARCH_PATHS ${CMAKE_SOURCE_DIR}/resources
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_compile_options(${name} PRIVATE ${ORVANTA_WARNINGS})
    target_compile_definitions(${name} PRIVATE
        ORVANTA_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/${folder}/data"
        ORVANTA_BUILD_DIR="${CMAKE_BINARY_DIR}"
        ORVANTA_LSAN_OPTIONS="${ORVANTA_LSAN_OPTIONS}"
        ORVANTA_TSAN_OPTIONS="${ORVANTA_TSAN_OPTIONS}"
        ORVANTA_CLIENT_ASAN_OPTIONS="${ORVANTA_CLIENT_ASAN_OPTIONS}")
    if(ARG_CORE_ONLY)
        target_compile_definitions(${name} PRIVATE ORVANTA_TEST_CORE_ONLY)
        target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Core GTest::gtest GTest::gmock GTest::gtest_main)
    else()
        target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Widgets GTest::gtest GTest::gmock GTest::gtest_main)
    endif()
    # One variable only: discovered tests' properties go through another list expansion that
    # splits a second one off. The whole environment is set by a file that CTest reads after the
    # discovered tests, over the list of their names.
    gtest_discover_tests(${name}
        DISCOVERY_TIMEOUT 60
        TEST_LIST ${name}_TESTS
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS "${ARG_LABELS}")
    set(environment_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake)
    file(WRITE ${environment_file}
        "if(${name}_TESTS)\n"
        "    set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT [==[${ORVANTA_TEST_ENVIRONMENT}]==])\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${environment_file})
endfunction()

# One decoder of outside input under hostile bytes: SOURCES define LLVMFuzzerTestOneInput.
# Every build runs it as a CTest smoke test over its seeds (tests/fuzz/corpus/<name>/) and a bounded
# number of mutations of them; with ORVANTA_FUZZ (clang) it is also the libFuzzer target fuzz_<name>,
# which `make fuzz` runs for a bounded time.
function(orv_add_fuzz name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    set(corpus ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/${name})
    add_executable(fuzzsmoke_${name} ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/tests/fuzz/SmokeMain.cpp)
    set_target_properties(fuzzsmoke_${name} PROPERTIES AUTOMOC ON RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_include_directories(fuzzsmoke_${name} PRIVATE ${CMAKE_SOURCE_DIR})
    target_compile_options(fuzzsmoke_${name} PRIVATE ${ORVANTA_WARNINGS})
    target_link_libraries(fuzzsmoke_${name} PRIVATE ${ARG_LIBS})
    add_test(NAME fuzz_smoke_${name} COMMAND fuzzsmoke_${name} --iterations 20000 ${corpus})
    set_tests_properties(fuzz_smoke_${name} PROPERTIES TIMEOUT 900 LABELS fuzz
        ENVIRONMENT "${ORVANTA_TEST_ENVIRONMENT}")
    if(ORVANTA_FUZZ)
        add_executable(fuzz_${name} ${ARG_SOURCES})
        set_target_properties(fuzz_${name} PROPERTIES AUTOMOC ON RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
        target_include_directories(fuzz_${name} PRIVATE ${CMAKE_SOURCE_DIR})
        target_compile_options(fuzz_${name} PRIVATE ${ORVANTA_WARNINGS})
        target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address)
        target_link_libraries(fuzz_${name} PRIVATE ${ARG_LIBS})
        if(NOT TARGET fuzz_all)
            add_custom_target(fuzz_all)
        endif()
        add_dependencies(fuzz_all fuzz_${name})
    endif()
endfunction()
