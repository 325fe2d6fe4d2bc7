/*
 * Loads the editor's bitmaps in id order, counts and reports the failures, and releases them on
 * destruction.
 */
#include "gui/editor/EditorBitmaps.h"

#include "gui/toolkit/CBitmap.h"

#include <cstdio>
#include <set>

namespace kiveditor {

EditorBitmaps::EditorBitmaps(Reporter report)
{
    // Chosen before the loop because calling an empty std::function throws.
    if (!report)
        report = [](const std::string& message) { std::fprintf(stderr, "THE Kiv: %s\n", message.c_str()); };
    std::set<std::string> reported;  // two ids share some files
    for (int i = 0; i < kNumBitmaps; ++i) {
        const long id = kFirstBitmapId + i;
        auto* bitmap = new KIVGUI::CBitmap(KIVGUI::CResourceDescription(id));
        // Stored even when loading failed, so the entries are non-null and the window size can be
        // read without a check.
        list[std::size_t(i)] = bitmap;
        if (!bitmap->isLoaded()) {
            // Counts ids, while the report goes out per file: two ids sharing one unreadable file
            // add 2 here but give one message.
            ++missing;
            const char* name = KIVGUI::resourceIDtoFile(id);
            const std::string file = name ? name : std::to_string(id);
            if (reported.insert(file).second)
                report("the editor's image " + file + " could not be loaded; its controls stay blank");
        }
    }
}

EditorBitmaps::~EditorBitmaps()
{
    for (KIVGUI::CBitmap*& bitmap : list) {
        if (bitmap)
            bitmap->forget();
        bitmap = nullptr;
    }
}

KIVGUI::CBitmap* EditorBitmaps::operator[](int index) const
{
    return index >= 0 && index < kNumBitmaps ? list[std::size_t(index)] : nullptr;
}

long EditorBitmaps::windowWidth() const
{
    return list[kBmpBackground]->getWidth();
}

long EditorBitmaps::windowHeight() const
{
    return list[kBmpBackground]->getHeight();
}

} // namespace kiveditor
