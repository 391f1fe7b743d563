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
#
# A file's batch follows from its path alone (a hash of it) and the number of
# batches, one per ZORV_BATCH_SIZE files. A file added or removed changes the
# one batch it is in, so only that batch compiles again, until the folder's
# count passes a multiple of the size: then the folder has one batch more or
# less and its files are spread anew, once. A hash spreads less evenly than a
# count: in today's tree a folder's fullest batch holds 1.3 times the mean of
# its batches on average, 1.9 times at most (13 files at a size of 8).
set(ZORV_BATCH_SIZE 8 CACHE STRING "Source files compiled together as one (1 compiles each on its own)")

function(zorv_batched_sources out target root)
  set(sources ${ARGN})
  list(SORT sources)
  list(LENGTH sources count)
  if(ZORV_BATCH_SIZE LESS_EQUAL 1 OR count LESS_EQUAL 1)
    set(${out} ${sources} PARENT_SCOPE)
    return()
  endif()
  math(EXPR batch_count "(${count} + ${ZORV_BATCH_SIZE} - 1) / ${ZORV_BATCH_SIZE}")
  foreach(batch RANGE 1 ${batch_count})
    set(content_${batch} "")
  endforeach()
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH relative ${root} ${source})
    string(MD5 digest "${relative}")
    string(SUBSTRING "${digest}" 0 8 head)
    math(EXPR batch "0x${head} % ${batch_count} + 1")
    string(APPEND content_${batch} "#include \"${relative}\"\n")
  endforeach()
  set(files)
  foreach(batch RANGE 1 ${batch_count})
    if(NOT content_${batch} STREQUAL "")
      set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_batch_${batch}.cc)
      file(CONFIGURE OUTPUT ${file} CONTENT "${content_${batch}}")
      list(APPEND files ${file})
    endif()
  endforeach()
  # gcc takes a file included from a batch for a header and warns when one of
  # its classes holds a type of its anonymous namespace; the batch is one
  # translation unit, just as the file alone would be.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set_source_files_properties(${files} PROPERTIES COMPILE_OPTIONS -Wno-subobject-linkage)
  endif()
  set(${out} ${files} PARENT_SCOPE)
endfunction()
