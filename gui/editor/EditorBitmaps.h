// The editor's 22 bitmaps, index = resource id - 128, loaded once when the
// editor is made and kept for its life. An image that cannot be loaded
// stays an empty bitmap (its controls draw nothing and count it as one
// image) and is reported once, by name.
//
// UI thread only.
#pragma once

#include "gui/editor/ControlTable.h"

#include <array>
#include <functional>
#include <string>

namespace KIVGUI {
class CBitmap;
}

namespace kiveditor {

class EditorBitmaps
{
public:
    using Reporter = std::function<void(const std::string& message)>;

    // Loads every bitmap through the toolkit's resource lookup; the reporter
    // (standard error by default) hears of each image that failed.
    explicit EditorBitmaps(Reporter report = {});
    ~EditorBitmaps();
    EditorBitmaps(const EditorBitmaps&) = delete;
    EditorBitmaps& operator=(const EditorBitmaps&) = delete;

    // Null outside 0..21.
    KIVGUI::CBitmap* operator[](int index) const;
    // Bitmaps (ids) that failed to load.
    int missingCount() const { return missing; }
    // The window's size: the main background's (0 x 0 when it is missing).
    long windowWidth() const;
    long windowHeight() const;

private:
    std::array<KIVGUI::CBitmap*, kNumBitmaps> list{};
    int missing = 0;
};

} // namespace kiveditor
