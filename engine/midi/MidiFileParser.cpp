#include "engine/midi/MidiFileParser.h"

#include "engine/core/EngineErrors.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>

namespace corvane {

namespace {

constexpr uint32_t FourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 |
           uint32_t(uint8_t(d));
}

constexpr uint32_t kHeaderId = FourCC('M', 'T', 'h', 'd');
constexpr uint32_t kTrackId = FourCC('M', 'T', 'r', 'k');
constexpr uint32_t kMinHeaderLength = 6;  // format, track count, division
constexpr uint64_t kChunkHeaderBytes = 8; // id and length
constexpr uint8_t kMetaEndOfTrack = 0x2F;
constexpr uint8_t kMetaTempo = 0x51;
constexpr int kMaxVarLenBytes = 4;

// Data bytes that follow a status byte, as the stream parser reads them:
// status 0 (a data byte with no running status) takes two and is ignored.
size_t DataBytesAfter(uint8_t status)
{
    if (status >= 0xF4)
        return 0;
    if (status <= 0xBF || (status & 0xF0) == 0xE0 || status == 0xF2)
        return 2;
    return 1;
}

bool IsProgramChange(uint8_t status) { return (status & 0xF0) == 0xC0; }

uint32_t BigEndian32(const std::vector<char>& bytes, uint64_t at)
{
    uint32_t value = 0;
    for (uint64_t i = 0; i < 4; ++i)
        value = value << 8 | uint8_t(bytes[size_t(at + i)]);
    return value;
}

uint16_t BigEndian16(const std::vector<char>& bytes, uint64_t at)
{
    return uint16_t(uint8_t(bytes[size_t(at)]) << 8 | uint8_t(bytes[size_t(at + 1)]));
}

} // namespace

// ---------------------------------------------------------------------------
// ByteSpanBuffer

void ByteSpanBuffer::Assign(const char* begin, size_t size)
{
    char* first = const_cast<char*>(begin); // never written through: no put area
    setg(first, first, first + size);
}

ByteSpanBuffer::pos_type ByteSpanBuffer::seekoff(off_type offset, std::ios_base::seekdir dir,
                                                 std::ios_base::openmode which)
{
    const pos_type failed = pos_type(off_type(-1));
    if (!(which & std::ios_base::in))
        return failed;
    const off_type size = egptr() - eback();
    off_type base = 0;
    if (dir == std::ios_base::cur)
        base = gptr() - eback();
    else if (dir == std::ios_base::end)
        base = size;
    if (offset < -base || offset > size - base)
        return failed;
    const off_type target = base + offset;
    setg(eback(), eback() + target, egptr());
    return pos_type(target);
}

ByteSpanBuffer::pos_type ByteSpanBuffer::seekpos(pos_type position, std::ios_base::openmode which)
{
    return seekoff(off_type(position), std::ios_base::beg, which);
}

// ---------------------------------------------------------------------------
// MidiTrackParser

MidiTrackParser::MidiTrackParser() : input_(&buffer_) { stream = &input_; }

void MidiTrackParser::Init(MidiFileParser* newOwner, const char* body, long long bodyStart,
                           unsigned int bodyLength)
{
    owner = newOwner;
    buffer_.Assign(body, bodyLength);
    start = bodyStart;
    length = bodyLength;
    position = 0;
    SeekToPosition();
}

void MidiTrackParser::SeekToPosition()
{
    // Usually the stream is already there; after a failed read it is not.
    if (input_.rdstate() == std::ios_base::goodbit && buffer_.Offset() == position)
        return;
    input_.clear();
    input_.seekg(std::streamoff(position));
}

void MidiTrackParser::End()
{
    ended = true;
    position = length;
}

bool MidiTrackParser::NextByte(unsigned char& byte)
{
    if (Remaining() == 0)
        return false;
    const auto c = input_.get();
    if (c == std::char_traits<char>::eof())
        return false;
    byte = static_cast<unsigned char>(c);
    ++position;
    return true;
}

bool MidiTrackParser::ReadVarLen(unsigned int& value)
{
    value = 0;
    for (int i = 0; i < kMaxVarLenBytes; ++i) {
        unsigned char byte;
        if (!NextByte(byte))
            return false;
        value = value << 7 | (byte & 0x7F);
        if ((byte & 0x80) == 0)
            return true;
    }
    // A fifth byte would overflow 28 bits; no valid file has one.
    throw MidiParserException(errorStringInvalidFileFormat);
}

