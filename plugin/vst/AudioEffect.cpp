/*
 * Implements the bridge between the plain C record a host holds and a C++ effect object. The
 * constructor fills the record with static functions and stores the object's address in it; each
 * of those functions recovers the object and forwards to a virtual method, so a subclass changes
 * behaviour by overriding. Control requests go through one opcode switch, while audio and
 * parameter calls have entries of their own. Requests in the other direction pass through callHost
 * with the same record. The text helpers at the end format numbers by hand into the caller's
 * buffer.
 */
#include "plugin/vst/AudioEffect.h"

#include <cmath>
#include <cstdint>
#include <cstring>

AudioEffect::AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms,
                         VstInt32 numParams)
    : audioMaster(audioMaster), numPrograms(numPrograms), numParams(numParams)
{
    // Clearing comes first so that fields not assigned below, such as initialDelay and the quality
    // fields, read as zero.
    std::memset(&cEffect, 0, sizeof(cEffect));
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = dispatchEffectClass;
    cEffect.process = processClass;
    cEffect.setParameter = setParameterClass;
    cEffect.getParameter = getParameterClass;
    cEffect.processReplacing = processClassReplacing;
    cEffect.processDoubleReplacing = processClassDoubleReplacing;
    cEffect.numPrograms = numPrograms;
    cEffect.numParams = numParams;
    cEffect.numInputs = 1;
    cEffect.numOutputs = 2;
    cEffect.ioRatio = 1.0f;
    // Stored as an AudioEffect pointer, the exact type objectOf casts back to. A pointer to a
    // derived class could differ from it under multiple inheritance.
    cEffect.object = this;
    cEffect.uniqueID = MakeVstFourCC('N', 'o', 'E', 'f');
    cEffect.version = 1;
    // Double processing has its function pointer filled in but is not announced: the base version
    // writes no output, so a subclass that overrides it also calls canDoubleReplacing.
    cEffect.flags = effFlagsCanReplacing;
}

AudioEffect::~AudioEffect()
{
    // The derived part of the effect is already destroyed here, so an editor's destructor must not
    // rely on it through its effect pointer.
    delete editor;
    editor = nullptr;
}

void AudioEffect::setEditor(AEffEditor* newEditor)
{
    // Only the pointer changes hands: an editor set earlier is not deleted, so a caller replacing
    // one still has to dispose of it.
    editor = newEditor;
    setFlag(effFlagsHasEditor, newEditor != nullptr);
}

// ---- Trampolines -----------------------------------------------------------

namespace {
AudioEffect* objectOf(AEffect* e)
{
    return e ? static_cast<AudioEffect*>(e->object) : nullptr;
}
} // namespace

VstIntPtr AudioEffect::dispatchEffectClass(AEffect* e, VstInt32 opcode, VstInt32 index,
                                           VstIntPtr value, void* ptr, float opt)
{
    AudioEffect* object = objectOf(e);
    if (!object)
        return 0;
    // close() runs while the derived object is still whole, then the object goes. The record is a
    // member of it and disappears too, so the host must not use e afterwards. This also requires
    // the effect to have been created with new.
    if (opcode == effClose) {
        object->dispatcher(opcode, index, value, ptr, opt);
        delete object;
        return 1;
    }
    return object->dispatcher(opcode, index, value, ptr, opt);
}

void AudioEffect::processClass(AEffect* e, float** inputs, float** outputs, VstInt32 frames)
{
    if (AudioEffect* object = objectOf(e))
        object->process(inputs, outputs, frames);
}

void AudioEffect::processClassReplacing(AEffect* e, float** inputs, float** outputs,
                                        VstInt32 frames)
{
    if (AudioEffect* object = objectOf(e))
        object->processReplacing(inputs, outputs, frames);
}

void AudioEffect::processClassDoubleReplacing(AEffect* e, double** inputs, double** outputs,
                                              VstInt32 frames)
{
    if (AudioEffect* object = objectOf(e))
        object->processDoubleReplacing(inputs, outputs, frames);
}

// A parameter index from the host outside the plug-in's parameters is
// dropped here, so the operations may index their arrays with it.
void AudioEffect::setParameterClass(AEffect* e, VstInt32 index, float value)
{
    AudioEffect* object = objectOf(e);
    if (object && object->isParameter(index))
        object->setParameter(index, value);
}

