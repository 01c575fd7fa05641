// Helpers shared by the tests: temporary folders and files, Windows paths of build outputs,
// running the test host and reading PNG files.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testutil {

// A fresh folder under the temp folder, removed with its files when the object goes away.
class TempDir {
public:
    explicit TempDir(const wchar_t* tag = L"t");
    ~TempDir();
    const std::wstring& path() const { return path_; }
    std::wstring File(const std::wstring& name) const { return path_ + L"\\" + name; }
    std::wstring Write(const std::wstring& name, const std::string& bytes) const;

private:
    std::wstring path_;
};

bool WriteFileBytes(const std::wstring& path, const std::string& bytes);

// Sets an environment variable for this process and the programs it starts; restored at the end.
class EnvScope {
public:
    EnvScope(const wchar_t* name, const wchar_t* value);
    ~EnvScope();

private:
    std::wstring name_, old_;
    bool had_ = false;
};
std::string ReadFileBytes(const std::wstring& path);

// A Linux path of the build (such as TAV_BINARY_DIR) as a Windows path under Wine's Z: drive.
std::wstring WinPath(const std::string& unixPath);
std::wstring BuildPath(const std::string& relative); // relative to TAV_BINARY_DIR
std::wstring SourcePath(const std::string& relative); // relative to TAV_SOURCE_DIR

// Runs a program and returns its standard output (CR removed); exitCode receives its exit code.
std::string RunProgram(const std::wstring& commandLine, DWORD* exitCode = nullptr, DWORD timeoutMs = 120000);

// Runs the test host with a fresh copy of the built plug-in (its own settings file) and the given
// arguments (steps); returns its output lines.
std::vector<std::string> RunHost(const std::wstring& args, DWORD* exitCode = nullptr);

// Runs the test host with the plug-in file at pluginPath (for instance a copy in a fresh folder).
std::vector<std::string> RunHostWith(const std::wstring& pluginPath, const std::wstring& args,
                                     DWORD* exitCode = nullptr);

// A top-level window of a class registered for it (once) in this program, with the window procedure
// given (DefWindowProcW when null), at (0, 0) with the outer size width x height.
HWND MakeWindow(const wchar_t* className, WNDPROC proc, DWORD style, int width, int height);

// The lines joined with line feeds (for failure messages); whether one of them is exactly line.
std::string Joined(const std::vector<std::string>& lines);
bool Has(const std::vector<std::string>& lines, const std::string& line);

// A UTF-16LE file's bytes with a byte-order mark (settings files as the plug-in writes them).
std::string Utf16File(const std::wstring& text);

// piece written times times over.
inline std::string Repeat(std::string_view piece, size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// Lines of output that start with prefix.
std::vector<std::string> LinesWith(const std::vector<std::string>& lines, const std::string& prefix);

struct Image {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels; // 0xAARRGGBB, top-down
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF; }
};
// Reads a PNG (or any WIC image) into 32-bit pixels; false when it cannot be read.
bool ReadImage(const std::wstring& path, Image& out);

} // namespace testutil
