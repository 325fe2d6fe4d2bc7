#include "plugin/Configuration.h"

#include "engine/io/SafeSave.h"
#include "plugin/HostText.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

Configuration::Configuration(const std::string& userDataFolder)
{
    productDataFolder_ = userDataFolder.empty() ? std::string() : userDataFolder + "/Brennick/RPD" + "/TheKiv";
    kiv::ForwardSlashes(productDataFolder_);
    effectsFolder_ = productDataFolder_ + "/Effects";
}

std::optional<std::string> Configuration::Read()
{
    readFailed_ = false;
    if (productDataFolder_.empty())
        return std::nullopt;
    const std::string path = FilePath();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // No file is the normal first start; a file we may not open is the
        // user's and must survive.
        readFailed_ = errno != ENOENT && errno != ENOTDIR;
        return std::nullopt;
    }
    std::string line;
    char buffer[256];
    bool done = false;
    while (!done && line.size() < kMaxLine) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            readFailed_ = true;
            break;
        }
        if (got == 0)
            break;
        for (ssize_t i = 0; i < got; ++i) {
            if (buffer[i] == '\n' || buffer[i] == 0 || line.size() >= kMaxLine) {
                done = true;
                break;
            }
            line.push_back(buffer[i]);
        }
    }
    ::close(fd);
    if (readFailed_)
        return std::nullopt;
    // A file edited on Windows ends its line in CR LF: the CR is no part of
    // the folder (a trailing space is, and stays). All CRs that end the line
    // go, so the line written back reads as the same folder again.
    while (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

bool Configuration::Write(const std::string& sampleDirectory)
{
    // After a failed read the file still holds the user's folder, which
    // this rewrite would replace with the default.
    if (readFailed_ || productDataFolder_.empty())
        return false;
    const std::size_t slash = sampleDirectory.rfind('/');
    const std::string line = slash == std::string::npos ? sampleDirectory : sampleDirectory.substr(0, slash);
    if (line.size() > kMaxLine)
        return false;  // it could not be read back whole
    const std::string target = FilePath();
    std::string temporary = velmora::TemporaryNameFor(target);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            velmora::RemoveTemporary(temporary);
            return false;
        }
        out << line << '\n';
        out.close();
        if (!out) {
            velmora::RemoveTemporary(temporary);
            return false;
        }
    }
    if (!velmora::ReplaceTarget(temporary, target)) {
        velmora::RemoveTemporary(temporary);
        return false;
    }
    ++writes_;
    return true;
}

std::vector<Configuration::QRV_EFFECTINFO> Configuration::EffectList() const
{
    if (productDataFolder_.empty())
        return {};
    using ID = corvane::VelmoraEffects::EFFECT_ID;
    const std::string arch = sizeof(void*) == 8 ? "/x64" : "";
    return {
        {arch + "/Chorus" + ".vst", ID::Chorus},
        {arch + "/Delay" + ".vst", ID::Delay},
        {arch + "/Reverb" + ".vst", ID::Reverb},
        {arch + "/Equalizer" + ".vst", ID::Equalizer},
    };
}
