/*
 * Passes a host's editor calls on to a KIVGUI frame and paces the frame's idle work. Drawing and
 * keys need a frame, and edits need an effect that is an AudioEffectX; otherwise these calls do
 * nothing. doIdleStuff holds early calls back through wait, which serves timers between short
 * sleeps, and lastTicks and inIdleStuff carry the pacing from call to call. The resources folder
 * is derived from the path of the loaded library.
 */
#include "gui/editor/AEffGUIEditor.h"

#include "gui/toolkit/CDrawContext.h"
#include "gui/toolkit/CFrame.h"
#include "gui/toolkit/CKIVGUITimer.h"
#include "gui/toolkit/IWindowLayer.h"
#include "gui/toolkit/UiClock.h"
#include "plugin/vst/AudioEffectX.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>

namespace {

// Between idles when nothing else asks sooner.
constexpr std::int64_t kIdleIntervalMs = 100;
// An idle asked for this close before its time runs anyway.
constexpr std::int64_t kIdleSlackMs = 50;
constexpr std::int64_t kWaitMs = 4;
// The longest wait: what the steady clock adds without overflow.
constexpr unsigned long kLongestWaitMs = 2147483647ul;

// Gives null for a null effect as well as for one of another class, so callers need a single test.
AudioEffectX* hostEffect(AudioEffect* effect)
{
    return dynamic_cast<AudioEffectX*>(effect);
}

} // namespace

AEffGUIEditor::AEffGUIEditor(AudioEffect* e) : AEffEditor(e)
{
    systemWindow = nullptr;
    frame = nullptr;
    if (effect)
        effect->setEditor(this);
    // Set to the present, so the first doIdleStuff runs without waiting.
    lastTicks = getTicks();
    bundleFolder = GetPluginBundle();
}

AEffGUIEditor::~AEffGUIEditor()
{
    // An editor deleted before its effect leaves it no dangling pointer.
    if (effect && effect->getEditor() == this)
        effect->setEditor(nullptr);
}

bool AEffGUIEditor::getRect(ERect** out)
{
    // The caller gets a pointer to the editor's own rectangle, valid while the editor lives.
    if (out)
        *out = &rect;
    return true;
}

bool AEffGUIEditor::open(void* window)
{
    systemWindow = window;
    return false;
}

void AEffGUIEditor::idle()
{
    // While masterIdle runs, a host calling back here must not enter the frame again.
    if (!inIdleStuff && frame)
        frame->idle();
}

void AEffGUIEditor::draw(ERect* area)
{
    if (!frame)
        return;
    KIVGUI::CRect r;
    if (area) {
        // Sorts the edges, so left 50 and right 10 become 10 to 50.
        r = KIVGUI::CRect(std::min(area->left, area->right), std::min(area->top, area->bottom),
                          std::max(area->left, area->right), std::max(area->top, area->bottom));
    } else {
        frame->getSize(&r);
        r.moveTo(0, 0);
    }
    KIVGUI::CDrawContext* context = frame->createDrawContext();
    if (!context)
        return;
    frame->drawRect(context, r);
    // Gives up the reference from createDrawContext; without this each draw would leak a context.
    context->forget();
}

namespace {

// The host's and the toolkit's key types share a name but are distinct. The frame works on a copy,
// so its changes do not reach the host's key.
KIVGUI::VstKeyCode toolkitKey(const VstKeyCode& key)
{
    KIVGUI::VstKeyCode k;
    k.character = key.character;
    k.virt = key.virt;
    k.modifier = key.modifier;
    return k;
}

} // namespace

bool AEffGUIEditor::onKeyDown(VstKeyCode& key)
{
    if (!frame)
        return false;
    KIVGUI::VstKeyCode k = toolkitKey(key);
    // Only a positive answer counts as handled; 0 and negative values both give false.
    return frame->onKeyDown(k) > 0;
}

