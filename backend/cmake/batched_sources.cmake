# zorv_batched_sources(<out variable> <target> <include root> <source>...)
#
# Most of what a backend file costs to compile is the code it instantiates from
# the headers it shares with its neighbours (nlohmann/json, Boost.Beast, the
# standard library), optimised and described for the debugger once per file.
# Compiling a folder's files a few at a time, as one file that includes them,
# does that work once per batch: the backend compiles in 40% less time, its
# tests in 27% less.
#
# Each batch file includes its sources by their path below <include root>,
# which must be on the target's include path, so that the batch's text is the
# same in every checkout and ccache reuses it across clones. Files of one batch
# share one translation unit: a name at namespace scope (an anonymous
# namespace included) must be unique within its folder.
set(ZORV_BATCH_SIZE 8 CACHE STRING "Source files compiled together as one (1 compiles each on its own)")

function(zorv_batched_sources out target root)
  set(sources ${ARGN})
  list(SORT sources)
  list(LENGTH sources count)
  if(ZORV_BATCH_SIZE LESS_EQUAL 1 OR count LESS_EQUAL 1)
    set(${out} ${sources} PARENT_SCOPE)
    return()
  endif()
  # As many batches as the size asks for, the files spread evenly over them.
  math(EXPR batch_count "(${count} + ${ZORV_BATCH_SIZE} - 1) / ${ZORV_BATCH_SIZE}")
  foreach(batch RANGE 1 ${batch_count})
    set(content_${batch} "")
  endforeach()
  set(position 0)
  foreach(source IN LISTS sources)
    math(EXPR batch "${position} * ${batch_count} / ${count} + 1")
    file(RELATIVE_PATH relative ${root} ${source})
    string(APPEND content_${batch} "#include \"${relative}\"\n")
    math(EXPR position "${position} + 1")
  endforeach()
  set(files)
  foreach(batch RANGE 1 ${batch_count})
    set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_batch_${batch}.cc)
    file(CONFIGURE OUTPUT ${file} CONTENT "${content_${batch}}")
    list(APPEND files ${file})
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()
