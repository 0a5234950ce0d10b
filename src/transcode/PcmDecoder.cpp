#include "transcode/PcmDecoder.h"

#include "transcode/PcmDecoderAlac.h"
#include "transcode/PcmDecoderAv.h"

std::unique_ptr<PcmDecoder> PcmDecoder::Create(XFileType fileType) {
    if (fileType == FILETYPE_ALAC)
        return std::make_unique<PcmDecoderAlac>();
    return std::make_unique<PcmDecoderAv>();
}
