// The instrument's settings outside the host's project: the configuration
// file's line as read and as written back, a file that cannot be read left
// as it is, and the effect slots' bundles.
#include "plugin/Configuration.h"

#include "plugin/plugin_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Each test gets its own scratch folder as the configuration's root, with the product's folder
// already made. A test puts raw bytes in the file with WriteFile and reads them with Read, or
// calls Write and compares FileBytes, so reading and writing are checked apart from each other.
class ConfigurationFile : public ::testing::Test {
protected:
    ConfigurationFile() : config(scratch.root.string())
    {
        // An ofstream creates a file but not its folders. Without this, WriteFile would fail
        // unnoticed, as it does not check its stream.
        fs::create_directories(config.ProductDataFolder());
    }
    void WriteFile(const std::string& bytes)
    {
        // Binary mode keeps CR, LF and zero bytes as given. The stream is a temporary, so the file
        // is closed before the next statement reads it.
        std::ofstream(config.FilePath(), std::ios::binary) << bytes;
    }
    // A missing file gives an empty string too, so this alone cannot show that the file exists.
    std::string FileBytes() const
    {
        std::ifstream in(config.FilePath(), std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    // Must stay declared before config, whose initializer uses scratch.root: members are built in
    // declaration order.
    kivtest::ScratchFolder scratch;
    Configuration config;
};

TEST_F(ConfigurationFile, TheFolderIsTheProductsAndItsLineIsReadWhole)
{
    EXPECT_EQ(config.ProductDataFolder(), scratch.root.string() + "/Brennick/RPD/TheKiv");
    EXPECT_EQ(config.EffectsFolder(), config.ProductDataFolder() + "/Effects");
    EXPECT_EQ(config.FilePath(), config.ProductDataFolder() + "/TheKiv.txt");
    struct Case {
        const char* what;
        std::string bytes;
        std::string line;
    };
    // A run of CRs before the line end is dropped, but a trailing space stays, as it may belong to
    // the folder's name. The zero byte case passes its length, 6, because a string built from the
    // bare literal would end at the zero.
    const Case cases[] = {
        {"a folder", "/home/me/Kits\n", "/home/me/Kits"},
        {"no line end", "/home/me/Kits", "/home/me/Kits"},
        {"CR LF", "/home/me/Kits\r\r\n", "/home/me/Kits"},
        {"a trailing space", "/home/me/Kits \n", "/home/me/Kits "},
        {"the first line", "/a\n/b\n", "/a"},
        {"up to a zero byte", std::string("/a\0/b\n", 6), "/a"},
        {"empty", "", ""},
        {"too long", std::string(1500, 'k'), std::string(Configuration::kMaxLine, 'k')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(c.bytes);
        const std::optional<std::string> line = config.Read();
        ASSERT_TRUE(line.has_value());
        EXPECT_EQ(*line, c.line);
    }
}

TEST_F(ConfigurationFile, TheContentFolderIsWrittenBackAsTheLine)
{
    EXPECT_FALSE(config.Read().has_value()) << "no file yet";
    // Write takes a path and keeps what stands before its last slash: "/home/me/Kits/" becomes the
    // line "/home/me/Kits".
    ASSERT_TRUE(config.Write("/home/me/Kits/"));
    EXPECT_EQ(FileBytes(), "/home/me/Kits\n");
    EXPECT_EQ(config.Read(), "/home/me/Kits");
    ASSERT_TRUE(config.Write("/"));
    EXPECT_EQ(FileBytes(), "\n") << "no content folder";
    EXPECT_FALSE(config.Write("/" + std::string(Configuration::kMaxLine + 1, 'k') + "/"))
        << "a line that could not be read back whole";
    EXPECT_EQ(FileBytes(), "\n");
    // Only the two writes that succeeded are counted, not the refused one.
    EXPECT_EQ(config.Writes(), 2);
}

// The longest line written is the longest read back whole; one byte more
// is refused, and the file keeps the line before.
TEST_F(ConfigurationFile, ALineOfTheLongestLengthIsWrittenAndReadBack)
{
    struct Case {
        std::size_t length;  // of the content folder's line
        bool written;
    };
    const Case cases[] = {
        {Configuration::kMaxLine - 1, true},
        {Configuration::kMaxLine, true},
        {Configuration::kMaxLine + 1, false},
    };
    ASSERT_EQ(Configuration::kMaxLine, 1023u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // Each round starts from a known short line, so a refused write shows as "/before" still
        // being there.
        ASSERT_TRUE(config.Write("/before/"));
        std::string line(c.length, 'k');
        line.front() = '/';
        // The file name is cut off at the last slash, which leaves a line of exactly c.length
        // bytes to be held against the limit.
        EXPECT_EQ(config.Write(line + "/Sample.wav"), c.written);
        EXPECT_EQ(config.Read(), c.written ? line : "/before");
    }
}

// A file that exists but cannot be read holds the user's folder: it is
// never replaced.
TEST_F(ConfigurationFile, AFileThatCannotBeReadIsNeverRewritten)
{
    // A link to itself: there, and opening it fails.
    fs::create_symlink(fs::path(config.FilePath()).filename(), config.FilePath());
    // Read gives no value here, just as for a missing file, yet Write succeeds when the file is
    // missing and must refuse here.
    EXPECT_FALSE(config.Read().has_value());
    EXPECT_FALSE(config.Write("/home/me/Kits/"));
    // is_symlink looks at the link itself without following it, so it also works on a link that
    // leads nowhere.
    EXPECT_TRUE(fs::is_symlink(config.FilePath()));
    EXPECT_EQ(config.Writes(), 0);
}

TEST(Configuration, WithoutAFolderNothingIsReadOrWritten)
{
    Configuration none("");
    EXPECT_EQ(none.ProductDataFolder(), "");
    EXPECT_FALSE(none.Read().has_value());
    EXPECT_FALSE(none.Write("/home/me/Kits/"));
    EXPECT_TRUE(none.EffectList().empty());
}

TEST(Configuration, TheEffectSlotsAreChorusDelayReverbEqualizer)
{
    using ID = corvane::VelmoraEffects::EFFECT_ID;
    const Configuration config("/data");
    const auto list = config.EffectList();
    // The paths carry no root folder: a build with 8-byte pointers expects "/x64/Chorus.vst",
    // others "/Chorus.vst".
    const std::string arch = sizeof(void*) == 8 ? "/x64" : "";
    // Stops the test on a wrong size, since the indexing below would otherwise run past the end.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].path, arch + "/Chorus.vst");
    EXPECT_EQ(list[0].id, ID::Chorus);
    EXPECT_EQ(list[1].path, arch + "/Delay.vst");
    EXPECT_EQ(list[1].id, ID::Delay);
    EXPECT_EQ(list[2].path, arch + "/Reverb.vst");
    EXPECT_EQ(list[2].id, ID::Reverb);
    EXPECT_EQ(list[3].path, arch + "/Equalizer.vst");
    EXPECT_EQ(list[3].id, ID::Equalizer);
}

} // namespace
