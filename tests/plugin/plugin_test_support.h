// Shared helpers of the plug-in layer's tests: a scratch folder per test
// with the test effects' call log, bundle layouts, and fxp files.
#pragma once

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kivtest {

namespace fs = std::filesystem;

// A fresh folder for the test, with the test effects logging into it.
class ScratchFolder {
public:
    ScratchFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "kiv-plugin-XXXXXX").string();
        char* made = mkdtemp(pattern.data());
        if (!made)
            throw std::runtime_error("no scratch folder");
        root = made;
        log = root / "calls.log";
        setenv("KIV_TESTFX_LOG", log.c_str(), 1);
    }
    ~ScratchFolder()
    {
        unsetenv("KIV_TESTFX_LOG");
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // The lines the test effects have logged so far; clears the log.
    std::vector<std::string> TakeLog()
    {
        std::vector<std::string> lines;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        in.close();
        std::error_code ec;
        fs::remove(log, ec);
        return lines;
    }
    // A bundle folder name.vst/Contents/x86_64-linux/<so> linking to module.
    std::string Bundle(const std::string& name, const std::string& module,
                       const std::string& soName = "")
    {
        const fs::path bundle = root / (name + ".vst");
        const fs::path folder = bundle / "Contents" / "x86_64-linux";
        fs::create_directories(folder);
        fs::create_symlink(module, folder / (soName.empty() ? name + ".so" : soName));
        return bundle.string();
    }
    // A plain file name.vst that links to module.
    std::string LinkedFile(const std::string& name, const std::string& module)
    {
        const fs::path file = root / (name + ".vst");
        fs::create_symlink(module, file);
        return file.string();
    }
    std::string Write(const std::string& name, const std::string& bytes)
    {
        const fs::path file = root / name;
        std::ofstream(file, std::ios::binary) << bytes;
        return file.string();
    }

    fs::path root;
    fs::path log;
};

// True while the process has the shared object at path loaded.
inline bool IsLibraryLoaded(const std::string& path)
{
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return false;
    dlclose(handle);
    return true;
}

inline void PutBE(std::string& s, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        s.push_back(char((v >> shift) & 0xFF));
}

inline uint32_t Tag(const char (&t)[5])
{
    return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 |
           uint32_t(uint8_t(t[2])) << 8 | uint32_t(uint8_t(t[3]));
}

// An fxp program file: parameters ("FxCk") when chunk is null, else an
// opaque chunk ("FPCh") with an optional declared size.
inline std::string Fxp(const char (&magic)[5], const char (&kind)[5], uint32_t id,
                       const std::vector<float>& params, const std::string* chunk = nullptr,
                       int64_t declaredCount = -1)
{
    std::string body;
    PutBE(body, Tag(kind));
    PutBE(body, 1);  // format version
    PutBE(body, id);
    PutBE(body, 1);  // plug-in version
    const uint32_t count = declaredCount >= 0 && !chunk ? uint32_t(declaredCount)
                                                        : uint32_t(params.size());
    PutBE(body, count);
    body.append(28, '\0');
    if (!chunk) {
        for (float value : params) {
            uint32_t bits;
            std::memcpy(&bits, &value, 4);
            PutBE(body, bits);
        }
    } else {
        PutBE(body, declaredCount >= 0 ? uint32_t(declaredCount) : uint32_t(chunk->size()));
        body += *chunk;
    }
    std::string file;
    PutBE(file, Tag(magic));
    PutBE(file, uint32_t(body.size()));
    return file + body;
}

} // namespace kivtest
