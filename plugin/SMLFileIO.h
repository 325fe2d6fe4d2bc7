// A small binary file of MIDI messages by key: u16 version (1), u32 count,
// then per entry an i32 key and the message's type, data1 and data2 bytes
// (little-endian, no padding), in ascending key order. The whole transfer
// happens in the constructor.
//
// Threads: the UI thread; nothing is shared.
#pragma once

#include "engine/midi/MidiMessage.h"

#include <cstdint>
#include <fstream>
#include <map>
#include <memory>

class CSMLFileIO {
public:
    static constexpr uint16_t FILE_VERSION = 1;
    static constexpr std::size_t kRecordBytes = 7;

    // Writes the map to path (a new file) or reads the file into the map.
    // Nothing is raised: a file that does not open or ends early leaves the
    // map with the whole records read so far (Ok() tells).
    CSMLFileIO(const char* path, std::map<long, corvane::MidiMessage>& map, bool write);
    virtual ~CSMLFileIO();
    CSMLFileIO(const CSMLFileIO&) = delete;
    CSMLFileIO& operator=(const CSMLFileIO&) = delete;

    // Writing: the whole map, keys outside the 32-bit range left out (the
    // file cannot tell them from others). Reading: each whole record is put
    // into the map under its key (channel and status 0), replacing an entry
    // of the same key; other entries stay. The stored count is not trusted:
    // reading stops at the first record that is cut short.
    void fileIO(std::map<long, corvane::MidiMessage>& map, bool write);

    uint16_t GetVersion() const { return version_; }
    // Whether the last transfer went through whole.
    bool Ok() const { return ok_; }

private:
    std::unique_ptr<std::fstream> file_;
    uint16_t version_ = FILE_VERSION;
    bool ok_ = false;
};
