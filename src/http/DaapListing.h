// The records of the DAAP listings as DMAP: one song with the tags the
// client's meta mask asks for (in a fixed order, whatever order it asked
// them in), the format a song is announced in, one container and one
// container item.
#pragma once

#include <cstdint>
#include <string>

#include "XmlBindingH.h"
#include "engine/DaapContainer.h"
#include "http/DmapBuffer.h"

// The format a song is listed with, or null for a song that is not listed.
const char* songFormat(const XFile& file);
// The same, logged; false for a song that must not be
// listed (a WMA file that is not transcoded, a type that is no song).
bool getSongFormat(const XFile& file, std::string& format);
// mlit{ ... } of one song; nothing when the song has no format.
void writeSong(DmapBuffer& buffer, const XFile& file, uint64_t mask);
// mlit{ miid, minm, mpco = 0, mimc }.
void writeContainer(DmapBuffer& buffer, const DaapContainer& container);
// mlit{ mikd = 2, miid = song id, mcti = container item id }.
void writeContainerItem(DmapBuffer& buffer, const DaapContainerItem& item);
