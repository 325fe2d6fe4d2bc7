/*
 * Turns the XDND client messages of a drag source into the frame's drag events. Enter picks a data
 * type and requests the data at once, and Position records the pointer; the frame is entered only
 * once both data and position are known. A drop that comes before the requested data is marked
 * pending. Progress is kept in the view's dnd state, which is reset by Enter, by Leave and after a
 * drop.
 */
#include "gui/toolkit/x11/X11WindowLayer.h"
#include "gui/toolkit/x11/X11ViewState.h"

#include "gui/toolkit/CBitmap.h"
#include "gui/toolkit/CDrawContext.h"
#include "gui/toolkit/CFrame.h"
#include "gui/toolkit/CFontDesc.h"
#include "gui/toolkit/CKIVGUITimer.h"
#include "gui/toolkit/NativeControls.h"
#include "gui/toolkit/UiClock.h"
#include "gui/toolkit/x11/DragContainer.h"
#include "gui/toolkit/x11/PopupMenuModel.h"
#include "gui/toolkit/x11/TextFieldEditor.h"
#include "gui/toolkit/x11/TooltipWindow.h"
#include "gui/toolkit/x11/X11Translate.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>
#include <cairo.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace KIVGUI {
namespace x11layer {

// --- XDND -----------------------------------------------------------------

namespace {

void sendClientMessage(X11View& v, Window to, Atom type, long l0, long l1, long l2, long l3,
                       long l4)
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = v.display;
    e.xclient.window = to;
    e.xclient.message_type = type;
    // Xlib takes format 32 data as longs, also where a long has 64 bits.
    e.xclient.format = 32;
    e.xclient.data.l[0] = l0;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    // With no event mask the server delivers the event to the client that created the window,
    // whatever that client has selected.
    XSendEvent(v.display, to, False, NoEventMask, &e);
}

} // namespace

void endDnd(X11View& v)
{
    v.dnd = XdndState{};
}

namespace {

void chooseDndType(X11View& v, const Atom* types, unsigned long n)
{
    // The order of this array decides, not the order in which the source lists its types. If none
    // matches, chosen keeps its value, which handleClientMessage has just reset.
    const Atom preferred[] = {v.atoms[kTextUriList], v.atoms[kUtf8String], v.atoms[kTextPlainUtf8]};
    for (Atom p : preferred)
        for (unsigned long i = 0; i < n; ++i)
            if (types[i] == p) {
                v.dnd.chosen = p;
                return;
            }
}

} // namespace

void dndEnterFrame(X11View& v)
{
    // The Position handler and dndDrop both call this, so entered turns every call after the first
    // into a no-op.
    if (v.dnd.entered || !v.dnd.haveData || !v.dnd.havePosition || !v.frame)
        return;
    v.dnd.entered = true;
    // A pasteboard's container: past its last item it answers kError, as a
    // Cocoa drag's does.
    bool accept = false;
    v.events->dragEnter(new CocoaDragContainer(v.dnd.pasteboard), v.dnd.where, accept);
}

void dndDrop(X11View& v)
{
    bool accepted = false;
    // The data may have come after the last Position message; the frame must be entered before it
    // can receive the drop.
    dndEnterFrame(v);
    if (v.dnd.entered)
        v.events->dragReceive(v.dnd.where, &accepted);
    // The source waits for this message, so it is sent for a refused drop too, with 0 and no
    // action. It has to go out before endDnd() clears the source.
    if (v.dnd.source)
        sendClientMessage(v, v.dnd.source, v.atoms[kXdndFinished], static_cast<long>(v.window),
                          accepted ? 1 : 0,
                          accepted ? static_cast<long>(v.atoms[kXdndActionCopy]) : 0, 0, 0);
    endDnd(v);
}

