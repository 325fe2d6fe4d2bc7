// The engine's fixed error messages and the exception classes that carry them.
#pragma once

#include <stdexcept>
#include <string>

namespace corvane {

// These are declarations only, so every file that includes them shares one string object per
// message. A name changed here must change in the definitions too, or its users no longer link. Do
// not read them while static objects are being constructed, because the order across source files
// is not fixed.
extern const std::string ErrorMemoryAllocationFailed;
// The exception classes below inherit the constructors of std::runtime_error, which take a
// std::string and keep their own copy of the text. A message can therefore be passed as it stands,
// or joined with a detail by operator+, which makes a new string and leaves the constant alone.
extern const std::string errorStringChannelOutOfRange;
extern const std::string errorStringTrackOutOfRange;
extern const std::string errorStringFileOpenFailed;
extern const std::string errorStringFileReadError;
extern const std::string errorStringFileWriteError;
extern const std::string errorStringInvalidFileFormat;
extern const std::string errorStringNoTracksInFile;
extern const std::string errorStringInvalidTempoEvent;
extern const std::string errorStringSmpteTimeFormat;
// The Missing texts say that a file or chunk has no such chunk at all, the Expected texts that a
// certain chunk should have come next.
extern const std::string errorStringDLSMissingLINSChunk;
extern const std::string errorStringDLSMissingWVPLChunk;
extern const std::string errorStringDLSMissingPTBLChunk;
extern const std::string errorStringDLSExpectedPTBLChunk;
extern const std::string errorStringDLSExpectedLISTChunk;
extern const std::string errorStringDLSExpectedLINSChunk;
extern const std::string errorStringDLSExpectedINSChunk;
extern const std::string errorStringDLSExpectedINSHChunk;
extern const std::string errorStringDLSMissingINSHChunk;
extern const std::string errorStringDLSChunkSizeError;
extern const std::string errorStringDLSWaveIndexOutOfRange;
extern const std::string errorStringDLSUnsupportedSampleFormat;
// Nothing ties a message to an exception class; the code that throws picks both, and handlers
// should tell errors apart by class rather than by text.
extern const std::string errorStringSynthObjectNotFound;
extern const std::string errorStringSynthBufferSizeExceeded;
extern const std::string errorStringInstrumentNotFound;
extern const std::string errorStringInstrumentAlreadyLoaded;
extern const std::string errorStringInstrumentAlreadyUnloaded;
extern const std::string errorStringInvalidFilePath;

// Engine and synth errors.
class SynthEngineException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Instrument loading errors.
class SynthEngineLoadInstrumentException : public SynthEngineException {
public:
    using SynthEngineException::SynthEngineException;
};

// Stream failures and malformed chunks.
class FileIOException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Another kind of chunk stands at the read position.
class QRVChunkTypeException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// MIDI byte-stream and MIDI file errors.
class MidiParserException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Instrument-file errors.
class QRVParserException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A path that cannot be opened.
class InvalidPathException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace corvane
