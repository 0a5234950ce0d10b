// The list of shared folders in the sharing settings dialog: folder paths
// (Linux form), each with a check that chooses it for removal. Adding a
// folder drops the listed folders inside it and refuses one inside a listed
// folder; saving may first warn about iTunes music folders the list leaves
// out.
//
// Thread rule: window thread only.
#pragma once

#include <string>
#include <vector>

namespace desktop {

struct DesktopContext;

// How path a stands to path b, compared unit by unit (file systems here
// tell letter case apart), a prefix counting only up to a separator; a
// trailing separator is ignored and "/" leads every absolute path.
enum PathRelation : int {
    kPathsUnrelated = 1,
    kPathsEqual = 2,
    kPathALeadsB = 3,
    kPathBLeadsA = 4,
};
int ComparePathPrefix(const std::string& a, const std::string& b);

// The first of the music folder, the documents folder and the home folder
// that exists; empty when none does.
std::string DefaultShareFolder();

class FolderSelectionCtrl {
public:
    // No more uncovered iTunes folders than this are named in the warning.
    static constexpr size_t kWarningLines = 10;

    struct Item {
        std::string path;
        bool checked = false;
    };

    explicit FolderSelectionCtrl(DesktopContext& context);

    // Fills the list from "New Shared Folders"; without any, the default
    // folder alone (and the default-only flag set). True when folders were stored.
    bool LoadFolders();
    void ClearFolders();
    // The number stored; 0 for an empty list and -1 when the iTunes warning
    // was cancelled, nothing stored in either case.
    int SaveFolders();
    // The folder browser's choice added; false when cancelled or not added.
    bool AddFolder();
    bool AddFolder(const std::string& folder);
    bool RemoveCheckedFolders();
    // A click on an item: its check flips.
    void ToggleItem(size_t index);
    bool ConfirmITunesFoldersCovered();

    const std::vector<Item>& Items() const { return _items; }
    bool DefaultOnly() const { return _defaultOnly; }
    const std::string& DefaultFolder() const { return _defaultFolder; }

private:
    DesktopContext& _context;
    std::vector<Item> _items;
    std::string _defaultFolder;
    bool _defaultOnly = false;
};

} // namespace desktop
