# cmake -DCORE_DIR=<src/core> -DFORBIDDEN_INCLUDE_DIRS=<dir;dir…> -P CheckLayers.cmake
# Fails when a file of the core includes a window-side file ("gui/…") or a header of a library the
# core must not link (Qt Widgets, Print Support, Charts, Multimedia Widgets).
cmake_minimum_required(VERSION 3.25)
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
foreach(file IN LISTS files)
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*" "\\1" header "${line}")
        string(REGEX MATCH "^[^/]+" top "${header}")
        if(header MATCHES "^gui/" OR header IN_LIST forbidden_headers OR top IN_LIST forbidden_headers)
            file(RELATIVE_PATH shown "${CORE_DIR}" "${file}")
            string(APPEND violations "  core/${shown}: ${line}\n")
        endif()
    endforeach()
endforeach()

if(violations)
    message(FATAL_ERROR "The core includes window-side files or widget libraries:\n${violations}")
endif()
list(LENGTH files count)
message(STATUS "Layers kept: ${count} core files include nothing of the windows")
