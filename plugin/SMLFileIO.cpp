/*
 * Saves a map of MIDI messages to a binary file, or loads a file into the map. The constructor
 * does the whole transfer: it opens the file and calls fileIO, which leaves the outcome in ok_.
 * The file holds a 2-byte version, a 4-byte count and one 7-byte record per entry, with the
 * integers little-endian, so two entries make 20 bytes.
 */
#include "plugin/SMLFileIO.h"

#include <climits>

namespace {

void PutLE(std::ostream& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.put(char((value >> (8 * i)) & 0xFF));
}

bool GetLE(std::istream& in, uint32_t& value, int bytes)
{
    unsigned char b[4] = {};
    in.read(reinterpret_cast<char*>(b), bytes);
    // On a short read, value keeps what the caller put in it.
    if (in.gcount() != bytes)
        return false;
    value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= uint32_t(b[i]) << (8 * i);
    return true;
}

bool InKeyRange(long key) { return key >= long(INT32_MIN) && key <= long(INT32_MAX); }

} // namespace

CSMLFileIO::CSMLFileIO(const char* path, std::map<long, corvane::MidiMessage>& map, bool write)
{
    if (!path)
        return;
    const auto mode = write ? std::ios::out | std::ios::binary | std::ios::trunc
                            : std::ios::in | std::ios::binary;
    file_ = std::make_unique<std::fstream>(path, mode);
    version_ = FILE_VERSION;
    fileIO(map, write);
}

CSMLFileIO::~CSMLFileIO()
{
    if (file_)
        file_->close();
}

void CSMLFileIO::fileIO(std::map<long, corvane::MidiMessage>& map, bool write)
{
    ok_ = false;
    if (!file_ || !file_->is_open())
        return;
    std::fstream& f = *file_;
    if (write) {
        f.seekp(0);
        uint32_t count = 0;
        // The count precedes the records, so it must leave out the same keys that the loop below
        // skips; otherwise a reader would expect records that are not there.
        for (const auto& entry : map)
            if (InKeyRange(entry.first))
                ++count;
        PutLE(f, FILE_VERSION, 2);
        PutLE(f, count, 4);
        for (const auto& [key, message] : map) {
            if (!InKeyRange(key))
                continue;
            PutLE(f, uint32_t(int32_t(key)), 4);
            f.put(char(message.type));
            f.put(char(message.data1));
            f.put(char(message.data2));
        }
        // Flushing before the check lets ok_ cover write errors on data still held in the buffer.
        f.flush();
        ok_ = bool(f);
        return;
    }
    f.seekg(0);
    uint32_t version = 0;
    uint32_t count = 0;
    if (!GetLE(f, version, 2))
        return;
    version_ = uint16_t(version);
    if (!GetLE(f, count, 4))
        return;
    for (uint32_t i = 0; i < count; ++i) {
        unsigned char record[kRecordBytes];
        f.read(reinterpret_cast<char*>(record), kRecordBytes);
        if (f.gcount() != std::streamsize(kRecordBytes))
            return;  // a record cut short is never stored
        // The cast restores the sign: key -1 is stored as four 0xFF bytes and comes back as -1.
        const int32_t key = int32_t(uint32_t(record[0]) | uint32_t(record[1]) << 8 |
                                    uint32_t(record[2]) << 16 | uint32_t(record[3]) << 24);
        // Loading merges into the map: keys absent from the file stay, equal keys are overwritten,
        // and records stored before a short one remain although ok_ is then false.
        map[long(key)] = corvane::MidiMessage{0, 0, record[4], record[5], record[6]};
    }
    ok_ = true;
}
