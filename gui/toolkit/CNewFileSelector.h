// The file chooser: open a file, save a file (asking before it overwrites
// one), or choose a folder. The caller creates one for a frame and a style,
// sets its title, folder, save name and file types, runs it and reads the
// chosen paths. The selector made by create runs zenity: runModal waits for
// it while the UI keeps its timers and painting going; run with a delegate,
// on a frame that has its window, returns at once and leaves zenity beside
// the window, watched by a timer that the frame's idle fires, and tells the
// delegate on the UI thread when it ends. Without a display or zenity the
// answer is Cancel, with one line on standard error.
//
// UI thread only.
#pragma once

#include "gui/toolkit/CBaseObject.h"
#include "gui/toolkit/CFrame.h"

#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace KIVGUI {

class CKIVGUITimer;
class ModalProcess;

// The message a delegate gets when a run has ended (also after a cancel).
extern const char* const kSelectEndMessage;

// One file type: a description, an extension without its dot, a MIME type
// and a four-character type; each may be missing.
class CFileExtension : public CBaseObject
{
public:
    CFileExtension(const char* description, const char* extension, const char* mimeType = nullptr,
                   int macType = 0);
    CFileExtension(const CFileExtension& other);
    CFileExtension& operator=(const CFileExtension& other);

    // Equal when both have the same extension, else both the same MIME type,
    // else both the same non-zero four-character type.
    bool operator==(const CFileExtension& other) const;

    const char* getDescription() const { return description ? description->c_str() : nullptr; }
    const char* getExtension() const { return extension ? extension->c_str() : nullptr; }
    const char* getMimeType() const { return mimeType ? mimeType->c_str() : nullptr; }
    int getMacType() const { return macType; }

private:
    std::optional<std::string> description;
    std::optional<std::string> extension;
    std::optional<std::string> mimeType;
    int macType = 0;
};

class CNewFileSelector : public CBaseObject
{
public:
    enum Style
    {
        kSelectFile = 0,
        kSelectSaveFile = 1,
        kSelectDirectory = 2,
    };

    // A new selector (one reference): the zenity one.
    static CNewFileSelector* create(CFrame* frame = nullptr, Style style = kSelectFile);
    // "All Files", with an empty extension.
    static const CFileExtension& getAllFilesExtension();

    // Runs and then tells delegate (notify with kSelectEndMessage, also
    // after a cancel); false without a delegate. On a frame with a window
    // the chooser runs beside it and the answer is true at once (the
    // selector keeps itself alive until the chooser ends); otherwise it runs
    // modally, tells the delegate, and answers whether a choice was made.
    bool run(CBaseObject* delegate);
    // True when the user confirmed a choice.
    bool runModal();
    // Ends a run in progress as cancelled.
    void cancel();

    // Each takes a private copy; null clears it.
    void setTitle(const char* title);
    void setInitialDirectory(const char* path);
    void setDefaultSaveName(const char* name);
    void setAllowMultiFileSelection(bool state) { allowMultiFileSelection = state; }
    void addFileExtension(const CFileExtension& extension);
    // Only the first call counts; an equal extension already added becomes
    // the default, otherwise a copy is added.
    void setDefaultExtension(const CFileExtension& extension);

    int getNumSelectedFiles() const { return static_cast<int>(result.size()); }
    // The index-th chosen path, or null when there is none.
    const char* getSelectedFile(int index) const;

    CFrame* getFrame() const { return frame; }
    Style getStyle() const { return style; }
    const char* getTitle() const { return title ? title->c_str() : nullptr; }
    const char* getInitialDirectory() const { return initialPath ? initialPath->c_str() : nullptr; }
    const char* getDefaultSaveName() const
    {
        return defaultSaveName ? defaultSaveName->c_str() : nullptr;
    }
    bool getAllowMultiFileSelection() const { return allowMultiFileSelection; }
    const std::list<CFileExtension>& getExtensions() const { return extensions; }
    const CFileExtension* getDefaultExtension() const { return defaultExtension; }

protected:
    CNewFileSelector(CFrame* frame, Style style);

    virtual bool runInternal(CBaseObject* delegate) = 0;
    virtual void cancelInternal() = 0;
    virtual bool runModalInternal() = 0;

    CFrame* frame;
    Style style;
    std::optional<std::string> title;
    std::optional<std::string> initialPath;
    std::optional<std::string> defaultSaveName;
    const CFileExtension* defaultExtension = nullptr;
    bool allowMultiFileSelection = false;
    std::list<CFileExtension> extensions;
    std::vector<std::string> result;
};

class ZenityFileSelector : public CNewFileSelector, private IFrameCompanion
{
public:
    ZenityFileSelector(CFrame* frame, Style style);
    // A chooser still running beside the window is killed and reaped; its
    // delegate is let go without being told.
    ~ZenityFileSelector() override;

    // zenity's arguments for the current settings (the program name first):
    // one filter per extension, the default one first, then "All Files".
    std::vector<std::string> zenityArguments() const;
    // The paths in zenity's answer: its output without the final newline,
    // split at newlines when several files may be chosen.
    static std::vector<std::string> parseAnswer(const std::string& output, bool multiple);

protected:
    bool runInternal(CBaseObject* delegate) override;
    void cancelInternal() override;
    bool runModalInternal() override { return runInternal(nullptr); }

private:
    // The period of the timer that watches a chooser beside the window.
    static constexpr int kWatchMs = 50;
    class Watch;

    void reportUnanswered(const char* why) const;
    void takeAnswer(const ModalProcess& zenity);
    bool runBeside(CBaseObject* delegate);
    // From the watch timer: the end handling once zenity has ended.
    void checkBeside();
    // Ends a run beside the window (killing zenity if it still runs) and
    // hands back its delegate.
    CBaseObject* stopBeside();
    void frameClosing(CFrame* frame) override;

    CBaseObject* delegate = nullptr;
    ModalProcess* process = nullptr; // while zenity runs
    std::unique_ptr<ModalProcess> besideProcess;
    std::unique_ptr<Watch> watchListener;
    CKIVGUITimer* watch = nullptr; // while a run beside the window goes on
    bool besideRunning = false;
};

} // namespace KIVGUI
