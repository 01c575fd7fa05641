// Records every path the readers open (through the readers' file-open seam) while alive.
#pragma once
#include <string>
#include <vector>

#include "readers/fileread.h"

namespace testutil {

class FileOpenRecorder {
public:
    FileOpenRecorder() { SetFileOpenObserver(&Record, this); }
    ~FileOpenRecorder() { SetFileOpenObserver(nullptr, nullptr); }
    FileOpenRecorder(const FileOpenRecorder&) = delete;
    FileOpenRecorder& operator=(const FileOpenRecorder&) = delete;

    const std::vector<std::wstring>& paths() const { return paths_; }
    void Clear() { paths_.clear(); }

private:
    static void Record(const std::wstring& path, void* self) {
        static_cast<FileOpenRecorder*>(self)->paths_.push_back(path);
    }
    std::vector<std::wstring> paths_;
};

} // namespace testutil
