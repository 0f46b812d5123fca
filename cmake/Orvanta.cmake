# Helpers shared by every folder's build file.

set(ORVANTA_WARNINGS -Wall -Wextra)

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
function(orv_add_test name folder)
    cmake_parse_arguments(ARG "" "" "LIBS;ENV;LABELS" ${ARGN})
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
        ORVANTA_BUILD_DIR="${CMAKE_BINARY_DIR}")
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Widgets GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${name}
        DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT
            "QT_QPA_PLATFORM=offscreen;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp;${ARG_ENV}"
            LABELS "${ARG_LABELS}")
endfunction()