void MidiTrackParser::ReadDelta()
{
    SeekToPosition();
    unsigned int value = 0;
    if (!ReadVarLen(value)) {
        // The bytes ran out between events: the track ends here, whether or
        // not it had an end-of-track event.
        End();
        return;
    }
    delta = value;
    nextTick = currentTick + value;
}

bool MidiTrackParser::ProcessMetaEvent()
{
    runningStatus = 0;
    const uint64_t eventStart = position;
    unsigned char byte = 0;
    unsigned char type = 0;
    unsigned int dataLength = 0;
    if (!NextByte(byte) || !NextByte(type) || !ReadVarLen(dataLength)) {
        End();
        return ended;
    }
    if (type == kMetaTempo && dataLength != 3) {
        position = eventStart;
        throw MidiParserException(errorStringInvalidTempoEvent);
    }
    if (dataLength > Remaining()) {
        // It claims more than its track holds: the track ends at its chunk.
        End();
        return ended;
    }
    if (type == kMetaEndOfTrack) {
        ended = true;
    } else if (type == kMetaTempo) {
        unsigned char b0 = 0, b1 = 0, b2 = 0;
        NextByte(b0);
        NextByte(b1);
        NextByte(b2);
        owner->SetTempo(unsigned(b0) << 16 | unsigned(b1) << 8 | unsigned(b2));
        return ended;
    }
    position += dataLength;
    return ended;
}

void MidiTrackParser::ProcessSysEx()
{
    runningStatus = 0;
    unsigned char status = 0;
    unsigned int dataLength = 0;
    if (!NextByte(status) || !ReadVarLen(dataLength) || dataLength > Remaining()) {
        End();
        return;
    }
    position += dataLength;
}

bool MidiTrackParser::ProcessEvent()
{
    SeekToPosition();
    if (Remaining() == 0) {
        // A delta with no event after it.
        End();
        currentTick = nextTick;
        return true;
    }
    const unsigned char first = Peek();
    if (first == 0xFF) {
        ProcessMetaEvent();
        currentTick = nextTick;
        if (ended)
            return true;
    } else if (first == 0xF0 || first == 0xF7) {
        ProcessSysEx();
        currentTick = nextTick;
        if (ended)
            return true;
    } else {
        const bool hasStatus = (first & 0x80) != 0;
        const uint8_t status = hasStatus ? first : runningStatus;
        const size_t size = (hasStatus ? 1 : 0) + DataBytesAfter(status);
        if (size > Remaining()) {
            // Cut short by the end of its chunk.
            End();
            currentTick = nextTick;
            return true;
        }
        if (IsProgramChange(status)) {
            // Read, not played: a synth would load an instrument for it.
            runningStatus = status;
        } else {
            MidiStreamParser::ProcessEvent();
        }
        position += size;
        currentTick = nextTick;
    }
    ReadDelta();
    return ended;
}

void MidiTrackParser::Reset()
{
    currentTick = 0;
    nextTick = 0;
    delta = 0;
    position = 0;
    ended = false;
    runningStatus = 0; // a replay decodes the first events as the first play did
    ReadDelta();
}

// ---------------------------------------------------------------------------
// MidiFileParser

MidiFileParser::MidiFileParser(const char* filePath) : path(filePath ? filePath : "")
{
    ReadFile();
    time = 0.0;
    lastTick = 0;
    ReadHeader();
}

MidiFileParser::~MidiFileParser() = default;

void MidiFileParser::ReadFile()
{
    if (path.empty())
        throw MidiParserException(errorStringFileOpenFailed);
    // Folders, pipes and devices are not files to read whole (a device may
    // never end).
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        throw MidiParserException(errorStringFileOpenFailed);
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw MidiParserException(errorStringFileOpenFailed);
    char block[16384];
    for (;;) {
        file.read(block, sizeof block);
        const std::streamsize got = file.gcount();
        if (got > 0)
            bytes.insert(bytes.end(), block, block + got);
        if (!file)
            break;
    }
    if (file.bad())
        throw MidiParserException(errorStringFileReadError);
}

