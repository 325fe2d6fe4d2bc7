// The load-error handler with dialogs: its questions and their texts, the
// chooser it runs for a missing sample, and what a real sample load does
// with its answers (one question for many missing files when the user says
// Cancel; a located folder serving the next missing file); without a
// display nothing waits for an answer.
#include "gui/editor/ErrorHandlerGUI.h"

#include "engine/sampler/sampler_fixtures.h"
#include "plugin/editor/dialog_script.h"
#include "plugin/editor/plugin_kit.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace kivtest;
using kiveditor::CErrorHandler_GUI;

// Clears the absolutePath flag after the zone is built and before it goes to a load, so the tests
// below get a zone whose file name is not taken as a full path.
corvane::SamplerZone* RelativeZone(const std::string& name, const SampleFile& f, int key)
{
    corvane::SamplerZone* z = MakeSampleZone(name, f, key, key);
    z->sample.GetSampleData()->absolutePath = false;
    return z;
}

TEST(CErrorHandlerGUI, QuestionsShowTheirTextsAndFollowTheAnswer)
{
    // Each pass builds its own dialogs and handler, so the record of shown alerts starts empty and
    // indices 0 and 1 are this pass's two questions.
    for (const bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        ScriptedDialogs dialogs;
        CErrorHandler_GUI handler;
        // One answer for each of the two questions, both the same, so each return value can be
        // compared with ok.
        dialogs.alerts.answers = {ok, ok};
        EXPECT_EQ(handler.ShouldHandleMissingFiles(), ok);
        std::string missing = "/kits/Snare.wav";
        std::string chosen = "/elsewhere/Snare 2.wav";
        EXPECT_EQ(handler.HandleMismatchedFiles(missing, chosen), ok);
        // Stops the test here if an alert is missing, because the lines below index both entries.
        ASSERT_EQ(dialogs.alerts.shown.size(), 2u);
        const auto& first = dialogs.alerts.shown[0];
        EXPECT_EQ(first.title, "Missing Sample Files.");
        EXPECT_EQ(first.message, "Missing sample files were encountered. Would you like to locate them?");
        EXPECT_TRUE(first.showOK);
        EXPECT_TRUE(first.showCancel);
        const auto& second = dialogs.alerts.shown[1];
        EXPECT_EQ(second.title, "Mismatched files!");
        // The message names the chosen file first and the missing one second, the reverse of the
        // argument order in the call above.
        EXPECT_EQ(second.message,
                  "The file you are trying to load:\n/elsewhere/Snare 2.wav\nis not the same as the "
                  "missing file:\n/kits/Snare.wav. \n\nDo you want to locate the file again ?");
        EXPECT_TRUE(second.showOK && second.showCancel);
        EXPECT_EQ(dialogs.choosers(), 0);
    }
}

TEST(CErrorHandlerGUI, TheChooserLocatesOneWavFileOrLeavesBothTextsOnCancel)
{
    ScriptedDialogs dialogs;
    CErrorHandler_GUI handler;
    // Only the first chooser gets a path. The second has no scripted choice, which is how it comes
    // to be cancelled further down.
    dialogs.choose(1, "/home/u/Found Kits/Kick 1.wav");
    std::string file = "/old/kits/Kick 1.wav";
    std::string folder = "unchanged";
    // Both arguments are outputs on success: file goes in as the missing path and comes back as
    // the chosen one, and folder becomes the chosen file's directory with its closing slash.
    ASSERT_TRUE(handler.HandleMissingFileError(file, folder));
    EXPECT_EQ(file, "/home/u/Found Kits/Kick 1.wav");
    EXPECT_EQ(folder, "/home/u/Found Kits/");
    EXPECT_TRUE(dialogs.hasArg(1, "--title=Locate File: /old/kits/Kick 1.wav"));
    // The title carries the whole missing path, but the starting location is only its folder part,
    // cut after the last slash.
    EXPECT_TRUE(dialogs.hasArg(1, "--filename=/old/kits/"));
    EXPECT_FALSE(dialogs.hasArg(1, "--multiple"));
    EXPECT_TRUE(dialogs.hasArg(1, "--file-filter=Wav File | *.wav *.WAV"));

    // The second chooser is cancelled.
    file = "/old/kits/Snare.wav";
    // The first call overwrote folder, so it is set again; otherwise a cancel that left it alone
    // could not be told from one that wrote to it.
    folder = "unchanged";
    EXPECT_FALSE(handler.HandleMissingFileError(file, folder));
    EXPECT_EQ(file, "/old/kits/Snare.wav");
    EXPECT_EQ(folder, "unchanged");
    EXPECT_EQ(dialogs.choosers(), 2);
}

TEST(CErrorHandlerGUI, MakePathFromNameKeepsTheFolderWithItsSlash)
{
    // The folder is everything up to and including the last slash: "/a/b/c.wav" gives "/a/b/", a
    // name without a slash gives an empty folder, and "a/b/" comes back whole.
    const std::pair<const char*, const char*> cases[] = {
        {"/a/b/c.wav", "/a/b/"}, {"c.wav", ""}, {"/c.wav", "/"}, {"", ""}, {"a/b/", "a/b/"}};
    for (const auto& [path, folder] : cases) {
        // Starts non-empty so that the cases expecting an empty folder show the output was really
        // cleared.
        std::string out = "x";
        corvane::CErrorHandler::makePathFromName(path, out);
        EXPECT_EQ(out, folder) << path;
    }
}

// Both ways of playing samples ask the same questions.
class MissingSamples : public ::testing::TestWithParam<bool> {};

