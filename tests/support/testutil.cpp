/*
 * Support routines for the tests. TempDir gives each object its own folder under the temp path and
 * removes it with its contents; EnvScope sets an environment variable and restores the previous
 * value. RunProgram starts a child with stdout and stderr on one pipe and drains it until the
 * child exits or the timeout passes; RunHost and RunHostWith build the test host's command line on
 * top of it and split the output into lines. The remaining functions convert paths for Wine's Z:
 * drive, read and write raw file bytes, search output lines, decode images through WIC and create
 * windows.
 */
#include "tests/support/testutil.h"

#include <shellapi.h>
#include <wincodec.h>

#include <sstream>

namespace testutil {

TempDir::TempDir(const wchar_t* tag) {
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    static LONG counter = 0;
    // The process id plus a per-process counter gives each TempDir a distinct name, such as
    // tav-lng-1234-3, even across test processes running in parallel.
    path_ = std::wstring(tmp) + L"tav-" + tag + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(InterlockedIncrement(&counter));
    CreateDirectoryW(path_.c_str(), nullptr);
}

TempDir::~TempDir() {
    // pFrom must be a list ending in two nulls: the appended L'\0' plus the string's own
    // terminator provide them.
    std::wstring from = path_ + L'\0';
    SHFILEOPSTRUCTW op = {};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = FOF_NO_UI;
    SHFileOperationW(&op);
}

std::wstring TempDir::Write(const std::wstring& name, const std::string& bytes) const {
    std::wstring p = File(name);
    // A handle a finished load's worker thread has not closed yet refuses the write for a moment.
    for (int attempt = 0; attempt < 100 && !WriteFileBytes(p, bytes); ++attempt) Sleep(20);
    return p;
}

EnvScope::EnvScope(const wchar_t* name, const wchar_t* value) : name_(name) {
    wchar_t buf[2048];
    // n is the length without terminator when the value fits, the required size when it does not,
    // and 0 when unset; an empty value or one of 2048 or more characters counts as absent, so the
    // destructor deletes the variable.
    DWORD n = GetEnvironmentVariableW(name, buf, 2048);
    had_ = n > 0 && n < 2048;
    if (had_) old_ = buf;
    SetEnvironmentVariableW(name, value);
}

// Passing nullptr removes the variable.
EnvScope::~EnvScope() { SetEnvironmentVariableW(name_.c_str(), had_ ? old_.c_str() : nullptr); }

bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD n = 0;
    BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
    CloseHandle(h);
    // Success needs every byte written; sizes beyond DWORD are truncated by the cast above.
    return ok && n == bytes.size();
}

std::string ReadFileBytes(const std::wstring& path) {
    // Sharing read and write lets the file be read while another handle still has it open for
    // writing.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::string();
    LARGE_INTEGER size;
    GetFileSizeEx(h, &size);
    std::string s(static_cast<size_t>(size.QuadPart), '\0');
    DWORD n = 0;
    if (!s.empty()) ReadFile(h, s.data(), static_cast<DWORD>(s.size()), &n, nullptr);
    CloseHandle(h);
    // Keeps only the bytes actually read; n stays 0 for an empty file or a failed read.
    s.resize(n);
    return s;
}

std::wstring WinPath(const std::string& unixPath) {
    std::wstring w = L"Z:";
    // Each byte is widened unchanged, without UTF-8 decoding: "/tmp/a" becomes Z:\tmp\a.
    for (char c : unixPath) w += c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
    return w;
}

std::wstring BuildPath(const std::string& relative) { return WinPath(std::string(TAV_BINARY_DIR) + "/" + relative); }
std::wstring SourcePath(const std::string& relative) { return WinPath(std::string(TAV_SOURCE_DIR) + "/" + relative); }