float AudioEffect::getParameterClass(AEffect* e, VstInt32 index)
{
    AudioEffect* object = objectOf(e);
    return object && object->isParameter(index) ? object->getParameter(index) : 0.0f;
}

// ---- Dispatcher ------------------------------------------------------------
//
// What a host hands over is checked before an operation sees it: a null text
// or record, or an index outside the parameters, programs or pins, answers
// as if the plug-in said no (a text query with a bad index gets an empty
// text).

VstIntPtr AudioEffect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                  float opt)
{
    switch (opcode) {
    case effOpen:
        open();
        return 0;
    case effClose:
        close();
        return 0;
    // The range test is made on the full-width value, before narrowing: on a 64-bit build
    // 4294967296 would otherwise turn into program 0.
    case effSetProgram:
        // A program outside the list is ignored (negative ones too).
        if (value >= 0 && value < numPrograms)
            setProgram(VstInt32(value));
        return 0;
    case effGetProgram:
        return getProgram();
    case effSetProgramName:
        if (ptr)
            setProgramName(static_cast<char*>(ptr));
        return 0;
    case effGetProgramName:
        if (ptr)
            getProgramName(static_cast<char*>(ptr));
        return 0;
    case effGetParamLabel:
    case effGetParamDisplay:
    case effGetParamName: {
        char* text = static_cast<char*>(ptr);
        if (!text)
            return 0;
        if (!isParameter(index))
            clearText(text);
        else if (opcode == effGetParamLabel)
            getParameterLabel(index, text);
        else if (opcode == effGetParamDisplay)
            getParameterDisplay(index, text);
        else
            getParameterName(index, text);
        return 0;
    }
    case effGetVu:
        // The fraction is cut off, so a level of 0.5 answers 16383.
        return VstIntPtr(getVu() * 32767.0f);
    case effSetSampleRate:
        setSampleRate(opt);
        return 0;
    case effSetBlockSize:
        setBlockSize(VstInt32(value));
        return 0;
    case effMainsChanged:
        if (value)
            resume();
        else
            suspend();
        return 0;
    case effEditGetRect:
        return editor && ptr ? VstIntPtr(editor->getRect(static_cast<ERect**>(ptr))) : 0;
    case effEditOpen:
        return editor ? VstIntPtr(editor->open(ptr)) : 0;
    case effEditClose:
        if (editor)
            editor->close();
        return 0;
    case effEditDraw:
        if (editor)
            editor->draw(static_cast<ERect*>(ptr));
        return 0;
    case effEditMouse:
        // The x position travels in index and the y position in value.
        return editor ? VstIntPtr(editor->mouse(index, value)) : 0;
    case effEditKey:
        return editor ? VstIntPtr(editor->key(value)) : 0;
    case effEditIdle:
        if (editor)
            editor->idle();
        return 0;
    case effEditTop:
        if (editor)
            editor->top();
        return 0;
    case effEditSleep:
        if (editor)
            editor->sleep();
        return 0;
    case effIdentify:
        return MakeVstFourCC('N', 'v', 'E', 'f');
    case effGetChunk:
        // The plug-in writes the block's address through ptr.
        return ptr ? getChunk(static_cast<void**>(ptr), index != 0) : 0;
    case effSetChunk:
        // setChunk takes a 32-bit size, so larger values are refused before the cast could wrap
        // them. A size of zero does get through, and an override has to cope with it.
        if (!ptr || value < 0 || value > VstIntPtr(INT32_MAX))
            return 0;
        return setChunk(ptr, VstInt32(value), index != 0);
    default:
        return 0;
    }
}

// ---- Host calls ------------------------------------------------------------

VstIntPtr AudioEffect::callHost(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                float opt)
{
    // The record's address tells the host which plug-in is calling.
    return audioMaster ? audioMaster(&cEffect, opcode, index, value, ptr, opt) : 0;
}

void AudioEffect::setParameterAutomated(VstInt32 index, float value)
{
    // The value is stored before the host hears of it, so a host that reads the parameter back
    // during the callback gets the new one. The index is not checked on this path; callers pass a
    // valid one.
    setParameter(index, value);
    callHost(audioMasterAutomate, index, 0, nullptr, value);
}

VstInt32 AudioEffect::getMasterVersion()
{
    // An answer of 0, which is also what callHost gives without a callback, becomes version 1.
    const VstIntPtr version = callHost(audioMasterVersion);
    return version ? VstInt32(version) : 1;
}

VstInt32 AudioEffect::getCurrentUniqueId() { return VstInt32(callHost(audioMasterCurrentId)); }

