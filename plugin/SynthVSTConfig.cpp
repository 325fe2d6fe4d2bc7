// The instrument object's configuration and data folder: the product data
// folder, the configuration file naming the content folder, the program
// list scanned from the instrument folder, and the effect bundles.
#include "plugin/SynthVST.h"

#include "engine/effects/Effect.h"
#include "engine/io/SafeSave.h"
#include "engine/synth/SynthEngine.h"
#include "plugin/HostText.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

namespace {

constexpr std::size_t kMaxConfigLine = 1023;

} // namespace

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
    configReadFailed_ = false;
    if (productDataFolder_.empty())
        return;
    const std::string path = GetConfigFilePath();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // No file is the normal first start; a file we may not open is the
        // user's and must survive.
        configReadFailed_ = errno != ENOENT && errno != ENOTDIR;
        return;
    }
    std::string line;
    char buffer[256];
    bool done = false;
    while (!done && line.size() < kMaxConfigLine) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            configReadFailed_ = true;
            break;
        }
        if (got == 0)
            break;
        for (ssize_t i = 0; i < got; ++i) {
            if (buffer[i] == '\n' || buffer[i] == 0 || line.size() >= kMaxConfigLine) {
                done = true;
                break;
            }
            line.push_back(buffer[i]);
        }
    }
    ::close(fd);
    if (configReadFailed_)
        return;
    // A file edited on Windows ends its line in CR LF: the CR is no part of
    // the folder (a trailing space is, and stays). All CRs that end the line
    // go, so the line written back reads as the same folder again.
    while (!line.empty() && line.back() == '\r')
        line.pop_back();
    SynthConfig& c = *config_;
    c.sampleDirectory = line + "/";
    c.contentFolder = line;
    const std::size_t slash = line.rfind('/');
    if (c.engine)
        c.engine->context.instrumentFolder =
            slash == std::string::npos ? std::string() : line.substr(0, slash + 1);
}

void synthVST::updateConfigFile()
{
    // After a failed read the file still holds the user's folder, which
    // this rewrite would replace with the default.
    if (configReadFailed_ || productDataFolder_.empty())
        return;
    const std::string& directory = config_->sampleDirectory;
    const std::size_t slash = directory.rfind('/');
    const std::string line = slash == std::string::npos ? directory : directory.substr(0, slash);
    if (line.size() > kMaxConfigLine)
        return;  // it could not be read back whole
    const std::string target = GetConfigFilePath();
    std::string temporary = velmora::TemporaryNameFor(target);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            velmora::RemoveTemporary(temporary);
            return;
        }
        out << line << '\n';
        out.close();
        if (!out) {
            velmora::RemoveTemporary(temporary);
            return;
        }
    }
    if (!velmora::ReplaceTarget(temporary, target)) {
        velmora::RemoveTemporary(temporary);
        return;
    }
    ++configWrites_;
}

void synthVST::BuildEffectList()
{
    struct QRV_EFFECTINFO {
        std::string path;
        corvane::VelmoraEffects::EFFECT_ID id;
    };
    using ID = corvane::VelmoraEffects::EFFECT_ID;
    // The 64-bit bundle's effects live in Effects/x64/, the 32-bit
    // bundle's in Effects/ itself.
    const std::string arch = sizeof(void*) == 8 ? "/x64" : "";
    const QRV_EFFECTINFO effects[] = {
        {arch + "/Chorus" + ".vst", ID::Chorus},
        {arch + "/Delay" + ".vst", ID::Delay},
        {arch + "/Reverb" + ".vst", ID::Reverb},
        {arch + "/Equalizer" + ".vst", ID::Equalizer},
    };
    corvane::SynthEngine* engine = config_->engine;
    if (!engine || productDataFolder_.empty())
        return;
    for (const QRV_EFFECTINFO& effect : effects)
        engine->AddEffect(effect.id, effectsFolder_ + effect.path);
}
