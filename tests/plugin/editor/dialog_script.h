// Dialogs answered by the test: alerts through the toolkit's scripted alert
// service, and file choosers through a stand-in zenity first in PATH that
// answers call n with the path given for it (or Cancel when none is) and
// keeps each call's arguments.
#pragma once

#include "gui/toolkit/CGUIDialog.h"
#include "gui/toolkit/stand_in.h"

#include <fstream>
#include <string>
#include <vector>

namespace kivtest {

class ScriptedDialogs {
public:
    ScriptedDialogs() : display("DISPLAY", ":99")
    {
        KIVGUI::setAlertService(&alerts);
        const std::string d = folder.dir.string();
        folder.writeScript("zenity",
                           "n=$(cat '" + d + "/count' 2>/dev/null || echo 0); n=$((n+1))\n"
                           "echo $n > '" + d + "/count'\n"
                           "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + d + "/args'$n\n"
                           "if [ -e '" + d + "/answer'$n ]; then cat '" + d + "/answer'$n; exit 0; fi\n"
                           "exit 1\n");
    }
    ~ScriptedDialogs() { KIVGUI::setAlertService(nullptr); }
    ScriptedDialogs(const ScriptedDialogs&) = delete;
    ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

    // The path the chooser's call n (from 1) answers.
    void choose(int n, const std::string& path) const
    {
        std::ofstream(folder.file("answer" + std::to_string(n)), std::ios::binary) << path << "\n";
    }
    // How many choosers ran.
    int choosers() const
    {
        std::ifstream in(folder.file("count"));
        int n = 0;
        in >> n;
        return n;
    }
    // The arguments of chooser call n.
    std::vector<std::string> args(int n) const
    {
        return folder.args("args" + std::to_string(n));
    }
    bool hasArg(int n, const std::string& arg) const
    {
        for (const std::string& a : args(n))
            if (a == arg)
                return true;
        return false;
    }

    KIVGUI::ScriptedAlertService alerts;
    StandInFolder folder;

private:
    ScopedEnv display;
};

} // namespace kivtest
