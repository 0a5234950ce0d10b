include(GoogleTest)

# tpn_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [FIXTURES ...] [TIMEOUT seconds])
# One GoogleTest executable; its cases are registered with ctest one by one,
# each stopped after TIMEOUT seconds (300 unless given).
# Label "threads" puts a test in the ThreadSanitizer run as well, "lab" marks
# the slow cases that test.sh runs as one group.
# FIXTURES names ctest fixtures (FIXTURES_SETUP/FIXTURES_CLEANUP tests made
# elsewhere) that every case requires, such as a server the cases talk to.
function(tpn_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS;FIXTURES" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} tpn_test_support GTest::gmock_main)
  gtest_discover_tests(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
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
