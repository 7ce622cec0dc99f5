# The system's layers. One row a folder: "folder|library|folders right below it". A folder
# may include its own headers and those of every folder below it, row by row down, and nothing
# else; the build makes one static library of each library named here, linking the libraries
# of the folders below. cmake/check_layers.cmake reads every include of every product source
# against these same rows, and the build hides what a layer may not see (below).
#
#   zelmora_launcher   launcher/ (without main.cpp)       zelmora_publisher: publisher/
#     zelmora_cache    cache/               + zelmora_server: launcher/server.h and the host
#       zelmora_net    net/                   zelmora_fs: fs/ and win32/ (the one file system)
#         zelmora_platform   platform/ (posix/ off Windows)   zelmora_trust: trust/ (hashes,
#                                                          signature checks), on platform/
#           zelmora_core     core/
set(ZELMORA_LAYER_MATRIX
  "core|zelmora_core|"
  "protocol|zelmora_protocol|core"
  "platform|zelmora_platform|core"
  "trust|zelmora_trust|protocol platform"
  "net|zelmora_net|protocol platform"
  "fs|zelmora_fs|platform"
  "win32|zelmora_fs|fs"
  "cache|zelmora_cache|net fs trust"
  "launcher|zelmora_launcher|cache"
  "publisher|zelmora_publisher|protocol trust")
# The includes that run up the stack by design, each by its header and the library that brings
# it: cache/ takes the server's host from launcher/server.h, and fs/ picks the one file system
# from win32/ (one library with both folders).
set(ZELMORA_LAYER_ARROWS
  "cache|launcher/server.h|zelmora_server"
  "fs|win32/actual_file_system_impl.h|zelmora_fs"
  "fs|win32/actual_read.h|zelmora_fs")

# The folders of `library`, and the libraries that it links: those of the folders below its
# own, and those that bring its arrows.
function(zelmora_layer_of library folders_var links_var)
  set(folders)
  set(links)
  foreach(row IN LISTS ZELMORA_LAYER_MATRIX)
    string(REPLACE "|" ";" row "${row}")
    list(GET row 0 folder)
    list(GET row 1 owner)
    list(GET row 2 below)
    set(below_library_${folder} ${owner})
    if(owner STREQUAL library)
      list(APPEND folders ${folder})
      separate_arguments(below UNIX_COMMAND "${below}")
      foreach(lower IN LISTS below)
        if(NOT below_library_${lower} STREQUAL library)
          list(APPEND links ${below_library_${lower}})
        endif()
      endforeach()
    endif()
  endforeach()
  foreach(arrow IN LISTS ZELMORA_LAYER_ARROWS)
    string(REPLACE "|" ";" arrow "${arrow}")
    list(GET arrow 0 folder)
    list(GET arrow 2 bringer)
    if(folder IN_LIST folders AND NOT bringer STREQUAL library)
      list(APPEND links ${bringer})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES links)
  set(${folders_var} ${folders} PARENT_SCOPE)
  set(${links_var} ${links} PARENT_SCOPE)
endfunction()

# Each folder reaches the compiler through a staging folder that holds only that folder, so a
# library sees its own headers and those of the layers it links, and an include that runs up
# the stack finds nothing and fails to build; the arrows above are staged on their own.
#
# Shared by the launcher's build and the fuzzing build; the caller sets LAUNCHER_SERVER_HOST
# and LAUNCHER_PUBLISHER_KEY, and may set LAUNCHER_WARNINGS.

