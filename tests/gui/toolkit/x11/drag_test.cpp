// Drags: the container over a pasteboard, the process-wide slot, the
// program's own drag machine and the uri-list reader.
#include "gui/toolkit/x11/DragContainer.h"

#include "gui/toolkit/CFrame.h"
#include "gui/toolkit/RecordingWindowLayer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace KIVGUI;

// The next item as text (first when first is set).
std::string take(CocoaDragContainer& c, bool first, long& size, long& type)
{
    // The container writes size during the call, and the text is built from that length, so no
    // terminating NUL is assumed. A null item becomes "<null>", so running out early shows as a
    // readable mismatch.
    void* p = first ? c.first(size, type) : c.next(size, type);
    return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(size)) : "<null>";
}

TEST(CocoaDragContainer, FilesComeInOrderThenTheEndMarker)
{
    MemoryPasteboard pb;
    pb.setFileNames({"/a/one.wav", "/b/two.wav", "/c/three.wav"});
    CocoaDragContainer c(pb);
    EXPECT_EQ(c.getCount(), 3);
    long size = -1, type = -1;
    EXPECT_EQ(take(c, true, size, type), "/a/one.wav");
    EXPECT_EQ(type, CDragContainer::kFile);
    EXPECT_EQ(take(c, false, size, type), "/b/two.wav");
    EXPECT_EQ(take(c, false, size, type), "/c/three.wav");
    EXPECT_EQ(type, CDragContainer::kFile);
    // Running off the end still writes both outputs: next() returns null, type becomes kError and
    // size drops from the last item's length to 0.
    EXPECT_EQ(c.next(size, type), nullptr);
    EXPECT_EQ(type, CDragContainer::kError);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(c.getType(0), CDragContainer::kFile);
    EXPECT_EQ(c.getType(2), CDragContainer::kFile);
    // Valid indexes here are 0 to 2. getType answers kUnknown on either side of them, while the
    // iterator reports its end as kError.
    EXPECT_EQ(c.getType(3), CDragContainer::kUnknown);
    EXPECT_EQ(c.getType(-1), CDragContainer::kUnknown);
    // first() starts over.
    EXPECT_EQ(take(c, true, size, type), "/a/one.wav");
}

TEST(CocoaDragContainer, AStringIsOneTextItem)
{
    MemoryPasteboard pb;
    pb.setString("kick drum");
    // The file names are set last and still lose, so the choice goes by kind and not by the order
    // of the calls.
    pb.setFileNames({"/ignored.wav"}); // a string wins over file names
    CocoaDragContainer c(pb);
    EXPECT_EQ(c.getCount(), 1);
    long size = 0, type = 0;
    EXPECT_EQ(take(c, true, size, type), "kick drum");
    EXPECT_EQ(type, CDragContainer::kText);
    // Four letters, a space and four letters: the size counts no terminating NUL.
    EXPECT_EQ(size, 9);
    EXPECT_EQ(c.next(size, type), nullptr);
    EXPECT_EQ(type, CDragContainer::kError);
    EXPECT_EQ(c.getType(0), CDragContainer::kText);
    // With a text item an index past the end gives kError, where the file list gives kUnknown, so
    // a caller can't test for one value alone.
    EXPECT_EQ(c.getType(1), CDragContainer::kError);
}

TEST(CocoaDragContainer, NothingUsableGivesNoItems)
{
    MemoryPasteboard pb;
    CocoaDragContainer c(pb);
    EXPECT_EQ(c.getCount(), 0);
    long size = 5, type = 0;
    EXPECT_EQ(c.first(size, type), nullptr);
    EXPECT_EQ(type, CDragContainer::kError);
    // The two ways of asking differ on an empty container as well: first() reports kError,
    // getType(0) reports kUnknown.
    EXPECT_EQ(c.getType(0), CDragContainer::kUnknown);
}

