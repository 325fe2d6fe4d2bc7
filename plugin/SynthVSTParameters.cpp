// The instrument object's host parameters on the UI thread: automation,
// the editor's changes, names and labels (setParameter and getParameter,
// which may come on the audio thread, are in SynthVSTProcess.cpp).
#include "plugin/SynthVST.h"

#include "engine/control/HostParameters.h"
#include "plugin/EditorLink.h"
#include "plugin/HostText.h"

void synthVST::setParameterAutomated(VstInt32 index, float value)
{
    if (index >= 0 && index < kiv::kNumHostParameters) {
        AudioEffectX::setParameterAutomated(index, value);
        return;
    }
    // The editor's own controls beyond the host's 16 (UI thread): the host
    // is not told, and the editor keeps the value.
    try {
        editorLink_->SetParameter(index, value);
    } catch (...) {
    }
}

void synthVST::EditorParameterChanged(VstInt32 index, float value)
{
    if (params_.SetFromEditor(index, value) && audioMaster)
        audioMaster(&cEffect, audioMasterAutomate, index, 0, nullptr, value);
}

void synthVST::ApplyParametersToEditor()
{
    editorLink_->ShowHostValues(params_.TakeForEditor());
}

void synthVST::getParameterName(VstInt32 index, char* text)
{
    if (!text)
        return;
    const bool used = index >= 0 && index < kiv::kNumHostParameters;
    kiv::HostCopy(text, used ? kiv::kHostParameters[std::size_t(index)].name : "Reserved",
                  kVstMaxParamStrLen);
}

void synthVST::getParameterLabel(VstInt32 index, char* text)
{
    if (!text)
        return;
    text[0] = 0;
    if (index >= 0 && index < kiv::kNumHostParameters)
        kiv::HostCopy(text, kiv::kHostParameters[std::size_t(index)].units, kVstMaxParamStrLen);
}

void synthVST::getParameterDisplay(VstInt32, char* text)
{
    if (text)
        text[0] = 0;
}

bool synthVST::beginEdit(VstInt32 index)
{
    return index >= 0 && index < kiv::kNumHostParameters && AudioEffectX::beginEdit(index);
}

bool synthVST::endEdit(VstInt32 index)
{
    return index >= 0 && index < kiv::kNumHostParameters && AudioEffectX::endEdit(index);
}
