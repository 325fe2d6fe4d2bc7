// An in-memory window layer: it records every call the frame makes and
// answers from fields the test sets, so frames run without a display.
//
// UI thread only.
#pragma once

#include "gui/toolkit/IWindowLayer.h"

#include <string>
#include <vector>

namespace KIVGUI {

class RecordingWindowLayer : public IWindowLayer
{
public:
    struct View
    {
        CFrame* frame = nullptr;
        CRect size;
        bool destroyed = false;
    };

    ~RecordingWindowLayer() override;

    void* createNSView(CFrame* frame, const CRect& size) override;
    void destroyNSView(void* view) override;
    void invalidNSViewRect(void* view, const CRect& rect) override;
    void resizeNSView(void* view, const CRect& rect) override;
    void getSizeOfNSView(void* view, CRect* rect) override;
    bool nsViewGetCurrentMouseLocation(void* view, CPoint& point) override;
    void nsViewSetMouseCursor(CCursorType type) override;
    void nsViewScrollRect(void* view, const CRect& rect, const CPoint& distance) override;
    int currentMouseButton() override { return mouseButton; }
    int currentModifiers() override { return modifiers; }

    // Every call in order, as "name" or "name l,t,r,b".
    std::vector<std::string> calls;
    std::vector<CRect> invalidated;
    std::vector<CCursorType> cursors;
    std::vector<View*> views;

    // Answers.
    CPoint mouseLocation;
    bool knowsMouseLocation = true;
    int mouseButton = 0;
    int modifiers = 0;

    // Forgets the recorded calls (the views stay).
    void clear();
};

} // namespace KIVGUI
