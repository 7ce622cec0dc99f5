# Compiles a file that includes ALLOWED, then one that includes REFUSED, each with the include
# folders that a layer's own sources get (INCLUDES_FILE sets `includes`). The first must build,
# so the second fails for want of its header alone.
#   cmake -DCOMPILER=... -DINCLUDES_FILE=... -DALLOWED=... -DREFUSED=... -DWORK=... -P include_probe.cmake
include(${INCLUDES_FILE})
set(flags -std=c++17 -fsyntax-only)
foreach(folder IN LISTS includes)
  list(APPEND flags -I${folder})
endforeach()
file(MAKE_DIRECTORY ${WORK})

function(compile header outcome_var output_var)
  string(MAKE_C_IDENTIFIER ${header} name)
  file(WRITE ${WORK}/${name}.cpp "#include \"${header}\"\n")
  execute_process(COMMAND ${COMPILER} ${flags} ${WORK}/${name}.cpp
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${outcome_var} ${result} PARENT_SCOPE)
  set(${output_var} "${output}" PARENT_SCOPE)
endfunction()

compile(${ALLOWED} result output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${ALLOWED} should build with these include folders but does not:\n${output}")
endif()
compile(${REFUSED} result output)
if(result EQUAL 0)
  message(FATAL_ERROR "${REFUSED} builds from a layer below it: the layers leak")
endif()
string(FIND "${output}" "${REFUSED}" named)
if(named EQUAL -1 OR NOT output MATCHES "No such file|not found")
  message(FATAL_ERROR "${REFUSED} failed to build, but not for want of the header:\n${output}")
endif()
message(STATUS "${REFUSED} is out of reach, ${ALLOWED} is not")
