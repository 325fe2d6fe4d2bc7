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
    void postRedrawRequest(void* view, const CRect& rect) override;
    void resizeNSView(void* view, const CRect& rect) override;
    void getSizeOfNSView(void* view, CRect* rect) override;
    bool nsViewGetCurrentMouseLocation(void* view, CPoint& point) override;
    void nsViewSetMouseCursor(CCursorType type) override;
    void nsViewScrollRect(void* view, const CRect& rect, const CPoint& distance) override;
    int currentMouseButton() override { return mouseButton; }
    int currentModifiers() override { return modifiers; }
    long showNSContextMenu(IOptionMenuModel* menu, IOptionMenuModel** chosenMenu) override;
    void* addNSTextField(CFrame* frame, ITextEditModel* edit) override;
    void removeNSTextField(void* field) override;
    void moveNSTextField(void* field, ITextEditModel* edit) override;
    long getNSTextFieldText(void* field, char* buffer, long maxLength) override;
    bool GetMouseCocoa(double& x, double& y) override;
    void nsViewHidePointer(void* view, bool hide) override;
    void nsViewWarpPointer(void* view, double x, double y) override;

    // A text field the layer opened; text is what the user typed into it.
    struct Field
    {
        ITextEditModel* edit = nullptr;
        std::string text;
    };
    // The fields open now, oldest first.
    std::vector<Field*> fields;

    // Every call in order, as "name" or "name l,t,r,b".
    std::vector<std::string> calls;
    std::vector<CRect> invalidated;
    std::vector<CRect> redrawRequests;
    std::vector<CCursorType> cursors;
    std::vector<View*> views;

    // Answers.
    CPoint mouseLocation;
    bool knowsMouseLocation = true;
    int mouseButton = 0;
    int modifiers = 0;
    // The pop-up menu's answer: the entry chosen (-1 cancels) and the menu
    // it is in (null: the menu shown). Called, if set, while it is up.
    long menuChoice = -1;
    IOptionMenuModel* menuChoiceMenu = nullptr;
    void (*whileMenuIsUp)(RecordingWindowLayer& layer, IOptionMenuModel* menu) = nullptr;
    IOptionMenuModel* lastMenuShown = nullptr;
    // The pointer on the screen, moved by warps.
    double screenX = 0;
    double screenY = 0;
    bool pointerHidden = false;

    // Forgets the recorded calls (the views stay).
    void clear();
};

} // namespace KIVGUI
