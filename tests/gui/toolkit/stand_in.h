// Stand-in programs for the tests of the dialogs: a folder of scripts put in
// front of PATH for one test, and environment variables set or cleared for
// the length of a test.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kivtest {

// Sets or clears an environment variable for one test.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const char* value) : key(name)
    {
        if (const char* old = std::getenv(name))
            saved = old, had = true;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (had)
            setenv(key.c_str(), saved.c_str(), 1);
        else
            unsetenv(key.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string key;
    std::string saved;
    bool had = false;
};

// A folder of the test's own, first in PATH while the object lives. It lies
// in the working folder rather than /tmp, which may not allow running
// programs.
class StandInFolder
{
public:
    StandInFolder()
        : dir(std::filesystem::current_path() /
              ("kiv_standin_" + std::to_string(getpid()) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name())),
          path("PATH", nullptr)
    {
        std::filesystem::create_directories(dir);
        setenv("PATH", (dir.string() + ":/usr/bin:/bin").c_str(), 1);
    }
    ~StandInFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    StandInFolder(const StandInFolder&) = delete;
    StandInFolder& operator=(const StandInFolder&) = delete;

    // An executable shell script called name.
    void writeScript(const std::string& name, const std::string& body,
                     const std::string& shell = "/bin/sh") const
    {
        const std::filesystem::path script = dir / name;
        std::ofstream(script) << "#!" << shell << "\n" << body;
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }
    std::string read(const std::string& name) const
    {
        std::ifstream in(dir / name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    std::filesystem::path file(const std::string& name) const { return dir / name; }

    // A stand-in that records its calls and answers as told: script lines
    // that write its arguments to the file "args", each ended by a NUL
    // byte; script lines that print the file "answer" and exit with the
    // code in "code"; and those two files written.
    std::string recordArgs() const
    {
        return "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + dir.string() + "/args'\n";
    }
    std::string printAnswer() const
    {
        return "cat '" + dir.string() + "/answer'\nexit $(cat '" + dir.string() + "/code')\n";
    }
    void answer(const std::string& bytes, int code) const
    {
        std::ofstream(file("answer"), std::ios::binary) << bytes;
        std::ofstream(file("code")) << code;
    }
    // The arguments recorded in a file, each ended by a NUL byte.
    std::vector<std::string> args(const std::string& name = "args") const
    {
        const std::string all = read(name);
        std::vector<std::string> out;
        std::size_t from = 0;
        for (std::size_t end; (end = all.find('\0', from)) != std::string::npos; from = end + 1)
            out.push_back(all.substr(from, end - from));
        return out;
    }

    const std::filesystem::path dir;

private:
    ScopedEnv path;
};

} // namespace kivtest
