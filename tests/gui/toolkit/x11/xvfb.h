// A private Xvfb server for a test program: started on a free display
// number (Xvfb picks it and reports it through -displayfd once it accepts
// connections), stopped by the destructor.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace kivx11 {

class Xvfb
{
public:
    Xvfb()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        const std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb",        "-displayfd", fd.c_str(), "-screen",  "0",
                              "1024x768x24", "-nolisten",  "tcp",      "-noreset", nullptr};
        int execFailed[2];
        if (pipe2(execFailed, O_CLOEXEC) != 0) {
            close(fds[0]);
            close(fds[1]);
            return;
        }
        pid = fork();
        if (pid == 0) {
            // The server goes with the test program, however that ends.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            const int devnull = open("/dev/null", O_WRONLY);
            if (devnull >= 0) {
                dup2(devnull, STDOUT_FILENO);
                dup2(devnull, STDERR_FILENO);
            }
            execvp("Xvfb", const_cast<char**>(argv));
            const char failed = 1;
            (void)!write(execFailed[1], &failed, 1);
            _exit(127);
        }
        close(fds[1]);
        close(execFailed[1]);
        char failed = 0;
        const bool execOk = pid > 0 && read(execFailed[0], &failed, 1) == 0;
        close(execFailed[0]);
        if (!execOk) {
            if (pid > 0)
                waitpid(pid, nullptr, 0);
            pid = -1;
            close(fds[0]);
            problem = "Xvfb could not be started (is the xvfb package installed?)";
            return;
        }
        // The display number arrives once the server is ready; 30 s is far
        // more than it needs.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (poll(&p, 1, 30000) > 0) {
            char c = 0;
            if (read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        close(fds[0]);
        if (number.empty()) {
            problem = "Xvfb did not report a display";
            return;
        }
        name = ":" + number;
    }
    ~Xvfb()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            int status = 0;
            waitpid(pid, &status, 0);
        }
    }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool ok() const { return !name.empty(); }
    const std::string& display() const { return name; }
    const std::string& error() const { return problem; }

private:
    pid_t pid = -1;
    std::string name;
    std::string problem;
};

} // namespace kivx11
