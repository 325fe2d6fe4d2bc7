// The instrument object's configuration and programs: what the
// configuration file (Configuration) says, applied to the instrument and
// its engine, the effect bundles loaded into the effect chain, and the
// program list scanned from the instrument folder.
#include "plugin/SynthVST.h"

#include "engine/synth/SynthEngine.h"

// ---- Programs --------------------------------------------------------------

const std::string& synthVST::GetInstrumentFolder() const
{
    static const std::string none;
    return config_ && config_->engine ? config_->engine->context.instrumentFolder : none;
}

void synthVST::SetProgramCount(int count)
{
    numPrograms = count;
    cEffect.numPrograms = count;
}

void synthVST::ScanAndAddFilesToList()
{
    programs_ = kiv::ScanProgramList(GetInstrumentFolder(), config_->contentFolder);
    SetProgramCount(int(programs_.size()));
}

// ---- Configuration file and effect bundles ---------------------------------

void synthVST::loadConfigFile()
{
    const std::optional<std::string> line = configuration_.Read();
    if (!line)
        return;
    SynthConfig& c = *config_;
    c.sampleDirectory = *line + "/";
    c.contentFolder = *line;
    const std::size_t slash = line->rfind('/');
    if (c.engine)
        c.engine->context.instrumentFolder =
            slash == std::string::npos ? std::string() : line->substr(0, slash + 1);
}

void synthVST::updateConfigFile()
{
    configuration_.Write(config_->sampleDirectory);
}

void synthVST::BuildEffectList()
{
    corvane::SynthEngine* engine = config_->engine.get();
    if (!engine)
        return;
    for (const Configuration::QRV_EFFECTINFO& effect : configuration_.EffectList())
        engine->AddEffect(effect.id, configuration_.EffectsFolder() + effect.path);
}
