#include "config/AutoStartEntry.h"

#include <unistd.h>

#include <cerrno>

#include "platform/PrivateFile.h"
#include "platform/UserFolders.h"

namespace {

// An Exec argument in double quotes: the characters the format reserves
// inside quotes are escaped with a backslash, "%" is doubled.
std::string QuotedExecArgument(const std::string& text)
{
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    return quoted + "\"";
}

// Backslashes are the escape character of every value of the file.
std::string EscapedValue(const std::string& text)
{
    std::string escaped;
    for (char c : text) {
        if (c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

} // namespace

namespace AutoStartEntry {

std::string Path()
{
    const std::string configHome = XdgBaseFolder("XDG_CONFIG_HOME", ".config");
    return configHome.empty() ? std::string() : configHome + "/autostart/Vizirivo Zivav.desktop";
}

bool IsPresent()
{
    const std::string path = Path();
    return !path.empty() && ::access(path.c_str(), F_OK) == 0;
}

int Write(const std::string& installationFolder)
{
    const std::string path = Path();
    if (path.empty())
        return ENOENT;
    // Line breaks would end the Exec line early.
    if (installationFolder.find_first_of("\r\n") != std::string::npos)
        return EINVAL;
    if (int error = PrivateFile::MakeFolder(PrivateFile::ParentFolder(path)))
        return error;
    const std::string launcher = installationFolder + "/VizirivoZivav.exe";
    return PrivateFile::Replace(path, "[Desktop Entry]\n"
                                      "Type=Application\n"
                                      "Name=Vizirivo Zivav\n"
                                      "Exec=" + EscapedValue(QuotedExecArgument(launcher)) + "\n");
}

int Remove()
{
    const std::string path = Path();
    if (path.empty())
        return ENOENT;
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

} // namespace AutoStartEntry
