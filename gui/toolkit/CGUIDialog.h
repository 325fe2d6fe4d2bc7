// The program's modal alert: a title, a message and an OK and/or Cancel
// button. Alerts go through an alert service: zenity when a display is
// there, otherwise Cancel with a line on stderr; tests install a scripted one.
//
// UI thread only.
#pragma once

#include <deque>
#include <string>
#include <vector>

namespace KIVGUI {

class IAlertService
{
public:
    virtual ~IAlertService() = default;
    // True only when the OK (default) button was pressed.
    virtual bool showAlert(const std::string& title, const std::string& message, bool showOK,
                           bool showCancel) = 0;
};

// Runs zenity and waits for it, servicing the UI timers meanwhile.
class ZenityAlertService : public IAlertService
{
public:
    bool showAlert(const std::string& title, const std::string& message, bool showOK,
                   bool showCancel) override;

    // The arguments given to zenity (the program name first).
    static std::vector<std::string> arguments(const std::string& title,
                                              const std::string& message, bool showOK,
                                              bool showCancel);
};

// Answers from a script and records what was asked.
class ScriptedAlertService : public IAlertService
{
public:
    struct Alert
    {
        std::string title;
        std::string message;
        bool showOK;
        bool showCancel;
    };

    bool showAlert(const std::string& title, const std::string& message, bool showOK,
                   bool showCancel) override;

    std::deque<bool> answers; // consumed in order; false when empty
    std::vector<Alert> shown;
};

// The service in use; null restores zenity. The caller keeps the service
// alive while it is installed.
void setAlertService(IAlertService* service);
IAlertService& alertService();

bool DisplayCocoaDlg(const std::string& title, const std::string& message, bool showOK,
                     bool showCancel);

class CGUIDialog
{
public:
    enum
    {
        kOK = 1,
        kCancel = 2,
    };

    CGUIDialog() = default;
    virtual ~CGUIDialog() = default;

    // Shows the alert; true only when OK was pressed.
    bool DisplayDlg();

    int flags = 0;
    std::string message;
    std::string title;
};

} // namespace KIVGUI
