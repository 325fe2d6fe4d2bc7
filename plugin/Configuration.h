// The instrument's settings outside the host's project: the product data
// folder under the user's data folder, its one-line configuration file
// naming the content folder, and the effect bundles its effects folder
// holds for the four effect slots.
//
// UI thread only.
#pragma once

#include "engine/effects/Effect.h"

#include <optional>
#include <string>
#include <vector>

class Configuration {
public:
    // The longest line read or written.
    static constexpr std::size_t kMaxLine = 1023;

    // No folder: nothing is read or written.
    Configuration() = default;
    // The product data folder in userDataFolder (no folder when that is
    // empty).
    explicit Configuration(const std::string& userDataFolder);

    const std::string& ProductDataFolder() const { return productDataFolder_; }
    const std::string& EffectsFolder() const { return effectsFolder_; }
    std::string FilePath() const { return productDataFolder_ + "/TheKiv.txt"; }

    // The configuration file's line: up to its first newline or zero byte,
    // at most kMaxLine bytes, without the CRs that end it. None when there
    // is no file (or no folder), or when it could not be read: a file that
    // exists but was not read is never written afterwards.
    std::optional<std::string> Read();
    // Writes the content folder of sampleDirectory (up to its last "/") as
    // the file's line, through a temporary file renamed over it. False,
    // nothing written, after a failed read, without a folder, for a line
    // too long to read back, or when the write fails.
    bool Write(const std::string& sampleDirectory);
    // The files written so far.
    int Writes() const { return writes_; }

    // An effect slot's bundle: its path below the effects folder and the
    // effect id it is loaded as.
    struct QRV_EFFECTINFO {
        std::string path;
        corvane::VelmoraEffects::EFFECT_ID id;
    };
    // The effect slots' bundles in slot order: chorus, delay, reverb,
    // equalizer (in x64/ for the 64-bit bundle, in the effects folder itself
    // for the 32-bit one); none without a folder.
    std::vector<QRV_EFFECTINFO> EffectList() const;

private:
    std::string productDataFolder_;
    std::string effectsFolder_;
    bool readFailed_ = false;
    int writes_ = 0;
};
