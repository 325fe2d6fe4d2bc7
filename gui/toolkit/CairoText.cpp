#include "gui/toolkit/CairoText.h"

namespace KIVGUI {

namespace {

// One for the process, as cairo's fonts are.
std::mutex& textMutex()
{
    static std::mutex m;
    return m;
}

} // namespace

CairoTextScope::CairoTextScope(cairo_t* cr)
    : lock(textMutex())
    , context(cr)
{
    if (context)
        cairo_save(context);
}

CairoTextScope::~CairoTextScope()
{
    if (context)
        cairo_restore(context);
}

std::unique_lock<std::mutex> lockCairoText()
{
    return std::unique_lock<std::mutex>(textMutex());
}

} // namespace KIVGUI
