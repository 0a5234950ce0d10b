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
  foreach(reader mp3 mp4 asf)
    add_executable(${reader}_tags_fuzzer ${CMAKE_CURRENT_LIST_DIR}/${reader}_tags_fuzzer.cpp)
    target_link_libraries(${reader}_tags_fuzzer PRIVATE tpn_tags)
    target_compile_options(${reader}_tags_fuzzer PRIVATE -fsanitize=fuzzer)
    target_link_options(${reader}_tags_fuzzer PRIVATE -fsanitize=fuzzer)
  endforeach()
endif()
