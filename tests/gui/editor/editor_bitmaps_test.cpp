// The editor's bitmap list: all 22 from the bundle's resources, the window
// size from the background, and an image that is missing: reported once by
// name, left empty, and sized so that no control divides by zero.
#include "gui/editor/ControlTable.h"
#include "gui/editor/EditorBitmaps.h"
#include "gui/toolkit/CBitmap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace kiveditor;
namespace fs = std::filesystem;

// Installs a locator on a folder for one test.
class Resources
{
public:
    explicit Resources(const std::string& folder) : locator(folder) { KIVGUI::setResourceLocator(&locator); }
    ~Resources() { KIVGUI::setResourceLocator(nullptr); }

private:
    KIVGUI::FolderResourceLocator locator;
};

// A copy of the bundle's resources without some files.
fs::path resourcesWithout(const std::vector<std::string>& left_out, const char* name)
{
    const fs::path dir = fs::path(KIV_EDITOR_OUTPUT_DIR) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto& entry : fs::directory_iterator(KIV_RESOURCES_DIR)) {
        const std::string file = entry.path().filename().string();
        bool skip = false;
        for (const std::string& l : left_out)
            skip = skip || file == l + ".png";
        if (!skip)
            fs::copy_file(entry.path(), dir / file);
    }
    return dir;
}

TEST(EditorBitmaps, LoadsAllTwentyTwoAndTakesTheWindowSizeFromTheBackground)
{
    Resources resources(KIV_RESOURCES_DIR);
    std::vector<std::string> reports;
    EditorBitmaps bitmaps([&](const std::string& m) { reports.push_back(m); });
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(bitmaps.missingCount(), 0);
    for (int i = 0; i < kNumBitmaps; ++i)
        EXPECT_TRUE(bitmaps[i] && bitmaps[i]->isLoaded()) << i;
    EXPECT_EQ(bitmaps[-1], nullptr);
    EXPECT_EQ(bitmaps[kNumBitmaps], nullptr);
    EXPECT_EQ(bitmaps.windowWidth(), 872);
    EXPECT_EQ(bitmaps.windowHeight(), 484);
    // Ids that share a file load the same picture.
    EXPECT_EQ(bitmaps[0]->getHeight(), bitmaps[7]->getHeight());
    EXPECT_EQ(bitmaps[8]->getHeight(), bitmaps[20]->getHeight());
}

TEST(EditorBitmaps, AMissingImageIsReportedOnceAndItsControlsGetNoSize)
{
    Resources resources(resourcesWithout({"Kiv_pad", "Kiv_knob_white"}, "missing_two").string());
    std::vector<std::string> reports;
    EditorBitmaps bitmaps([&](const std::string& m) { reports.push_back(m); });
    ASSERT_EQ(reports.size(), 2u) << "Kiv_pad serves two ids and is named once";
    EXPECT_NE(reports[0].find("Kiv_pad"), std::string::npos);
    EXPECT_NE(reports[1].find("Kiv_knob_white"), std::string::npos);
    EXPECT_EQ(bitmaps.missingCount(), 3);
    EXPECT_FALSE(bitmaps[0]->isLoaded());
    EXPECT_FALSE(bitmaps[7]->isLoaded());
    EXPECT_TRUE(bitmaps[kBmpBackground]->isLoaded());

    // The controls built on them come out empty instead of dividing by 0.
    ControlRecords params;
    ViewRecords views;
    initParameters(params, views);
    for (int i : {kVolume, kFirstPad, kLastPad}) {
        const guiParam& p = params[std::size_t(i)];
        KIVGUI::CBitmap* b = bitmaps[p.bitmapIndex];
        EXPECT_TRUE(controlRect(p, b->getWidth(), b->getHeight()).isEmpty()) << i;
        EXPECT_EQ(knobImageCount(b->getWidth(), b->getHeight()), 0);
    }
}

TEST(EditorBitmaps, NoResourcesAtAllLeavesAnEmptyWindowAndOneReportPerFile)
{
    const fs::path empty = fs::path(KIV_EDITOR_OUTPUT_DIR) / "no_resources";
    fs::remove_all(empty);
    fs::create_directories(empty);
    Resources resources(empty.string());
    int reports = 0;
    EditorBitmaps bitmaps([&](const std::string&) { ++reports; });
    EXPECT_EQ(reports, 20);
    EXPECT_EQ(bitmaps.missingCount(), 22);
    EXPECT_EQ(bitmaps.windowWidth(), 0);
    EXPECT_EQ(bitmaps.windowHeight(), 0);
}

} // namespace
