/*
 * Holds the texts of the engine's error messages, one string object for each name that the
 * matching header declares. The definitions only supply wording; throwing or reporting is left to
 * the code that uses them. They are built during static initialisation, so the constructor of a
 * static object in another source file cannot rely on finding them ready.
 */
#include "engine/core/EngineErrors.h"

namespace corvane {

// The header has to be included above these definitions. A const object at namespace scope has
// internal linkage unless an earlier extern declaration says otherwise, so without it other files
// would fail to link.
const std::string ErrorMemoryAllocationFailed = "Memory allocation failed";
const std::string errorStringChannelOutOfRange = "Channel number out of range";
const std::string errorStringTrackOutOfRange = "Track number out of range";
const std::string errorStringFileOpenFailed = "File open failed";
const std::string errorStringFileReadError = "Error reading file";
const std::string errorStringFileWriteError = "Error writing file";
const std::string errorStringInvalidFileFormat = "Error in file format";
const std::string errorStringNoTracksInFile = "No tracks found in MIDI file";
const std::string errorStringInvalidTempoEvent = "Invalid tempo meta-event in file";
const std::string errorStringSmpteTimeFormat = "SMTPE time format is not supported";
// The chunk names are quoted as DLS files write them, where case matters: LIST in capitals, lins,
// wvpl, ptbl, ins and insh in small letters.
const std::string errorStringDLSMissingLINSChunk = "DLS file has no lins chunk";
const std::string errorStringDLSMissingWVPLChunk = "DLS file has no wvpl chunk";
const std::string errorStringDLSMissingPTBLChunk = "DLS file has no ptbl chunk";
const std::string errorStringDLSExpectedPTBLChunk = "Expected ptbl chunk";
const std::string errorStringDLSExpectedLISTChunk = "Expected LIST chunk";
const std::string errorStringDLSExpectedLINSChunk = "Expected lins chunk";
const std::string errorStringDLSExpectedINSChunk = "Expected ins chunk";
const std::string errorStringDLSExpectedINSHChunk = "Expected insh chunk";
const std::string errorStringDLSMissingINSHChunk = "No insh chunk found in ins chunk";
const std::string errorStringDLSChunkSizeError = "Chunk size error in DLS file";
const std::string errorStringDLSWaveIndexOutOfRange = "Wave index out of range";
const std::string errorStringDLSUnsupportedSampleFormat = "Unsupported sample format";
const std::string errorStringSynthObjectNotFound = "Synth object not found";
const std::string errorStringSynthBufferSizeExceeded = "Synth buffer size exceeded";
const std::string errorStringInstrumentNotFound = "Instrument not found";
const std::string errorStringInstrumentAlreadyLoaded = "Instrument already loaded";
const std::string errorStringInstrumentAlreadyUnloaded = "Instrument already unloaded";
const std::string errorStringInvalidFilePath = "Invalid File Path";

} // namespace corvane
