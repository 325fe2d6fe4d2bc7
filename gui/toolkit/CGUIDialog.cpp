#include "gui/toolkit/CGUIDialog.h"

#include "gui/toolkit/CKIVGUITimer.h"
#include "gui/toolkit/IWindowLayer.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <utility>

namespace KIVGUI {

namespace {

IAlertService* gService = nullptr;

bool haveDisplay()
{
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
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
        const std::filesystem::path dir =
            entry.empty() ? std::filesystem::path(".") : std::filesystem::path(entry);
        if (access((dir / program).c_str(), X_OK) == 0)
            return true;
        if (colon == std::string_view::npos)
            return false;
        rest.remove_prefix(colon + 1);
    }
}

void reportUnanswered(const std::string& title, const std::string& message, const char* why)
{
    std::fprintf(stderr, "THE Kiv: %s: %s (%s; answered Cancel)\n", title.c_str(),
                 message.c_str(), why);
}

} // namespace

std::vector<std::string> ZenityAlertService::arguments(const std::string& title,
                                                       const std::string& message, bool,
                                                       bool showCancel)
{
    // The message is shown literally: no markup, no format directives.
    std::vector<std::string> args{"zenity"};
    if (showCancel) {
        args.push_back("--question");
        args.push_back("--ok-label=OK");
        args.push_back("--cancel-label=Cancel");
    } else {
        args.push_back("--info");
        args.push_back("--ok-label=OK");
    }
    args.push_back("--no-markup");
    args.push_back("--no-wrap");
    std::string titleArg = "--title=";
    titleArg.append(title);
    std::string textArg = "--text=";
    textArg.append(message);
    args.push_back(std::move(titleArg));
    args.push_back(std::move(textArg));
    return args;
}

bool ZenityAlertService::showAlert(const std::string& title, const std::string& message,
                                   bool showOK, bool showCancel)
{
    if (!haveDisplay()) {
        reportUnanswered(title, message, "no display");
        return false;
    }
    if (!findInPath("zenity")) {
        reportUnanswered(title, message, "zenity not found");
        return false;
    }
    const std::vector<std::string> args = arguments(title, message, showOK, showCancel);
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) {
        reportUnanswered(title, message, "cannot start zenity");
        return false;
    }
    if (pid == 0) {
        execvp("zenity", argv.data());
        _exit(127);
    }
    // The modal loop: the UI timers keep running while the alert is up.
    int status = 0;
    for (;;) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            break;
        if (r < 0 && errno != EINTR)
            return false;
        UiTimerScheduler::instance().service();
        windowLayer().modalIdle();
        const timespec pause{0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
        reportUnanswered(title, message, "cannot start zenity");
        return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool ScriptedAlertService::showAlert(const std::string& title, const std::string& message,
                                     bool showOK, bool showCancel)
{
    shown.push_back(Alert{title, message, showOK, showCancel});
    if (answers.empty())
        return false;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
}

void setAlertService(IAlertService* service)
{
    gService = service;
}

IAlertService& alertService()
{
    static ZenityAlertService zenity;
    return gService ? *gService : zenity;
}

bool DisplayCocoaDlg(const std::string& title, const std::string& message, bool showOK,
                     bool showCancel)
{
    return alertService().showAlert(title, message, showOK, showCancel);
}

bool CGUIDialog::DisplayDlg()
{
    return DisplayCocoaDlg(title, message, (flags & kOK) != 0, (flags & kCancel) != 0);
}

} // namespace KIVGUI
