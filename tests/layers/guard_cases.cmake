# Runs the layer guard on a copy of the product folders with one include written into each
# file of the table that runs against the layers, and insists that it fails naming every one
# by file, line and header.
#   cmake -DSOURCE=<source tree> -DWORK=<scratch folder> -P guard_cases.cmake
cmake_minimum_required(VERSION 3.25)
include(${SOURCE}/cmake/layers.cmake)

# "file|line the include becomes|header"
set(cases
  "core/log.cpp|4|../cache/remote_file.h"
  "core/console.cpp|4|cache/remote_file.h"
  "core/string.h|5|string.h"
  "platform/posix/files.cpp|3|net/tcp_socket.h"
  "net/tcp_socket.cpp|3|win32/actual_read.h"
  "trust/sha256.cpp|3|fs/file_system.h"
  "cache/remote_file.cpp|3|launcher/games_directory.h"
  "cache/part_file.cpp|3|net/../launcher/server.h"
  "launcher/main.cpp|3|publisher/publish.h"
  "publisher/check.cpp|3|/usr/include/stdio.h"
  "publisher/http_exchange.cpp|3|net/http11_request.h"
  "protocol/request.cpp|3|platform/os.h"
  "protocol/file_name_safety.cpp|3|cache/working_files.h")

set(folders)
foreach(row IN LISTS ZELMORA_LAYER_MATRIX)
  string(REGEX MATCH "^[^|]*" folder "${row}")
  list(APPEND folders ${folder})
endforeach()

set(tree ${WORK}/tree)
file(REMOVE_RECURSE ${tree})
foreach(folder IN LISTS folders)
  file(COPY ${SOURCE}/${folder} DESTINATION ${tree})
endforeach()
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 file)
  list(GET case 1 line)
  list(GET case 2 header)
  # The include goes in as line `line`.
  file(READ ${tree}/${file} text)
  set(at 0)
  math(EXPR before "${line} - 1")
  foreach(i RANGE 1 ${before})
    string(SUBSTRING "${text}" ${at} -1 rest)
    string(FIND "${rest}" "\n" newline)
    math(EXPR at "${at} + ${newline} + 1")
  endforeach()
  string(SUBSTRING "${text}" 0 ${at} head)
  string(SUBSTRING "${text}" ${at} -1 tail)
  file(WRITE ${tree}/${file} "${head}#include \"${header}\"\n${tail}")
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${tree} -P ${SOURCE}/cmake/check_layers.cmake
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
  message(FATAL_ERROR "the guard passed a tree with every include of the table:\n${output}")
endif()
set(missed)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 file)
  list(GET case 1 line)
  list(GET case 2 header)
  string(FIND "${output}" "${file}:${line}: #include \"${header}\"" named)
  if(named EQUAL -1)
    list(APPEND missed "${file}:${line} #include \"${header}\"")
  endif()
endforeach()
list(LENGTH cases count)
string(REGEX MATCHALL "[^\n]+:[0-9]+: #include" named "${output}")
list(LENGTH named reported)
if(missed OR NOT reported EQUAL count)
  list(JOIN missed "\n" report)
  message(FATAL_ERROR "the guard did not name these:\n${report}\nIt said:\n${output}")
endif()
message(STATUS "the guard named all ${count} includes, and no other")