void MidiFileParser::ReadHeader()
{
    const uint64_t size = bytes.size();
    const uint64_t headerAt = uint64_t(startOffset);
    if (headerAt + kChunkHeaderBytes + kMinHeaderLength > size)
        throw MidiParserException(errorStringFileReadError);
    const uint32_t id = BigEndian32(bytes, headerAt);
    const uint32_t headerLength = BigEndian32(bytes, headerAt + 4);
    format = BigEndian16(bytes, headerAt + 8);
    trackCount = BigEndian16(bytes, headerAt + 10);
    division = BigEndian16(bytes, headerAt + 12);

    if (id != kHeaderId)
        throw MidiParserException(errorStringInvalidFileFormat);
    // Shorter, the track search would start inside the header's own fields.
    if (headerLength < kMinHeaderLength)
        throw MidiParserException(errorStringInvalidFileFormat);
    if (division & 0x8000)
        throw MidiParserException(errorStringSmpteTimeFormat);
    // No ticks per quarter note: no tick could ever be given a time.
    if (division == 0)
        throw MidiParserException(errorStringInvalidFileFormat);
    if (trackCount == 0)
        throw MidiParserException(errorStringNoTracksInFile);

    SetTempo(kDefaultTempo);

    // Offsets are 64-bit: a chunk length near 2^32 must step past the end of
    // the file, never wrap back into it.
    uint64_t offset = headerAt + kChunkHeaderBytes + headerLength;
    while (tracks.size() < trackCount) {
        if (offset + kChunkHeaderBytes > size)
            throw MidiParserException(errorStringFileReadError);
        const uint32_t chunkId = BigEndian32(bytes, offset);
        const uint32_t chunkLength = BigEndian32(bytes, offset + 4);
        const uint64_t body = offset + kChunkHeaderBytes;
        if (chunkId == kTrackId) {
            if (body + chunkLength > size)
                throw MidiParserException(errorStringFileReadError);
            auto track = std::make_unique<MidiTrackParser>();
            track->Init(this, bytes.data() + body, static_cast<long long>(body), chunkLength);
            tracks.push_back(std::move(track));
        }
        offset = body + chunkLength;
    }

    time = 0.0;
    lastTick = 0;
    finished = false;
    for (auto& track : tracks)
        track->Reset();
    FindNextEvent();
}

void MidiFileParser::SetTempo(unsigned int microsecondsPerQuarter)
{
    tempo = microsecondsPerQuarter;
    secondsPerTick = double(tempo) / double(division) * 1e-6;
    ticksPerSecond = secondsPerTick > 0.0 ? 1.0 / secondsPerTick
                                          : std::numeric_limits<double>::infinity();
}

void MidiFileParser::FindNextEvent()
{
    currentTrack = 0;
    int next = -1;
    for (size_t i = 0; i < tracks.size(); ++i) {
        const MidiTrackParser& track = *tracks[i];
        if (track.ended)
            continue;
        // Strictly earlier only: on a tie the lower track number plays first.
        if (next < 0 || track.nextTick < tracks[size_t(next)]->nextTick)
            next = int(i);
    }
    if (next < 0) {
        finished = true;
        return;
    }
    currentTrack = next;
    nextTick = tracks[size_t(next)]->nextTick;
    nextEventTime = time + double(nextTick - lastTick) * secondsPerTick;
}

void MidiFileParser::Process(double seconds)
{
    // The clock only moves forward, by a real amount.
    if (!(seconds >= 0.0) || !std::isfinite(seconds))
        return;
    const double target = time + seconds;
    while (!finished && target >= nextEventTime) {
        tracks[size_t(currentTrack)]->ProcessEvent();
        lastTick = nextTick;
        time = nextEventTime;
        FindNextEvent();
    }
    time = target;
}

void MidiFileParser::Reset()
{
    time = 0.0;
    lastTick = 0;
    nextTick = 0;
    finished = false;
    failed = false;
    for (auto& track : tracks)
        track->Reset();
    FindNextEvent();
}

void MidiFileParser::AttachSynth(MidiReceiver* synth)
{
    if (!synth)
        return;
    for (auto& track : tracks)
        track->synths.push_back(synth);
}

void MidiFileParser::AttachSynthToTrack(MidiReceiver* synth, int track)
{
    // Negative numbers too: they would index before the first track.
    if (!synth || track < 0 || track >= int(tracks.size()))
        return;
    tracks[size_t(track)]->synths.push_back(synth);
}

void MidiFileParser::DetachSynth(MidiReceiver* synth)
{
    for (auto& track : tracks)
        track->synths.remove(synth);
}

} // namespace corvane
