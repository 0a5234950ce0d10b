// The ID3v2 frame factory of the MP3 reader.
//
// TagLib rewrites a genre frame while it reads it ("(200)xx" becomes the
// two values "200" and "xx"), which loses what the genre rule needs to
// see. This factory renames TCON, after TagLib's own renaming of older tag
// versions, to kRawGenreFrameId: the frame is then read as a plain text
// frame with its text as stored. Frame IDs read from a file are upper-case
// letters and digits only, so no stored frame can carry that ID.
#pragma once

#include <id3v2framefactory.h>

namespace id3_detail {

// TagLib keeps the frame header type protected inside Frame; the factory's
// own hook names it, so its type is taken from there.
template <class> struct FirstParameter;
template <class Class, class Result, class Parameter>
struct FirstParameter<Result (Class::*)(Parameter) const> {
    using Type = Parameter;
};

struct FrameFactoryHooks : TagLib::ID3v2::FrameFactory {
    using UpdateFrame = decltype(&FrameFactoryHooks::updateFrame);
};

using FrameHeaderPointer = FirstParameter<FrameFactoryHooks::UpdateFrame>::Type;

} // namespace id3_detail

class Id3FrameFactory : public TagLib::ID3v2::FrameFactory {
public:
    static constexpr const char* kRawGenreFrameId = "Tcon";

    Id3FrameFactory() = default;
    ~Id3FrameFactory() override = default;

protected:
    bool updateFrame(id3_detail::FrameHeaderPointer header) const override;
};
