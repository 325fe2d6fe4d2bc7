/*
 * Reads instruments from a file and saves them through a temporary file that takes the target's
 * place at the end. Opening a file checks the header, finds the data behind it and tries the
 * content first as a single entry, then as a whole registry. A single entry is registered without
 * its instrument, which is read again from the same position when the entry asks for it. Saving
 * runs in a fixed order: provisional header, data, final header with the real length, close,
 * replace. The pending flag makes sure that the data is written at most once, by WriteToFile or by
 * the destructor.
 */
#include "engine/model/QRVFile.h"
#include "engine/io/SafeSave.h"

#include "engine/core/EngineErrors.h"
#include "engine/model/Instrument.h"
#include "engine/io/QRVFileTypes.h"
#include "engine/io/Stream.h"

#include <algorithm>
#include <cstring>

namespace corvane {

namespace {

std::string NameFromHeader(const QRVFileHeader& header)
{
    const char* begin = header.instrumentName;
    // A name that fills all 64 bytes has no terminator; the search then stops at the end of the
    // field.
    const char* end = std::find(begin, begin + sizeof(header.instrumentName), '\0');
    return std::string(begin, end);
}

template <size_t N> void CopyText(char (&field)[N], const std::string& text)
{
    // Zeroes pad a short text. A longer one is cut without a terminator: 40 characters in a
    // 32-byte field keep the first 32.
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N));
}

} // namespace

// QRVInstrumentLoader

QRVInstrumentLoader::QRVInstrumentLoader(InstrumentManager* registry, const char* filePath,
                                         EffectsMixer* effectChain)
    : manager(registry), effects(effectChain), path(filePath ? filePath : "")
{
    if (!manager)
        throw QRVParserException(errorStringInvalidFileFormat);
    stream = std::make_unique<FileReadStream>(path);
    if (!stream->is_open() || stream->fail())
        throw QRVParserException(errorStringFileOpenFailed);
    if (!readHeader())
        throw QRVParserException(errorStringInvalidFileFormat);
    if (!readInstrumentData())
        throw QRVParserException(errorStringInvalidFileFormat);
}

QRVInstrumentLoader::~QRVInstrumentLoader()
{
    if (stream)
        stream->close();
}

bool QRVInstrumentLoader::SeekTo(int64_t offset)
{
    // A seek on a stream that has failed does nothing, so the error state has to go first.
    stream->clear();
    stream->DropWindow();
    stream->seekg(std::streamoff(offset));
    return !stream->fail();
}

// Returns false for content of the wrong format and throws when a seek fails; the constructor
// turns false into its own format error.
bool QRVInstrumentLoader::readHeader()
{
    if (!SeekTo(0))
        throw FileIOException(errorStringFileReadError);
    std::istream* in = stream.get();
    QRVFileHeader read{};
    ReadStream(in, read.fileId, false);
    if (read.fileId != QRVFileTypes::QRVF_CHUNK)
        return false;
    ReadStream(in, read.fileLength, false);
    ReadStream(in, read.infoId, false);
    if (read.infoId != QRVFileTypes::INFO_CHUNK)
        return false;
    ReadStream(in, read.infoSize, false);
    if (read.infoSize == 0)
        return false;
    ReadStream(in, read.version, false);
    ReadStream(in, read.subVersion, false);
    // Version 0 carries no text fields. They stay zeroed, so the name taken from such a header is
    // empty.
    if (read.version != 0) {
        ReadStream(in, read.company, int(sizeof(read.company)));
        ReadStream(in, read.notice1, int(sizeof(read.notice1)));
        ReadStream(in, read.notice2, int(sizeof(read.notice2)));
        ReadStream(in, read.date, int(sizeof(read.date)));
        ReadStream(in, read.instrumentName, int(sizeof(read.instrumentName)));
        ReadStream(in, read.marker, false);
    }
    read.synthType = 0;
    if (read.subVersion > 8)
        ReadStream(in, read.synthType, false);

    // Saved before the field is zeroed below, and widened to 64 bits so that adding 16 cannot
    // overflow.
    const int64_t infoSize = read.infoSize;
    // The identifying fields are checked, not kept.
    read.fileId = read.fileLength = read.infoId = read.infoSize = 0;
    header = read;

    // The information block starts after four 4-byte fields. With the 200 bytes that QRVFileWriter
    // stores, the data begins at 216; other sizes move it accordingly.
    dataPosition = infoSize + 16;
    if (!SeekTo(dataPosition))
        throw FileIOException(errorStringFileReadError);
    return true;
}

