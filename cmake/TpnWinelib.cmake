# Winelib targets: programs and DLLs compiled and linked by wineg++ beside the
# native targets of the same tree. Only trees configured with TPN_DESKTOP
# include this file.
#
# tpn_add_winelib_executable(<name> SOURCES ... [RESOURCES file.rc ...] [LIBS ...]
#                            [GUI] [OUTPUT_DIRECTORY dir])
#   <dir>/<name>.exe.so, run by the Wine loader. Console programs unless GUI.
# tpn_add_winelib_dll(<name> [SOURCES ...] [RESOURCES file.rc ...] [LIBS ...]
#                     [EXPORTS file] [OUTPUT_DIRECTORY dir])
#   <dir>/<name>.dll.so, copied to <dir>/<name>.dll: LoadLibraryW finds a
#   module only under its plain name. The EXPORTS file names the exports and
#   their calling conventions in winebuild's format; it is copied into the
#   build tree under the suffix winegcc recognises.
# tpn_add_resource_module(<name> RC script [DEPENDS ...] [OUTPUT_DIRECTORY dir])
#   <dir>/<name>.dll: a PE module of resources alone (winebuild's fake module
#   over wrc's output), as third parties ship them. LoadLibraryExW loads it
#   as a data file, which a Winelib DLL (an ELF file) cannot be. DEPENDS
#   names the files the script reads when they are made by the build.
# Native static libraries in LIBS are linked in as they are; they must keep
# Linux library headers out of the headers these targets include (the
# launcher refuses them at compile time).

find_program(TPN_WRC NAMES wrc-stable wrc REQUIRED)
find_program(TPN_WINEGXX NAMES wineg++-stable wineg++ REQUIRED)
find_program(TPN_WINEGCC NAMES winegcc-stable winegcc REQUIRED)
find_program(TPN_WINEBUILD NAMES winebuild-stable winebuild REQUIRED)
set(TPN_WINE_LOADER /usr/lib/wine/wine64 CACHE FILEPATH "The Wine loader")
set(TPN_WINE_SERVER /usr/lib/wine/wineserver CACHE FILEPATH "The Wine server")

# The headers a Winelib file may include outside the project: the C
# library's, the C++ library's, the compiler's and Wine's.
execute_process(COMMAND dpkg-query -L libc6-dev linux-libc-dev
  OUTPUT_VARIABLE tpn_libc_files RESULT_VARIABLE tpn_dpkg_result)
if(NOT tpn_dpkg_result EQUAL 0)
  message(FATAL_ERROR "dpkg-query cannot list the C library headers")
