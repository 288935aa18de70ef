# Include paths per library. src/ is on no include path: each library of ours
# names the headers it offers, and gets, for each, a forwarding header
# <build>/include/<library>/<folder>/<name>.h that includes the real one by its
# absolute path. That folder is on the include path of the library and of what
# links it, and of nothing else, so a source that includes a header of a library
# it does not link (say src/db/ including "app/main_window.h") fails to build.
# Plain files, made at configure time: no symlinks, the same on Windows.
#
# ferrik_headers(<library> <header>...) with the headers of the current folder;
# ferrik_headers(<library> FOLDER <dir> <header>...) for another folder's.
function(ferrik_headers target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "FOLDER" "")
    if(arg_FOLDER)
        set(source_dir ${arg_FOLDER})
    else()
        set(source_dir ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    get_filename_component(folder ${source_dir} NAME)
    set(include_dir ${CMAKE_BINARY_DIR}/include/${target})
    set(wanted)
    foreach(header IN LISTS arg_UNPARSED_ARGUMENTS)
        if(NOT EXISTS ${source_dir}/${header})
            message(FATAL_ERROR "ferrik_headers(${target}): no ${source_dir}/${header}")
        endif()
        set(forward ${include_dir}/${folder}/${header})
        list(APPEND wanted ${forward})
        # Written only when its text changes, so a new configure rebuilds nothing.
        file(CONFIGURE OUTPUT ${forward}
             CONTENT "#pragma once\n#include \"${source_dir}/${header}\"\n")
    endforeach()
    # A header no longer offered must not stay reachable in an old build folder.
    file(GLOB_RECURSE present LIST_DIRECTORIES false ${include_dir}/${folder}/*)
    foreach(file IN LISTS present)
        if(NOT file IN_LIST wanted)
            file(REMOVE ${file})
        endif()
    endforeach()
    target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${include_dir}>)
endfunction()
