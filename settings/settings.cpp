#include "settings/settings.h"

#include <mutex>

namespace {
std::mutex g_lock;
std::wstring g_hostIni;
std::wstring g_settingsPath;
} // namespace

void LocateSettingsFile(const std::wstring& defaultIni) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (!defaultIni.empty()) g_hostIni = defaultIni;
}

std::wstring SettingsPath() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_settingsPath;
}