endif()
string(REGEX MATCHALL "/usr/include/[^\n]*\\.h" tpn_libc_headers "${tpn_libc_files}")
list(JOIN tpn_libc_headers "\n" tpn_libc_headers)
set(TPN_WINELIB_ALLOWED_HEADERS ${CMAKE_BINARY_DIR}/winelib-allowed-headers.txt)
file(WRITE ${TPN_WINELIB_ALLOWED_HEADERS} "/usr/include/wine/
/usr/include/c++/
/usr/include/x86_64-linux-gnu/c++/
/usr/lib/gcc/
${CMAKE_SOURCE_DIR}/
${CMAKE_BINARY_DIR}/
${tpn_libc_headers}
")
set(TPN_WINELIB_LAUNCHER ${CMAKE_SOURCE_DIR}/cmake/winelib-cc.sh ${TPN_WINELIB_ALLOWED_HEADERS}
  ${TPN_WINEGXX} ${TPN_WINEGCC})

# Compiles and links <target> with the Wine tools.
function(tpn_winelib_target target)
  set_target_properties(${target} PROPERTIES
    C_COMPILER_LAUNCHER "${TPN_WINELIB_LAUNCHER}"
    CXX_COMPILER_LAUNCHER "${TPN_WINELIB_LAUNCHER}"
    C_LINKER_LAUNCHER "${TPN_WINELIB_LAUNCHER}"
    CXX_LINKER_LAUNCHER "${TPN_WINELIB_LAUNCHER}")
  # The Windows headers' min and max macros break the C++ library's
  # std::min and std::max.
  target_compile_definitions(${target} PRIVATE NOMINMAX)
  # Programs too are shared objects that the Wine loader maps.
  target_compile_options(${target} PRIVATE -fPIC)
endfunction()

# Compiles each .rc file with wrc into a .res that the target links.
function(tpn_winelib_resources target)
  foreach(rc IN LISTS ARGN)
    get_filename_component(rc_path ${rc} ABSOLUTE)
    get_filename_component(rc_name ${rc} NAME_WE)
    get_filename_component(rc_dir ${rc_path} DIRECTORY)
    set(res ${CMAKE_CURRENT_BINARY_DIR}/${target}_${rc_name}.res)
    # wrc writes no dependency file: a script depends on every file beside
    # it (icons, bitmaps, manifests, id headers).
    file(GLOB rc_deps CONFIGURE_DEPENDS ${rc_dir}/*)
    add_custom_command(OUTPUT ${res}
      COMMAND ${TPN_WRC} -I${rc_dir} -I${CMAKE_SOURCE_DIR}/src -o ${res} ${rc_path}
      DEPENDS ${rc_deps}
      COMMENT "Compiling resources ${rc_name}.rc"
      VERBATIM)
    set_source_files_properties(${res} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
    target_sources(${target} PRIVATE ${res})
  endforeach()
endfunction()

function(tpn_add_winelib_executable name)
  cmake_parse_arguments(ARG "GUI" "OUTPUT_DIRECTORY" "SOURCES;RESOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  tpn_winelib_target(${name})
  tpn_winelib_resources(${name} ${ARG_RESOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  if(ARG_GUI)
    target_link_options(${name} PRIVATE -mwindows)
  else()
    target_link_options(${name} PRIVATE -mconsole)
  endif()
  # wineg++ writes <name>.exe.so (and a wrapper script <name>.exe that needs
  # wine on PATH, which nothing here runs).
  set_target_properties(${name} PROPERTIES OUTPUT_NAME ${name}.exe SUFFIX ".so")
  if(ARG_OUTPUT_DIRECTORY)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY})
  endif()
endfunction()

function(tpn_add_winelib_dll name)
  cmake_parse_arguments(ARG "" "OUTPUT_DIRECTORY;EXPORTS" "SOURCES;RESOURCES;LIBS" ${ARGN})
  # A DLL of resources alone still needs one object file.
  if(NOT ARG_SOURCES)
    set(ARG_SOURCES ${CMAKE_SOURCE_DIR}/cmake/ResourceOnlyModule.c)
  endif()
  add_library(${name} SHARED ${ARG_SOURCES})
  tpn_winelib_target(${name})
  tpn_winelib_resources(${name} ${ARG_RESOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name}.dll SUFFIX ".so" NO_SONAME ON)
  if(ARG_EXPORTS)
    set(exports ${CMAKE_CURRENT_BINARY_DIR}/${name}.spec)
    configure_file(${ARG_EXPORTS} ${exports} COPYONLY)
    target_link_options(${name} PRIVATE ${exports})
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${exports})
  endif()
  if(ARG_OUTPUT_DIRECTORY)
    set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY})
  endif()
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${name}> $<TARGET_FILE_DIR:${name}>/${name}.dll
    VERBATIM)
endfunction()

function(tpn_add_resource_module name)
  cmake_parse_arguments(ARG "" "RC;OUTPUT_DIRECTORY" "DEPENDS" ${ARGN})
  if(NOT ARG_OUTPUT_DIRECTORY)
    set(ARG_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  get_filename_component(rc_path ${ARG_RC} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  get_filename_component(rc_dir ${rc_path} DIRECTORY)
  set(res ${CMAKE_CURRENT_BINARY_DIR}/${name}.res)
  set(dll ${ARG_OUTPUT_DIRECTORY}/${name}.dll)
  add_custom_command(OUTPUT ${dll}
    COMMAND ${TPN_WRC} -I${rc_dir} -o ${res} ${rc_path}
    COMMAND ${TPN_WINEBUILD} --dll --fake-module -m64 -F ${name}.dll -o ${dll} ${res}
    DEPENDS ${rc_path} ${ARG_DEPENDS}
    COMMENT "Making resource module ${name}.dll"
    VERBATIM)
  add_custom_target(${name} DEPENDS ${dll})
endfunction()
