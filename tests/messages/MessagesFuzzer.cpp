// libFuzzer target for the readers of untrusted message bytes: the plain
// and gzip forms as a buddy or the connection server sends them, and the
// encrypted form under a fixed key. Whatever parses is written back out.
#include <cstddef>
#include <cstdint>

#include "messages/XmlMessages.h"

namespace {

const unsigned char kKey[TpnXml::kSessionKeySize] = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
                                                     7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};

template <class T>
void ParseAndWriteBack(const uint8_t* data, size_t size) {
    T* parsed = nullptr;
    if (TpnXml::ParseFromBuffer(data, static_cast<uint32_t>(size), &parsed)) {
        XmlBuffer buffer;
        buffer.isText = false;
        (void)TpnXml::SerializeToBuffer(buffer, *parsed);
        delete[] buffer.data;
    }
    delete parsed;
    T* decrypted = nullptr;
    (void)TpnXml::DecryptAndParseFromBuffer(data, static_cast<uint32_t>(size), kKey, &decrypted);
    delete decrypted;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ParseAndWriteBack<XFileSetDelta>(data, size);
    ParseAndWriteBack<XRequestFileWithProfile>(data, size);
    ParseAndWriteBack<XResponseFile>(data, size);
    XmlCommand* command = nullptr;
    if (TpnXml::ParseFromBuffer(data, static_cast<uint32_t>(size), &command)) {
        PeerProfile profile;
        (void)profile.FromXmlString(command->peerServerProfile.c_str());
    }
    delete command;
    XmlCommandListResponse* response = nullptr;
    (void)TpnXml::ParseFromBuffer(data, static_cast<uint32_t>(size), &response);
    delete response;
    return 0;
}
