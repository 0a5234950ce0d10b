include(GoogleTest)

# tpn_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [FIXTURES ...] [TIMEOUT seconds]
#              [FOREIGN_SOCKETS])
# One GoogleTest executable; its cases are registered with ctest one by one,
# each stopped after TIMEOUT seconds (300 unless given).
# FOREIGN_SOCKETS: the program drives socket libraries we do not own (the
# XMPP library, OpenSSL on a socket, the DAAP and discovery clients); its
# main ignores SIGPIPE first, as the programs do.
# Label "threads" puts a test in the ThreadSanitizer run as well, "lab" marks
# the slow cases that test.sh runs as one group.
# FIXTURES names ctest fixtures (FIXTURES_SETUP/FIXTURES_CLEANUP tests made
# elsewhere) that every case requires, such as a server the cases talk to.
function(tpn_add_test name)
  cmake_parse_arguments(ARG "FOREIGN_SOCKETS" "TIMEOUT" "SOURCES;LIBS;LABELS;FIXTURES" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(ARG_FOREIGN_SOCKETS)
    set(test_main tpn_socket_test_main)
  else()
    set(test_main GTest::gmock_main)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} tpn_test_support ${test_main})
  # Listing a sanitizer build's cases can take many seconds on a loaded machine.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABELS OR ARG_FIXTURES)
    # gtest_discover_tests cannot pass a list as one property value, so the
    # labels and fixtures are set by a script ctest reads after the
    # discovered cases.
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
    file(WRITE "${script}" "
file(GLOB lists \"\${CMAKE_CURRENT_LIST_DIR}/${name}*_tests.cmake\")
foreach(list IN LISTS lists)
  file(STRINGS \"\${list}\" lines REGEX \"^ *add_test\")
  foreach(line IN LISTS lines)
    if(line MATCHES \"add_test\\\\( *\\\\[=\\\\[([^]]*)\\\\]=\\\\]\")
      set_tests_properties(\"\${CMAKE_MATCH_1}\" PROPERTIES LABELS \"${ARG_LABELS}\" FIXTURES_REQUIRED \"${ARG_FIXTURES}\")
    endif()
  endforeach()
endforeach()
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
  endif()
endfunction()

# tpn_add_wine_test(<name> SOURCES ... [RESOURCES file.rc ...] [LIBS ...]
#                   [LABELS ...] [TIMEOUT seconds] [INPUT])
# One Winelib test program (cases written with tests/winelib/WineCheck.h),
# run by the Wine loader through scripts/wine-test.sh in the prefix of the
# test run, with the null graphics driver. The program passes only when it
# ends with its "N passed, 0 failed" line and exit code 0. Label "wine";
# only trees with TPN_DESKTOP have them.
# INPUT: the program moves the cursor or sends keys (SendInput). Input is
# desktop-wide, so such programs hold the lock "wine_input" and run one at a
# time; tests under Xvfb have a display of their own and need no lock.
function(tpn_add_wine_test name)
  cmake_parse_arguments(ARG "INPUT" "TIMEOUT" "SOURCES;RESOURCES;LIBS;LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  tpn_add_winelib_executable(${name} SOURCES ${ARG_SOURCES} RESOURCES ${ARG_RESOURCES}
    LIBS ${ARG_LIBS} tpn_wine_check)
  add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-test.sh $<TARGET_FILE:${name}>)
  tpn_wine_test_properties(${name} LABELS ${ARG_LABELS} TIMEOUT ${ARG_TIMEOUT})
  if(ARG_INPUT)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK wine_input)
  endif()
endfunction()

# The environment of a test that runs Wine programs in the test run's prefix
# ($XDG_DATA_HOME/Vizirivo Zivav/wine, as the launcher chooses it).
set(TPN_WINE_DATA ${CMAKE_BINARY_DIR}/data)
set(TPN_WINE_TEST_ENVIRONMENT
  "XDG_DATA_HOME=${TPN_WINE_DATA}"
  "WINEPREFIX=${TPN_WINE_DATA}/Vizirivo Zivav/wine"
  "WINEDLLOVERRIDES=mscoree,mshtml="
  "WINEDEBUG=-all"
  "WINELOADER=${TPN_WINE_LOADER}"
  "WINESERVER=${TPN_WINE_SERVER}")

# tpn_wine_test_properties(<test> [LABELS ...] [TIMEOUT seconds])
# Gives a test that runs Wine programs the run's prefix and its warm server.
function(tpn_wine_test_properties test)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(labels wine ${ARG_LABELS})
  set_tests_properties(${test} PROPERTIES
    LABELS "${labels}"
    TIMEOUT ${ARG_TIMEOUT}
    FIXTURES_REQUIRED wine_session
    ENVIRONMENT "${TPN_WINE_TEST_ENVIRONMENT}")
endfunction()
