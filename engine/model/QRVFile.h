// The instrument file (".qrv"): a 216-byte header ("QRVF", "INFO", version,
// text fields, instrument name, synth type), the marker "DATA" and the chunk
// tree: one "IENT" entry with its instrument, or an "MNGR" registry with all
// of its entries.
//
// QRVInstrumentLoader opens a file, checks its header, registers what it
// holds in an InstrumentManager and then serves as that registry's loader,
// reading the instrument from the file again whenever an entry asks for it.
// QRVFileWriter saves an entry or a registry through a temporary file in the
// target's folder that replaces the target only when the whole save worked.
//
// Threads: the thread that loads or saves programs; one thread at a time per
// loader or writer. No locks.
#pragma once

#include "engine/io/FileReadStream.h"
#include "engine/model/InstrumentManager.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

namespace corvane {

class EffectsMixer;

#pragma pack(push, 1)
// The byte image of offsets 0-215 of an instrument file (little-endian).
struct QRVFileHeader {
    uint32_t fileId;          // "QRVF"
    uint32_t fileLength;      // file length - 8
    uint32_t infoId;          // "INFO"
    uint32_t infoSize;        // bytes of the information block from offset 16
    uint16_t version;
    uint16_t subVersion;
    char company[32];
    char notice1[32];
    char notice2[32];
    char date[32];
    char instrumentName[64];  // no terminator when it fills the field
    uint16_t marker;          // 1 when written; kept, not interpreted
    uint16_t synthType;       // 0 sampler, 1 resonator, 2 both; from sub-version 9
};
#pragma pack(pop)

static_assert(std::endian::native == std::endian::little, "the header image is little-endian");
static_assert(sizeof(QRVFileHeader) == 216);
static_assert(offsetof(QRVFileHeader, fileLength) == 4);
static_assert(offsetof(QRVFileHeader, infoSize) == 12);
static_assert(offsetof(QRVFileHeader, version) == 16);
static_assert(offsetof(QRVFileHeader, subVersion) == 18);
static_assert(offsetof(QRVFileHeader, company) == 20);
static_assert(offsetof(QRVFileHeader, notice1) == 52);
static_assert(offsetof(QRVFileHeader, notice2) == 84);
static_assert(offsetof(QRVFileHeader, date) == 116);
static_assert(offsetof(QRVFileHeader, instrumentName) == 148);
static_assert(offsetof(QRVFileHeader, marker) == 212);
static_assert(offsetof(QRVFileHeader, synthType) == 214);

class QRVInstrumentLoader : public InstrumentLoader {
public:
    static constexpr int64_t kHeaderBytes = 216;

    // Opens the file, reads its header and registers its contents in
    // manager. Throws QRVParserException "File open failed" or "Error in
    // file format", or FileIOException "Error reading file" (a file cut
    // inside the header or before "DATA"). A failed construction leaves the
    // manager as it was.
    QRVInstrumentLoader(InstrumentManager* manager, const char* path, EffectsMixer* effects);
    ~QRVInstrumentLoader() override;

    // Reads the instrument of the entry with that id from the file again
    // and hands it to the entry. "Instrument already loaded" when the entry
    // holds one; "Error reading file" when the data cannot be reached; "Error
    // in file format" when "DATA" is not where it was; null (and no change)
    // when the tree does not read.
    Instrument* LoadInstrument(int id) override;
    // Clears the entry's instrument pointer (the entry frees the
    // instrument); "Instrument already unloaded" when it holds none.
    void UnloadInstrument(int id) override;

    const QRVFileHeader& GetHeader() const { return header; }
    int GetSynthType() const { return header.synthType; }
    int64_t GetDataPosition() const { return dataPosition; }
    const std::string& GetPath() const { return path; }

private:
    bool readHeader();
    bool readInstrumentData();
    // The entry a read starts from: the header's name, no location, this
    // loader and the effect chain.
    std::unique_ptr<InstrumentEntry> MakeReadingEntry();
    // Clears any failure of an earlier read and forgets what was read
    // before (the file may have changed since), then seeks to offset.
    bool SeekTo(int64_t offset);

    InstrumentManager* manager;  // not owned
    EffectsMixer* effects;       // not owned
    std::unique_ptr<FileReadStream> stream;
    std::string path;
    QRVFileHeader header{};
    int64_t dataPosition = -1;
};

class QRVFileWriter : public std::fstream {
public:
    // Open a temporary file next to path and write the header to it. A null
    // date or company selects the default text. Throws FileIOException
    // "File open failed" when the temporary file cannot be made.
    QRVFileWriter(InstrumentManager* manager, const char* path, std::string* date,
                  std::string* company, int synthType);
    QRVFileWriter(InstrumentEntry* entry, const char* path, std::string* date,
                  std::string* company, int synthType);
    QRVFileWriter(const QRVFileWriter&) = delete;
    QRVFileWriter& operator=(const QRVFileWriter&) = delete;
    // Completes the save when WriteToFile was never called (a failure then
    // leaves the target as it was; nothing can be reported); removes the
    // temporary file in any case.
    ~QRVFileWriter() override;

    // Writes the data and the final header, then replaces the target with
    // the temporary file. Throws FileIOException ("Error writing file", or
    // the entry's own error) on any failure and leaves the target untouched.
    // Later calls do nothing.
    void WriteToFile();

    const QRVFileHeader& GetHeader() const { return header; }

    static const char* const kDefaultCompany;
    static const char* const kDefaultDate;
    static const char* const kNotice1;
    static const char* const kNotice2;

private:
    void Open(const char* path, std::string* date, std::string* company, int synthType,
              const std::string& objectName);
    void writeHeader();
    void writeData();
    void Finish();
    void Discard() noexcept;

    QRVFileHeader header{};
    bool pending = false;
    InstrumentEntry* entry = nullptr;      // not owned
    InstrumentManager* manager = nullptr;  // not owned
    std::string target;
    std::string temporary;
};

} // namespace corvane
