# tpn_add_window_free_library(<name> SOURCES <files...> LIBS <libraries...>)
# Plain C++ that both sides use: <name>, compiled natively (the sanitizer
# trees test it), and in a desktop build <name>_wine, the same sources
# compiled by wineg++ over the _wine forms of the libraries named.
function(tpn_add_window_free_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  if(TPN_DESKTOP)
    add_library(${name}_wine STATIC ${ARG_SOURCES})
    tpn_winelib_target(${name}_wine)
    list(TRANSFORM ARG_LIBS APPEND _wine OUTPUT_VARIABLE wine_libs)
    target_link_libraries(${name}_wine PUBLIC ${wine_libs})
  endif()
endfunction()
