// The Linux places of the user's shell folders.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>
#include <pwd.h>
#include <unistd.h>

#include "platform/UserFolders.h"
#include "support/TemporaryFolder.h"

namespace {

class UserFolders : public testing::Test {
protected:
    // Creates the config folder so WriteUserDirs can write into it. It then records and unsets
    // each variable in kVariables, so every case starts unset and the destructor can put the
    // earlier environment back.
    UserFolders() : _user(_folder)
    {
        std::filesystem::create_directories(_user.ConfigHome());
        for (const char* name : kVariables) {
            const char* value = std::getenv(name);
            _saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
            ::unsetenv(name);
        }
    }
    // Restores by index, so _saved must stay in the order of kVariables. A variable that was unset
    // before the case is unset again.
    ~UserFolders() override
    {
        for (size_t i = 0; i < _saved.size(); ++i) {
            if (_saved[i])
                ::setenv(kVariables[i], _saved[i]->c_str(), 1);
            else
                ::unsetenv(kVariables[i]);
        }
    }

    void WriteUserDirs(const std::string& contents)
    {
        std::ofstream(_user.ConfigHome() + "/user-dirs.dirs") << contents;
    }

    static constexpr const char* kVariables[] = {"XDG_DATA_HOME", "WINEPREFIX"};
    // _folder is declared before _user, so it is built first; _user's constructor is handed it,
    // which needs that order.
    tpn_test::TemporaryFolder _folder;
    tpn_test::ScopedUserHome _user;
    std::vector<std::optional<std::string>> _saved;
};

TEST_F(UserFolders, DataFolderFollowsXdgDataHome)
{
    EXPECT_EQ(_user.Home() + "/.local/share/Vizirivo Zivav", UserDataFolder());
    ::setenv("XDG_DATA_HOME", "relative/data", 1);
    // A relative XDG_DATA_HOME is ignored and the default under the home folder is kept, as when
    // the variable is unset.
    EXPECT_EQ(_user.Home() + "/.local/share/Vizirivo Zivav", UserDataFolder());
    ::setenv("XDG_DATA_HOME", "/srv/data", 1);
    EXPECT_EQ("/srv/data/Vizirivo Zivav", UserDataFolder());
}

TEST_F(UserFolders, MusicFolderFromUserDirs)
{
    // Each row rewrites user-dirs.dirs before the lookup. An empty file falls back to Music under
    // home, and $HOME is expanded. A commented line is skipped while an escaped quote is kept. A
    // relative path falls back to the default, and a bare $HOME gives the home folder itself.
    const struct {
        const char* contents;
        std::string expected;
    } cases[] = {
        {"", _user.Home() + "/Music"},
        {"XDG_MUSIC_DIR=\"$HOME/Musik\"\n", _user.Home() + "/Musik"},
        {"# XDG_MUSIC_DIR=\"$HOME/Old\"\nXDG_MUSIC_DIR=\"/srv/m\\\"usic\"\n", "/srv/m\"usic"},
        {"XDG_MUSIC_DIR=\"relative\"\n", _user.Home() + "/Music"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_MUSIC_DIR=\"$HOME\"\n", _user.Home()},
    };
    for (const auto& test : cases) {
        WriteUserDirs(test.contents);
        EXPECT_EQ(test.expected, UserMusicFolder()) << test.contents;
    }
}

TEST_F(UserFolders, RoamingFolderOfTheWinePrefix)
{
    // The prefix's user folder is named after the login name of the current uid, read from the
    // password database.
    const std::string user = ::getpwuid(::getuid())->pw_name;
    EXPECT_EQ(_user.Home() + "/.wine/drive_c/users/" + user + "/AppData/Roaming", WineRoamingFolder());
    ::setenv("WINEPREFIX", "/opt/prefix", 1);
    EXPECT_EQ("/opt/prefix/drive_c/users/" + user + "/AppData/Roaming", WineRoamingFolder());
}

TEST_F(UserFolders, SubfolderMustBeAFolder)
{
    std::string found = "unchanged";
    // A missing subfolder and an empty parent both give ENOENT, and a plain file of that name
    // gives ENOTDIR. None of these failures touches the out parameter.
    EXPECT_EQ(ENOENT, FindSubfolder(_folder.Path(), "Winamp", found));
    EXPECT_EQ(ENOENT, FindSubfolder("", "Winamp", found));
    std::ofstream(_folder.File("Winamp")) << "a file";
    EXPECT_EQ(ENOTDIR, FindSubfolder(_folder.Path(), "Winamp", found));
    EXPECT_EQ("unchanged", found);
    std::filesystem::create_directories(_folder.File("Music/iTunes"));
    // Success returns 0 and writes the joined path into found.
    EXPECT_EQ(0, FindSubfolder(_folder.File("Music"), "iTunes", found));
    EXPECT_EQ(_folder.File("Music/iTunes"), found);
}

} // namespace
