// The browser's views in a frame on the recording window layer: a file
// row's text drags its full path and a folder's drags nothing, rows opened
// after a scroll land under their folder, and the plain lists: a span
// selected with Shift, the context menu's selection, a click on the only
// selected cell, emptied lists and removed cells forgotten.
#include "gui/browser/browser_fixtures.h"

#include <gtest/gtest.h>

namespace {

using namespace kivtest;
using Strings = std::vector<std::string>;

class BrowserView : public BrowserTest
{
};

TEST_F(BrowserView, DraggingAFileRowHandsOverItsFullPathAndAFolderRowNothing)
{
    fs.file("/s/A/x.wav");
    fs.file("/s/kick.wav");
    build();
    struct Case
    {
        const char* row;
        bool drags;
        const char* payload;
    };
    for (const Case& c : {Case{"kick.wav", true, "/s/kick.wav"}, Case{"A", false, ""}}) {
        SCOPED_TRACE(c.row);
        CPoint p = inFrame(row(c.row)->text);
        frame->onMouseDown(p, kLButton);
        CPoint q(p.h + 30, p.v + 40);
        frame->onMouseMoved(q, kLButton);
        EXPECT_EQ(frame->isDragPending(), c.drags);
        EXPECT_EQ(frame->getDragText(), c.payload);
        frame->onMouseUp(q, kLButton);
        frame->clearPendingDrag();
    }
}

TEST_F(BrowserView, AFolderOpenedAfterAScrollOpensRightBelowItself)
{
    for (int i = 0; i < 30; ++i)
        fs.file("/s/F" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "/x.wav");
    build();
    CScrollView* sv = view()->getScrollView();
    const long before = top("F20");
    sv->setScrollOffset(CPoint(0, 170));
    EXPECT_EQ(top("F20"), before - 170) << "the rows moved up";
    toggle("F20");
    EXPECT_EQ(top("x.wav"), top("F20") + 17);
    EXPECT_EQ(top("F21"), top("F20") + 34);
    EXPECT_EQ(row("x.wav")->text->getViewSize().left, row("F20")->text->getViewSize().left + 19);
    sv->setScrollOffset(CPoint(0, 0));
    EXPECT_EQ(top("F20"), before);
    EXPECT_EQ(sv->getContainerSize().bottom, 1 + 17 * 32) << "every row and one pixel";
}

// A manager that logs what the list reports, with the selection's size
// when the context menu is asked for.
struct ListManager : public IDataBrowserMgr
{
    int GetData(CViewInfo* v) override
    {
        log.push_back("GetData");
        view = v;
        return 1;
    }
    void Notify(CViewInfo*) override { log.push_back("Notify"); }
    void HandleContextMenu(CDrawContext*, CViewInfo* v) override
    {
        log.push_back("Menu " + std::to_string(v->getSelected().size()));
    }
    int OnDataEdit(long id, const std::string& text) override
    {
        log.push_back("Edit " + std::to_string(id) + " " + text);
        return 1;
    }
    CViewInfo* view = nullptr;
    Strings log;
};

class PlainList : public WindowLayerTest
{
protected:
    PlainList() : frame(new CFrame(CRect(0, 0, 400, 400), &parentWindow, nullptr))
    {
        browser.CreateView(frame, frame, 0, "List", CRect(10, 10, 213, 300), CRect(0, 0, 190, 0),
                           13, nullptr);
        browser.Index2ViewInfo(0, &list);
        CRect first(0, 0, 190, 16);
        for (int i = 0; i < 6; ++i)
            browser.CreateViewRow(first, list->getScrollView(), 100 + i,
                                  ("cell " + std::to_string(i)).c_str(), 0, i == 0, false, false);
    }
    ~PlainList() override { frame->forget(); }
    CTextEdit* cell(int i) const { return list->getCells()[static_cast<std::size_t>(i)]; }
    void press(int i, long buttons)
    {
        CPoint p(cell(i)->getViewSize().left + 4, cell(i)->getViewSize().top + 4);
        cell(i)->getParentView()->localToFrame(p);
        frame->onMouseDown(p, buttons);
        frame->onMouseUp(p, buttons);
    }
    std::vector<int> selection() const
    {
        std::vector<int> out;
        for (CControl* c : list->getSelected())
            out.push_back(static_cast<int>(c->getTag() - 100));
        return out;
    }

