/*
 * Keeps the sharing dialog's folder list in memory and writes it to the preferences on save, or as
 * an empty set on clear. LoadFolders fills the list from the stored folders, or else from the
 * first existing default folder. AddFolder replaces or refuses nested folders and
 * RemoveCheckedFolders drops checked ones. SaveFolders stores the list, in default-only mode first
 * checking that the configured music folders are covered. ComparePathPrefix is the one path
 * comparison behind adding and that check.
 */
#include "ui/core/FolderSelection.h"

#include <sys/stat.h>

#include <algorithm>

#include "foundation/TpnFilePath.h"
#include "platform/UserFolders.h"
#include "ui/core/DesktopContext.h"
#include "ui/core/DesktopStrings.h"
#include "ui/core/DesktopText.h"

namespace desktop {
namespace {

// The path without trailing separators ("/" becomes empty: it leads everything).
std::string withoutTrailingSeparators(const std::string& path)
{
    size_t end = path.size();
    while (end > 0 && path[end - 1] == '/')
        --end;
    return path.substr(0, end);
}

// True when shorter is longer's leading part up to a separator.
bool leads(const std::string& shorter, const std::string& longer)
{
    // The separator check keeps "/home/u" from leading "/home/u2"; an empty shorter path leads any
    // path that begins with "/".
    return longer.size() > shorter.size() && longer.compare(0, shorter.size(), shorter) == 0 &&
           longer[shorter.size()] == '/';
}

bool isFolder(const std::string& path)
{
    struct stat status {};
    return !path.empty() && ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

} // namespace

int ComparePathPrefix(const std::string& a, const std::string& b)
{
    // Example: "/home/u/Music/" and "/home/u" become "/home/u/Music" and "/home/u", and the second
    // leads the first, giving kPathBLeadsA.
    const std::string left = withoutTrailingSeparators(a);
    const std::string right = withoutTrailingSeparators(b);
    if (left == right)
        return kPathsEqual;
    if (leads(left, right))
        return kPathALeadsB;
    if (leads(right, left))
        return kPathBLeadsA;
    return kPathsUnrelated;
}

std::string DefaultShareFolder()
{
    for (const std::string& folder : {UserMusicFolder(), UserDocumentsFolder(), HomeFolder()}) {
        if (isFolder(folder))
            return folder;
    }
    return {};
}

FolderSelectionCtrl::FolderSelectionCtrl(DesktopContext& context) : _context(context) {}

bool FolderSelectionCtrl::LoadFolders()
{
    _items.clear();
    std::vector<TpnFilePath> folders;
    _context.config.GetSharedFolders(folders);
    _defaultFolder = DefaultShareFolder();
    if (!folders.empty()) {
        for (const TpnFilePath& folder : folders)
            _items.push_back({folder.ToNative(), false});
        return true;
    }
    // Only reached when nothing was stored; the flag makes SaveFolders check the configured music
    // folders first.
    _defaultOnly = true;
    if (!_defaultFolder.empty())
        _items.push_back({_defaultFolder, false});
    return false;
}

void FolderSelectionCtrl::ClearFolders()
{
    // Unlike the other edits, clearing stores the empty set at once instead of waiting for
    // SaveFolders.
    _items.clear();
    (void)_context.Preferences().SetNewSharedFolders({});
}

bool FolderSelectionCtrl::AddFolder()
{
    const std::string initial = !_items.empty() ? _items.back().path : _defaultFolder;
    const std::optional<std::string> chosen =
        _context.dialogs.BrowseForFolder(u"Select A Folder To Add", initial);
    return chosen && AddFolder(*chosen);
}

bool FolderSelectionCtrl::AddFolder(const std::string& folder)
{
    for (size_t i = 0; i < _items.size();) {
        // Here a is the new folder. Listed folders inside it are erased without advancing i, while
        // an equal listed folder or one containing it refuses the add. Example: adding "/data" to
        // {"/data/a", "/music"} leaves {"/music", "/data"}.
        switch (ComparePathPrefix(folder, _items[i].path)) {
        case kPathALeadsB:
            _items.erase(_items.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        case kPathsEqual:
        case kPathBLeadsA:
            return false;
        default:
            ++i;
        }
    }
    _items.push_back({folder, false});
    return true;
}

bool FolderSelectionCtrl::RemoveCheckedFolders()
{
    std::vector<size_t> checked;
    for (size_t i = 0; i < _items.size(); ++i) {
        if (_items[i].checked)
            checked.push_back(i);
    }
    const StringSource& texts = _context.texts;
    // With nothing checked an error box is shown and nothing changes; otherwise the user must
    // answer OK.
    if (checked.empty()) {
        (void)_context.boxes.Show(LoadResourceString(texts, 354), LoadResourceString(texts, 328), kBoxIconError);
        return false;
    }
    if (_context.boxes.Show(LoadResourceString(texts, 330), LoadResourceString(texts, 329),
                            kBoxOkCancel | kBoxIconExclamation) != kAnswerOk)
        return false;
    // Erasing from the highest index down keeps the lower recorded indices pointing at the same
    // items.
    for (auto index = checked.rbegin(); index != checked.rend(); ++index)
        _items.erase(_items.begin() + static_cast<std::ptrdiff_t>(*index));
    return true;
}

void FolderSelectionCtrl::ToggleItem(size_t index)
{
    if (index < _items.size())
        _items[index].checked = !_items[index].checked;
}

bool FolderSelectionCtrl::ConfirmITunesFoldersCovered()
{
    std::vector<TpnFilePath> iTunesFolders;
    (void)_context.config.GetITunesMusicFolders(iTunesFolders);
    // Nothing to warn about when the configuration lists no music folders or the list is empty.
    if (iTunesFolders.empty() || _items.empty())
        return true;
    std::u16string message = LoadResourceString(_context.texts, 395);
    size_t uncovered = 0;
    for (const TpnFilePath& iTunesFolder : iTunesFolders) {
        const std::string path = iTunesFolder.ToNative();
        const bool covered = std::any_of(_items.begin(), _items.end(), [&](const Item& item) {
            const int relation = ComparePathPrefix(path, item.path);
            // A music folder counts as covered when a listed folder is the folder itself or
            // contains it.
            return relation == kPathsEqual || relation == kPathBLeadsA;
        });
        if (covered)
            continue;
        // The eleventh uncovered folder adds "..." and stops the scan, so at most kWarningLines
        // paths are named.
        if (++uncovered > kWarningLines) {
            message += u"...\n";
            break;
        }
        message += u"\"  " + ToUtf16(path) + u"\n";
    }
    if (uncovered == 0)
        return true;
    message += LoadResourceString(_context.texts, 396);
    return _context.boxes.Show(message, LoadResourceString(_context.texts, 394),
                               kBoxOkCancel | kBoxIconExclamation) == kAnswerOk;
}

int FolderSelectionCtrl::SaveFolders()
{
    // An empty list stores nothing, so the stored folders stay as they were.
    if (_items.empty())
        return 0;
    if (_defaultOnly && !ConfirmITunesFoldersCovered())
        return -1;
    std::vector<TpnFilePath> folders;
    for (const Item& item : _items)
        folders.push_back(TpnFilePath::FromNative(item.path));
    (void)_context.Preferences().SetNewSharedFolders(folders);
    return static_cast<int>(_items.size());
}

} // namespace desktop
