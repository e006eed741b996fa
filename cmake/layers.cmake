# The layers in the build. Every folder of src/ is one library (a layer)
# that exports only its public headers: the upper-case module headers
# (DBASERTN.h) and the few others the call names. Its public include root
# lies in the build tree and holds those headers alone, one link per header,
# so that
#   #include "door/DBASERTN.h"
# is found by the door layer and by every layer linked above it, and by no
# layer below it; a header the layer keeps to itself is found by its own
# sources alone (and by the tests and benchmarks that ask for it with
# ks_layer_internals). A layer links the layers it uses, downwards only;
# tests/layers proves that a header of a layer a library does not link is
# not found, and that no layer links more than its arrows allow.
#
#   ks_layer(TARGET FOLDER [PUBLIC HEADER...])   FOLDER relative to the root
#   ks_layer_internals(TARGET LAYER)   TARGET sees all of LAYER's headers
#
# A folder may hold more than one library (maint's rules and the rest):
# each call exports the same root.
# The include roots are made afresh at each configure, so that a layer or a
# header that is gone leaves nothing behind.
file(REMOVE_RECURSE "${CMAKE_BINARY_DIR}/include" "${CMAKE_BINARY_DIR}/include-private")

function(ks_layer target folder)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "PUBLIC")
  string(REPLACE "/" "_" key "${folder}")
  set(root "${CMAKE_BINARY_DIR}/include/${key}")
  set(inner "${CMAKE_BINARY_DIR}/include-private/${key}")
  file(GLOB headers CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${folder}/*.h")
  foreach(name IN LISTS arg_PUBLIC)
    if(NOT EXISTS "${PROJECT_SOURCE_DIR}/${folder}/${name}")
      message(FATAL_ERROR "ks_layer(${target}): ${folder} has no header ${name} to export")
    endif()
  endforeach()
  # The sources' headers are named from src/ ("door/DBASERTN.h"), the tools'
  # from the project's root ("tools/helpc/helpc.h").
  string(REGEX REPLACE "^src/" "" spelling "${folder}")
  file(REMOVE_RECURSE "${root}" "${inner}")
  file(MAKE_DIRECTORY "${root}/${spelling}" "${inner}/${spelling}")
  set(exported)
  foreach(header IN LISTS headers)
    get_filename_component(name "${header}" NAME)
    if(name MATCHES "^[A-Z0-9_]+\\.h$" OR name IN_LIST arg_PUBLIC)
      file(CREATE_LINK "${header}" "${root}/${spelling}/${name}" SYMBOLIC)
      list(APPEND exported ${name})
    else()
      file(CREATE_LINK "${header}" "${inner}/${spelling}/${name}" SYMBOLIC)
    endif()
  endforeach()
  if(NOT exported)
    message(FATAL_ERROR "ks_layer(${target}): ${folder} exports no header")
  endif()
  target_include_directories(${target} PUBLIC "${root}" PRIVATE "${inner}")
  set_property(TARGET ${target} PROPERTY KS_LAYER_FOLDER "${folder}")
  set_property(TARGET ${target} PROPERTY KS_LAYER_INTERNALS "${inner}")
  set_property(TARGET ${target} PROPERTY KS_LAYER_EXPORTS "${exported}")
  set_property(GLOBAL APPEND PROPERTY KS_LAYERS ${target})
endfunction()

function(ks_layer_internals target layer)
  get_target_property(inner ${layer} KS_LAYER_INTERNALS)
  target_link_libraries(${target} PRIVATE ${layer})
  target_include_directories(${target} PRIVATE "${inner}")
endfunction()

# Every folder below owns its CMakeLists.txt; a folder without one is an
# error, never a folder silently left out of the build.
function(ks_add_subdirs)
  foreach(dir ${ARGN})
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${dir} has no CMakeLists.txt")
    endif()
    add_subdirectory(${dir})
  endforeach()
endfunction()