std::unique_ptr<InstrumentEntry> QRVInstrumentLoader::MakeReadingEntry()
{
    auto entry = std::make_unique<InstrumentEntry>(effects);
    entry->name = NameFromHeader(header);
    entry->SetLoader(this);
    return entry;
}

bool QRVInstrumentLoader::readInstrumentData()
{
    unsigned int marker = 0;
    ReadStream(stream.get(), marker, false);
    if (marker != QRVFileTypes::DATA_CHUNK)
        return false;

    // One entry with its instrument...
    try {
        // A trial read of the complete tree: a file whose instrument does not read is never
        // registered as a single entry. The instrument has count 0 and is deleted together with
        // this entry.
        auto reading = MakeReadingEntry();
        reading->Serialize(stream.get(), false);
        // The registry gets a fresh entry without an instrument. Its name is the one from the
        // entry's chunk, which replaced the header's name during the read.
        auto entry = std::make_unique<InstrumentEntry>(effects);
        entry->name = reading->name;
        entry->location = reading->location;
        entry->SetLoader(this);
        // The registry entry reads its instrument again when it is asked.
        manager->AddInstrument(entry.release());
        return true;
    } catch (...) {
    }

    // ...or a whole registry, whose entries read their instruments at once.
    try {
        // The failed attempt left the stream somewhere in the tree. The 4 skips the marker, so
        // data at 216 is read again from 220.
        if (!SeekTo(dataPosition + 4))
            return false;
        // These entries keep their instruments with count 0, so their first LoadInstrument finds
        // one in place and needs no loader.
        manager->Serialize(stream.get(), false);
        return true;
    } catch (...) {
        return false;
    }
}

Instrument* QRVInstrumentLoader::LoadInstrument(int id)
{
    InstrumentEntry* target = manager->FindInstrument(id);
    // Overwriting the pointer would lose an instrument that is still held, so the caller has to
    // release it first.
    if (target->instrument)
        throw QRVParserException(errorStringInstrumentAlreadyLoaded);
    if (!SeekTo(dataPosition))
        throw FileIOException(errorStringFileReadError);
    unsigned int marker = 0;
    ReadStream(stream.get(), marker, false);
    if (marker != QRVFileTypes::DATA_CHUNK)
        throw QRVParserException(errorStringInvalidFileFormat);

    // Reading goes through a separate entry, so a failure leaves the target untouched.
    auto reading = MakeReadingEntry();
    try {
        reading->Serialize(stream.get(), false);
    } catch (...) {
        stream->clear();
        // InstrumentEntry::LoadInstrument turns this null into its "Instrument not found" error.
        return nullptr;
    }
    Instrument* loaded = reading->instrument;
    // Must be cleared before the reading entry goes out of scope, since its destructor deletes an
    // instrument with count 0. The reference itself is counted by the calling entry.
    reading->instrument = nullptr;
    target->instrument = loaded;
    return loaded;
}

void QRVInstrumentLoader::UnloadInstrument(int id)
{
    InstrumentEntry* target = manager->FindInstrument(id);
    if (!target->instrument)
        throw QRVParserException(errorStringInstrumentAlreadyUnloaded);
    // Only forgets the pointer. InstrumentEntry::UnloadInstrument keeps its own copy and deletes
    // the instrument after this call; a direct call from elsewhere would leave it without an
    // owner.
    target->instrument = nullptr;
}

// QRVFileWriter

const char* const QRVFileWriter::kDefaultCompany = "Pellworth Inc";
const char* const QRVFileWriter::kDefaultDate = "Jan 00, 0000";
const char* const QRVFileWriter::kNotice1 = "Copyright Pellworth Inc";
const char* const QRVFileWriter::kNotice2 = "All rights reserved";

QRVFileWriter::QRVFileWriter(InstrumentManager* registry, const char* filePath, std::string* date,
                             std::string* company, int synthType)
    : manager(registry)
{
    Open(filePath, date, company, synthType, registry ? registry->name : std::string());
}

QRVFileWriter::QRVFileWriter(InstrumentEntry* single, const char* filePath, std::string* date,
                             std::string* company, int synthType)
    : entry(single)
{
    Open(filePath, date, company, synthType, single ? single->name : std::string());
}

