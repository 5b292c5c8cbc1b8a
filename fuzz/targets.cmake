# The fuzz targets: the <name> of every fuzz/<name>_fuzz.cpp, sorted. Shared
# by the fuzz build and by the test that replays fuzz/corpus/<name>/.
set(TRELVIK_ALL_LIBRARIES platform foundation stock wms server wms_tasks wms_counts)

function(trelvik_fuzz_targets out)
  file(GLOB files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*_fuzz.cpp)
  set(names)
  foreach(file ${files})
    get_filename_component(base ${file} NAME_WE)
    string(REGEX REPLACE "_fuzz$" "" name ${base})
    list(APPEND names ${name})
  endforeach()
  list(SORT names)
  set(${out} ${names} PARENT_SCOPE)
endfunction()
