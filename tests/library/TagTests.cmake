tpn_add_test(tag_reader_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/TagTestFiles.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mp3FileParserTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mp4FileParserTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WmaFileParserTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AsfReaderTest.cpp
  LIBS tpn_tags)
target_compile_definitions(tag_reader_tests PRIVATE TPN_TAG_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures")

# The fuzz targets need clang's libFuzzer; test.sh builds them in build/fuzz.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  foreach(reader Mp3 Mp4 Asf)
    string(TOLOWER ${reader} name)
    add_executable(${name}_tags_fuzzer ${CMAKE_CURRENT_LIST_DIR}/${reader}TagsFuzzer.cpp)
    target_link_libraries(${name}_tags_fuzzer PRIVATE tpn_tags)
    target_compile_options(${name}_tags_fuzzer PRIVATE -fsanitize=fuzzer)
    # The readers use the message classes but not their XML runtime, whose
    # shared library expects the generated serializers: leave it out, as
    # gcc's default linking does.
    target_link_options(${name}_tags_fuzzer PRIVATE -fsanitize=fuzzer -Wl,--as-needed)
  endforeach()
endif()
