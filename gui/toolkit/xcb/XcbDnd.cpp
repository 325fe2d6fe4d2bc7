#include "gui/toolkit/xcb/XcbWindowLayer.h"
#include "gui/toolkit/xcb/XcbViewState.h"

#include "gui/toolkit/x11/DragContainer.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace KIVGUI {
namespace xcblayer {

void endDnd(XcbView& v)
{
    v.dnd = XdndState{};
}

namespace {

void sendClientMessage(XcbView& v, xcb_window_t to, xcb_atom_t type,
                       const std::uint32_t (&data)[5])
{
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = to;
    m.type = type;
    std::memcpy(m.data.data32, data, sizeof data);
    xcb_send_event(v.connection, 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
}

CPoint fromRoot(XcbView& v, std::uint32_t packed)
{
    const auto rx = static_cast<std::int16_t>(packed >> 16);
    const auto ry = static_cast<std::int16_t>(packed & 0xffff);
    xcb_translate_coordinates_reply_t* r = xcb_translate_coordinates_reply(
        v.connection, xcb_translate_coordinates(v.connection, v.screen->root, v.window, rx, ry),
        nullptr);
    CPoint p;
    if (r) {
        p = CPoint(r->dst_x, r->dst_y);
        std::free(r);
    }
    return p;
}

void chooseDndType(XcbView& v)
{
    std::vector<std::string> names;
    for (xcb_atom_t a : v.dnd.types) {
        std::string name;
        if (xcb_get_atom_name_reply_t* r =
                xcb_get_atom_name_reply(v.connection, xcb_get_atom_name(v.connection, a), nullptr)) {
            name.assign(xcb_get_atom_name_name(r),
                        static_cast<std::size_t>(xcb_get_atom_name_name_length(r)));
            std::free(r);
        }
        names.push_back(name);
    }
    const long best = preferredFlavour(names);
    if (best >= 0) {
        v.dnd.chosen = v.dnd.types[static_cast<std::size_t>(best)];
        v.dnd.flavour = flavourOfType(names[static_cast<std::size_t>(best)]);
    }
}

void finishDrop(XcbView& v, bool accepted)
{
    if (v.dnd.source) {
        const std::uint32_t data[5] = {v.window, accepted ? 1u : 0u,
                                       accepted ? v.atoms[kXdndActionCopy] : 0u, 0, 0};
        sendClientMessage(v, v.dnd.source, v.atoms[kXdndFinished], data);
    }
    endDnd(v);
}

// A drag entered: its source and the types it offers (three in the
// message, or more in the source's type list).
void dndEnter(XcbView& v, const std::uint32_t* d)
{
    endDnd(v);
    v.dnd.source = d[0];
    if (d[1] & 1) {
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            v.connection,
            xcb_get_property(v.connection, 0, v.dnd.source, v.atoms[kXdndTypeList],
                             XCB_ATOM_ATOM, 0, 64),
            nullptr);
        if (r) {
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
            v.dnd.types.assign(atoms, atoms + xcb_get_property_value_length(r) / 4);
            std::free(r);
        }
    } else {
        for (int i = 2; i < 5; ++i)
            if (d[i])
                v.dnd.types.push_back(d[i]);
    }
    chooseDndType(v);
}

// The drag moved: the first position asks for the data, later ones move
// the drag over the frame; each is answered with whether a drop is taken.
void dndPosition(XcbView& v, const std::uint32_t* d)
{
    v.dnd.where = fromRoot(v, d[2]);
    if (!v.dnd.requested && v.dnd.chosen) {
        v.dnd.requested = true;
        xcb_convert_selection(v.connection, v.window, v.atoms[kXdndSelection], v.dnd.chosen,
                              v.atoms[kDropProperty], d[3]);
    } else if (v.dnd.entered) {
        v.events->dragWithin(v.dnd.where);
    }
    const bool accept = v.dnd.chosen != XCB_ATOM_NONE;
    const std::uint32_t status[5] = {v.window, accept ? 1u : 0u, 0, 0,
                                     accept ? v.atoms[kXdndActionCopy] : 0u};
    sendClientMessage(v, v.dnd.source, v.atoms[kXdndStatus], status);
}

void dndLeave(XcbView& v)
{
    if (v.dnd.entered)
        v.events->dragLeave(v.dnd.where);
    endDnd(v);
}

void dndDrop(XcbView& v)
{
    if (v.dnd.entered) {
        bool taken = false;
        v.events->dragReceive(v.dnd.where, &taken);
        finishDrop(v, taken);
    } else if (v.dnd.requested) {
        v.dnd.dropPending = true; // the data is on its way
    } else {
        finishDrop(v, false);
    }
}

// The dropped data arrived: the frame sees the drag enter now, and the
// drop when it came first.
void dropDataArrived(XcbView& v, const xcb_selection_notify_event_t& e)
{
    std::string bytes;
    if (e.property != XCB_ATOM_NONE) {
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            v.connection,
            xcb_get_property(v.connection, 1, v.window, e.property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                             kMaxDropBytes / 4),
            nullptr);
        if (r) {
            // Data that does not come in one piece (an INCR transfer) is refused.
            if (r->bytes_after == 0 && r->type != XCB_ATOM_NONE && r->format == 8)
                bytes.assign(static_cast<const char*>(xcb_get_property_value(r)),
                             static_cast<std::size_t>(xcb_get_property_value_length(r)));
            std::free(r);
        }
    }
    // Past its last item it answers kUnknown, as a Carbon drag's pasteboard does.
    auto* container = new ItemDragContainer(dragItemsFrom(v.dnd.flavour, bytes),
                                            CDragContainer::kUnknown, CDragContainer::kUnknown);
    bool accept = false;
    v.events->dragEnter(container, v.dnd.where, accept);
    v.dnd.entered = true;
    if (v.dnd.dropPending)
        dndDrop(v);
}

} // namespace

void handleXdndMessage(XcbView& v, const xcb_client_message_event_t& m)
{
    const std::uint32_t* d = m.data.data32;
    if (m.type == v.atoms[kXdndEnter]) {
        dndEnter(v, d);
        return;
    }
    // The rest only from the source of the drag that entered.
    if (!v.dnd.source || d[0] != v.dnd.source)
        return;
    if (m.type == v.atoms[kXdndPosition])
        dndPosition(v, d);
    else if (m.type == v.atoms[kXdndLeave])
        dndLeave(v);
    else if (m.type == v.atoms[kXdndDrop])
        dndDrop(v);
}

void handleDropSelection(XcbView& v, const xcb_selection_notify_event_t& e)
{
    if (e.selection == v.atoms[kXdndSelection] && v.dnd.requested && !v.dnd.entered)
        dropDataArrived(v, e);
}

} // namespace xcblayer
} // namespace KIVGUI
