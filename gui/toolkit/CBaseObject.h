// The reference-counted base of toolkit objects, and the constants that the
// view tree, the frame and the window layers share.
//
// UI thread only: nothing here is shared with the audio thread.
#pragma once

#include <atomic>
#include <cstdint>

namespace KIVGUI {

// Buttons-and-modifiers word, one bit each.
enum : long
{
    kLButton = 2,
    kMButton = 4,
    kRButton = 8,
    kShift = 16,
    kControl = 32,
    kAlt = 64,
    kApple = 128,
    kButton4 = 256,
    kButton5 = 512,
    kDoubleClick = 0x400,
};

enum CMouseEventResult : long
{
    kMouseEventNotImplemented = 0,
    kMouseEventHandled = 1,
    kMouseEventNotHandled = 2,
    kMouseDownEventHandledButDontNeedMovedOrUpEvents = 3,
};

enum CMouseWheelAxis : int
{
    kMouseWheelAxisX = 0,
    kMouseWheelAxisY = 1,
};

enum CMessageResult : long
{
    kMessageUnknown = 0,
    kMessageNotified = 1,
};

// Autosize flags of a view.
enum : long
{
    kAutosizeLeft = 1,
    kAutosizeTop = 2,
    kAutosizeRight = 4,
    kAutosizeBottom = 8,
    kAutosizeColumn = 16,
    kAutosizeRow = 32,
};

// Cursor types passed through the frame to the window layer.
enum CCursorType : int
{
    kCursorDefault = 0,
    kCursorWait,
    kCursorHSize,
    kCursorVSize,
    kCursorSizeAll,
    kCursorNESWSize,
    kCursorNWSESize,
    kCursorCopy,
    kCursorNotAllowed,
    kCursorHand,
};

// The VST 2.4 key record, with the published virtual-key and modifier values.
struct VstKeyCode
{
    long character = 0;
    unsigned char virt = 0;
    unsigned char modifier = 0;
};

enum : unsigned char
{
    VKEY_BACK = 1,
    VKEY_TAB = 2,
    VKEY_CLEAR = 3,
    VKEY_RETURN = 4,
    VKEY_PAUSE = 5,
    VKEY_ESCAPE = 6,
    VKEY_SPACE = 7,
    VKEY_NEXT = 8,
    VKEY_END = 9,
    VKEY_HOME = 10,
    VKEY_LEFT = 11,
    VKEY_UP = 12,
    VKEY_RIGHT = 13,
    VKEY_DOWN = 14,
    VKEY_PAGEUP = 15,
    VKEY_PAGEDOWN = 16,
    VKEY_ENTER = 19,
    VKEY_DELETE = 22,
};

enum : unsigned char
{
    MODIFIER_SHIFT = 1,
    MODIFIER_ALTERNATE = 2,
    MODIFIER_COMMAND = 4,
    MODIFIER_CONTROL = 8,
};

// Messages are compared by pointer identity with these constants, never by text.
extern const char* const kMsgCheckIfViewContainer;
extern const char* const kMsgNewFocusView;
extern const char* const kMsgOldFocusView;
extern const char* const kMsgLooseFocus;

class CBaseObject
{
public:
    CBaseObject() = default;
    CBaseObject(const CBaseObject&) : nbReference(1) {}
    CBaseObject& operator=(const CBaseObject&) { return *this; }
    virtual ~CBaseObject() = default;

    // Drops one reference; the object is deleted at 0.
    virtual void forget();
    virtual void remember() { ++nbReference; }
    virtual CMessageResult notify(CBaseObject* sender, const char* message);

    long getNbReference() const { return nbReference.load(); }

private:
    // Shared objects (the standard fonts) are remembered by the views of
    // editors on several UI threads.
    std::atomic<long> nbReference{1};
};

// Keeps an object alive for the length of a call into code that may remove
// (and so forget) it; a null object is allowed.
class KeepAlive
{
public:
    explicit KeepAlive(CBaseObject* object) : obj(object)
    {
        if (obj)
            obj->remember();
    }
    ~KeepAlive()
    {
        if (obj)
            obj->forget();
    }
    KeepAlive(const KeepAlive&) = delete;
    KeepAlive& operator=(const KeepAlive&) = delete;

private:
    CBaseObject* obj;
};

// A platform drag in progress; window layers derive the real one.
class CDragContainer : public CBaseObject
{
public:
    enum
    {
        kFile = 0,
        kText = 2,
        kUnknown = -1,
        kError = -2,
    };
    virtual void* first(long& size, long& type);
    virtual void* next(long& size, long& type);
    virtual long getType(long index) const;
    virtual long getCount() const { return 0; }
};

} // namespace KIVGUI
