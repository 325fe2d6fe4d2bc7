// The VST editor base of the plug-in's window: the host-facing AEffEditor
// joined to what the toolkit's frame asks of its editor. It reports the
// window's size, hands the host's idle, draw and key calls to the frame,
// paces its own idle on the UI clock, keeps the knob mode, relays the host's
// automation gestures, and finds the plug-in's bundle and its resources.
//
// UI thread only.
#pragma once

#include "gui/toolkit/KIVGUIEditorInterface.h"
#include "plugin/vst/AEffEditor.h"

#include <cstdint>
#include <string>

namespace KIVGUI {
class CFrame;
}

class AEffGUIEditor : public AEffEditor, public KIVGUI::KIVGUIEditorInterface
{
public:
    // Registers itself as the effect's editor (which owns it from then on).
    explicit AEffGUIEditor(AudioEffect* effect);
    ~AEffGUIEditor() override;

    AudioEffect* getEffect() override { return effect; }
    // Points at the editor's rectangle; true.
    bool getRect(ERect** rect) override;
    // Keeps the host's window; the derived editor builds the frame.
    bool open(void* window) override;
    // The frame's idle, unless it is running from inside doIdleStuff.
    void idle() override;
    // Redraws the given area (or the whole frame) through a draw context.
    void draw(ERect* rect) override;
    bool onKeyDown(VstKeyCode& key) override;
    bool onKeyUp(VstKeyCode& key) override;
    VstInt32 mouse(VstInt32, VstIntPtr) override { return 0; }
    bool onWheel(float) override { return false; }
    // Keeps the host's knob mode (0 circular, 1 relative circular, 2 linear).
    bool setKnobMode(VstInt32 mode) override;

    virtual void setParameter(VstInt32 /*index*/, float /*value*/) {}
    virtual VstInt32 mouse(long /*x*/, long /*y*/) { return 0; }

    // The frame's calls (KIVGUIEditorInterface).
    // Idle paced to the UI clock: runs idle and the host's idle at most
    // about every 100 ms, and sooner only within 50 ms of the next time.
    void doIdleStuff() override;
    long getKnobMode() const override { return knobMode; }
    // The host's automation gestures for a parameter.
    void beginEdit(long index) override;
    void endEdit(long index) override;

    KIVGUI::CFrame* getFrame() const { return frame; }
    // Milliseconds of the UI clock (monotonic).
    std::int64_t getTicks() const;
    // The bundle holding this code ("" outside one) and its resources folder.
    const std::string& getBundleFolder() const { return bundleFolder; }
    std::string getResourcesFolder() const;

protected:
    // Runs the UI for ms milliseconds of real time (whatever clock the UI
    // timers read), then returns: the frame's idle (its window's events, the
    // UI timers, the redraw) round after round, sleeping in between until
    // the window has events or a timer is due, and a last round at the end;
    // so wait(0) handles what is pending and returns at once. Without a
    // frame only the timers run. At most about 24 days.
    virtual void wait(unsigned long ms);

    KIVGUI::CFrame* frame = nullptr;
    ERect rect{0, 0, 0, 0};
    std::int64_t lastTicks = 0;  // when the next idle is due
    bool inIdleStuff = false;
    int knobMode = 2;  // linear until the host sets its own; each editor keeps its host's
    std::string bundleFolder;
};

// The bundle folder of a library file: the path cut at its last "/" three
// times (the file, its architecture folder, Contents); "" when a "/" is
// missing.
std::string bundleFolderOf(const std::string& libraryPath);
// The bundle holding this code, found from its own file; "" outside one.
std::string GetPluginBundle();