void QRVFileWriter::Open(const char* filePath, std::string* date, std::string* company,
                         int synthType, const std::string& objectName)
{
    if (!filePath || !*filePath)
        throw FileIOException(errorStringFileOpenFailed);
    target = filePath;
    temporary = velmora::TemporaryNameFor(target);
    // Truncation drops whatever an earlier file of the same name held.
    open(temporary, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
    if (!is_open() || fail()) {
        // The destructor does not run when a constructor throws, so the temporary file has to be
        // removed here; the same goes for the handler below.
        Discard();
        throw FileIOException(errorStringFileOpenFailed);
    }

    header = QRVFileHeader{};
    header.fileId = QRVFileTypes::QRVF_CHUNK;
    // The length of a file that is only a header: 216 less the 8 bytes of the first two fields.
    // Likewise infoSize is 216 less 16.
    header.fileLength = 208;
    header.infoId = QRVFileTypes::INFO_CHUNK;
    header.infoSize = 200;
    header.version = uint16_t(QRVFileTypes::FILE_VERSION);
    header.subVersion = uint16_t(QRVFileTypes::FILE_SUB_VERSION);
    CopyText(header.company, company ? *company : std::string(kDefaultCompany));
    CopyText(header.notice1, std::string(kNotice1));
    CopyText(header.notice2, std::string(kNotice2));
    CopyText(header.date, date ? *date : std::string(kDefaultDate));
    CopyText(header.instrumentName, objectName);
    header.marker = 1;
    header.synthType = uint16_t(synthType);

    try {
        writeHeader();
    } catch (...) {
        Discard();
        throw;
    }
    // Set last, so that only a writer with a complete header goes on to write data.
    pending = true;
}

QRVFileWriter::~QRVFileWriter()
{
    if (pending) {
        try {
            Finish();
        } catch (...) {
            // Nobody to tell: the target keeps its previous contents.
        }
    }
    Discard();
}

// Runs twice. On the empty file it stores 208 and moves to 216, where the data starts; after the
// data, a file of 1000 bytes stores 992 and the position returns to where it was.
void QRVFileWriter::writeHeader()
{
    const std::streamoff p = std::streamoff(tellp());
    seekp(0, std::ios::end);
    const std::streamoff length = std::streamoff(tellp());
    // tellp gives -1 on a failed stream, which must not end up in the length.
    if (fail() || p < 0 || length < 0)
        throw FileIOException(errorStringFileWriteError);
    std::streamoff back = p;
    if (length >= QRVInstrumentLoader::kHeaderBytes) {
        header.fileLength = uint32_t(length - 8);
    } else {
        header.fileLength = 208;
        back = QRVInstrumentLoader::kHeaderBytes;
    }
    seekp(0);
    WriteStream(this, &header, int(sizeof(header)));
    seekp(back);
    if (fail())
        throw FileIOException(errorStringFileWriteError);
}

void QRVFileWriter::writeData()
{
    seekp(QRVInstrumentLoader::kHeaderBytes);
    if (fail())
        throw FileIOException(errorStringFileWriteError);
    unsigned int marker = QRVFileTypes::DATA_CHUNK;
    WriteStream(this, marker, false);
    if (manager)
        manager->Serialize(this, true);
    else if (entry)
        entry->Serialize(this, true);
}

void QRVFileWriter::Finish()
{
    // Cleared before any work, so that a save that fails is not tried again by the destructor.
    pending = false;
    writeData();
    // The length is known only once the data is written, so the header is written over a second
    // time.
    writeHeader();
    flush();
    if (fail())
        throw FileIOException(errorStringFileWriteError);
    // Closing can still fail while writing out buffered bytes, so it is checked before the target
    // is replaced.
    close();
    if (fail())
        throw FileIOException(errorStringFileWriteError);
    if (!velmora::ReplaceTarget(temporary, target))
        throw FileIOException(errorStringFileWriteError);
    // The save is complete; forgetting the name keeps a later Discard from trying to remove this
    // file.
    temporary.clear();
}

void QRVFileWriter::WriteToFile()
{
    if (!pending)
        return;
    try {
        Finish();
    } catch (...) {
        Discard();
        throw;
    }
}

void QRVFileWriter::Discard() noexcept
{
    // Closed before the removal, because some platforms refuse to delete a file that is open.
    if (is_open())
        close();
    velmora::RemoveTemporary(temporary);
}

} // namespace corvane