TEST_P(MissingSamples, CancelOnTheFirstQuestionAsksNothingMore)
{
    ScriptedDialogs dialogs;
    dialogs.alerts.answers = {false};
    CErrorHandler_GUI handler;
    SamplerRig::Options options;
    options.streaming = GetParam();
    SamplerRig rig(options);
    // Set before the load, since the questions are asked while the samples load.
    rig.synth->SetErrorHandler(&handler);
    SampleFile f;
    rig.Load([&] {
        std::vector<corvane::Zone*> zones;
        // Five different names, gone0.wav to gone4.wav on keys 36 to 40, none of them written to
        // disk, so a question per file would show up as five alerts.
        for (int i = 0; i < 5; ++i)
            zones.push_back(RelativeZone("gone" + std::to_string(i) + ".wav", f, 36 + i));
        return zones;
    });
    EXPECT_EQ(dialogs.alerts.shown.size(), 1u);
    EXPECT_EQ(dialogs.choosers(), 0);
    // The zones themselves survive the cancelled load; they only lack sample data.
    for (corvane::SamplerZone* z : rig.Zones())
        EXPECT_FALSE(z->HasSampleData());
    rig.synth->SetErrorHandler(nullptr);
}

TEST_P(MissingSamples, ALocatedFileServesTheNextMissingOneFromItsFolder)
{
    ScriptedDialogs dialogs;
    dialogs.alerts.answers = {true};
    CErrorHandler_GUI handler;
    SamplerRig::Options options;
    options.streaming = GetParam();
    SamplerRig rig(options);
    SampleFile f;
    // The files go into a subfolder, so the bare names a.wav and b.wav are not found where the
    // zones first look. The folder is created before anything is written into it.
    std::filesystem::create_directories(rig.dir.path / "moved");
    const std::string a = rig.dir.Write("moved/a.wav", SampleFileBytes(f));
    rig.dir.Write("moved/b.wav", SampleFileBytes(f));
    dialogs.choose(1, a);
    rig.synth->SetErrorHandler(&handler);
    // The order matters: a.wav is missed first and takes the only scripted choice, and its folder
    // then has to serve b.wav.
    rig.Load([&] { return std::vector<corvane::Zone*>{RelativeZone("a.wav", f, 36), RelativeZone("b.wav", f, 37)}; });
    EXPECT_EQ(dialogs.alerts.shown.size(), 1u);
    EXPECT_EQ(dialogs.choosers(), 1) << "b.wav is found in a.wav's folder";
    const auto zones = rig.Zones();
    ASSERT_EQ(zones.size(), 2u);
    for (corvane::SamplerZone* z : zones)
        EXPECT_TRUE(z->HasSampleData());
    // Each is named by the path it loaded from, so a save names it.
    std::string file;
    ASSERT_TRUE(zones[1]->GetFileName(file));
    EXPECT_EQ(file, (rig.dir.path / "moved" / "b.wav").string());
    rig.synth->SetErrorHandler(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Modes, MissingSamples, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Streamed" : "Memory"; });

TEST(CErrorHandlerGUI, WithoutADisplayEveryQuestionIsCancelledAtOnce)
{
    // Both variables are cleared, because either an X11 or a Wayland display would count as one.
    ScopedEnv x("DISPLAY", nullptr);
    ScopedEnv w("WAYLAND_DISPLAY", nullptr);
    KIVGUI::setAlertService(nullptr);  // the real alerts
    CErrorHandler_GUI handler;
    // Keeps the alerts' text out of the test log; it is dropped here, and the last test checks
    // such text.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(handler.ShouldHandleMissingFiles());
    std::string file = "/k/a.wav", folder = "f";
    EXPECT_FALSE(handler.HandleMissingFileError(file, folder));
    std::string other = "/k/b.wav";
    EXPECT_FALSE(handler.HandleMismatchedFiles(file, other));
    testing::internal::GetCapturedStderr();
    // A cancelled question must leave the caller's path and folder as they were.
    EXPECT_EQ(file, "/k/a.wav");
    EXPECT_EQ(folder, "f");
}

// The instrument object asks through these dialogs when it loads.
TEST(CErrorHandlerGUI, TheInstrumentAsksAboutItsMissingSamples)
{
    // The final false leaves Gone.wav missing, so key 24 has a sample to load and key 25 does not.
    const std::vector<KitZone> kit = {{"Here.wav", 24, 24, 1}, {"Gone.wav", 25, 25, 2, false}};
    {
        // The inner block ends the scripted dialogs before the second kit is built, so that kit
        // meets the real alerts.
        ScriptedDialogs dialogs;  // Cancel
        PluginKit withDisplay(kit);
        EXPECT_TRUE(withDisplay.plugin->IsReady());
        ASSERT_EQ(dialogs.alerts.shown.size(), 1u);
        EXPECT_EQ(dialogs.alerts.shown[0].title, "Missing Sample Files.");
        EXPECT_EQ(dialogs.choosers(), 0);
    }
    // As while a host scans its plug-ins: no display, nothing waits.
    ScopedEnv x("DISPLAY", nullptr);
    ScopedEnv w("WAYLAND_DISPLAY", nullptr);
    // Capturing starts before the kit is built, because the question is raised during its
    // construction.
    testing::internal::CaptureStderr();
    PluginKit scanned(kit);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(scanned.plugin->IsReady());
    EXPECT_NE(err.find("Missing Sample Files."), std::string::npos) << err;
    EXPECT_NE(err.find("no display"), std::string::npos) << err;
    // A missing sample costs only its own data: the zone on key 25 is still there without it, and
    // key 24 loads as usual.
    EXPECT_FALSE(scanned.ZonesAt(25).empty());
    EXPECT_FALSE(scanned.ZonesAt(25)[0]->HasSampleData());
    EXPECT_TRUE(scanned.ZonesAt(24)[0]->HasSampleData());
}

} // namespace
