/*
 * Runs a modal file dialog for a file-selector record and writes the chosen paths back into that
 * record. run picks the dialog's style from the command, sets its title, starting place and file
 * types, filters the choice, then fills either one path buffer or a list of them. Buffers made
 * here are remembered beside the record pointer, so that freeMade can release them and clear the
 * record's fields that point at them. The last record given to run must therefore still exist when
 * another record is run and when the selector is destroyed.
 */
#include "gui/editor/CFileSelector.h"

#include "gui/toolkit/CNewFileSelector.h"

#include <sys/stat.h>

#include <cstring>
#include <memory>

namespace KIVGUI {

namespace {

// Only A to Z change, so the bytes of accented UTF-8 characters pass through untouched and the
// locale plays no part.
std::string lowerCase(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// A field of a fixed-size record as a string, however it is ended.
std::string fieldText(const char* field, std::size_t size)
{
    return std::string(field, strnlen(field, size));
}

// The record's extensions: each type's DOS extension, else its Unix one.
std::vector<std::string> extensionsOf(const VstFileSelect& r)
{
    std::vector<std::string> out;
    if (!r.fileTypes)
        return out;
    for (VstInt32 i = 0; i < r.nbFileTypes; ++i) {
        const VstFileType& t = r.fileTypes[i];
        std::string ext = fieldText(t.dosType, sizeof t.dosType);
        if (ext.empty())
            ext = fieldText(t.unixType, sizeof t.unixType);
        // One leading dot is dropped, so ".wav" and "wav" both end as "wav", the form filterPasses
        // compares with.
        if (!ext.empty() && ext[0] == '.')
            ext.erase(0, 1);
        if (!ext.empty())
            out.push_back(ext);
    }
    return out;
}

bool isFolder(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Copies path into out (size bytes, the terminator included); false when
// it does not fit, since a cut path would name another file.
bool copyPath(const std::string& path, char* out, std::size_t size)
{
    // The terminator needs a byte of its own, so a 1024-byte buffer takes at most 1023 characters.
    if (!out || size == 0 || path.size() >= size || path.find('\0') != std::string::npos)
        return false;
    std::memcpy(out, path.c_str(), path.size() + 1);
    return true;
}

// Lets the unique_ptr in run give up its reference on each way out, since the dialog is released
// with forget and not with delete.
struct SelectorRelease
{
    void operator()(CNewFileSelector* s) const { s->forget(); }
};

} // namespace

CFileSelector::CFileSelector(void* p) : plugin(p) {}

CFileSelector::~CFileSelector()
{
    freeMade();
}

// Each made buffer is compared with the record's field first: a field the caller has since pointed
// at its own memory is left alone. The members are reset after the release, so a second call does
// nothing.
void CFileSelector::freeMade()
{
    if (madeReturnPath) {
        if (record && record->returnPath == madeReturnPath) {
            record->returnPath = nullptr;
            record->sizeReturnPath = 0;
        }
        delete[] madeReturnPath;
        madeReturnPath = nullptr;
    }
    if (madePaths) {
        for (long i = 0; i < madePathCount; ++i)
            delete[] madePaths[i];
        if (record && record->returnMultiplePaths == madePaths) {
            record->returnMultiplePaths = nullptr;
            record->nbReturnPath = 0;
        }
        delete[] madePaths;
        madePaths = nullptr;
        madePathCount = 0;
    }
}

std::string CFileSelector::dialogTitle(long command, const char* title)
{
    if (title && *title)
        return title;
    switch (command) {
    case kVstFileSave:
        return "Select a Destination";
    case kVstDirectorySelect:
        return "Select Directory";
    case kVstMultipleFilesLoad:
        return "Select Files to Open";
    default:
        return "Select a File to Open";
    }
}

bool CFileSelector::filterPasses(const std::string& path, bool folder,
                                 const std::vector<std::string>& extensions)
{
    if (folder || extensions.empty())
        return true;
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder name: "/kits.old/kick" has no extension and
    // fails, while "/kits.old/Kick.WAV" gives "wav" and passes when "WAV" is listed.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return false;
    const std::string ext = lowerCase(path.substr(dot + 1));
    for (const std::string& e : extensions)
        if (lowerCase(e) == ext)
            return true;
    return false;
}

long CFileSelector::run(VstFileSelect* r)
{
    if (!r)
        return 0;
    if (record && record != r)
        freeMade(); // what was made for another record goes with it
    // Stored after freeMade, which needs the old record to clear the fields that point at its
    // buffers.
    record = r;
    const long command = r->command;
    CNewFileSelector::Style style = CNewFileSelector::kSelectFile;
    if (command == kVstFileSave)
        style = CNewFileSelector::kSelectSaveFile;
    else if (command == kVstDirectorySelect)
        style = CNewFileSelector::kSelectDirectory;
    else if (command != kVstFileLoad && command != kVstMultipleFilesLoad)
        return 0;

    std::unique_ptr<CNewFileSelector, SelectorRelease> dialog(
        CNewFileSelector::create(nullptr, style));
    // The title goes through fieldText because a title that fills its array may have no
    // terminator.
    const std::string title = dialogTitle(command, fieldText(r->title, sizeof r->title).c_str());
    dialog->setTitle(title.c_str());
    const std::string initial = r->initialPath ? r->initialPath : "";
    const std::vector<std::string> extensions = extensionsOf(*r);
    if (command == kVstFileSave) {
        // The initial path names the file: its folder and its name.
        const std::size_t slash = initial.rfind('/');
        // "/kits/new.kit" starts the dialog in "/kits/" with the name "new.kit"; a path without a
        // slash is taken as the name alone.
        if (slash != std::string::npos) {
            dialog->setInitialDirectory(initial.substr(0, slash + 1).c_str());
            dialog->setDefaultSaveName(initial.substr(slash + 1).c_str());
        } else if (!initial.empty()) {
            dialog->setDefaultSaveName(initial.c_str());
        }
    } else {
        if (!initial.empty())
            dialog->setInitialDirectory(initial.c_str());
        if (command != kVstDirectorySelect) {
            dialog->setAllowMultiFileSelection(command == kVstMultipleFilesLoad);
            for (const std::string& e : extensions)
                dialog->addFileExtension(CFileExtension(nullptr, e.c_str()));
        }
    }
    if (!dialog->runModal())
        return 0;

    std::vector<std::string> chosen;
    for (int i = 0; i < dialog->getNumSelectedFiles(); ++i) {
        const std::string path = dialog->getSelectedFile(i);
        // Folders and save targets skip the type filter, which applies to files being loaded.
        if (command == kVstDirectorySelect || command == kVstFileSave ||
            filterPasses(path, isFolder(path), extensions))
            chosen.push_back(path);
    }
    if (chosen.empty())
        return 0;

    if (command == kVstMultipleFilesLoad) {
        // The list from an earlier run on this record is kept until there is a new choice, so a
        // cancelled dialog leaves it in place. freeMade also sets madePathCount back to 0, where
        // the filling loop below starts.
        if (madePaths)
            freeMade();
        std::vector<std::string> fitting;
        for (const std::string& path : chosen)
            if (path.size() < kPathSize)
                fitting.push_back(path);
        if (fitting.empty())
            return 0;
        madePaths = new char*[fitting.size()];
        for (const std::string& path : fitting) {
            madePaths[madePathCount] = new char[kPathSize];
            copyPath(path, madePaths[madePathCount], kPathSize);
            ++madePathCount;
        }
        r->returnMultiplePaths = madePaths;
        r->nbReturnPath = static_cast<VstInt32>(madePathCount);
        return madePathCount;
    }

    // A buffer made here stays in the record, so a later run on the same record finds it and
    // writes into it again.
    if (!r->returnPath) {
        madeReturnPath = new char[kPathSize]();
        r->returnPath = madeReturnPath;
        r->sizeReturnPath = static_cast<VstInt32>(kPathSize);
    }
    // A buffer given without its size is taken as the record's 1024 bytes.
    const std::size_t size =
        r->sizeReturnPath > 0 ? static_cast<std::size_t>(r->sizeReturnPath) : kPathSize;
    // A path that does not fit leaves an empty string, so the caller never reads an earlier path
    // or part of this one. The index is valid because size is at least 1 by now.
    if (!copyPath(chosen.front(), r->returnPath, size)) {
        r->returnPath[0] = '\0';
        return 0;
    }
    r->nbReturnPath = 1;
    return 1;
}

} // namespace KIVGUI
