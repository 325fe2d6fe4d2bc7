// The browser in a frame on the recording window layer: the model over an
// in-memory file system, the editor's two icons (a 12 x 24 two-state folder
// icon and a 12 x 12 file icon), an owner that previews through a recording
// player, and helpers that read the rows top to bottom and click them.
#pragma once

#include "gui/browser/BrowserPreview.h"
#include "gui/browser/CFileBrowser.h"
#include "gui/browser/QRVDataBrowserMgr.h"
#include "gui/browser/memory_file_system.h"
#include "gui/toolkit/CBitmap.h"
#include "gui/toolkit/CCustomControls.h"
#include "gui/toolkit/toolkit_fixtures.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kivtest {

inline CBitmap* makeIcon(int width, int height)
{
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgba(cr, 0.8, 0.6, 0.3, 1.0);
    cairo_paint(cr);
    cairo_destroy(cr);
    auto* bitmap = new CBitmap(s);
    cairo_surface_destroy(s);
    return bitmap;
}

struct RecordingPlayer : public IPreviewPlayer
{
    int StopPreview() override
    {
        ++stops;
        return 1;
    }
    int PlayPreview(const std::string& path) override
    {
        played.push_back(path);
        return 1;
    }
    int stops = 0;
    std::vector<std::string> played;
};

// The editor's side: each report of the browser previews with the switch.
struct PreviewOwner : public IBrowserOwner
{
    void paramValueChanged(long index, CControl* control, bool suppress) override
    {
        reports.push_back({index, control, suppress});
        if (model)
            PreviewBrowserSelection(*model, player, previewOn);
    }
    struct Report
    {
        long index;
        CControl* control;
        bool suppress;
    };
    IDataBrowserMgr* model = nullptr;
    bool previewOn = false;
    RecordingPlayer player;
    std::vector<Report> reports;
};

// The descriptors this process has open.
inline int openDescriptors()
{
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++n;
    }
    return n;
}

// The row showing text, or null.
inline CFBRowControl* findRow(const CFileViewInfo* view, const std::string& text)
{
    for (CFBRowControl* r : view->getRows())
        if (r->text && text == r->text->getText())
            return r;
    ADD_FAILURE() << "no row " << text;
    return nullptr;
}

// The browser's record index in the editor's control table.
constexpr long kBrowserTag = 24;
constexpr long kFirstId = -2147483646L;

class BrowserTest : public WindowLayerTest
{
protected:
    BrowserTest()
        : frame(new CFrame(CRect(0, 0, 872, 484), &parentWindow, nullptr)),
          folderIcon(makeIcon(12, 24)),
          fileIcon(makeIcon(12, 12))
    {
        model = std::make_unique<QRVDataBrowserMgr>(&owner, &fs);
        owner.model = model.get();
    }
    ~BrowserTest() override
    {
        closeFrame();
        model.reset();
        folderIcon->forget();
        fileIcon->forget();
    }
    void closeFrame()
    {
        if (frame)
            frame->forget();
        frame = nullptr;
    }

    void build(const char* path = "/s")
    {
        model->CreateBrowser(frame, kBrowserTag, nullptr, folderIcon, fileIcon, true, path);
    }
    CFileViewInfo* view() const
    {
        auto* b = dynamic_cast<CFileBrowser*>(model->getBrowser());
        return b ? b->fileView() : nullptr;
    }
    // The rows top to bottom.
    std::vector<CFBRowControl*> sortedRows() const
    {
        std::vector<CFBRowControl*> rows = view()->getRows();
        std::sort(rows.begin(), rows.end(), [](CFBRowControl* a, CFBRowControl* b) {
            return a->text->getViewSize().top < b->text->getViewSize().top;
        });
        return rows;
    }
    // The rows top to bottom as their texts, a '+' before an open folder.
    std::vector<std::string> shown() const
    {
        std::vector<std::string> names;
        for (CFBRowControl* row : sortedRows())
            names.push_back(std::string(row->state == 4 ? "+" : "") + row->text->getText());
        return names;
    }
    CFBRowControl* row(const std::string& text) const { return findRow(view(), text); }
    long top(const std::string& text) const { return row(text)->text->getViewSize().top; }
    // A point of a control, in frame coordinates.
    CPoint inFrame(CControl* control) const
    {
        CPoint p(control->getViewSize().left + 4, control->getViewSize().top + 4);
        control->getParentView()->localToFrame(p);
        return p;
    }
    // Press and release of the left button on a control, through the frame.
    void click(CControl* control)
    {
        CPoint p = inFrame(control);
        frame->onMouseDown(p, kLButton);
        p = inFrame(control);
        frame->onMouseUp(p, kLButton);
    }
    void toggle(const std::string& folder) { click(row(folder)->icon); }

    CFrame* frame;
    CBitmap* folderIcon;
    CBitmap* fileIcon;
    MemoryFileSystem fs;
    PreviewOwner owner;
    std::unique_ptr<QRVDataBrowserMgr> model;
};

} // namespace kivtest
