// What the frame asks of the editor that owns it. UI thread only.
#pragma once

namespace KIVGUI {

class KIVGUIEditorInterface
{
public:
    virtual ~KIVGUIEditorInterface() = default;
    virtual void doIdleStuff() {}
    virtual long getKnobMode() const { return 0; }
    virtual void beginEdit(long /*index*/) {}
    virtual void endEdit(long /*index*/) {}
};

} // namespace KIVGUI
