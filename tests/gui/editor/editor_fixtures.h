// Helpers of the editor tests.
#pragma once

#include "gui/toolkit/CBitmap.h"

#include <string>

namespace kivtest {

// Bitmap resources come from one folder (by default the bundle's, as the
// build drew them) for the life of this object.
class ResourceFolder
{
public:
    explicit ResourceFolder(const std::string& folder = KIV_RESOURCES_DIR) : locator(folder)
    {
        KIVGUI::setResourceLocator(&locator);
    }
    ~ResourceFolder() { KIVGUI::setResourceLocator(nullptr); }
    ResourceFolder(const ResourceFolder&) = delete;
    ResourceFolder& operator=(const ResourceFolder&) = delete;

private:
    KIVGUI::FolderResourceLocator locator;
};

} // namespace kivtest
