/*
 * Finds the documents folder by reading the desktop's user-dirs.dirs as plain text, without
 * running a shell. The environment gives that file's path, the last matching assignment is taken
 * from it, its quotes and backslashes are removed, and a leading $HOME becomes the home folder.
 * Nothing is cached, so a later call sees changes to the environment or the file.
 */
#include "main/DocumentsFolder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "imaging/io/Errors.h"
#include "imaging/io/Messages.h"

namespace tarnvell {

namespace {

constexpr const char* kKey = "XDG_DOCUMENTS_DIR";
constexpr const char* kValueName = "Personal";  // the name the error message gives the value

std::string homeFolder() {
    // An empty HOME counts as unset, so the password database is asked next.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && user->pw_dir != nullptr)
        return user->pw_dir;
    return {};
}

std::string userDirsFile() {
    // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory specification asks.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/')
        return std::string(config) + "/user-dirs.dirs";
    return homeFolder() + "/.config/user-dirs.dirs";
}

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The raw value of the last assignment to the key (a shell file: the last one wins), or none.
std::optional<std::string> readAssignment(std::istream& in) {
    std::optional<std::string> value;
    const std::string prefix = std::string(kKey) + "=";
    for (std::string line; std::getline(in, line);) {
        line = trimmed(line);
        if (line.compare(0, prefix.size(), prefix) == 0) value = trimmed(line.substr(prefix.size()));
    }
    return value;
}

// A double-quoted shell word; a backslash takes the next character as it is.
std::string unquote(const std::string& value) {
    if (value.size() < 2 || value.front() != '"' || value.back() != '"')
        throw ERegistryException(formatMessage(kRegistryInvalidType, std::string(kValueName)));
    std::string text;
    for (std::size_t i = 1; i + 1 < value.size(); ++i) {
        // The bound keeps a backslash just before the closing quote as text, so the index never
        // steps onto that quote.
        if (value[i] == '\\' && i + 2 < value.size()) ++i;
        text += value[i];
    }
    return text;
}

}  // namespace

std::string documentsFolder() {
    std::ifstream in(userDirsFile());
    if (!in) return {};
    const std::optional<std::string> value = readAssignment(in);
    if (!value) return {};
    const std::string folder = unquote(*value);
    if (folder == "$HOME") return homeFolder();
    // The slash stays with the rest: with home /home/u, "$HOME/Docs" gives "/home/u" + "/Docs".
    if (folder.compare(0, 6, "$HOME/") == 0) return homeFolder() + folder.substr(5);
    return folder;
}

}  // namespace tarnvell
