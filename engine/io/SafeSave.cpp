/*
 * Supplies the steps around a save: a temporary name first, then, once the caller has written that
 * file, the rename over the target, or the removal if something failed.
 */
#include "engine/io/SafeSave.h"

#include <atomic>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace velmora {

std::string TemporaryNameFor(const std::string& target)
{
    static std::atomic<unsigned> counter{0};  // any thread; only uniqueness matters
    // The process id separates running processes and the counter separates calls within one:
    // process 812 turns "a" into "a.saving-812-0" on its first call.
    return target + ".saving-" + std::to_string(::getpid()) + "-" +
           std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
}

bool ReplaceTarget(const std::string& temporary, const std::string& target) noexcept
{
    std::error_code error;
    std::filesystem::rename(temporary, target, error);
    return !error;
}

void RemoveTemporary(std::string& temporary) noexcept
{
    if (temporary.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    // With the name cleared, a second call returns at once.
    temporary.clear();
}

} // namespace velmora
