/*
 * Owns an ordered list of effects and runs the audio buffers through each in turn, in place. Ids
 * may repeat in the chain: lookups and suspension by id use the first match, while parameter
 * writes and enable switches reach all matches. Before a plug-in is suspended, its flag is cleared
 * and the render under way is waited out, since the audio thread takes no lock. The list itself
 * has no such protection, so it must not change while a render runs.
 */
#include "engine/effects/EffectsMixer.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <thread>

namespace corvane {

EffectsMixer::EffectsMixer(int channels, int rate) : numChannels(channels), sampleRate(rate) {}

EffectsMixer::~EffectsMixer() { ClearEffects(); }

void EffectsMixer::InsertEffect(VelmoraEffects::EFFECT_ID id, const std::string& path,
                                const std::string& name, int position)
{
    auto effect = std::make_unique<Effect>(id, path, sampleRate, numChannels, name);
    // Returning here destroys the effect, because the unique_ptr still owns it.
    if (!effect->IsLoaded())
        return;
    if (position >= 0 && position < int(effects.size()))
        effects.insert(effects.begin() + position, effect.get());
    else
        effects.push_back(effect.get());
    // Ownership passes to the list only after the insertion has succeeded; had it thrown, the
    // unique_ptr would have freed the effect.
    effect.release();
}

void EffectsMixer::RemoveEffect(int index)
{
    if (index < 0 || index >= int(effects.size()))
        return;
    Effect* effect = effects[size_t(index)];
    // Later members move down by one, so indexes held by callers go stale.
    effects.erase(effects.begin() + index);
    delete effect;
}

void EffectsMixer::ClearEffects()
{
    for (Effect* effect : effects)
        delete effect;
    // The pointers dangle after the loop, and the destructor also calls this method, so the list
    // must be emptied to avoid a second delete.
    effects.clear();
}

Effect* EffectsMixer::GetEffect(int index) const
{
    if (index < 0 || index >= int(effects.size()))
        return nullptr;
    return effects[size_t(index)];
}

template <typename T> void EffectsMixer::RenderChain(T** buffers, int frames, int channels)
{
    // These calls return before the marker is set, so they never count as a render to wait for.
    if (effects.empty() || !buffers || frames <= 0 || channels <= 0)
        return;
    // Marked inside before any member's flags are read, so a UI thread that
    // has cleared a flag and then waits for the render under way knows the
    // render that might have missed its store has ended.
    CallMarker::Scope inside(render_);
    // Each member works on what the one before it left in the buffers; a disabled or suspended one
    // passes them on unchanged.
    for (Effect* effect : effects)
        effect->Process(unsigned(frames), unsigned(channels), buffers);
}

void EffectsMixer::Render(float** buffers, int frames, int channels)
{
    RenderChain(buffers, frames, channels);
}

void EffectsMixer::Render(double** buffers, int frames, int channels)
{
    RenderChain(buffers, frames, channels);
}

int EffectsMixer::GetEffectDelay() const
{
    // The delays come from the plug-ins: a negative one counts as none, and
    // the sum stops at the top of the int range.
    long long total = 0;
    // Disabled and suspended members count too, since no flag is consulted. Delays of 64, -1 and
    // 128 give 192.
    for (Effect* effect : effects)
        total += std::max(effect->GetInitialDelay(), 0);
    return int(std::min(total, static_cast<long long>(INT_MAX)));
}

Effect* EffectsMixer::FirstWithID(int id) const
{
    for (Effect* effect : effects)
        if (effect->GetID() == id)
            return effect;
    return nullptr;
}

float EffectsMixer::GetEffectParameter(int id, int index) const
{
    Effect* effect = FirstWithID(id);
    // A negative index is caught before the cast, which would turn -1 into a huge unsigned index.
    return effect && index >= 0 ? effect->GetParameter(unsigned(index)) : 0.0f;
}

void EffectsMixer::SetEffectParameter(int id, int index, float value)
{
    if (index < 0)
        return;
    // Writes to all members with the id, whereas GetEffectParameter reads only the first.
    for (Effect* effect : effects)
        if (effect->GetID() == id)
            effect->SetParameter(unsigned(index), value);
}

bool EffectsMixer::GetIsEffectEnabled(int id) const
{
    Effect* effect = FirstWithID(id);
    return effect ? effect->GetEnabled() : false;
}

void EffectsMixer::WaitWhileRendering() const
{
    render_.WaitForCallUnderWay([this] { PauseWhileWaiting(); });
}

void EffectsMixer::PauseWhileWaiting() const { std::this_thread::yield(); }

// The order matters: hold, wait, then suspend. Without the wait the plug-in could be suspended
// while the audio thread is still inside its Process. Suspend clears the flag again, which changes
// nothing by then.
void EffectsMixer::SuspendMember(Effect* effect)
{
    effect->HoldProcessing();
    WaitWhileRendering();
    effect->Suspend();
}

void EffectsMixer::SetEffectEnable(int id, bool on)
{
    if (effects.empty())
        return;
    Effect* first = FirstWithID(id);
    if (on) {
        // Only the first match is resumed, and before the flags go up. Another match that was
        // suspended, for example by SuspendAllEffects, passes audio unchanged until it is resumed
        // itself.
        if (first)
            first->Resume();
        for (Effect* effect : effects)
            if (effect->GetID() == id)
                effect->SetEnabled(true);
        return;
    }
    // Off: the render must stop reaching these members before the plug-in
    // is suspended under it.
    for (Effect* effect : effects)
        if (effect->GetID() == id)
            effect->SetEnabled(false);
    // The flags of all matches are already cleared, so the one wait inside SuspendMember covers
    // them all.
    if (first)
        SuspendMember(first);
}

void EffectsMixer::EnableAllEffects(bool on)
{
    // Changes flags only, without waiting or touching a plug-in. A member whose plug-in is
    // suspended still needs a resume before it processes again.
    for (Effect* effect : effects)
        effect->SetEnabled(on);
}

bool EffectsMixer::ResumeEffect(int id)
{
    Effect* effect = FirstWithID(id);
    if (!effect)
        return false;
    // Leaves the enabled flag as it was, so a disabled member stays out of the render. The result
    // says only that the id was found, even if its plug-in was already running.
    effect->Resume();
    return true;
}

bool EffectsMixer::SuspendEffect(int id)
{
    Effect* effect = FirstWithID(id);
    if (!effect)
        return false;
    SuspendMember(effect);
    return true;
}

void EffectsMixer::ResumeAllEffects()
{
    for (Effect* effect : effects)
        effect->Resume();
}

void EffectsMixer::SuspendAllEffects()
{
    // All members are held first so that a single wait serves the whole chain, rather than one
    // wait for each member.
    for (Effect* effect : effects)
        effect->HoldProcessing();
    WaitWhileRendering();
    for (Effect* effect : effects)
        effect->Suspend();
}

void EffectsMixer::SetSampleRate(float rate)
{
    // The negated test also rejects NaN, and the upper limit keeps the conversion to int in range.
    if (!(rate > 0.0f) || rate > 1.0e7f)
        return; // not a sample rate
    // The fraction is dropped for members made later, while present members receive the float
    // itself: 44100.5 is stored as 44100.
    sampleRate = int(rate);
    for (Effect* effect : effects)
        effect->SetSampleRate(rate);
}

void EffectsMixer::SetBlockSize(int frames)
{
    for (Effect* effect : effects)
        effect->SetBlockSize(frames);
}

void EffectsMixer::SetTimeInfo(double tempo)
{
    // Disabled and suspended members receive the tempo as well, as neither flag is checked on the
    // way to the plug-in.
    for (Effect* effect : effects)
        effect->SetTimeInfo(tempo);
}

} // namespace corvane