bool AEffGUIEditor::onKeyUp(VstKeyCode& key)
{
    if (!frame)
        return false;
    KIVGUI::VstKeyCode k = toolkitKey(key);
    return frame->onKeyUp(k) > 0;
}

bool AEffGUIEditor::setKnobMode(VstInt32 mode)
{
    knobMode = mode;
    return true;
}

void AEffGUIEditor::beginEdit(long index)
{
    if (AudioEffectX* x = hostEffect(effect))
        x->beginEdit(VstInt32(index));
}

void AEffGUIEditor::endEdit(long index)
{
    if (AudioEffectX* x = hostEffect(effect))
        x->endEdit(VstInt32(index));
}

std::int64_t AEffGUIEditor::getTicks() const
{
    // The UI clock counts milliseconds in 64 bits from a steady start: it
    // neither wraps nor goes back, so the comparisons below stay true to
    // time.
    return std::int64_t(KIVGUI::uiClock().nowMs());
}

void AEffGUIEditor::wait(unsigned long ms)
{
    using Clock = std::chrono::steady_clock;
    // The end is fixed once, so time spent in idle work counts towards the wait.
    const Clock::time_point end =
        Clock::now() + std::chrono::milliseconds(std::min(ms, kLongestWaitMs));
    KIVGUI::UiTimerScheduler& timers = KIVGUI::UiTimerScheduler::instance();
    for (;;) {
        // The class name bypasses any override of idle. This runs before the time check, so even
        // wait(0) serves one round.
        if (frame)
            AEffGUIEditor::idle(); // the frame's idle runs the timers too
        else
            timers.service();
        // Rounds up: 0.4 ms left counts as 1, where cutting off would end the wait early.
        const long long left =
            std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0)
            return;
        long long sleep = left;
        const long long nextTimer = timers.msUntilNextDue();
        // With 4 ms left and a timer due in 2, it sleeps 2. A timer due now gives 1, so the loop
        // does not spin.
        if (nextTimer >= 0)
            sleep = std::min(sleep, std::max(nextTimer, 1LL));
        KIVGUI::windowLayer().waitForNSViewEvents(frame ? frame->getPlatformView() : nullptr,
                                                  static_cast<long>(sleep));
    }
}

void AEffGUIEditor::doIdleStuff()
{
    std::int64_t now = getTicks();
    // Despite its name, lastTicks holds the time the next idle is due. If that is 1100, a call at
    // 1040 waits, reaches 1044 and returns, being under 1050; a call at 1047 reaches 1051 and goes
    // on, making the next one due at 1151.
    if (now < lastTicks) {
        wait(kWaitMs);
        now += kWaitMs;
        if (now < lastTicks - kIdleSlackMs)
            return;
    }
    idle();
    lastTicks = now + kIdleIntervalMs;
    // Raised only after idle has run, since idle skips the frame while it is set.
    inIdleStuff = true;
    if (effect)
        effect->masterIdle();
    inIdleStuff = false;
}

std::string AEffGUIEditor::getResourcesFolder() const
{
    return bundleFolder.empty() ? std::string() : bundleFolder + "/Contents/Resources";
}

std::string bundleFolderOf(const std::string& libraryPath)
{
    std::string path = libraryPath;
    // Drops the file name and two folders: "/P/X.vst/Contents/MacOS/X" becomes "/P/X.vst". A path
    // with fewer than three slashes gives an empty result.
    for (int i = 0; i < 3; ++i) {
        const std::size_t slash = path.rfind('/');
        if (slash == std::string::npos)
            return {};
        path.erase(slash);
    }
    return path;
}

std::string GetPluginBundle()
{
    Dl_info info{};
    // Looking up an address inside this library yields the library's own path, not the host
    // program's.
    if (!dladdr(reinterpret_cast<const void*>(&GetPluginBundle), &info) || !info.dli_fname)
        return {};
    return bundleFolderOf(info.dli_fname);
}