void AudioEffect::masterIdle() { callHost(audioMasterIdle); }

bool AudioEffect::isInputConnected(VstInt32 input)
{
    // The host answers 0 for a connected pin, so with no callback each pin counts as connected.
    // The value argument selects the side: 0 for inputs, 1 for outputs.
    return callHost(audioMasterPinConnected, input, 0) == 0;
}

bool AudioEffect::isOutputConnected(VstInt32 output)
{
    return callHost(audioMasterPinConnected, output, 1) == 0;
}

// ---- Value-to-text ---------------------------------------------------------

namespace {
// Copies at most maxLen characters of s and a terminating zero.
void putText(const char* s, char* text, VstInt32 maxLen)
{
    // maxLen leaves out the terminator, so the buffer needs maxLen + 1 bytes: "-12345" with maxLen
    // 4 writes "-123" and a zero. A negative maxLen leaves the text untouched.
    if (!text || maxLen < 0)
        return;
    VstInt32 n = 0;
    while (s[n] && n < maxLen) {
        text[n] = s[n];
        ++n;
    }
    text[n] = 0;
}
} // namespace

void AudioEffect::int2string(VstInt32 value, char* text, VstInt32 maxLen)
{
    if (value > 99999999) {
        putText("Huge!", text, maxLen);
        return;
    }
    char buffer[16];
    int n = 0;
    // Widened to 64 bits because -2147483648 has no positive counterpart in 32.
    int64_t magnitude = value;
    if (magnitude < 0) {
        buffer[n++] = '-';
        magnitude = -magnitude;
    }
    char digits[12];
    int d = 0;
    // Digits come out lowest first and are reversed below: 305 is collected as 5, 0, 3. The test
    // at the end lets 0 still produce one digit.
    do {
        digits[d++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    while (d)
        buffer[n++] = digits[--d];
    buffer[n] = 0;
    putText(buffer, text, maxLen);
}

void AudioEffect::float2string(float value, char* text, VstInt32 maxLen)
{
    // A value that is not a number or is too wide for eight characters.
    const double v = value;
    // The comparisons are negated so that NaN, which fails both, lands here too.
    if (!(v <= 99999999.0) || !(v >= -9999999.0)) {
        putText("Huge!", text, maxLen);
        return;
    }
    constexpr int width = 8;
    char buffer[24];
    int n = 0;
    double magnitude = value;
    if (magnitude < 0) {
        buffer[n++] = '-';
        magnitude = -magnitude;
    }
    const int64_t whole = int64_t(magnitude);
    double fraction = magnitude - double(whole);
    char digits[12];
    int d = 0;
    int64_t rest = whole;
    do {
        digits[d++] = char('0' + rest % 10);
        rest /= 10;
    } while (rest);
    while (d)
        buffer[n++] = digits[--d];
    buffer[n++] = '.';
    // Decimals fill what is left of the eight characters and are cut, not rounded: 2.5 gives
    // "2.500000", and 1.9999999 gives "1.999999". With eight whole digits the loop does not run
    // and the text ends in the point.
    while (n < width) {
        fraction *= 10.0;
        int digit = int(fraction);
        // Should rounding in the multiplication reach 10, this keeps the character a digit; '0' +
        // 10 is a colon.
        if (digit > 9)
            digit = 9;
        buffer[n++] = char('0' + digit);
        fraction -= digit;
    }
    buffer[n] = 0;
    putText(buffer, text, maxLen);
}

void AudioEffect::dB2string(float value, char* text, VstInt32 maxLen)
{
    // Zero and negative amplitudes have no logarithm. An amplitude of 10 gives 20 dB, shown as
    // "20.00000".
    if (value <= 0.0f || std::isnan(value)) {
        putText("-oo", text, maxLen);
        return;
    }
    float2string(float(20.0 * std::log10(double(value))), text, maxLen);
}

void AudioEffect::Hz2string(float samples, char* text, VstInt32 maxLen)
{
    // Treats samples as the length of one period: 100 samples at 44100 Hz give "441.0000". Zero is
    // answered directly to avoid dividing by it.
    float2string(samples == 0.0f ? 0.0f : sampleRate / samples, text, maxLen);
}

void AudioEffect::ms2string(float samples, char* text, VstInt32 maxLen)
{
    // 441 samples at 44100 Hz give "10.00000".
    float2string(samples * 1000.0f / sampleRate, text, maxLen);
}
