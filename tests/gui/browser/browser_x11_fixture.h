// What the browser's tests on a private Xvfb server share: a host window
// with the browser's model somewhere in the editor under test, the rows
// looked up by their text, and XTest clicks in the middle of a control.
#pragma once

#include "gui/browser/CFileBrowser.h"
#include "gui/browser/browser_fixtures.h"
#include "gui/toolkit/x11/x11_fixture.h"

namespace kivtest {

class BrowserX11Test : public kivx11::X11HostTest
{
protected:
    // The browser's model in the editor under test.
    virtual KIVGUI::QRVDataBrowserMgr* browserModel() const = 0;

    KIVGUI::CFileViewInfo* view() const
    {
        return static_cast<KIVGUI::CFileBrowser*>(browserModel()->getBrowser())->fileView();
    }
    KIVGUI::CFBRowControl* row(const std::string& text) const { return findRow(view(), text); }
    // The middle of a control, in the window.
    KIVGUI::CPoint at(KIVGUI::CControl* control) const
    {
        const KIVGUI::CRect r = control->getViewSize();
        KIVGUI::CPoint p((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        control->getParentView()->localToFrame(p);
        return p;
    }
    void clickOn(KIVGUI::CControl* control)
    {
        const KIVGUI::CPoint p = at(control);
        click(p.h, p.v, 1);
        settle();
    }
    // Opens a folder with its icon and waits for the rows to number rows.
    void openFolder(const std::string& folder, std::size_t rows)
    {
        clickOn(row(folder)->icon);
        ASSERT_TRUE(waitFor([&] { return view()->getRows().size() == rows; }));
    }
};

} // namespace kivtest
