// The profile file brevon.ini: "[Section]" and "key=value" lines, names case-insensitive.
#pragma once
#include <optional>
#include <string>

namespace platform {

// Path of brevon.ini: $BREVON_INI, else $XDG_CONFIG_HOME/brevon.ini, else $HOME/.config/brevon.ini.
std::string ProfilePath();

// Value of `key` in `section` of the file at `path`; none when the file, section or key is missing.
std::optional<std::string> ReadProfileString(const std::string& path, const std::string& section,
                                             const std::string& key);

// Sets `key` in `section` to `value`, creating the file, its folder, the section or the key as
// needed and keeping every other line. Returns false when the file cannot be written.
bool WriteProfileString(const std::string& path, const std::string& section, const std::string& key,
                        const std::string& value);

}  // namespace platform
