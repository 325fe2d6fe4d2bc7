// A helper program of the UI: the dialogs run zenity this way. The program
// is started without a shell (its arguments reach it byte for byte) and its
// standard output is collected. run() waits for it while the UI timers keep
// firing and the window layer keeps painting (modal idle); start() leaves
// it running beside the UI, which asks checkEnded() now and then.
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
// Why zenity, which shows the dialogs and choosers, cannot run here ("no
// display", "zenity not found"), or null when it can.
const char* zenityUnavailable();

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
    // A program still running is killed and reaped.
    ~ModalProcess();
    ModalProcess(const ModalProcess&) = delete;
    ModalProcess& operator=(const ModalProcess&) = delete;

    // Runs the program to its end; with captureOutput its standard output
    // is kept in output().
    Status run(bool captureOutput);
    // Starts the program and returns at once; false when it cannot start.
    bool start(bool captureOutput);
    // Collects what the started program has printed and, once it has ended,
    // reaps it; true from then on (status() says how it ended). Never waits.
    bool checkEnded();
    // Ends a running program (from inside the modal loop, e.g. a timer, or
    // beside the UI); its end is then seen as usual.
    void cancel();
    // Kills a running program and reaps it now.
    void kill();

    Status status() const { return ended; }
    int exitCode() const { return code; }
    const std::string& output() const { return out; }
    bool running() const { return pid > 0; }

private:
    std::vector<std::string> args;
    std::string out;
    pid_t pid = 0;
    int outFd = -1;          // the read end of the output pipe while it is open
    bool outputEnded = true; // the program closed its output
    int code = -1;
    Status ended = kNotStarted;
    bool cancelRequested = false;
};

} // namespace KIVGUI
