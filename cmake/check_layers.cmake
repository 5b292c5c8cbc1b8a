# Fails when a file of a library includes a header of a library above it.
#
#   cmake -DSRC_DIR=<folder of the sources> -P cmake/check_layers.cmake
#
# The libraries from the bottom up: platform, foundation, stock, wms, then
# wms/tasks and wms/counts side by side (neither includes the other), then
# server. A file belongs to the library of the longest folder that holds it;
# an include "<folder>/..." names the library of that folder. Other folders
# (the web client's files, system headers) are not checked.
set(units platform foundation stock wms wms/tasks wms/counts server)
set(ranks 0 1 2 3 4 4 5)

# The library of a path relative to SRC_DIR: its index in `units`, -1 when
# none holds it.
function(unit_of path out)
  set(found -1)
  set(found_length 0)
  set(index 0)
  foreach(unit ${units})
    string(LENGTH "${unit}/" length)
    string(SUBSTRING "${path}" 0 ${length} head)
    if(head STREQUAL "${unit}/" AND length GREATER found_length)
      set(found ${index})
      set(found_length ${length})
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

get_filename_component(SRC_DIR "${SRC_DIR}" ABSOLUTE)
if(NOT IS_DIRECTORY "${SRC_DIR}")
  message(FATAL_ERROR "Nie ma katalogu źródeł: ${SRC_DIR}")
endif()
file(GLOB_RECURSE files RELATIVE "${SRC_DIR}" "${SRC_DIR}/*.h" "${SRC_DIR}/*.hpp"
     "${SRC_DIR}/*.cpp" "${SRC_DIR}/*.c")
list(SORT files)
set(include_pattern "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">]")
set(faults "")
foreach(file ${files})
  unit_of("${file}" own)
  if(own LESS 0)
    continue()
  endif()
  list(GET ranks ${own} own_rank)
  list(GET units ${own} own_name)
  file(STRINGS "${SRC_DIR}/${file}" lines REGEX "${include_pattern}")
  foreach(line ${lines})
    string(REGEX REPLACE "${include_pattern}.*" "\\1" header "${line}")
    unit_of("${header}" target)
    if(target LESS 0 OR target EQUAL own)
      continue()
    endif()
    list(GET ranks ${target} target_rank)
    list(GET units ${target} target_name)
    if(target_rank GREATER own_rank OR target_rank EQUAL own_rank)
      string(APPEND faults "  ${file} (${own_name}) dołącza ${header} (${target_name})\n")
    endif()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "Nagłówki warstw wyższych lub sąsiednich w ${SRC_DIR}:\n${faults}")
endif()
list(LENGTH files count)
message(STATUS "Warstwy bez odwołań w górę: ${count} plików w ${SRC_DIR}")
