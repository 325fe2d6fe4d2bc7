/*
 * Runs zenity to let the user pick paths and keeps the paths it prints. The setters only store
 * settings; zenityArguments turns them into a command line when a run starts, so they must be
 * called before it. runInternal either waits for zenity or hands over to runBeside, where a timer
 * polls through checkBeside until zenity ends. In both cases process points at the live zenity so
 * that cancel can reach it, takeAnswer fills result, and an empty result stands for Cancel. A run
 * beside the window holds a reference to the selector and one to the delegate until it ends.
 */
#include "gui/toolkit/CNewFileSelector.h"

#include "gui/toolkit/CControl.h"
#include "gui/toolkit/CKIVGUITimer.h"
#include "gui/toolkit/ModalProcess.h"

#include <cstdio>
#include <utility>

namespace KIVGUI {

// The extern declaration in the header gives this external linkage; a const at namespace scope
// would otherwise be local to this file.
const char* const kSelectEndMessage = "CNewFileSelector Select End Message";

namespace {

// Null becomes "not set", which stays distinct from an empty string: an empty extension means
// every file, a missing one gives no filter at all.
std::optional<std::string> copyOf(const char* text)
{
    return text ? std::optional<std::string>(text) : std::nullopt;
}

// Changes ASCII letters only, whatever the locale, so the bytes of a UTF-8 name pass through
// untouched.
std::string upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// zenity's filter "NAME | PATTERN ...": a "|" in the name would end it early.
std::string filterFor(const CFileExtension& e)
{
    // The extension must not be null, since a std::string cannot be built from null;
    // zenityArguments skips such types before calling here.
    const std::string ext = e.getExtension();
    std::string name = e.getDescription() ? e.getDescription() : "";
    if (name.empty())
        name = ext.empty() ? "All Files" : "*." + ext;
    for (char& c : name)
        if (c == '|')
            c = '/';
    std::string patterns;
    if (ext.empty()) {
        patterns = "*";
    } else {
        patterns = "*." + ext;
        // The patterns are case-sensitive, so the upper-case form is added unless it would repeat
        // the first: "wav" gives "*.wav *.WAV", "WAV" gives "*.WAV" alone.
        if (upper(ext) != ext)
            patterns += " *." + upper(ext);
    }
    return "--file-filter=" + name + " | " + patterns;
}

} // namespace

// ---------------------------------------------------------------------------
// CFileExtension

CFileExtension::CFileExtension(const char* d, const char* e, const char* m, int mac)
    : description(copyOf(d)), extension(copyOf(e)), mimeType(copyOf(m)), macType(mac)
{
}

CFileExtension::CFileExtension(const CFileExtension& other) = default;
CFileExtension& CFileExtension::operator=(const CFileExtension& other) = default;

bool CFileExtension::operator==(const CFileExtension& other) const
{
    // The first property that both sides have decides alone: "wav" and "aif" differ even with the
    // same MIME type. A type with nothing set equals nothing, not even its own copy.
    if (extension && other.extension)
        return *extension == *other.extension;
    if (mimeType && other.mimeType)
        return *mimeType == *other.mimeType;
    return macType != 0 && other.macType != 0 && macType == other.macType;
}

// ---------------------------------------------------------------------------
// CNewFileSelector

CNewFileSelector::CNewFileSelector(CFrame* f, Style s) : frame(f), style(s) {}

CNewFileSelector* CNewFileSelector::create(CFrame* frame, Style style)
{
    return new ZenityFileSelector(frame, style);
}

const CFileExtension& CNewFileSelector::getAllFilesExtension()
{
    static const CFileExtension allFiles("All Files", "");
    return allFiles;
}

bool CNewFileSelector::run(CBaseObject* delegate)
{
    // Null must stop here, because runInternal takes a null delegate to mean a modal run.
    if (!delegate)
        return false;
    return runInternal(delegate);
}

bool CNewFileSelector::runModal()
{
    return runModalInternal();
}

void CNewFileSelector::cancel()
{
    cancelInternal();
}

void CNewFileSelector::setTitle(const char* t)
{
    title = copyOf(t);
}

void CNewFileSelector::setInitialDirectory(const char* path)
{
    initialPath = copyOf(path);
}

void CNewFileSelector::setDefaultSaveName(const char* name)
{
    defaultSaveName = copyOf(name);
}

void CNewFileSelector::addFileExtension(const CFileExtension& extension)
{
    extensions.push_back(extension);
}

void CNewFileSelector::setDefaultExtension(const CFileExtension& extension)
{
    if (defaultExtension)
        return;
    for (const CFileExtension& e : extensions)
        if (e == extension) {
            // Points into the list itself. A std::list keeps its elements in place as more are
            // added, so the pointer stays good; a vector could move them.
            defaultExtension = &e;
            return;
        }
    extensions.push_back(extension);
    defaultExtension = &extensions.back();
}

const char* CNewFileSelector::getSelectedFile(int index) const
{
    if (index < 0 || index >= getNumSelectedFiles())
        return nullptr;
    // The pointer lasts only until the next run, which clears result.
    return result[static_cast<std::size_t>(index)].c_str();
}

// ---------------------------------------------------------------------------
// ZenityFileSelector

// The watch timer's listener.
class ZenityFileSelector::Watch : public CControlListener
{
public:
    explicit Watch(ZenityFileSelector* s) : selector(s) {}
    void valueChanged(CControl*) override {}
    void OnTimerNotify(const char*, int) override { selector->checkBeside(); }

private:
    ZenityFileSelector* selector;
};

ZenityFileSelector::ZenityFileSelector(CFrame* f, Style s) : CNewFileSelector(f, s) {}

ZenityFileSelector::~ZenityFileSelector()
{
    // A run in progress holds a reference to the selector, so when the last reference goes there
    // is normally nothing left to stop.
    if (CBaseObject* left = stopBeside())
        left->forget();
    if (delegate)
        delegate->forget();
}

std::vector<std::string> ZenityFileSelector::zenityArguments() const
{
    std::vector<std::string> args{"zenity", "--file-selection"};
    if (title)
        args.push_back("--title=" + *title);
    std::string start = initialPath.value_or("");
    // The slash lets the save name be joined on: "/tmp" and "mix.wav" give "/tmp/mix.wav".
    if (!start.empty() && start.back() != '/')
        start += '/';
    switch (style) {
    case kSelectSaveFile:
        args.push_back("--save");
        args.push_back("--confirm-overwrite");
        start += defaultSaveName.value_or("");
        break;
    case kSelectDirectory: args.push_back("--directory"); break;
    case kSelectFile:
        if (allowMultiFileSelection) {
            args.push_back("--multiple");
            // parseAnswer splits at newlines; zenity's default separator, "|", is more likely to
            // occur in a file name.
            args.push_back("--separator=\n");
        }
        break;
    }
    if (!start.empty())
        args.push_back("--filename=" + start);
    if (style == kSelectDirectory)
        return args;

    // The default type first (zenity starts on its first filter), then the
    // others in the order added, then "All Files" unless it was added.
    std::vector<const CFileExtension*> order;
    if (defaultExtension)
        order.push_back(defaultExtension);
    // Compares addresses, not values, since defaultExtension points at an element of this list.
    // With "wav" and "aif" added and "aif" the default, the filters come out as aif, wav, All
    // Files.
    for (const CFileExtension& e : extensions)
        if (&e != defaultExtension)
            order.push_back(&e);
    bool haveAll = false;
    for (const CFileExtension* e : order) {
        if (!e->getExtension())
            continue; // a type known only by MIME or four-character type
        haveAll = haveAll || *e == getAllFilesExtension();
        args.push_back(filterFor(*e));
    }
    if (!haveAll)
        args.push_back(filterFor(getAllFilesExtension()));
    return args;
}

std::vector<std::string> ZenityFileSelector::parseAnswer(const std::string& output, bool multiple)
{
    std::string text = output;
    // Just one newline goes, the one zenity ends its output with. For a single choice the rest is
    // one path, even if it contains newlines.
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    std::vector<std::string> paths;
    if (!multiple) {
        if (!text.empty())
            paths.push_back(text);
        return paths;
    }
    std::size_t from = 0;
    // from may equal the size, after a trailing newline or for empty text; substr then gives an
    // empty path, which is dropped, and the loop ends. "/a\n/b" gives "/a" and "/b".
    while (from <= text.size()) {
        const std::size_t end = text.find('\n', from);
        const std::string path =
            text.substr(from, end == std::string::npos ? std::string::npos : end - from);
        if (!path.empty())
            paths.push_back(path);
        if (end == std::string::npos)
            break;
        from = end + 1;
    }
    return paths;
}

void ZenityFileSelector::reportUnanswered(const char* why) const
{
    std::fprintf(stderr, "THE Kiv: file selector \"%s\": %s (answered Cancel)\n",
                 title.value_or("").c_str(), why);
}

void ZenityFileSelector::takeAnswer(const ModalProcess& zenity)
{
    // Any other ending leaves result as the run cleared it, empty, which reads as Cancel.
    if (zenity.status() == ModalProcess::kExited && zenity.exitCode() == 0) {
        const bool multiple = style == kSelectFile && allowMultiFileSelection;
        result = parseAnswer(zenity.output(), multiple);
    }
}

bool ZenityFileSelector::runInternal(CBaseObject* d)
{
    // besideRunning is tested too because process stays null in a run beside the window whose
    // zenity could not start, while its delegate still waits to be told.
    if (process || besideRunning)
        return false; // already running
    if (d && frame && frame->getPlatformView())
        return runBeside(d);

    // Timers go on during the wait, and they or the delegate may drop the caller's reference.
    KeepAlive keepSelf(this);
    result.clear();
    if (d) {
        d->remember();
        delegate = d;
    }
    const char* why = zenityUnavailable();
    if (!why) {
        ModalProcess zenity(zenityArguments());
        // Lets cancel reach the process from a timer during the wait; it is cleared again before
        // the local object is destroyed.
        process = &zenity;
        if (zenity.run(true) == ModalProcess::kNotStarted)
            why = "cannot start zenity";
        else
            takeAnswer(zenity);
        process = nullptr;
    }
    if (why)
        reportUnanswered(why);

    // Read before the delegate is told, since the delegate may run the selector again and so clear
    // result. The delegate field is emptied first for the same reason.
    const bool confirmed = !result.empty();
    if (CBaseObject* told = std::exchange(delegate, nullptr)) {
        told->notify(this, kSelectEndMessage);
        told->forget();
    }
    return confirmed;
}

bool ZenityFileSelector::runBeside(CBaseObject* d)
{
    remember(); // until the chooser ends
    besideRunning = true;
    result.clear();
    d->remember();
    delegate = d;
    const char* why = zenityUnavailable();
    if (!why) {
        besideProcess = std::make_unique<ModalProcess>(zenityArguments());
        if (besideProcess->start(true))
            process = besideProcess.get();
        else
            why = "cannot start zenity";
    }
    // Unanswered, the delegate too is told at the next firing.
    if (why)
        reportUnanswered(why);
    frame->addCompanion(this);
    // Kept from run to run and not released in stopBeside, which can be running inside this very
    // listener's OnTimerNotify.
    if (!watchListener)
        watchListener = std::make_unique<Watch>(this);
    watch = new CKIVGUITimer(watchListener.get(), 0, kWatchMs);
    watch->start();
    return true;
}

void ZenityFileSelector::checkBeside()
{
    // A null process means zenity never started; that run ends at the first firing, so the
    // delegate is told only after run has returned.
    if (process && !process->checkEnded())
        return;
    // The output must be taken before stopBeside destroys the process. All run state is then reset
    // before the notification, so the delegate may start a new run from it.
    if (process)
        takeAnswer(*process);
    CBaseObject* told = stopBeside();
    if (told) {
        told->notify(this, kSelectEndMessage);
        told->forget();
    }
    forget(); // the run's own reference: the selector may go now
}

// The caller takes over the delegate's reference and must forget it. The run's reference to the
// selector is not dropped here; checkBeside and frameClosing do that last, as the selector may be
// deleted then.
CBaseObject* ZenityFileSelector::stopBeside()
{
    if (!besideRunning)
        return nullptr;
    besideRunning = false;
    process = nullptr;
    besideProcess.reset(); // kills and reaps zenity if it still runs
    if (watch) {
        // Allowed from inside the timer's own notification.
        watch->forget();
        watch = nullptr;
    }
    // frameClosing has already set frame to null, so no removal is made while the frame is
    // closing.
    if (frame)
        frame->removeCompanion(this);
    return std::exchange(delegate, nullptr);
}

void ZenityFileSelector::frameClosing(CFrame*)
{
    // The window the chooser belonged to is going, and with it, often, the
    // delegate: the chooser ends unanswered and nobody is told.
    frame = nullptr;
    CBaseObject* left = stopBeside();
    if (left)
        left->forget();
    forget(); // the run's own reference
}

void ZenityFileSelector::cancelInternal()
{
    // Only ends the process. The waiting runInternal or the next checkBeside then finishes as
    // usual, so the delegate is still told.
    if (process)
        process->cancel();
}

} // namespace KIVGUI