# Makes `stage`/`name` stand for `source` (a folder or a file): a link where the system allows
# one, else a header beside it that includes the real one.
function(zelmora_stage source stage)
  get_filename_component(name ${source} NAME)
  file(MAKE_DIRECTORY ${stage})
  if(EXISTS ${stage}/${name} OR IS_SYMLINK ${stage}/${name})
    return()
  endif()
  file(CREATE_LINK ${source} ${stage}/${name} RESULT linked SYMBOLIC)
  if(linked EQUAL 0)
    return()
  endif()
  if(IS_DIRECTORY ${source})
    file(GLOB_RECURSE headers RELATIVE ${source} ${source}/*.h)
  else()
    set(headers "")
  endif()
  foreach(header IN LISTS headers)
    file(WRITE ${stage}/${name}/${header} "#include \"${source}/${header}\"\n")
  endforeach()
  if(NOT IS_DIRECTORY ${source})
    file(WRITE ${stage}/${name} "#include \"${source}\"\n")
  endif()
endfunction()

# One layer: a library of the folders' sources whose include folder shows only those folders.
function(zelmora_layer target root stage)
  cmake_parse_arguments(LAYER "" "" "FOLDERS;SOURCES;LINKS" ${ARGN})
  foreach(folder IN LISTS LAYER_FOLDERS)
    zelmora_stage(${root}/${folder} ${stage}/${target})
  endforeach()
  if(LAYER_SOURCES)
    add_library(${target} STATIC ${LAYER_SOURCES})
    target_include_directories(${target} PUBLIC ${stage}/${target})
    target_link_libraries(${target} PUBLIC ${LAYER_LINKS})
    target_compile_options(${target} PRIVATE ${LAUNCHER_WARNINGS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${stage}/${target})
    target_link_libraries(${target} INTERFACE ${LAYER_LINKS})
  endif()
endfunction()

# Every library of the matrix but the publisher's, which its caller builds.
function(zelmora_layers root)
  set(stage ${CMAKE_BINARY_DIR}/layers)
  set(libraries)
  foreach(row IN LISTS ZELMORA_LAYER_MATRIX)
    string(REGEX REPLACE "^[^|]*\\|([^|]*)\\|.*" "\\1" library "${row}")
    if(NOT library STREQUAL "zelmora_publisher")
      list(APPEND libraries ${library})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES libraries)

  foreach(library IN LISTS libraries)
    zelmora_layer_of(${library} folders links)
    set(sources)
    foreach(folder IN LISTS folders)
      file(GLOB found CONFIGURE_DEPENDS ${root}/${folder}/*.cpp)
      list(APPEND sources ${found})
    endforeach()
    if(library STREQUAL "zelmora_platform" AND NOT WIN32)
      file(GLOB found CONFIGURE_DEPENDS ${root}/platform/posix/*.cpp)
      list(APPEND sources ${found})
    endif()
    list(REMOVE_ITEM sources ${root}/launcher/main.cpp)
    zelmora_layer(${library} ${root} ${stage} FOLDERS ${folders} SOURCES ${sources}
                  LINKS ${links})
  endforeach()

  # Hashes and signatures: CNG on Windows; off Windows the stand-ins use OpenSSL's libcrypto.
  if(WIN32)
    target_link_libraries(zelmora_platform INTERFACE wsock32 shell32 kernel32 bcrypt)
  else()
    find_package(OpenSSL 3.0 REQUIRED COMPONENTS Crypto)
    target_link_libraries(zelmora_platform PUBLIC OpenSSL::Crypto)
  endif()

  # The server's host and paths, fixed when the launcher is built: all that cache/ may see of
  # launcher/.
  zelmora_stage(${root}/launcher/server.h ${stage}/zelmora_server/launcher)
  configure_file(${root}/launcher/server_host.h.in
                 ${stage}/zelmora_server/launcher/server_host.h @ONLY)
  configure_file(${root}/launcher/publisher_key.h.in
                 ${stage}/zelmora_server/launcher/publisher_key.h @ONLY)
  add_library(zelmora_server INTERFACE)
  target_include_directories(zelmora_server INTERFACE ${stage}/zelmora_server)

  # The whole system, for the program and the tests.
  add_library(zelmora INTERFACE)
  target_link_libraries(zelmora INTERFACE zelmora_launcher)
endfunction()