std::string RunProgram(const std::wstring& commandLine, DWORD* exitCode, DWORD timeoutMs) {
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    CreatePipe(&readEnd, &writeEnd, &sa, 0);
    // Only the write end is inherited, so once the parent closes its copy the child holds the
    // pipe's sole writer.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd;
    si.hStdError = writeEnd;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi = {};
    std::wstring cmd = commandLine;
    std::string out;
    // CreateProcessW may modify the command buffer, hence the writable copy. On failure the exit
    // code is 0xFFFFFFFF and the output empty.
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        CloseHandle(readEnd);
        CloseHandle(writeEnd);
        if (exitCode) *exitCode = 0xFFFFFFFF;
        return out;
    }
    CloseHandle(writeEnd);
    DWORD start = GetTickCount();
    for (;;) {
        DWORD avail = 0;
        // Peeking first keeps ReadFile from blocking; after a read the loop drains again before
        // checking the process.
        if (PeekNamedPipe(readEnd, nullptr, 0, nullptr, &avail, nullptr) && avail) {
            char buf[4096];
            DWORD n = 0;
            if (ReadFile(readEnd, buf, sizeof buf, &n, nullptr) && n) out.append(buf, n);
            continue;
        }
        // Waits up to 20 ms; once the child has exited, the rest of the pipe is read out.
        if (WaitForSingleObject(pi.hProcess, 20) == WAIT_OBJECT_0) {
            char buf[4096];
            DWORD n = 0;
            while (PeekNamedPipe(readEnd, nullptr, 0, nullptr, &avail, nullptr) && avail &&
                   ReadFile(readEnd, buf, sizeof buf, &n, nullptr) && n)
                out.append(buf, n);
            break;
        }
        // Unsigned subtraction keeps the elapsed time right across a tick counter wrap.
        if (GetTickCount() - start > timeoutMs) {
            TerminateProcess(pi.hProcess, 99);
            out += "\n[timeout]\n";
            break;
        }
    }
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    if (exitCode) *exitCode = code;
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    CloseHandle(readEnd);
    std::string clean;
    // Every CR is dropped, so CRLF output ends up with LF only.
    for (char c : out)
        if (c != '\r') clean += c;
    return clean;
}

std::vector<std::string> RunHost(const std::wstring& args, DWORD* exitCode) {
    // Each run gets its own copy of the plug-in, so that the settings file it creates and writes
    // beside itself starts fresh and never leaks from one test into another.
    TempDir folder(L"plugin");
    // The folder and the plug-in copy are removed when RunHost returns, after the host has
    // finished.
    const std::wstring plugin = folder.File(L"Tavilon.wlx64");
    CopyFileW(BuildPath("Tavilon.wlx64").c_str(), plugin.c_str(), FALSE);
    return RunHostWith(plugin, args, exitCode);
}

std::vector<std::string> RunHostWith(const std::wstring& pluginPath, const std::wstring& args, DWORD* exitCode) {
    // Both paths are quoted; args is appended as given, so callers quote their own arguments.
    std::wstring cmd = L"\"" + BuildPath("testhost/testhost.exe") + L"\" \"" + pluginPath + L"\" " + args;
    std::string out = RunProgram(cmd, exitCode);
    std::vector<std::string> lines;
    std::istringstream in(out);
    // getline splits on LF and yields no empty line for a final newline.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
    for (const auto& l : lines)
        if (l == line) return true;
    return false;
}

std::string Utf16File(const std::wstring& text) {
    // Byte-order mark FF FE, then each character low byte first: L"A" gives FF FE 41 00.
    std::string bytes = "\xFF\xFE";
    for (wchar_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>((c >> 8) & 0xFF);
    }
    return bytes;
}

std::vector<std::string> LinesWith(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& l : lines)
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

bool ReadImage(const std::wstring& path, Image& out) {
    // Uninitialized only when this call succeeded, which includes S_FALSE for an already
    // initialized thread.
    HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IWICImagingFactory* factory = nullptr;
    bool ok = false;
    if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                   reinterpret_cast<void**>(&factory)))) {
        IWICBitmapDecoder* decoder = nullptr;
        IWICBitmapFrameDecode* frame = nullptr;
        IWICFormatConverter* conv = nullptr;
        UINT w = 0, h = 0;
        // The chain stops at the first failure; whatever was created is released below.
        if (SUCCEEDED(factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ,
                                                         WICDecodeMetadataCacheOnDemand, &decoder)) &&
            SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(factory->CreateFormatConverter(&conv)) &&
            SUCCEEDED(conv->Initialize(frame, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                                       WICBitmapPaletteTypeCustom)) &&
            SUCCEEDED(conv->GetSize(&w, &h))) {
            out.width = static_cast<int>(w);
            out.height = static_cast<int>(h);
            out.pixels.assign(static_cast<size_t>(w) * h, 0);
            // Stride w * 4 bytes; each BGRA pixel read as a little-endian uint32 gives 0xAARRGGBB.
            ok = SUCCEEDED(conv->CopyPixels(nullptr, w * 4, w * h * 4, reinterpret_cast<BYTE*>(out.pixels.data())));
        }
        if (conv) conv->Release();
        if (frame) frame->Release();
        if (decoder) decoder->Release();
        factory->Release();
    }
    if (SUCCEEDED(init)) CoUninitialize();
    return ok;
}

HWND MakeWindow(const wchar_t* className, WNDPROC proc, DWORD style, int width, int height) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = proc ? proc : DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = className;
    // For a class name already registered this call fails, and the window uses the first
    // registration's procedure.
    RegisterClassW(&wc);
    return CreateWindowExW(0, className, L"", style, 0, 0, width, height, nullptr, nullptr, wc.hInstance, nullptr);
}

} // namespace testutil
