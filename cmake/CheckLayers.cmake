# cmake -DCORE_DIR=<src/core> -DFORBIDDEN_INCLUDE_DIRS=<dir;dir…> -P CheckLayers.cmake
# Fails when a file of the core includes a window-side file ("gui/…") or a header of a library the
# core must not link (Qt Widgets, Print Support, Charts, Multimedia Widgets), and when a file of a core
# folder includes a folder on its own floor or above (the floors below, lowest first).
cmake_minimum_required(VERSION 3.25)

set(floors
    "platform"
    "data"
    "indicator journal orders"
    "audit maintenance push reports"
    "app curves"
    "weighing"
    "lane records"
    "api"
    "site"
    "jobs")
set(floor_number 0)
foreach(floor IN LISTS floors)
    string(REPLACE " " ";" members "${floor}")
    foreach(member IN LISTS members)
        set(floor_of_${member} ${floor_number})
    endforeach()
    math(EXPR floor_number "${floor_number} + 1")
endforeach()
set(forbidden_headers "")
foreach(dir IN LISTS FORBIDDEN_INCLUDE_DIRS)
    get_filename_component(module "${dir}" NAME)
    list(APPEND forbidden_headers "${module}")
    # The class headers (QWidget, QPrinter …); the lower-case .h files partly forward to Qt Gui.
    file(GLOB names RELATIVE "${dir}" "${dir}/Q*")
    list(FILTER names EXCLUDE REGEX "\\.h$")
    list(APPEND forbidden_headers ${names})
endforeach()

file(GLOB_RECURSE files "${CORE_DIR}/*.h" "${CORE_DIR}/*.cpp")
set(violations "")
set(upward "")
foreach(file IN LISTS files)
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*" "\\1" header "${line}")
        string(REGEX MATCH "^[^/]+" top "${header}")
        if(header MATCHES "^gui/" OR header IN_LIST forbidden_headers OR top IN_LIST forbidden_headers)
            file(RELATIVE_PATH shown "${CORE_DIR}" "${file}")
            string(APPEND violations "  core/${shown}: ${line}\n")
        endif()
        file(RELATIVE_PATH own "${CORE_DIR}" "${file}")
        string(REGEX MATCH "^[^/]+" own "${own}")
        if(header MATCHES "^core/([^/]+)/" AND NOT CMAKE_MATCH_1 STREQUAL own)
            set(included "${CMAKE_MATCH_1}")
            if(NOT DEFINED floor_of_${own} OR NOT DEFINED floor_of_${included})
                file(RELATIVE_PATH shown "${CORE_DIR}" "${file}")
                string(APPEND upward "  core/${shown}: ${line} (a folder without a floor)\n")
            elseif(NOT floor_of_${included} LESS floor_of_${own})
                file(RELATIVE_PATH shown "${CORE_DIR}" "${file}")
                string(APPEND upward "  core/${shown}: ${line}\n")
            endif()
        endif()
    endforeach()
endforeach()

if(violations)
    message(FATAL_ERROR "The core includes window-side files or widget libraries:\n${violations}")
endif()
if(upward)
    string(REPLACE ";" " < " floor_order "${floors}")
    message(FATAL_ERROR "A core folder includes its own floor or one above (${floor_order}):\n${upward}")
endif()
list(LENGTH files count)
message(STATUS "Layers kept: ${count} core files include nothing of the windows and no floor above their own")
