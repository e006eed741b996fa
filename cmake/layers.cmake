# The layers in the build. Every folder of src/ is one library (a layer)
# that exports only its own headers: its include root lies in the build tree
# and holds that folder alone, one link per header, so that
#   #include "door/DBASERTN.h"
# is found by the db layer and by every layer linked above it, and by no
# layer below it. A layer links the layers it uses, downwards only;
# tests/layers proves that a header of a layer a library does not link is
# not found.
#
#   ks_layer(TARGET FOLDER)   FOLDER relative to the project's root
#
# A folder may hold more than one library (maint's rules and the rest):
# each call exports the same root.
function(ks_layer target folder)
  string(REPLACE "/" "_" key "${folder}")
  set(root "${CMAKE_BINARY_DIR}/include/${key}")
  file(GLOB headers CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${folder}/*.h")
  # Made afresh at each configure, so that a removed header goes too.
  # The sources' headers are named from src/ ("door/DBASERTN.h"), the tools'
  # from the project's root ("tools/helpc/helpc.h").
  string(REGEX REPLACE "^src/" "" spelling "${folder}")
  file(REMOVE_RECURSE "${root}")
  file(MAKE_DIRECTORY "${root}/${spelling}")
  foreach(header IN LISTS headers)
    get_filename_component(name "${header}" NAME)
    file(CREATE_LINK "${header}" "${root}/${spelling}/${name}" SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC "${root}")
  set_property(TARGET ${target} PROPERTY KS_LAYER_FOLDER "${folder}")
  set_property(GLOBAL APPEND PROPERTY KS_LAYERS ${target})
endfunction()