void readDropData(X11View& v, const XSelectionEvent& e)
{
    // Set before anything can fail: a refused or unreadable transfer still counts as arrived, and
    // the drag goes on with an empty pasteboard.
    v.dnd.haveData = true;
    if (e.property == None)
        return; // the source refused: an empty pasteboard
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The length is counted in 32-bit units, hence the division by 4. True deletes the property
    // once it has been read to its end.
    if (XGetWindowProperty(v.display, v.window, e.property, 0, static_cast<long>(kMaxDropBytes / 4),
                           True, AnyPropertyType, &type, &format, &count, &after, &data) != Success)
        return;
    std::unique_ptr<unsigned char, int (*)(void*)> hold(data, XFree);
    // Only whole 8-bit data in one piece (no INCR transfer) is read.
    if (!data || format != 8 || type == v.atoms[kIncr] || after != 0 || count > kMaxDropBytes)
        return;
    const std::string text(reinterpret_cast<const char*>(data), count);
    if (v.dnd.chosen == v.atoms[kTextUriList]) {
        char host[256] = {};
        // One byte is held back because a truncated name may come without a terminator; the zeroed
        // last byte then ends it.
        gethostname(host, sizeof host - 1);
        v.dnd.pasteboard.setFileNames(parseUriList(text, host));
    } else {
        // Text stops at the first NUL. Without one, find() gives npos and substr() takes
        // everything.
        v.dnd.pasteboard.setString(text.substr(0, text.find('\0')));
    }
}

void handleClientMessage(X11View& v, const XClientMessageEvent& e)
{
    if (e.format != 32)
        return;
    const Atom type = e.message_type;
    const Window source = static_cast<Window>(e.data.l[0]);
    if (type == v.atoms[kXdndEnter]) {
        // Drops what is left of an earlier drag that ended without Leave or Drop.
        endDnd(v);
        v.dnd.source = source;
        // The top byte holds the protocol version and bit 0 says that more than three types are
        // offered: 0x05000001 means version 5 with the types in a property on the source's window.
        v.dnd.version = (e.data.l[1] >> 24) & 0xff;
        if (e.data.l[1] & 1) {
            Atom actual = None;
            int format = 0;
            unsigned long n = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(v.display, source, v.atoms[kXdndTypeList], 0, 256, False,
                                   XA_ATOM, &actual, &format, &n, &after, &data) == Success &&
                data) {
                // A format 32 property comes back as an array of longs, which is the size of an
                // Atom, so the cast fits and n counts atoms.
                if (actual == XA_ATOM && format == 32)
                    chooseDndType(v, reinterpret_cast<const Atom*>(data), n);
                XFree(data);
            }
        } else {
            const Atom types[3] = {static_cast<Atom>(e.data.l[2]), static_cast<Atom>(e.data.l[3]),
                                   static_cast<Atom>(e.data.l[4])};
            chooseDndType(v, types, 3);
        }
        if (v.dnd.chosen != None) {
            XConvertSelection(v.display, v.atoms[kXdndSelection], v.dnd.chosen,
                              v.atoms[kOurDropProperty], v.window, CurrentTime);
            v.dnd.requested = true;
        }
        return;
    }
    // Messages from another window than the one that sent the last Enter are ignored, and so is
    // everything while no drag is on.
    if (source != v.dnd.source || !v.dnd.source)
        return;
    if (type == v.atoms[kXdndPosition]) {
        // Both root coordinates share one long, x in the upper 16 bits: 0x006400C8 is x 100, y
        // 200.
        const int rootX = static_cast<int>((e.data.l[2] >> 16) & 0xffff);
        const int rootY = static_cast<int>(e.data.l[2] & 0xffff);
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(v.display, v.root, v.window, rootX, rootY, &x, &y, &child);
        v.dnd.where = CPoint(x, y);
        v.dnd.havePosition = true;
        if (v.dnd.entered)
            v.events->dragWithin(v.dnd.where);
        else
            dndEnterFrame(v);
        // Status answers every Position, even before the data is there, so it rests on the type
        // chosen at Enter. In the flags, bit 0 accepts the drop and bit 1 asks for further
        // Position messages.
        const bool accept = v.dnd.chosen != None;
        sendClientMessage(v, source, v.atoms[kXdndStatus], static_cast<long>(v.window),
                          accept ? 3 : 2, 0, 0,
                          accept ? static_cast<long>(v.atoms[kXdndActionCopy]) : 0);
    } else if (type == v.atoms[kXdndLeave]) {
        if (v.dnd.entered)
            v.events->dragLeave(v.dnd.where);
        endDnd(v);
    } else if (type == v.atoms[kXdndDrop]) {
        // If nothing was requested, no data will come, so the drop is finished at once and
        // reported as not accepted.
        if (v.dnd.haveData || !v.dnd.requested)
            dndDrop(v);
        else
            v.dnd.dropPending = true;
    }
}

} // namespace x11layer

using namespace x11layer;


} // namespace KIVGUI
