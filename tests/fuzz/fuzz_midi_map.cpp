// The MIDI-map file reader (CSMLFileIO): a map of MIDI messages by key.
//
// What must hold: reading into a map that already holds entries gives
// those entries overlaid with exactly what the same file gives an empty map
// (records replace their key, other entries stay, nothing else changes),
// whether the file reads whole or is cut short; a file that reads whole
// holds at least the records it claims, one that is cut short fewer, and
// neither gives more entries than it holds whole records; every message
// read has channel and status 0; what was read, written and read again
// gives the same map and, written again, the same bytes; a file as the
// writer makes them is written back as itself.
#include "fuzz_support.h"

#include "plugin/SMLFileIO.h"

#include <climits>
#include <iterator>
#include <map>

using Map = std::map<long, corvane::MidiMessage>;

namespace {

bool Same(const corvane::MidiMessage& a, const corvane::MidiMessage& b)
{
    return a.channel == b.channel && a.status == b.status && a.type == b.type &&
           a.data1 == b.data1 && a.data2 == b.data2;
}

bool Same(const Map& a, const Map& b)
{
    if (a.size() != b.size())
        return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        if (i->first != j->first || !Same(i->second, j->second))
            return false;
    return true;
}

std::string Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static kivfuzz::ScratchFile file(".sml");
    static kivfuzz::ScratchFile again(".again.sml");
    const std::string& path = file.Write(data, size);

    // Into an empty map.
    Map read;
    bool whole = false;
    {
        CSMLFileIO io(path.c_str(), read, false);
        whole = io.Ok();
    }
    const size_t records = size < 6 ? 0 : (size - 6) / CSMLFileIO::kRecordBytes;
    KIV_FUZZ_CHECK(read.size() <= records);
    if (whole) {
        KIV_FUZZ_CHECK(size >= 6);
        const uint32_t count = Le32(data + 2);
        KIV_FUZZ_CHECK(count <= records);
    } else if (size >= 6) {
        // Cut short: every record the file holds whole was read; the map
        // has one entry per distinct key among them.
        KIV_FUZZ_CHECK(Le32(data + 2) > records);
    }
    for (const auto& [key, message] : read) {
        KIV_FUZZ_CHECK(key >= long(INT32_MIN) && key <= long(INT32_MAX));
        KIV_FUZZ_CHECK(message.channel == 0 && message.status == 0);
    }

    // Into a map that holds entries of its own: they stay unless a record
    // replaces them, and the records arrive as they did above.
    const Map start{{-7, corvane::MidiMessage{2, 0x92, 0x90, 36, 100}},
                    {0, corvane::MidiMessage{0, 0xB0, 0xB0, 7, 64}},
                    {1, corvane::MidiMessage{1, 0x81, 0x80, 40, 0}},
                    {long(INT32_MAX), corvane::MidiMessage{15, 0x9F, 0x90, 127, 1}}};
    Map overlaid = start;
    {
        CSMLFileIO io(path.c_str(), overlaid, false);
        KIV_FUZZ_CHECK(io.Ok() == whole);
    }
    Map expected = start;
    for (const auto& [key, message] : read)
        expected[key] = message;
    KIV_FUZZ_CHECK(Same(overlaid, expected));

    // Written and read again: the same map and, written once more, the
    // same bytes.
    {
        CSMLFileIO io(again.Path().c_str(), read, true);
        KIV_FUZZ_CHECK(io.Ok());
    }
    const std::string first = Bytes(again.Path());
    KIV_FUZZ_CHECK(first.size() == 6 + CSMLFileIO::kRecordBytes * read.size());
    Map back;
    {
        CSMLFileIO io(again.Path().c_str(), back, false);
        KIV_FUZZ_CHECK(io.Ok());
        KIV_FUZZ_CHECK(io.GetVersion() == CSMLFileIO::FILE_VERSION);
    }
    KIV_FUZZ_CHECK(Same(back, read));
    {
        CSMLFileIO io(again.Path().c_str(), back, true);
        KIV_FUZZ_CHECK(io.Ok());
    }
    KIV_FUZZ_CHECK(Bytes(again.Path()) == first);
    // A whole file of exactly its records with keys in ascending order, as
    // the writer makes them, is written back as itself (the version aside).
    if (whole && size == 6 + CSMLFileIO::kRecordBytes * size_t(Le32(data + 2))) {
        bool ascending = true;
        for (size_t r = 1; r < records; ++r)
            ascending = ascending && int32_t(Le32(data + 6 + 7 * r)) > int32_t(Le32(data + 6 + 7 * (r - 1)));
        if (ascending)
            KIV_FUZZ_CHECK(first.compare(2, std::string::npos, kivfuzz::AsString(data + 2, size - 2)) == 0);
    }
    return 0;
}
