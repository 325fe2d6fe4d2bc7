/*
 * Runs one child program at a time and gathers its output through a non-blocking pipe. start()
 * spawns it, checkEnded() drains the pipe and polls for the exit, and run() repeats that check
 * while serving timers and windows. A pid above 0 means a child not yet reaped. cancel() only
 * sends a signal and leaves the reaping to checkEnded(), while kill() reaps at once.
 */
#include "gui/toolkit/ModalProcess.h"

#include "gui/toolkit/CKIVGUITimer.h"
#include "gui/toolkit/IWindowLayer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <utility>

extern char** environ;

namespace KIVGUI {

bool haveDisplay()
{
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as no display.
    return (x && *x) || (w && *w);
}

bool findInPath(const char* program)
{
    const char* path = std::getenv("PATH");
    if (!path)
        return false;
    std::string_view rest(path);
    for (;;) {
        const std::size_t colon = rest.find(':');
        const std::string_view entry = rest.substr(0, colon);
        // An empty entry stands for the current folder: "/usr/bin::/bin" gives /usr/bin, then ".",
        // then /bin.
        const std::filesystem::path dir =
            entry.empty() ? std::filesystem::path(".") : std::filesystem::path(entry);
        if (access((dir / program).c_str(), X_OK) == 0)
            return true;
        if (colon == std::string_view::npos)
            return false;
        rest.remove_prefix(colon + 1);
    }
}

const char* zenityUnavailable()
{
    if (!haveDisplay())
        return "no display";
    if (!findInPath("zenity"))
        return "zenity not found";
    return nullptr;
}

namespace {

// Reads what the pipe holds now; true at the end of the output.
bool readAvailable(int fd, std::string& into)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // EAGAIN means the pipe is empty but still open; any other error counts as the end.
        return n == 0 || errno != EAGAIN;
    }
}

} // namespace

ModalProcess::ModalProcess(std::vector<std::string> a) : args(std::move(a)) {}

ModalProcess::~ModalProcess()
{
    kill();
}

void ModalProcess::cancel()
{
    cancelRequested = true;
    if (pid > 0)
        ::kill(pid, SIGTERM);
}

void ModalProcess::kill()
{
    // The test matters: ::kill with pid 0 would signal the host's own process group.
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid = 0;
        ended = kKilled;
    }
    if (outFd >= 0)
        close(outFd);
    outFd = -1;
}

bool ModalProcess::start(bool captureOutput)
{
    kill();
    out.clear();
    code = -1;
    ended = kNotStarted;
    cancelRequested = false;
    if (args.empty())
        return false;
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int pipeFds[2] = {-1, -1};
    if (captureOutput && pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (captureOutput)
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    // The helper gets none of the host's other files, sockets or devices.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held this write end open, reading would never reach the end of the output.
    if (captureOutput)
        close(pipeFds[1]);
    if (spawned != 0) {
        if (captureOutput)
            close(pipeFds[0]);
        return false;
    }
    pid = child;
    outputEnded = !captureOutput;
    if (captureOutput) {
        outFd = pipeFds[0];
        fcntl(outFd, F_SETFL, fcntl(outFd, F_GETFL) | O_NONBLOCK);
    }
    return true;
}

bool ModalProcess::checkEnded()
{
    if (pid <= 0)
        return true;
    // Drained before the exit check, because a child facing a full pipe blocks in its write and
    // cannot exit.
    if (!outputEnded)
        outputEnded = readAvailable(outFd, out);
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == 0 || (r < 0 && errno == EINTR))
        return false;
    pid = 0;
    Status result = kLost;
    if (r > 0) {
        result = WIFEXITED(status) ? kExited : kKilled;
        if (result == kExited)
            code = WEXITSTATUS(status);
    }
    if (outFd >= 0) {
        // Picks up what was printed between the read above and the exit.
        if (!outputEnded)
            readAvailable(outFd, out);
        close(outFd);
        outFd = -1;
    }
    // A program may catch SIGTERM and exit by itself, say with code 1; after a cancel that counts
    // as killed, but code 0 stays a normal exit.
    if (cancelRequested && result == kExited && code != 0)
        result = kKilled;
    ended = result;
    return true;
}

ModalProcess::Status ModalProcess::run(bool captureOutput)
{
    if (!start(captureOutput))
        return kNotStarted;
    // The modal loop: timers fire and windows paint while the program runs.
    while (!checkEnded()) {
        // A timer may call kill() here; the next checkEnded() then returns true at once.
        UiTimerScheduler::instance().service();
        windowLayer().modalIdle();
        // Output wakes the loop early, and 10 ms is the longest pause between turns. Once the
        // output has ended the pipe is left out, since its hang-up would wake poll every time.
        if (outFd >= 0 && !outputEnded) {
            pollfd p{outFd, POLLIN, 0};
            poll(&p, 1, 10);
        } else {
            poll(nullptr, 0, 10);
        }
    }
    return ended;
}

} // namespace KIVGUI