    CFrame* frame;
    ListManager manager;
    CQRVContentBrowser browser{&manager, 7};
    CViewInfo* list = nullptr;
};

TEST_F(PlainList, CellsStackOneRowApartAndAClickSelectsOne)
{
    ASSERT_EQ(list->getCells().size(), 6u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(cell(i)->getViewSize(), CRect(0, 17 * i, 190, 17 * i + 16)) << i;
    press(1, kLButton);
    press(2, kLButton);
    EXPECT_EQ(selection(), std::vector<int>{2});
    EXPECT_EQ(cell(1)->getValue(), 0.f);
    EXPECT_EQ(cell(2)->getValue(), 1.f);
    manager.log.clear();
    cell(2)->setValue(0.f); // clicking the only selected cell keeps it selected
    press(2, kLButton);
    EXPECT_EQ(selection(), std::vector<int>{2});
    EXPECT_EQ(cell(2)->getValue(), 1.f);
    EXPECT_EQ(manager.log, (Strings{"GetData", "Notify"}));
}

TEST_F(PlainList, AShiftClickThreeRowsBelowTheSelectedCellSelectsFour)
{
    press(1, kLButton);
    cell(4)->setValue(1.f);
    list->HandleMultiSelect(nullptr, cell(4), kLButton | kShift);
    std::vector<int> got = selection();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(list->isMultipleSelection());
    EXPECT_EQ(manager.view, list);
}

TEST_F(PlainList, ARightClickAsksForTheMenuWithTheRightSelection)
{
    press(1, kLButton);
    // A cell reports a click with a modifier before its own click.
    list->controlModifierClicked(nullptr, cell(3), kLButton | kShift); // value 0: highlighted only
    EXPECT_EQ(cell(3)->getValue(), 1.f);
    EXPECT_EQ(selection(), std::vector<int>{1});
    manager.log.clear();
    list->controlModifierClicked(nullptr, cell(4), kRButton); // value 0: the selection as it was
    EXPECT_EQ(cell(4)->getValue(), 1.f);
    EXPECT_EQ(selection(), std::vector<int>{1});
    EXPECT_EQ(manager.log, (Strings{"Menu 1", "Notify"}));
    manager.log.clear();
    list->controlModifierClicked(nullptr, cell(4), kRButton); // value 1: the only selection
    EXPECT_EQ(selection(), std::vector<int>{4});
    EXPECT_EQ(cell(1)->getValue(), 0.f);
    EXPECT_EQ(manager.log, (Strings{"GetData", "Notify", "Menu 1"}));
    EXPECT_EQ(list->getModifierButtons(), kRButton);
}

// Mended: cells removed from a list stayed selected and as the last clicked
// control, and the next click set the value of a freed cell.
TEST_F(PlainList, RemovedAndClearedCellsAreForgotten)
{
    press(2, kLButton);
    EXPECT_EQ(list->RemoveRow(102), 1);
    EXPECT_EQ(list->RemoveRow(102), 8);
    EXPECT_TRUE(list->getSelected().empty());
    EXPECT_EQ(list->getLastControl(), nullptr);
    EXPECT_EQ(cell(2)->getViewSize().top, 17 * 2) << "the cells below moved up";
    EXPECT_EQ(list->getScrollView()->getContainerSize().bottom, 16 + 17 * 4);
    press(3, kLButton);
    EXPECT_EQ(selection(), std::vector<int>{4});

    EXPECT_EQ(browser.ClearAll(), 1);
    EXPECT_TRUE(list->getCells().empty());
    EXPECT_TRUE(list->getSelected().empty());
    EXPECT_EQ(list->getLastControl(), nullptr);
    EXPECT_EQ(list->getScrollView()->getContainerSize(), CRect(0, 0, 190, 16));
    EXPECT_EQ(list->getScrollView()->getNbViews(), 0);

    EXPECT_EQ(browser.Clear(1, true, true), 3);
    EXPECT_EQ(browser.ClearRange(0, 5, true), 1);
    EXPECT_EQ(list->getScrollView()->getContainerSize(), CRect(0, 0, 190, 0));
    EXPECT_EQ(browser.SelectViewContent(-1), 3);
}

TEST(ContentBrowser, WithoutViewsItAnswersNoView)
{
    CQRVContentBrowser browser(nullptr, 3);
    CViewInfo* view = nullptr;
    EXPECT_EQ(browser.Index2ViewInfo(0, &view), 2);
    EXPECT_EQ(browser.Clear(0, true, true), 2);
    EXPECT_EQ(browser.SelectViewContent(0), 2);
    EXPECT_EQ(view, nullptr);
}

} // namespace
