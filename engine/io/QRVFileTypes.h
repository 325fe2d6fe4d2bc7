// Chunk identifiers and instrument-file version numbers. Each id is a 32-bit
// value whose little-endian bytes are its four characters in reading order.
#pragma once

#include <cstdint>

namespace corvane {

// The parameter is an array of exactly five chars, so a literal that is not four characters plus
// its terminator does not compile. The terminator is not used.
constexpr uint32_t MakeFourCC(const char (&s)[5])
{
    // Each char passes through uint8_t first, so a negative one cannot sign-extend over the higher
    // bytes. "QRVF" is 0x51, 0x52, 0x56, 0x46 and gives 0x46565251.
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 |
           uint32_t(uint8_t(s[2])) << 16 | uint32_t(uint8_t(s[3])) << 24;
}

// These are constants, while Serializable::beginSerialization takes a pointer to a non-const
// unsigned int, so an id has to be copied into a variable before its address can be passed there.
struct QRVFileTypes {
    static constexpr int32_t FILE_VERSION = 1;
    static constexpr int32_t FILE_SUB_VERSION = 9;

    static constexpr uint32_t QRVF_CHUNK = MakeFourCC("QRVF");
    static constexpr uint32_t INFO_CHUNK = MakeFourCC("INFO");
    static constexpr uint32_t DATA_CHUNK = MakeFourCC("DATA");
    static constexpr uint32_t MNGR_CHUNK = MakeFourCC("MNGR");
    static constexpr uint32_t IENT_CHUNK = MakeFourCC("IENT");
    static constexpr uint32_t INST_CHUNK = MakeFourCC("INST");
    static constexpr uint32_t ARTC_CHUNK = MakeFourCC("ARTC");
    static constexpr uint32_t LAYR_CHUNK = MakeFourCC("LAYR");
    static constexpr uint32_t REGN_CHUNK = MakeFourCC("REGN");
    static constexpr uint32_t ZONE_CHUNK = MakeFourCC("ZONE");
    static constexpr uint32_t SZNE_CHUNK = MakeFourCC("SZNE");
    static constexpr uint32_t ENVL_CHUNK = MakeFourCC("ENVL");
    static constexpr uint32_t LFOS_CHUNK = MakeFourCC("LFOS");
    static constexpr uint32_t CCON_CHUNK = MakeFourCC("CCON");
    static constexpr uint32_t SAMP_CHUNK = MakeFourCC("SAMP");
    static constexpr uint32_t SDAT_CHUNK = MakeFourCC("SDAT");
    static constexpr uint32_t PERF_CHUNK = MakeFourCC("PERF");
    static constexpr uint32_t EFFX_CHUNK = MakeFourCC("EFFX");
    static constexpr uint32_t PZNE_CHUNK = MakeFourCC("PZNE");
    static constexpr uint32_t PTRN_CHUNK = MakeFourCC("PTRN");
};

} // namespace corvane
