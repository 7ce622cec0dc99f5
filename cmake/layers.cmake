# The system's layers, one static library per folder, each linking only the layers below it:
#
#   zelmora_launcher   launcher/ (without main.cpp)
#     zelmora_cache    cache/               + zelmora_server: launcher/server.h and the host
#       zelmora_net    net/                   zelmora_fs: fs/ and win32/ (the one file system)
#         zelmora_platform   platform/ (posix/ off Windows)   zelmora_trust: trust/ (hashes,
#                                                          the signed manifest), on platform/
#           zelmora_core     core/
#
# Each folder reaches the compiler through a staging folder that holds only that folder, so a
# library sees its own headers and those of the layers it links, and an include that runs up
# the stack finds nothing and fails to build. The two includes that run up by design are
# declared here: cache/ takes the server's host from launcher/server.h (zelmora_server), and
# fs/ picks the one file system from win32/ (one library with both folders).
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

function(zelmora_layers root)
  set(stage ${CMAKE_BINARY_DIR}/layers)
  macro(sources_of var)
    set(${var})
    foreach(folder IN ITEMS ${ARGN})
      file(GLOB found CONFIGURE_DEPENDS ${root}/${folder}/*.cpp)
      list(APPEND ${var} ${found})
    endforeach()
  endmacro()

  sources_of(core_sources core)
  zelmora_layer(zelmora_core ${root} ${stage} FOLDERS core SOURCES ${core_sources})

  set(platform_sources)
  if(NOT WIN32)
    sources_of(platform_sources platform/posix)
  endif()
  zelmora_layer(zelmora_platform ${root} ${stage} FOLDERS platform SOURCES ${platform_sources}
                LINKS zelmora_core)
  # Hashes and signatures: CNG on Windows; off Windows the stand-ins use OpenSSL's libcrypto.
  if(WIN32)
    target_link_libraries(zelmora_platform INTERFACE wsock32 shell32 kernel32 bcrypt)
  else()
    find_package(OpenSSL 3.0 REQUIRED COMPONENTS Crypto)
    target_link_libraries(zelmora_platform PUBLIC OpenSSL::Crypto)
  endif()

  sources_of(trust_sources trust)
  zelmora_layer(zelmora_trust ${root} ${stage} FOLDERS trust SOURCES ${trust_sources}
                LINKS zelmora_platform)

  sources_of(net_sources net)
  zelmora_layer(zelmora_net ${root} ${stage} FOLDERS net SOURCES ${net_sources}
                LINKS zelmora_platform)

  sources_of(fs_sources fs win32)
  zelmora_layer(zelmora_fs ${root} ${stage} FOLDERS fs win32 SOURCES ${fs_sources}
                LINKS zelmora_platform)

  # The server's host and paths, fixed when the launcher is built: all that cache/ may see of
  # launcher/.
  zelmora_stage(${root}/launcher/server.h ${stage}/zelmora_server/launcher)
  configure_file(${root}/launcher/server_host.h.in
                 ${stage}/zelmora_server/launcher/server_host.h @ONLY)
  configure_file(${root}/launcher/publisher_key.h.in
                 ${stage}/zelmora_server/launcher/publisher_key.h @ONLY)
  add_library(zelmora_server INTERFACE)
  target_include_directories(zelmora_server INTERFACE ${stage}/zelmora_server)

  sources_of(cache_sources cache)
  zelmora_layer(zelmora_cache ${root} ${stage} FOLDERS cache SOURCES ${cache_sources}
                LINKS zelmora_net zelmora_fs zelmora_trust zelmora_server)

  sources_of(launcher_sources launcher)
  list(REMOVE_ITEM launcher_sources ${root}/launcher/main.cpp)
  zelmora_layer(zelmora_launcher ${root} ${stage} FOLDERS launcher SOURCES ${launcher_sources}
                LINKS zelmora_cache)

  # The whole system, for the program and the tests.
  add_library(zelmora INTERFACE)
  target_link_libraries(zelmora INTERFACE zelmora_launcher)
endfunction()
