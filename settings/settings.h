// The settings file Tavilon.ini, section [Tavilon].
#pragma once
#include <string>

// Locates the settings file once per process; defaultIni is the host's default INI path (may be empty).
void LocateSettingsFile(const std::wstring& defaultIni);
// The located settings file, empty when none is known.
std::wstring SettingsPath();
