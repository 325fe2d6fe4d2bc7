// The windowed file stream the instrument loader reads through: whatever
// the window's size, every read, seek and position it gives is what a
// string stream over the same bytes gives; past the end, before the start,
// on a missing file and after the file changed it fails or follows the file
// as a file stream does.
#include "engine/io/FileReadStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>

using corvane::FileReadBuffer;
using corvane::FileReadStream;

namespace {

class FileReadStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = std::filesystem::temp_directory_path() /
                 ("kiv-file-read-stream-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        path = (folder / "bytes.bin").string();
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    void Write(const std::string& bytes)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }

    std::filesystem::path folder;
    std::string path;
};

// A fixed-seed walk of reads (of none to several windows' worth of bytes),
// seeks from the start, from here (back and forth) and from the end, and
// position queries, against a string stream, for windows from one byte to
// more than the file. A failed read is cleared, as the loader does.
TEST_F(FileReadStreamTest, ReadsSeeksAndTellsAsAStringStreamDoes)
{
    std::mt19937 random(20261213);
    std::string bytes(10007, '\0');
    for (char& b : bytes)
        b = char(random() & 0xFF);
    Write(bytes);
    for (std::size_t window : {std::size_t(1), std::size_t(7), std::size_t(64), std::size_t(4096),
                               std::size_t(20000), FileReadBuffer::kDefaultWindowBytes}) {
        SCOPED_TRACE(window);
        FileReadStream file(path, window);
        ASSERT_TRUE(file.is_open());
        ASSERT_TRUE(file.good());
        std::istringstream model(bytes);
        const int64_t size = int64_t(bytes.size());
        for (int step = 0; step < 3000; ++step) {
            SCOPED_TRACE(step);
            const int what = int(random() % 6);
            if (what <= 1) {
                const std::size_t n = random() % (3 * window + 3);
                std::string a(n, '\0'), b(n, '\0');
                file.read(a.data(), std::streamsize(n));
                model.read(b.data(), std::streamsize(n));
                ASSERT_EQ(file.gcount(), model.gcount());
                ASSERT_EQ(a.substr(0, std::size_t(file.gcount())), b.substr(0, std::size_t(model.gcount())));
                ASSERT_EQ(file.rdstate(), model.rdstate());
                if (!file.good()) {
                    file.clear();
                    model.clear();
                }
            } else if (what == 2) {
                const auto to = std::streamoff(random() % uint64_t(size + 1));
                file.seekg(to);
                model.seekg(to);
            } else if (what == 3) {
                const int64_t here = model.tellg();
                const int64_t span = int64_t(2 * window + 2);
                const int64_t to = std::clamp<int64_t>(here + int64_t(random() % uint64_t(2 * span + 1)) - span,
                                                       0, size);
                file.seekg(std::streamoff(to - here), std::ios::cur);
                model.seekg(std::streamoff(to - here), std::ios::cur);
            } else if (what == 4) {
                const auto back = std::streamoff(random() % uint64_t(size + 1));
                file.seekg(-back, std::ios::end);
                model.seekg(-back, std::ios::end);
            } else {
                ASSERT_EQ(file.peek(), model.peek());
                if (!file.good()) {
                    file.clear();
                    model.clear();
                }
            }
            ASSERT_EQ(file.rdstate(), model.rdstate());
            ASSERT_EQ(std::streamoff(file.tellg()), std::streamoff(model.tellg()));
        }
    }
}

TEST_F(FileReadStreamTest, FailsWhereAFileStreamFails)
{
    Write("0123456789");
    FileReadStream file(path, 4);
    char c[4] = {};
    // Past the end: the seek holds, a read there fails.
    file.seekg(25);
    EXPECT_TRUE(file.good());
    EXPECT_EQ(std::streamoff(file.tellg()), 25);
    file.read(c, 1);
    EXPECT_TRUE(file.fail());
    EXPECT_EQ(file.gcount(), 0);
    // Before the start: the seek fails and the position stays.
    file.clear();
    file.seekg(3);
    file.seekg(-4, std::ios::cur);
    EXPECT_TRUE(file.fail());
    file.clear();
    EXPECT_EQ(std::streamoff(file.tellg()), 3);
    file.seekg(-11, std::ios::end);
    EXPECT_TRUE(file.fail());
    file.clear();
    file.seekg(-1, std::ios::end);
    file.read(c, 2);
    EXPECT_EQ(file.gcount(), 1);
    EXPECT_EQ(c[0], '9');
    EXPECT_TRUE(file.eof());
    // Writes never reach the file.
    file.clear();
    file.write("x", 1);
    EXPECT_TRUE(file.bad());
    std::ifstream check(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(check), {}), "0123456789");
    // A file that is not there.
    FileReadStream missing((folder / "missing.bin").string());
    EXPECT_FALSE(missing.is_open());
    EXPECT_TRUE(missing.fail());
    missing.clear();
    missing.seekg(0);
    EXPECT_TRUE(missing.fail());
    missing.clear();
    EXPECT_EQ(missing.get(), std::char_traits<char>::eof());
}

// A dropped window reads the file as it is now: new bytes where the window
// held old ones, and the new end.
TEST_F(FileReadStreamTest, ADroppedWindowSeesTheFileAsItIsNow)
{
    Write("abcdefgh");
    FileReadStream file(path, 64);
    char c[4] = {};
    file.read(c, 4);
    ASSERT_EQ(std::string(c, 4), "abcd");
    Write("ABCDEFGHIJKL");
    file.DropWindow();
    EXPECT_EQ(std::streamoff(file.tellg()), 4);
    file.read(c, 4);
    EXPECT_EQ(std::string(c, 4), "EFGH");
    file.seekg(0, std::ios::end);
    EXPECT_EQ(std::streamoff(file.tellg()), 12);
    file.seekg(0);
    file.read(c, 4);
    EXPECT_EQ(std::string(c, 4), "ABCD");
}

} // namespace
