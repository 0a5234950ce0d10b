include(GoogleTest)

# tpn_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...])
# One GoogleTest executable; its cases are registered with ctest one by one.
# Label "threads" puts a test in the ThreadSanitizer run as well.
function(tpn_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} tpn_test_support GTest::gmock_main)
  set(properties TIMEOUT 300)
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name} PROPERTIES ${properties})
endfunction()
