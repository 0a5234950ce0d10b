# The tag readers: MP3 through TagLib, MPEG-4 and ASF through our own
# bounded readers.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TAGLIB REQUIRED IMPORTED_TARGET taglib)

add_library(tpn_tags STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ByteSource.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Mp4Reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EsDescriptor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Mp4Helpers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Mp4Metadata.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Mp4FileParser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WideToUtf8.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AsfReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WmaFileParser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Id3Genres.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Id3FrameFactory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Mp3FileParser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MusicDefaults.cpp
)
target_include_directories(tpn_tags PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(tpn_tags PUBLIC tpn_messages PkgConfig::TAGLIB)
