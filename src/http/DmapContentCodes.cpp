/*
 * Holds the table of DMAP content codes, each with its dotted name and value type, and turns it
 * into the content-codes answer. The answer is built on the first call of contentCodesAnswer into
 * a function-local static buffer and returned by reference for every later request. It is one mccr
 * holding a status of 200 and then one mdcl dictionary per table row, in table order.
 */
#include "http/DmapContentCodes.h"

// Each row becomes one dictionary in the answer, in this order. The array's size is
// kDmapContentCodeCount, so a row added beyond that count does not compile. The dotted names use
// the same spellings that parseMetaFields matches in meta lists.
const std::array<DmapContentCode, kDmapContentCodeCount> dmapContentCodes = {{
    {DmapCode("miid"), "dmap.itemid", DmapType::UInt32},
    {DmapCode("minm"), "dmap.itemname", DmapType::String},
    {DmapCode("mikd"), "dmap.itemkind", DmapType::Byte},
    {DmapCode("mper"), "dmap.persistentid", DmapType::UInt64},
    {DmapCode("mcon"), "dmap.container", DmapType::Container},
    {DmapCode("mcti"), "dmap.containeritemid", DmapType::UInt32},
    {DmapCode("mpco"), "dmap.parentcontainerid", DmapType::UInt32},
    {DmapCode("mstt"), "dmap.status", DmapType::UInt32},
    {DmapCode("msts"), "dmap.statusstring", DmapType::String},
    {DmapCode("mimc"), "dmap.itemcount", DmapType::UInt32},
    {DmapCode("mctc"), "dmap.containercount", DmapType::UInt32},
    {DmapCode("mrco"), "dmap.returnedcount", DmapType::UInt32},
    {DmapCode("mtco"), "dmap.specifiedtotalcount", DmapType::UInt32},
    {DmapCode("mlcl"), "dmap.listing", DmapType::Container},
    {DmapCode("mlit"), "dmap.listingitem", DmapType::Container},
    {DmapCode("mbcl"), "dmap.bag", DmapType::Container},
    {DmapCode("mdcl"), "dmap.dictionary", DmapType::Container},
    {DmapCode("msrv"), "dmap.serverinforesponse", DmapType::Container},
    {DmapCode("msau"), "dmap.authenticationmethod", DmapType::Byte},
    {DmapCode("mslr"), "dmap.loginrequired", DmapType::Byte},
    {DmapCode("mpro"), "dmap.protocolversion", DmapType::Version},
    {DmapCode("msal"), "dmap.supportsautologout", DmapType::Byte},
    {DmapCode("msup"), "dmap.supportsupdate", DmapType::Byte},
    {DmapCode("mspi"), "dmap.supportspersistentids", DmapType::Byte},
    {DmapCode("msex"), "dmap.supportsextensions", DmapType::Byte},
    {DmapCode("msbr"), "dmap.supportsbrowse", DmapType::Byte},
    {DmapCode("msqy"), "dmap.supportsquery", DmapType::Byte},
    {DmapCode("msix"), "dmap.supportsindex", DmapType::Byte},
    {DmapCode("msrs"), "dmap.supportsresolve", DmapType::Byte},
    {DmapCode("mstm"), "dmap.timeoutinterval", DmapType::UInt32},
    {DmapCode("msdc"), "dmap.databasescount", DmapType::UInt32},
    {DmapCode("mlog"), "dmap.loginresponse", DmapType::Container},
    {DmapCode("mlid"), "dmap.sessionid", DmapType::UInt32},
    {DmapCode("mupd"), "dmap.updateresponse", DmapType::Container},
    {DmapCode("musr"), "dmap.serverrevision", DmapType::UInt32},
    {DmapCode("muty"), "dmap.updatetype", DmapType::Byte},
    {DmapCode("mudl"), "dmap.deletedidlisting", DmapType::Container},
    {DmapCode("mccr"), "dmap.contentcodesresponse", DmapType::Container},
    {DmapCode("mcnm"), "dmap.contentcodesnumber", DmapType::UInt32},
    {DmapCode("mcna"), "dmap.contentcodesname", DmapType::String},
    {DmapCode("mcty"), "dmap.contentcodestype", DmapType::UInt16},
    {DmapCode("apro"), "daap.protocolversion", DmapType::Version},
    {DmapCode("avdb"), "daap.serverdatabases", DmapType::Container},
    {DmapCode("abro"), "daap.databasebrowse", DmapType::Container},
    {DmapCode("abal"), "daap.browsealbumlisting", DmapType::Container},
    {DmapCode("abar"), "daap.browseartistlisting", DmapType::Container},
    {DmapCode("abcp"), "daap.browsecomposerlisting", DmapType::Container},
    {DmapCode("abgn"), "daap.browsegenrelisting", DmapType::Container},
    {DmapCode("adbs"), "daap.databasesongs", DmapType::Container},
    {DmapCode("asal"), "daap.songalbum", DmapType::String},
    {DmapCode("asar"), "daap.songartist", DmapType::String},
    {DmapCode("asbt"), "daap.songbeatsperminute", DmapType::UInt16},
    {DmapCode("asbr"), "daap.songbitrate", DmapType::UInt16},
    {DmapCode("ascm"), "daap.songcomment", DmapType::String},
    {DmapCode("asco"), "daap.songcompilation", DmapType::Byte},
    {DmapCode("ascp"), "daap.songcomposer", DmapType::String},
    {DmapCode("asda"), "daap.songdateadded", DmapType::Date},
    {DmapCode("asdm"), "daap.songdatemodified", DmapType::Date},
    {DmapCode("asdc"), "daap.songdisccount", DmapType::UInt16},
    {DmapCode("asdn"), "daap.songdiscnumber", DmapType::UInt16},
    {DmapCode("asdb"), "daap.songdisabled", DmapType::Byte},
    {DmapCode("aseq"), "daap.songeqpreset", DmapType::String},
    {DmapCode("asfm"), "daap.songformat", DmapType::String},
    {DmapCode("asgn"), "daap.songgenre", DmapType::String},
    {DmapCode("asdt"), "daap.songdescription", DmapType::String},
    {DmapCode("asrv"), "daap.songrelativevolume", DmapType::Byte},
    {DmapCode("assr"), "daap.songsamplerate", DmapType::UInt32},
    {DmapCode("assz"), "daap.songsize", DmapType::UInt32},
    {DmapCode("asst"), "daap.songstarttime", DmapType::UInt32},
    {DmapCode("assp"), "daap.songstoptime", DmapType::UInt32},
    {DmapCode("astm"), "daap.songtime", DmapType::UInt32},
    {DmapCode("astc"), "daap.songtrackcount", DmapType::UInt16},
    {DmapCode("astn"), "daap.songtracknumber", DmapType::UInt16},
    {DmapCode("asur"), "daap.songuserrating", DmapType::Byte},
    {DmapCode("asyr"), "daap.songyear", DmapType::UInt16},
    {DmapCode("asdk"), "daap.songdatakind", DmapType::Byte},
    {DmapCode("asul"), "daap.songdataurl", DmapType::String},
    {DmapCode("aply"), "daap.databaseplaylists", DmapType::Container},
    {DmapCode("abpl"), "daap.baseplaylist", DmapType::Byte},
    {DmapCode("apso"), "daap.playlistsongs", DmapType::Container},
    {DmapCode("arsv"), "daap.resolve", DmapType::Container},
    {DmapCode("arif"), "daap.resolveinfo", DmapType::Container},
    {DmapCode("aeNV"), "com.apple.itunes.norm-volume", DmapType::UInt32},
    {DmapCode("aeSP"), "com.apple.itunes.smart-playlist", DmapType::Byte},
}};

