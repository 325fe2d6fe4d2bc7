/*
 * Supplies the toolkit's message constants, the release of counted objects, and defaults for a
 * drag that carries nothing.
 */
#include "gui/toolkit/CBaseObject.h"

namespace KIVGUI {

const char* const kMsgCheckIfViewContainer = "kMsgCheckIfViewContainer";
const char* const kMsgNewFocusView = "kMsgNewFocusView";
const char* const kMsgOldFocusView = "kMsgOldFocusView";
const char* const kMsgLooseFocus = "LooseFocus";

void CBaseObject::forget()
{
    // Decrement and test are one atomic step, so two threads letting go together cannot both
    // delete.
    if (--nbReference == 0)
        delete this;
}

CMessageResult CBaseObject::notify(CBaseObject*, const char*)
{
    return kMessageUnknown;
}

void* CDragContainer::first(long& size, long& type)
{
    size = 0;
    type = kError;
    return nullptr;
}

void* CDragContainer::next(long& size, long& type)
{
    size = 0;
    type = kError;
    return nullptr;
}

long CDragContainer::getType(long) const
{
    return kUnknown;
}

} // namespace KIVGUI
