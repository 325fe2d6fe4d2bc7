// The engine's effect chain: an ordered set of hosted effects run in place
// on the host's output buffers at the end of every render.
//
// Threads: Render runs on the audio thread. Membership changes (InsertEffect,
// RemoveEffect, ClearEffects), sample rate and block size happen on the UI
// thread while the plug-in shell holds rendering off. Parameters and
// enable switches come from the UI thread while audio runs: switching an
// effect off clears its enabled flag first and suspends its plug-in only
// once the render that may have read the flag before it was cleared has
// ended (the chain publishes an "in render" flag and a count of renders;
// no lock is taken and nothing waits on the audio thread).
#pragma once

#include "engine/effects/Effect.h"
#include "engine/io/Serializable.h"

#include "engine/core/CallMarker.h"

#include <atomic>
#include <string>
#include <vector>

namespace corvane {

class EffectsMixer : public velmora::Identifier {
public:
    // UI thread. channels is handed to every member made later.
    EffectsMixer(int channels, int sampleRate);
    EffectsMixer(const EffectsMixer&) = delete;
    EffectsMixer& operator=(const EffectsMixer&) = delete;
    virtual ~EffectsMixer();

    // UI thread, rendering held off. A member that did not load is
    // discarded; otherwise it goes before position when 0 <= position <
    // count, else at the end.
    void InsertEffect(VelmoraEffects::EFFECT_ID id, const std::string& path,
                      const std::string& name, int position);
    void RemoveEffect(int index);
    void ClearEffects();
    Effect* GetEffect(int index) const;
    int GetNumEffects() const { return int(effects.size()); }

    // Audio thread: every member's Process in chain order.
    void Render(float** buffers, int frames, int channels);
    void Render(double** buffers, int frames, int channels);

    // UI thread.
    int GetEffectDelay() const;
    float GetEffectParameter(int id, int index) const;
    void SetEffectParameter(int id, int index, float value);
    bool GetIsEffectEnabled(int id) const;
    // On: resumes the first member's plug-in, then enables every member of
    // the id. Off: disables every member of the id first, then suspends the
    // first member's plug-in once the audio thread is outside the chain.
    void SetEffectEnable(int id, bool on);
    void EnableAllEffects(bool on);
    bool ResumeEffect(int id);
    bool SuspendEffect(int id);
    void ResumeAllEffects();
    void SuspendAllEffects();

    // UI thread, rendering held off.
    void SetSampleRate(float rate);
    void SetBlockSize(int frames);
    // Audio thread.
    void SetTimeInfo(double tempo);

    // UI thread: returns once the render that was running when it was
    // called (if any) has ended: the audio thread is then outside the chain
    // or inside a later render. The suspend paths call it between holding a
    // member and suspending its plug-in; the plug-in shell may call it too.
    // A later render does not prolong the wait, so an audio thread that
    // renders without pause cannot keep the UI thread here.
    void WaitWhileRendering() const;
    // Any thread.
    bool IsRendering() const { return render_.Inside(); }

    int GetSampleRate() const { return sampleRate; }
    int GetChannels() const { return numChannels; }

    std::vector<Effect*> effects;  // owned, in processing order
    int numChannels;
    int sampleRate;

protected:
    // UI thread: one pause of WaitWhileRendering while the render it waits
    // for still runs; gives the processor away.
    virtual void PauseWhileWaiting() const;

private:
    Effect* FirstWithID(int id) const;
    void SuspendMember(Effect* effect);
    template <typename T> void RenderChain(T** buffers, int frames, int channels);

    // The suspend hand-shake: the UI thread stores a member's flags
    // (Effect: enabled, processing) and then waits for the render under
    // way; the audio thread marks itself inside and then reads the members'
    // flags (sequentially consistent, see CallMarker). Audio thread marks.
    CallMarker render_;
};

} // namespace corvane
