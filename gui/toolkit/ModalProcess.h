// A helper program run while the UI waits for it: the dialogs run zenity
// this way. The program is started without a shell (its arguments reach it
// byte for byte), its standard output is collected, and until it ends the UI
// timers keep firing and the window layer keeps painting (modal idle).
//
// UI thread only.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace KIVGUI {

// Whether an X or Wayland display is named in the environment.
bool haveDisplay();
// Whether program is an executable file in one of PATH's folders.
bool findInPath(const char* program);

class ModalProcess
{
public:
    enum Status
    {
        kExited,     // exitCode holds the program's exit status
        kNotStarted, // the program could not be started
        kKilled,     // ended by a signal (also after cancel)
        kLost,       // waiting for it failed
    };

    // args[0] is the program, looked up in PATH.
    explicit ModalProcess(std::vector<std::string> args);
    ModalProcess(const ModalProcess&) = delete;
    ModalProcess& operator=(const ModalProcess&) = delete;

    // Runs the program to its end; with captureOutput its standard output
    // is kept in output().
    Status run(bool captureOutput);
    // Ends a running program (from inside the modal loop, e.g. a timer).
    void cancel();

    int exitCode() const { return code; }
    const std::string& output() const { return out; }
    bool running() const { return pid > 0; }

private:
    std::vector<std::string> args;
    std::string out;
    pid_t pid = 0;
    int code = -1;
    bool cancelRequested = false;
};

} // namespace KIVGUI
