# One layer's include roots against the folders' headers: those in ALLOWED
# must be found, those in FORBIDDEN must not (the preprocessor stops with
# "not found" on the include itself); and the layer links nothing the
# arrows do not allow (UNPLANNED). Run by CTest with -DCONFIG=file.
cmake_minimum_required(VERSION 3.20)
include(${CONFIG})
file(MAKE_DIRECTORY "${WORK}")
set(flags)
foreach(dir IN LISTS INCLUDES)
  list(APPEND flags "-I${dir}")
endforeach()

set(failures)
foreach(l IN LISTS UNPLANNED)
  list(APPEND failures "${LAYER} links ${l}, against the arrows of the layers")
endforeach()
foreach(header IN LISTS ALLOWED FORBIDDEN)
  string(MAKE_C_IDENTIFIER "${header}" name)
  set(probe "${WORK}/${name}.cpp")
  file(WRITE "${probe}" "#include \"${header}\"\n")
  execute_process(COMMAND "${CXX}" -std=c++20 -E ${flags} "${probe}" -o "${WORK}/${name}.i"
                  RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
  if(header IN_LIST ALLOWED)
    if(NOT rc EQUAL 0)
      list(APPEND failures "${LAYER} cannot include ${header}, a header of a layer it links:\n${err}")
    endif()
  elseif(rc EQUAL 0)
    list(APPEND failures "${LAYER} can include ${header}, a header of a layer it does not link")
  else()
    # It must be the include itself that fails, not something inside it.
    string(REGEX REPLACE "([.+])" "\\\\\\1" pattern "${header}")
    if(NOT err MATCHES "${name}\\.cpp:1:[0-9:]* (fatal )?error: .?${pattern}.? (file not found|No such file)")
      list(APPEND failures "${LAYER} including ${header} failed otherwise than by not finding it:\n${err}")
    endif()
  endif()
endforeach()

if(failures)
  string(JOIN "\n" text ${failures})
  message(FATAL_ERROR "${text}")
endif()
list(LENGTH ALLOWED a)
list(LENGTH FORBIDDEN f)
message(STATUS "${LAYER}: ${a} headers found, ${f} kept out")
