// cairo keeps one set of scaled fonts, their glyph caches and each X
// connection's uploaded glyphs for the whole process, whatever thread draws.
// The cairo of Debian 12 (1.16) does not keep them whole when several
// threads draw or measure text at once: a scaled font let go on one thread
// while another has its glyph cache in use fails cairo's own check (the
// program aborts) or corrupts the heap. The editors of several instances
// may run on UI threads of their own, so the toolkit draws and measures
// text, and ends cairo's state for a connection, one thread at a time.
//
// Any UI thread. The lock is held only for the text itself.
#pragma once

#include <cairo.h>

#include <mutex>

namespace KIVGUI {

// Text on cr: the lock is taken and cr's state saved; at the end the state
// is put back (the font set meanwhile is let go, under the lock) and the
// lock given up. A context never keeps a scaled font past its scope.
class CairoTextScope
{
public:
    explicit CairoTextScope(cairo_t* cr);
    ~CairoTextScope();
    CairoTextScope(const CairoTextScope&) = delete;
    CairoTextScope& operator=(const CairoTextScope&) = delete;

private:
    std::unique_lock<std::mutex> lock;
    cairo_t* context;
};

// The same lock, for what lets go of fonts otherwise (a connection's
// device finished).
std::unique_lock<std::mutex> lockCairoText();

} // namespace KIVGUI
