/*
 * Keeps the sorted list of instrument files in one folder and carries out loading and saving
 * through the plug-in's host interface. A dialog yields a path, and that path drives both the
 * list, which is refilled with the file selected, and the host. Loading and saving both refuse an
 * overlong path before they touch any state, and both end by matching the file against the host's
 * program list. Saving changes the current file, the programs and the list only after the write
 * has succeeded. The host functions keep no state of their own: the list, its index and the last
 * save folder belong to the caller.
 */
#include "gui/editor/InstrumentFiles.h"

#include "engine/model/InstrumentManager.h"
#include "engine/model/QRVFile.h"
#include "gui/editor/EditorHost.h"
#include "gui/toolkit/CGUIDialog.h"
#include "gui/toolkit/CNewFileSelector.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>

namespace kiveditor {

namespace {

constexpr const char* kInstrumentExtension = ".qrv";

// The size test comes first because the subtraction would wrap around for a string shorter than
// the tail.
bool endsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The next code point of s at i (advancing i); a byte that does not start a
// valid UTF-8 sequence stands for itself, above every character.
char32_t nextCodePoint(const std::string& s, std::size_t& i)
{
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        ++i;
        return b;
    }
    // The top bits of the first byte tell how many bytes follow. A continuation byte standing
    // alone, or a byte from 0xF8 up, gives -1.
    const int more = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    if (more < 0 || i + std::size_t(more) >= s.size()) {
        ++i;
        return char32_t(0x110000 + b);
    }
    // The mask keeps the payload bits of the first byte, and each following byte adds six more:
    // 0xC3 0xA9 gives 3, then 3 * 64 + 0x29 = 0xE9.
    char32_t c = char32_t(b & (0x3F >> more));
    for (int k = 1; k <= more; ++k) {
        const auto t = static_cast<unsigned char>(s[i + std::size_t(k)]);
        if ((t & 0xC0) != 0x80) {
            ++i;
            return char32_t(0x110000 + b);
        }
        c = (c << 6) | (t & 0x3F);
    }
    i += std::size_t(more) + 1;
    return c;
}

// Full-width forms read as their plain ones; letters as lower case.
char32_t folded(char32_t c)
{
    // Narrowing has to come before the case step, so that a full-width A (0xFF21) becomes 0x41 and
    // then a plain "a". Letters outside A to Z keep their case.
    if (c >= 0xFF01 && c <= 0xFF5E)
        c -= 0xFEE0;
    if (c >= 'A' && c <= 'Z')
        c += 'a' - 'A';
    return c;
}

bool isDigit(char32_t c) { return c >= '0' && c <= '9'; }

// Works on bytes and folds only A to Z, so accented letters and the two kinds of slash must match
// exactly.
bool caseInsensitiveEqual(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

// Walks both names together, one character or one whole run of digits at a time, until something
// differs. "kit 007" and "kit 7" read the same throughout, so the final byte comparison puts "kit
// 007" first. That last step gives std::sort one fixed order for names that differ only in case or
// zeros.
bool numerical_sort(const std::string& a, const std::string& b)
{
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        std::size_t ni = i, nj = j;
        const char32_t ca = folded(nextCodePoint(a, ni));
        const char32_t cb = folded(nextCodePoint(b, nj));
        if (isDigit(ca) && isDigit(cb)) {
            // Both runs of digits, by value: without leading zeros, the
            // longer run is the larger number, else the first digit that
            // differs decides.
            std::u32string da, db;
            // Starts again at i and j, not at ni and nj, so the digit just read is part of its
            // run.
            std::size_t pi = i, pj = j;
            while (pi < a.size()) {
                std::size_t q = pi;
                const char32_t c = folded(nextCodePoint(a, q));
                if (!isDigit(c))
                    break;
                // Digits are collected as text, so a run of any length cannot overflow. A run of
                // zeros alone stays empty and sorts below every other number.
                if (!(da.empty() && c == '0'))
                    da += c;
                pi = q;
            }
            while (pj < b.size()) {
                std::size_t q = pj;
                const char32_t c = folded(nextCodePoint(b, q));
                if (!isDigit(c))
                    break;
                if (!(db.empty() && c == '0'))
                    db += c;
                pj = q;
            }
            if (da.size() != db.size())
                return da.size() < db.size();
            if (da != db)
                return da < db;
            i = pi;
            j = pj;
            continue;
        }
        if (ca != cb)
            return ca < cb;
        i = ni;
        j = nj;
    }
    // One name is the beginning of the other as read; the one that ran out comes first, so "kit"
    // precedes "kit 2".
    if ((i < a.size()) != (j < b.size()))
        return j < b.size();
    return a < b;  // equal as read: the bytes decide
}

std::string folderOfPath(std::string path)
{
    // path is a copy, so the caller's string keeps its backslashes. "C:\kits\a.qrv" gives
    // "C:/kits/".
    std::replace(path.begin(), path.end(), '\\', '/');
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The list still holds the previous folder's files after this, so fill has to follow before step
// is used.
void InstrumentFiles::setFolderFromPath(const std::string& path)
{
    folder_ = folderOfPath(path);
    current_ = 0;
}

void InstrumentFiles::fill(const std::string& path, bool select)
{
    files_.clear();
    if (!folder_.empty()) {
        std::error_code ec;
        std::filesystem::directory_iterator it(folder_, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            // Has its own error code, so that one entry whose kind cannot be read does not end the
            // scan through ec.
            std::error_code kindError;
            if (it->is_directory(kindError))
                continue;
            // folder_ ends in a slash, so the name can simply be appended.
            const std::string full = folder_ + it->path().filename().string();
            if (endsWith(full, kInstrumentExtension))
                files_.push_back(full);
        }
    }
    std::sort(files_.begin(), files_.end(), numerical_sort);
    if (select) {
        const auto found = std::find(files_.begin(), files_.end(), path);
        if (found != files_.end())
            current_ = int(found - files_.begin());
    }
    // A rescan may have left fewer files than the index counted.
    if (current_ >= int(files_.size()) || current_ < 0)
        current_ = files_.empty() ? 0 : int(files_.size()) - 1;
}

void InstrumentFiles::setCurFileIndexInPath(const std::string& path)
{
    setFolderFromPath(path);
    fill(path, true);
}

std::optional<std::string> InstrumentFiles::step(int direction)
{
    if (files_.empty())
        return std::nullopt;
    const int size = int(files_.size());
    // Moves by one whatever the size of direction, then wraps: with three files, Next from index 2
    // gives 3 and so 0, and Up from 0 gives -1 and so 2.
    current_ += direction > 0 ? 1 : -1;
    if (current_ >= size)
        current_ = 0;
    if (current_ < 0)
        current_ = size - 1;
    return files_[std::size_t(current_)];
}

void showAlert(const std::string& title, const std::string& message)
{
    KIVGUI::CGUIDialog dialog;
    dialog.flags = KIVGUI::CGUIDialog::kOK;
    dialog.title = title;
    dialog.message = message;
    dialog.DisplayDlg();
}

bool ConfirmFileLoad()
{
    KIVGUI::CGUIDialog dialog;
    dialog.flags = KIVGUI::CGUIDialog::kOK | KIVGUI::CGUIDialog::kCancel;
    dialog.message = "The current file has been modified! Any unsaved changes will be lost!";
    dialog.title = "Modified File!";
    return dialog.DisplayDlg();
}

std::optional<std::string> fileIO(const char* description, const char* extension, int style,
                                  const std::string& folder, const std::string& saveName,
                                  const char* title)
{
    KIVGUI::CNewFileSelector* chooser = KIVGUI::CNewFileSelector::create(
        nullptr, style == KIVGUI::CNewFileSelector::kSelectSaveFile
                     ? KIVGUI::CNewFileSelector::kSelectSaveFile
                     : KIVGUI::CNewFileSelector::kSelectFile);
    chooser->setInitialDirectory(folder.empty() ? nullptr : folder.c_str());
    if (!saveName.empty())
        chooser->setDefaultSaveName(saveName.c_str());
    chooser->setTitle(title);
    chooser->setAllowMultiFileSelection(false);
    chooser->setDefaultExtension(KIVGUI::CFileExtension(description, extension));
    std::optional<std::string> chosen;
    if (chooser->runModal())
        if (const char* path = chooser->getSelectedFile(0))
            chosen = path;
    // The selected path was copied into chosen above, so it outlives the chooser released here.
    chooser->forget();
    return chosen;
}

// Only chooses the file and lists its folder; the caller still has to load it, as
// GUIEditor::onLoadFile does. Cancelling leaves files as it was.
std::optional<std::string> doLoadFile(IEditorHost& host, InstrumentFiles& files)
{
    std::optional<std::string> chosen =
        fileIO("QRV File", "qrv", KIVGUI::CNewFileSelector::kSelectFile,
               host.GetInstrumentFolder(), "", "Load QRV File");
    if (!chosen)
        return std::nullopt;
    files.setFolderFromPath(*chosen);
    files.fill(*chosen, true);
    return chosen;
}

namespace {

// Returns true when the path was refused, so callers stop on true. 1023 bytes pass and 1024 do
// not; the number in the alert is written out and has to follow kMaxInstrumentPath.
bool refuseLongPath(const std::string& path)
{
    if (path.size() <= kMaxInstrumentPath)
        return false;
    showAlert("Path Too Long!", "The instrument file's path is longer than 1023 bytes:\n" + path);
    return true;
}

// Makes the listed file at path the host's current program (no reload).
void markProgram(IEditorHost& host, const std::string& path)
{
    // The first match wins, and a file that is not listed leaves the current program as it is.
    const std::vector<std::string> programs = host.GetProgramFiles();
    for (std::size_t k = 0; k < programs.size(); ++k)
        if (caseInsensitiveEqual(programs[k], path)) {
            host.MarkCurrentProgram(int(k));
            return;
        }
}

} // namespace

bool loadInstrument(IEditorHost& host, const std::string& path)
{
    if (refuseLongPath(path))
        return false;
    // LoadInstrument takes no path, so the file has to be set before it is called.
    host.SetInstrumentFile(path);
    host.LoadInstrument();
    markProgram(host, path);
    host.UpdateHostDisplay();
    return true;
}

SaveResult saveInstrument(IEditorHost& host, InstrumentFiles& files, std::string& lastSaveFolder)
{
    // Asked before the dialog, so the user is not made to choose a name when there is nothing to
    // save.
    if (!host.GetCurrentInstrumentEntry())
        return SaveResult::kNoInstrument;
    std::optional<std::string> chosen =
        fileIO("QRV File", "qrv", KIVGUI::CNewFileSelector::kSelectSaveFile,
               host.GetInstrumentFolder(), host.getInstrumentName(), "Save File");
    if (!chosen)
        return SaveResult::kCancelled;
    return saveInstrumentTo(host, files, *chosen, lastSaveFolder);
}

SaveResult saveInstrumentTo(IEditorHost& host, InstrumentFiles& files, std::string path,
                            std::string& lastSaveFolder)
{
    // Fetched here again because saveInstrument has run a modal dialog since its own check.
    corvane::InstrumentEntry* entry = host.GetCurrentInstrumentEntry();
    if (!entry)
        return SaveResult::kNoInstrument;
    // The ending is added before the length is checked, so it counts: a path of 1020 bytes without
    // it becomes 1024 and is refused.
    if (!endsWith(path, kInstrumentExtension))
        path += kInstrumentExtension;
    if (refuseLongPath(path))
        return SaveResult::kFailed;
    try {
        // The writer runs while the host holds the parameters. A failure arrives as an exception,
        // and both handlers return before any of the state below is changed.
        host.HoldParametersFor([&] {
            corvane::QRVFileWriter writer(entry, path.c_str(), nullptr, nullptr, host.GetSynthType());
            writer.WriteToFile();
        });
    } catch (const std::exception& e) {
        showAlert("Save Failed!", "The instrument could not be saved to:\n" + path + "\n" +
                                      e.what() + "\nNothing was changed.");
        return SaveResult::kFailed;
    } catch (...) {
        showAlert("Save Failed!", "The instrument could not be saved to:\n" + path +
                                      "\nNothing was changed.");
        return SaveResult::kFailed;
    }
    lastSaveFolder = folderOfPath(path);
    host.SetInstrumentFile(path);
    // The rescan has to come before markProgram, or a newly created file would not yet be in the
    // program list.
    host.RescanPrograms();
    markProgram(host, path);
    files.fill(path, true);
    return SaveResult::kSaved;
}

} // namespace kiveditor