// Counts live containers to show that a replaced one is released.
int gLiveContainers = 0;
class CountedContainer : public CocoaDragContainer
{
public:
    explicit CountedContainer(const IPasteboard& pb)
        : CocoaDragContainer(pb)
    {
        ++gLiveContainers;
    }
    // The base destructor is virtual, so a release through a base pointer still reaches this
    // decrement.
    ~CountedContainer() override { --gLiveContainers; }
};

TEST(CocoaDragContainer, TheSlotReleasesTheContainerItReplaces)
{
    MemoryPasteboard pb;
    // The slot takes over the reference that new gives, so there is no forget() here. The second
    // call below makes one container and destroys one, which keeps the count at 1.
    setDragContainer(new CountedContainer(pb));
    EXPECT_EQ(gLiveContainers, 1);
    setDragContainer(new CountedContainer(pb));
    EXPECT_EQ(gLiveContainers, 1);
    auto* held = new CountedContainer(pb);
    // Now there are two references, the one from new and this one. Emptying the slot gives up one
    // of them, so the container must survive until held->forget().
    held->remember(); // someone else holds it too
    setDragContainer(held);
    EXPECT_EQ(gLiveContainers, 1);
    setDragContainer(nullptr);
    EXPECT_EQ(gLiveContainers, 1);
    EXPECT_EQ(gDragContainer, nullptr);
    held->forget();
    EXPECT_EQ(gLiveContainers, 0);
}

TEST(UriList, LocalFilesArePercentDecoded)
{
    // Ten entries after the comment line, five of which survive. The host may be empty, localhost
    // or the name passed in; another host or scheme is skipped. One line ends in a bare newline
    // and the last has no line end, and both still count.
    const std::string list = "# a comment\r\n"
                             "file:///home/me/Kick%2001.wav\r\n"
                             "file://localhost/tmp/snare.wav\r\n"
                             "file://thisbox/tmp/hat.wav\r\n"
                             "file://otherbox/tmp/far.wav\r\n"
                             "http://example.com/x.wav\r\n"
                             "file:/tmp/short.wav\n"
                             "file:///bad%2\r\n"
                             "file:///bad%zz\r\n"
                             "file:///nul%00byte\r\n"
                             "file:///last/%C3%A9.wav";
    // %20 becomes a space and %C3%A9 the two bytes C3 A9. A cut-off escape, a non-hex one or %00
    // drops its whole entry, but the entries after it are still read.
    const std::vector<std::string> expected = {"/home/me/Kick 01.wav", "/tmp/snare.wav",
                                               "/tmp/hat.wav", "/tmp/short.wav",
                                               "/last/\xC3\xA9.wav"};
    EXPECT_EQ(parseUriList(list, "thisbox"), expected);
    EXPECT_TRUE(parseUriList("").empty());
    EXPECT_TRUE(parseUriList("file://").empty());
}

// A frame whose drag hooks log what reaches them.
class LoggingView : public CView
{
public:
    // Keeps a reference to the caller's list, so that list must outlive the view.
    LoggingView(const CRect& r, std::vector<std::string>& l)
        : CView(r)
        , log(l)
    {
    }
    long OnDragDrop(CPoint& where, long state) override
    {
        log.push_back("OnDragDrop " + std::to_string(where.h) + "," + std::to_string(where.v) +
                      " " + std::to_string(state));
        return 1;
    }
    void HandleDrop(CPoint& where, long data) override
    {
        log.push_back("HandleDrop " + std::to_string(where.h) + "," + std::to_string(where.v) +
                      " " + std::to_string(data));
    }
    CMouseEventResult onMouseDown(CPoint&, const long&) override
    {
        log.push_back("onMouseDown");
        return kMouseEventHandled;
    }
    CMouseEventResult onMouseUp(CPoint&, const long& buttons) override
    {
        log.push_back("onMouseUp " + std::to_string(buttons));
        return kMouseEventHandled;
    }
    CMouseEventResult onMouseMoved(CPoint&, const long&) override
    {
        log.push_back("onMouseMoved");
        return kMouseEventHandled;
    }
    std::vector<std::string>& log;
};

class ProgramDragTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The layer is in place before the frame is built, and TearDown removes it only after
        // releasing the frame.
        setWindowLayer(&layer);
        // No real window stands behind the parent handle, which is just the value 1, so these
        // tests need no display.
        frame = new CFrame(CRect(0, 0, 200, 100), reinterpret_cast<void*>(1), nullptr);
        source = new LoggingView(CRect(0, 0, 100, 100), log);
        // Both views write to one log and the entries don't name the view. The positions tell them
        // apart: x below 100 is source, from 100 on it is pad.
        pad = new LoggingView(CRect(100, 0, 200, 100), log);
        frame->addView(source);
        frame->addView(pad);
    }
    void TearDown() override
    {
        // Only the frame is released here; the views were handed to it by addView.
        frame->forget();
        setWindowLayer(nullptr);
    }
    RecordingWindowLayer layer;
    CFrame* frame = nullptr;
    LoggingView* source = nullptr;
    LoggingView* pad = nullptr;
    std::vector<std::string> log;
    ProgramDragMachine machine;
};

TEST_F(ProgramDragTest, MovesGoToOnDragDropAndTheReleaseDrops)
{
    CPoint p(20, 20);
    machine.press(frame);
    frame->onMouseDown(p, kLButton);
    std::string path = "/samples/kick.wav";
    frame->StartDrag(p, path);
    CPoint over(150, 40);
    // True means the drag used up the move: the log gets OnDragDrop and no onMouseMoved.
    EXPECT_TRUE(machine.move(frame, over, kLButton));
    EXPECT_TRUE(machine.dragging());
    CPoint up(160, 50);
    machine.release(frame, up, kLButton);
    // The drop carries the release point 160,50, not the last move's 150,40, and comes before
    // onMouseUp. Positions arrive in frame coordinates, not shifted by the pad's left edge at 100.
    const std::vector<std::string> expected = {"onMouseDown", "OnDragDrop 150,40 2",
                                               "HandleDrop 160,50 2", "onMouseUp 2"};
    EXPECT_EQ(log, expected);
    EXPECT_FALSE(frame->isDragPending());
    EXPECT_FALSE(machine.dragging());
    EXPECT_EQ(frame->getDropView(), nullptr);
    // Must be an ASSERT, because the next lines index the list and would read past an empty one.
    ASSERT_GE(layer.cursors.size(), 2u);
    EXPECT_EQ(layer.cursors[0], kCursorCopy);
    EXPECT_EQ(layer.cursors.back(), kCursorDefault);
}

TEST_F(ProgramDragTest, WithoutAPendingDragMovesAreOrdinary)
{
    CPoint p(20, 20);
    machine.press(frame);
    frame->onMouseDown(p, kLButton);
    CPoint over(150, 40);
    // False leaves the move to the caller: the machine doesn't forward it, so the log below has no
    // onMouseMoved.
    EXPECT_FALSE(machine.move(frame, over, kLButton));
    machine.release(frame, over, kLButton);
    const std::vector<std::string> expected = {"onMouseDown", "onMouseUp 2"};
    EXPECT_EQ(log, expected);
    EXPECT_TRUE(layer.cursors.empty());
}

TEST_F(ProgramDragTest, AReleaseBeforeAnyMoveDropsNothing)
{
    CPoint p(20, 20);
    machine.press(frame);
    frame->onMouseDown(p, kLButton);
    std::string path = "/samples/kick.wav";
    frame->StartDrag(p, path);
    // The drag is pending but no move has started it. The release clears the pending state and
    // still delivers onMouseUp, without a HandleDrop.
    machine.release(frame, p, kLButton);
    const std::vector<std::string> expected = {"onMouseDown", "onMouseUp 2"};
    EXPECT_EQ(log, expected);
    EXPECT_FALSE(frame->isDragPending());
}

} // namespace
