# Fails when a core source includes a header from its own layer's peers or from
# a layer above it.   cmake -DCORE_DIR=<core> -P include_layers.cmake
#
# Layers, lowest first. An entry is a folder of the core or one file in it;
# a file's own entry outranks its folder's. The program's entry sits on top
# of the shell that it starts, while the rest of main/ (dispatch, the command
# table, start-up) lies below the shell that calls it.
set(BREV_LAYERS
    "common assets"
    "bridge runtime image_codec"
    "recognition"
    "mupdf_wrapper markup_state project_io"
    "doc_state markup_raster autocount ingestion_service estimate_engine updater"
    "commands"
    "main"
    "shell"
    "main/main.cpp tests")

if(NOT IS_DIRECTORY "${CORE_DIR}")
    message(FATAL_ERROR "CORE_DIR is not a folder: ${CORE_DIR}")
endif()

set(rank 0)
foreach(layer IN LISTS BREV_LAYERS)
    string(REPLACE " " ";" entries "${layer}")
    foreach(entry IN LISTS entries)
        set(rank_of_${entry} ${rank})
    endforeach()
    math(EXPR rank "${rank} + 1")
endforeach()

# Sets `out` to the entry that ranks `path` (relative to the core), or to
# nothing when the path lies outside the core's folders.
function(entry_of path out)
    string(REGEX MATCH "^[^/]+" folder "${path}")
    if(DEFINED rank_of_${path})
        set(${out} "${path}" PARENT_SCOPE)
    elseif(IS_DIRECTORY "${CORE_DIR}/${folder}" AND NOT folder STREQUAL path)
        set(${out} "${folder}" PARENT_SCOPE)
    else()
        set(${out} "" PARENT_SCOPE)
    endif()
endfunction()

set(faults "")
file(GLOB folders RELATIVE "${CORE_DIR}" "${CORE_DIR}/*")
foreach(folder IN LISTS folders)
    if(IS_DIRECTORY "${CORE_DIR}/${folder}" AND NOT DEFINED rank_of_${folder})
        string(APPEND faults "\n  core/${folder} has no layer")
    endif()
endforeach()

file(GLOB_RECURSE sources RELATIVE "${CORE_DIR}"
    "${CORE_DIR}/*.c" "${CORE_DIR}/*.h" "${CORE_DIR}/*.cpp" "${CORE_DIR}/*.hpp")
list(LENGTH sources source_count)
if(source_count EQUAL 0)
    message(FATAL_ERROR "no sources under ${CORE_DIR}")
endif()
foreach(source IN LISTS sources)
    entry_of("${source}" from)
    if(from STREQUAL "" OR NOT DEFINED rank_of_${from})
        continue()
    endif()
    string(REGEX MATCH "^[^/]+" from_folder "${source}")
    file(STRINGS "${CORE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
        entry_of("${header}" to)
        string(REGEX MATCH "^[^/]+" to_folder "${header}")
        if(to STREQUAL "" OR NOT DEFINED rank_of_${to} OR to_folder STREQUAL from_folder)
            continue()
        endif()
        if(NOT rank_of_${to} LESS rank_of_${from})
            string(APPEND faults "\n  core/${source} includes ${header}, which is not below it")
        endif()
    endforeach()
endforeach()

if(faults)
    message(FATAL_ERROR "include layers broken:${faults}")
endif()
message(STATUS "${source_count} core sources include only lower layers")
