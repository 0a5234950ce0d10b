// The preference store of a user session: the file "preferences" in the
// user's configuration folder, shared by the peer and the desktop program.
//
// Every call reads the file afresh, so one program sees what the other wrote
// a moment ago. A write takes an exclusive lock on "preferences.lock",
// re-reads the file, changes the one value and renames a complete new file
// over the old one; the lock lives on a file of its own because a lock on the
// data file would stay behind on the replaced copy. Readers take no lock: a
// rename is atomic, so they see the old or the new file. A writer killed
// before its rename leaves its temporary copy behind; the next writer
// removes it.
//
// Each write first keeps the sound file it has just read as
// "preferences.bak" (written the same way), so a file found damaged later,
// cut short by a full disk or a crash of the machine, say, can be replaced by
// the last good one. That happens under the writers' lock too, after the file
// was checked again there, with a warning. The data file itself is never
// renamed away, since readers take no lock. A damaged file with no sound
// backup is reported, never overwritten.
#pragma once

#include <string>

#include "platform/PreferenceStore.h"
#include "platform/PreferenceTable.h"

class FilePreferenceStore : public PreferenceStore {
public:
    // `folder` holds the files; it is created (mode 0700) on the first write.
    // An empty folder (no home folder known) stores nothing.
    explicit FilePreferenceStore(std::string folder);

    [[nodiscard]] PreferenceResult ReadValue(const std::string& key, const std::string& name,
                                             PreferenceValue& value) override;
    [[nodiscard]] PreferenceResult WriteValue(const std::string& key, const std::string& name,
                                              const PreferenceValue& value) override;

    const std::string& DataPath() const { return _dataPath; }
    const std::string& BackupPath() const { return _backupPath; }

private:
    // Reads and parses the file into `table`, its text into `text`; a
    // missing file gives an empty table and ENOENT, damage that no sound
    // backup mends EBADMSG. Takes the writers' lock only to mend the file.
    int Load(PreferenceTable& table, std::string& text) const;
    // The same for a caller that holds the writers' lock.
    int LoadLocked(PreferenceTable& table, std::string& text) const;

    std::string _folder;
    std::string _dataPath;
    std::string _backupPath;
    std::string _lockPath;
};
