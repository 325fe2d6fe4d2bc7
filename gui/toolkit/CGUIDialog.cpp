/*
 * Shows an alert and reports whether it was confirmed. CGUIDialog turns its flags into two
 * booleans and passes them through DisplayCocoaDlg to the current alert service: the one given to
 * setAlertService, or else a service that runs zenity as a helper process. The scripted service
 * shows nothing and answers from a queue. An alert that cannot be shown counts as cancelled.
 */
#include "gui/toolkit/CGUIDialog.h"

#include "gui/toolkit/ModalProcess.h"

#include <cstdio>
#include <utility>

namespace KIVGUI {

namespace {

// Not owned: the service must stay alive while it is set, and null brings back the zenity one.
IAlertService* gService = nullptr;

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
    // Only showCancel changes the dialog; an OK button is there in either case.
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
    // Joined to its option in one argument, a title that begins with dashes is not taken for an
    // option itself.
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
    if (const char* why = zenityUnavailable()) {
        reportUnanswered(title, message, why);
        return false;
    }
    ModalProcess zenity(arguments(title, message, showOK, showCancel));
    switch (zenity.run(false)) {
    // zenity exits with 0 for OK, so any other code counts as Cancel.
    case ModalProcess::kExited: return zenity.exitCode() == 0;
    case ModalProcess::kNotStarted: reportUnanswered(title, message, "cannot start zenity"); return false;
    default: return false;
    }
}

bool ScriptedAlertService::showAlert(const std::string& title, const std::string& message,
                                     bool showOK, bool showCancel)
{
    // Recorded before the queue is looked at, so an alert with no answer left, which returns
    // false, is listed too.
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
