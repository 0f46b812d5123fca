# The program folder's content besides the executables: the default skin Normal (pictures drawn
# from its layout files by tools/skingen) and the Dark skin (the same layouts drawn with the colours
# of skins/Dark/theme.ini), the event sounds (synthesised from sounds/sounds.ini), the language
# file, the help page and the empty Config folder for the bar layouts.

if(NOT DEFINED ORVANTA_PROGRAM_DIR)
    set(ORVANTA_PROGRAM_DIR ${CMAKE_BINARY_DIR}/bin)
endif()

file(GLOB ORV_SKINGEN_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/tools/skingen/*.cpp
    ${CMAKE_SOURCE_DIR}/tools/skingen/*.h)
add_executable(orv_skingen ${ORV_SKINGEN_SOURCES})
target_include_directories(orv_skingen PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(orv_skingen PRIVATE ${ORVANTA_WARNINGS})
target_link_libraries(orv_skingen PRIVATE orv_framework orv_jpeg Qt6::Gui)
# A build tool, not part of the program folder.
set_target_properties(orv_skingen PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

file(GLOB ORV_SKIN_LAYOUTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/skins/Normal/*.ini)
set(ORV_DARK_THEME ${CMAKE_SOURCE_DIR}/skins/Dark/theme.ini)
set(ORV_SOUND_RECIPES ${CMAKE_SOURCE_DIR}/sounds/sounds.ini)
set(ORV_LANGUAGE_FILE ${CMAKE_SOURCE_DIR}/lang/English.ini)
set(ORV_HELP_PAGE ${CMAKE_SOURCE_DIR}/lang/help/Index.htm)
set(ORV_PROGRAM_FOLDER_STAMP ${CMAKE_BINARY_DIR}/program-folder.stamp)

add_custom_command(
    OUTPUT ${ORV_PROGRAM_FOLDER_STAMP}
    # The skin and sound folders are wholly generated: start them afresh so renamed pictures leave nothing behind.
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${ORVANTA_PROGRAM_DIR}/Skin/Normal ${ORVANTA_PROGRAM_DIR}/Skin/Dark
            ${ORVANTA_PROGRAM_DIR}/Sound
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${ORVANTA_TOOL_ENVIRONMENT}
            $<TARGET_FILE:orv_skingen>
            --layouts ${CMAKE_SOURCE_DIR}/skins/Normal
            --skin ${ORVANTA_PROGRAM_DIR}/Skin/Normal
            --sounds ${ORV_SOUND_RECIPES}
            --sound-out ${ORVANTA_PROGRAM_DIR}/Sound
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${ORVANTA_TOOL_ENVIRONMENT}
            $<TARGET_FILE:orv_skingen>
            --layouts ${CMAKE_SOURCE_DIR}/skins/Normal
            --theme ${ORV_DARK_THEME}
            --skin ${ORVANTA_PROGRAM_DIR}/Skin/Dark
    # The settings' default language file name selects this file; English.ini is the same for
    # those who name it.
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ORVANTA_PROGRAM_DIR}/Language
    COMMAND ${CMAKE_COMMAND} -E copy ${ORV_LANGUAGE_FILE} ${ORVANTA_PROGRAM_DIR}/Language/ChineseGB.ini
    COMMAND ${CMAKE_COMMAND} -E copy ${ORV_LANGUAGE_FILE} ${ORVANTA_PROGRAM_DIR}/Language/English.ini
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ORVANTA_PROGRAM_DIR}/help
    COMMAND ${CMAKE_COMMAND} -E copy ${ORV_HELP_PAGE} ${ORVANTA_PROGRAM_DIR}/help/Index.htm
    # The client saves bar layouts here but never creates the folder.
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ORVANTA_PROGRAM_DIR}/Config
    COMMAND ${CMAKE_COMMAND} -E touch ${ORV_PROGRAM_FOLDER_STAMP}
    DEPENDS orv_skingen ${ORV_SKIN_LAYOUTS} ${ORV_DARK_THEME} ${ORV_SOUND_RECIPES} ${ORV_LANGUAGE_FILE} ${ORV_HELP_PAGE}
    COMMENT "Staging skins, sounds, language file and help page in ${ORVANTA_PROGRAM_DIR}"
    VERBATIM)
add_custom_target(orv_program_folder ALL DEPENDS ${ORV_PROGRAM_FOLDER_STAMP})

# Whatever reads the staged folder is built after it; those targets may be defined after this
# file is included, so the link is made at the end of the configuration.
function(orv_program_folder_users)
    foreach(user test_skin test_e2e orvanta)
        if(TARGET ${user})
            add_dependencies(${user} orv_program_folder)
        endif()
    endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL orv_program_folder_users)
