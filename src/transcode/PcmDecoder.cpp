/*
 * Create picks the PCM decoder by file type: ALAC, MP3 and any other type each get their own
 * class.
 */
#include "transcode/PcmDecoder.h"

#include "transcode/PcmDecoderAlac.h"
#include "transcode/PcmDecoderAv.h"
#include "transcode/PcmDecoderMediaFoundationDll.h"

std::unique_ptr<PcmDecoder> PcmDecoder::Create(XFileType fileType) {
    if (fileType == FILETYPE_ALAC)
        return std::make_unique<PcmDecoderAlac>();
    if (fileType == FILETYPE_MP3)
        return std::make_unique<PcmDecoderMediaFoundationDll>();
    return std::make_unique<PcmDecoderAv>();
}
