// The VST 2.4 structures as a 32-bit host lays them out: pointers and the
// pointer-sized integer are 4 bytes, so AEffect and VstEvents shrink while
// the records of fixed-width fields keep their 64-bit layout. A host and our
// bundle disagreeing on one offset reads garbage, so every field a host
// touches is checked against the published layout.
#include "plugin/vst/VstInterface.h"

#include <cstddef>
#include <cstdio>

namespace {

// One row of the check: the text printed on a mismatch, the figure this build measured and the
// figure a 32-bit host needs.
struct Expect {
    const char* what;
    size_t actual;
    size_t expected;
};

// The text is pasted from the macro's own arguments, so it cannot drift from the field measured:
// KIV_OFFSET(AEffect, flags, 36) becomes {"AEffect.flags", offsetof(AEffect, flags), 36}.
#define KIV_OFFSET(type, field, at) {#type "." #field, offsetof(type, field), at}
#define KIV_SIZE(type, size) {"sizeof " #type, sizeof(type), size}

// Neighbouring rows also pin the size of what lies between them. VstFileSelect.title runs from 20
// to 1044, so it must take 1024 bytes; VstTimeInfo.sampleRate at 8 and ppqPos at 24 leave 16 bytes
// for sampleRate and what follows it; AEffect.future fills 88 to 144, 56 bytes. A field added,
// removed or resized in the interface therefore shows in the rows after it as well.
const Expect kLayout[] = {
    KIV_SIZE(VstIntPtr, 4),
    KIV_OFFSET(VstFileSelect, fileTypes, 16),
    KIV_OFFSET(VstFileSelect, title, 20),
    KIV_OFFSET(VstFileSelect, initialPath, 1044),
    KIV_OFFSET(VstFileSelect, returnPath, 1048),
    KIV_OFFSET(VstFileSelect, sizeReturnPath, 1052),
    KIV_OFFSET(VstFileSelect, returnMultiplePaths, 1056),
    KIV_OFFSET(VstFileSelect, nbReturnPath, 1060),
    KIV_OFFSET(VstFileSelect, reserved, 1064),
    KIV_SIZE(VstFileSelect, 1184),
    KIV_SIZE(VstFileType, 408),
    KIV_SIZE(AEffect, 144),
    KIV_OFFSET(AEffect, magic, 0),
    KIV_OFFSET(AEffect, dispatcher, 4),
    KIV_OFFSET(AEffect, process, 8),
    KIV_OFFSET(AEffect, setParameter, 12),
    KIV_OFFSET(AEffect, getParameter, 16),
    KIV_OFFSET(AEffect, numPrograms, 20),
    KIV_OFFSET(AEffect, numParams, 24),
    KIV_OFFSET(AEffect, numInputs, 28),
    KIV_OFFSET(AEffect, numOutputs, 32),
    KIV_OFFSET(AEffect, flags, 36),
    KIV_OFFSET(AEffect, resvd1, 40),
    KIV_OFFSET(AEffect, resvd2, 44),
    KIV_OFFSET(AEffect, initialDelay, 48),
    KIV_OFFSET(AEffect, realQualities, 52),
    KIV_OFFSET(AEffect, offQualities, 56),
    KIV_OFFSET(AEffect, ioRatio, 60),
    KIV_OFFSET(AEffect, object, 64),
    KIV_OFFSET(AEffect, user, 68),
    KIV_OFFSET(AEffect, uniqueID, 72),
    KIV_OFFSET(AEffect, version, 76),
    KIV_OFFSET(AEffect, processReplacing, 80),
    KIV_OFFSET(AEffect, processDoubleReplacing, 84),
    KIV_OFFSET(AEffect, future, 88),
    KIV_SIZE(VstEvents, 16),
    KIV_OFFSET(VstEvents, numEvents, 0),
    KIV_OFFSET(VstEvents, reserved, 4),
    KIV_OFFSET(VstEvents, events, 8),
    KIV_SIZE(VstEvent, 32),
    KIV_SIZE(VstMidiEvent, 32),
    KIV_OFFSET(VstMidiEvent, type, 0),
    KIV_OFFSET(VstMidiEvent, byteSize, 4),
    KIV_OFFSET(VstMidiEvent, deltaFrames, 8),
    KIV_OFFSET(VstMidiEvent, flags, 12),
    KIV_OFFSET(VstMidiEvent, noteLength, 16),
    KIV_OFFSET(VstMidiEvent, noteOffset, 20),
    KIV_OFFSET(VstMidiEvent, midiData, 24),
    KIV_OFFSET(VstMidiEvent, detune, 28),
    KIV_OFFSET(VstMidiEvent, noteOffVelocity, 29),
    KIV_OFFSET(VstMidiEvent, reserved2, 31),
    KIV_SIZE(VstTimeInfo, 88),
    KIV_OFFSET(VstTimeInfo, samplePos, 0),
    KIV_OFFSET(VstTimeInfo, sampleRate, 8),
    KIV_OFFSET(VstTimeInfo, ppqPos, 24),
    KIV_OFFSET(VstTimeInfo, tempo, 32),
    KIV_OFFSET(VstTimeInfo, barStartPos, 40),
    KIV_OFFSET(VstTimeInfo, cycleEndPos, 56),
    KIV_OFFSET(VstTimeInfo, timeSigNumerator, 64),
    KIV_OFFSET(VstTimeInfo, timeSigDenominator, 68),
    KIV_OFFSET(VstTimeInfo, samplesToNextClock, 80),
    KIV_OFFSET(VstTimeInfo, flags, 84),
    KIV_SIZE(ERect, 8),
    KIV_OFFSET(ERect, top, 0),
    KIV_OFFSET(ERect, left, 2),
    KIV_OFFSET(ERect, bottom, 4),
    KIV_OFFSET(ERect, right, 6),
    KIV_SIZE(VstPinProperties, 128),
    KIV_OFFSET(VstPinProperties, flags, 64),
    KIV_OFFSET(VstPinProperties, shortLabel, 72),
    KIV_SIZE(VstSpeakerProperties, 112),
    KIV_OFFSET(VstSpeakerArrangement, speakers, 8),
};

} // namespace

// The figures hold for 4-byte pointers, so this has to be built as a 32-bit program; with 8-byte
// pointers the first row, the size of VstIntPtr, already fails. Mismatches are counted rather than
// ending the loop, so one run names all the wrong rows.
int main()
{
    int passed = 0, failed = 0;
    for (const Expect& e : kLayout) {
        if (e.actual == e.expected) {
            ++passed;
        } else {
            ++failed;
            std::printf("%s is %zu, a 32-bit host expects %zu\n", e.what, e.actual, e.expected);
        }
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    // One mismatch is enough for a nonzero exit status, which is how a test runner sees the
    // failure.
    return failed == 0 ? 0 : 1;
}