namespace {

// Builds the whole answer in one buffer. Each dictionary takes 38 bytes plus its name: for "miid"
// with "dmap.itemid" (11 bytes) that is an 8-byte mdcl header, 12 for mcnm, 19 for mcna and 10 for
// mcty, 49 in all.
DmapBuffer buildContentCodesAnswer()
{
    DmapBuffer answer;
    answer.BeginTag(DmapCode("mccr"));
    // The status is written as the first child of mccr, before any dictionary.
    answer.BeginTag(DmapCode("mstt"));
    answer.AppendUInt32(200);
    answer.EndTag();
    for (const DmapContentCode& row : dmapContentCodes)
        appendContentCodeDictionary(answer, row);
    // Closes mccr, whose length then covers the status and every dictionary, leaving no tag open.
    answer.EndTag();
    return answer;
}

} // namespace

// Writes one mdcl dictionary into a tag the caller has open, with its own BeginTag/EndTag pairs,
// so it nests at whatever depth it is called.
void appendContentCodeDictionary(DmapBuffer& buffer, const DmapContentCode& row)
{
    buffer.BeginTag(DmapCode("mdcl"));
    buffer.BeginTag(DmapCode("mcnm"));
    // The code goes out as its 32-bit number, the same value DmapCode gives.
    buffer.AppendUInt32(row.code);
    buffer.EndTag();
    buffer.BeginTag(DmapCode("mcna"));
    // The name is written without a terminator; mcna's length bounds it.
    buffer.AppendString(row.name);
    buffer.EndTag();
    buffer.BeginTag(DmapCode("mcty"));
    // The type goes out as the 16-bit value of the DmapType enumerator.
    buffer.AppendUInt16(static_cast<uint16_t>(row.type));
    buffer.EndTag();
    buffer.EndTag();
}

const DmapBuffer& contentCodesAnswer()
{
    // A function-local static is initialized once, even when first reached from several threads at
    // the same time. Because it is const and never changed afterwards, its GetData pointer stays
    // valid until the program exits.
    static const DmapBuffer answer = buildContentCodesAnswer();
    return answer;
}
