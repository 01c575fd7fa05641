// File access of pdf::File: one handle per file, positioned reads only (no shared file pointer), or the bytes of
// a file held in memory (OpenBytes).
#include "pdf/file.h"

#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pdf {

#ifdef _WIN32

// Opens the path read-only and lets other handles read, write or delete the file meanwhile. When
// the size cannot be read, the open still succeeds but fileSize is -1, so View and ReadAt treat
// every offset as past the end and return nothing.
bool File::OpenPlatformHandle(const std::wstring& path)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    handle = h;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h, &size)) {
        fileSize = -1;
        return true;
    }
    fileSize = size.QuadPart;
    return true;
}

void File::ClosePlatformHandle()
{
    if (handle) ::CloseHandle(static_cast<HANDLE>(handle));
    handle = nullptr;
}

bool File::ReadPlatform(int64_t offset, void* buffer, size_t length)
{
    auto* out = static_cast<uint8_t*>(buffer);
    while (length > 0) {
        // ReadFile takes a 32-bit length, so a longer request goes in chunks of at most 1 GiB,
        // each naming its own offset in the OVERLAPPED structure.
        DWORD chunk = length > 0x40000000 ? 0x40000000 : static_cast<DWORD>(length);
        OVERLAPPED ov = {};
        ov.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset));
        ov.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
        DWORD got = 0;
        // A read that returns zero bytes means the file ended before `length` was met; it counts
        // as a failure, which also keeps the loop from spinning.
        if (!ReadFile(static_cast<HANDLE>(handle), out, chunk, &got, &ov) || got == 0) return false;
        out += got;
        offset += got;
        length -= got;
    }
    return true;
}

#else

bool File::OpenPlatformHandle(const std::wstring& path)
{
    std::string narrow;
    // Each wide character is cut to its low byte, so only paths of plain ASCII characters open
    // under the name given.
    for (wchar_t c : path) narrow.push_back(static_cast<char>(c)); // native builds: plain ASCII paths
    int fd = ::open(narrow.c_str(), O_RDONLY);
    if (fd < 0) return false;
    // The descriptor is stored plus one, so descriptor 0 does not become a null handle, which View
    // and ReadAt read as "not open". ClosePlatformHandle and ReadPlatform subtract the one again.
    handle = reinterpret_cast<void*>(static_cast<intptr_t>(fd) + 1);
    struct stat st;
    fileSize = fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
    return true;
}

void File::ClosePlatformHandle()
{
    if (handle) ::close(static_cast<int>(reinterpret_cast<intptr_t>(handle) - 1));
    handle = nullptr;
}

bool File::ReadPlatform(int64_t offset, void* buffer, size_t length)
{
    int fd = static_cast<int>(reinterpret_cast<intptr_t>(handle) - 1);
    auto* out = static_cast<uint8_t*>(buffer);
    while (length > 0) {
        // pread may return fewer bytes than asked; the loop carries on from where it stopped, and
        // 0 (end of file) or -1 ends it as a failure.
        ssize_t got = ::pread(fd, out, length, static_cast<off_t>(offset));
        if (got <= 0) return false;
        out += got;
        offset += got;
        length -= static_cast<size_t>(got);
    }
    return true;
}

#endif

bool File::OpenBytes(std::string bytes, std::string& errorWord, const std::wstring& pw)
{
    // The bytes move into the File. fromMemory then makes OpenHandle, ReadFully and View use them
    // instead of a disk file, and the path passed on stays empty.
    memory = std::move(bytes);
    fromMemory = true;
    return Open(std::wstring(), errorWord, pw);
}

bool File::OpenHandle(const std::wstring& path)
{
    if (!fromMemory) return OpenPlatformHandle(path);
    // For memory sources the handle only has to be non-null for the checks in View and ReadAt; the
    // reads themselves go through `memory`.
    handle = memory.data();
    fileSize = static_cast<int64_t>(memory.size());
    return true;
}

void File::CloseHandle()
{
    block.reset();
    if (fromMemory)
        handle = nullptr;
    else
        ClosePlatformHandle();
}

bool File::ReadFully(int64_t offset, void* buffer, size_t length)
{
    if (!fromMemory) return ReadPlatform(offset, buffer, length);
    // The subtraction runs only once offset is known to lie within the size, so offset plus length
    // is never formed and cannot overflow.
    if (offset < 0 || static_cast<uint64_t>(offset) > memory.size() || length > memory.size() - offset) return false;
    if (length) std::memcpy(buffer, memory.data() + offset, length);
    return true;
}

namespace {

// Reads from the disk go through blocks of at least this size, starting one page before the asked offset, so that
// objects near each other (a page tree, a run of small objects) cost one read between them. The last block is kept.
constexpr int64_t kBlockSize = 64 * 1024;
constexpr int64_t kBlockPage = 4096;
// A read spanning more than this is not kept, only given to the view asking for it.
constexpr int64_t kMaxKeptBlock = 4 * kBlockSize;

} // namespace

File::ByteView File::View(int64_t offset, int64_t length)
{
    ByteView view;
    // A length running past the end is cut to the file's end below; a start outside the file or a
    // length of zero or less gives an empty view.
    if (!handle || offset < 0 || offset >= fileSize || length <= 0) return view;
    if (length > fileSize - offset) length = fileSize - offset;
    if (fromMemory) {
        view.bytes = std::string_view(memory).substr(static_cast<size_t>(offset), static_cast<size_t>(length));
        return view;
    }
    try {
        if (!block || offset < blockOffset || offset + length > blockOffset + static_cast<int64_t>(block->size)) {
            // Example: offset 10000, length 100. The start rounds down to 8192, then steps back
            // one page to 4096. The end rounds 10100 up to 12288, is widened to 4096 + 65536 =
            // 69632, and is cut to fileSize if the file is shorter.
            int64_t start = offset / kBlockPage * kBlockPage;
            if (start >= kBlockPage) start -= kBlockPage;
            int64_t end = (offset + length + kBlockPage - 1) / kBlockPage * kBlockPage;
            if (end < start + kBlockSize) end = start + kBlockSize;
            if (end > fileSize) end = fileSize;
            // A block that would exceed 256 KiB is read exactly as asked into a string that only
            // this view keeps; the kept block stays as it was.
            if (end - start > kMaxKeptBlock) {
                // A large window: read as asked, not kept.
                auto once = std::make_shared<std::string>();
                once->resize(static_cast<size_t>(length));
                if (!ReadFully(offset, once->data(), once->size())) return view;
                view.bytes = *once;
                view.keep = std::move(once);
                return view;
            }
            const size_t size = static_cast<size_t>(end - start);
            std::shared_ptr<Block> next;
            // The old buffer is reused only when no view still holds it. Otherwise a new one is
            // allocated at the full 256 KiB, so any kept block fits, while the views still out
            // keep the old block alive.
            if (block && block.use_count() == 1) {
                next = std::move(block);
            } else {
                block.reset();
                next = std::make_shared<Block>();
                next->data.reset(new char[static_cast<size_t>(kMaxKeptBlock)]);
            }
            next->size = 0;
            // On a failed read `block` is left empty, because it was moved from or reset, so the
            // next call reads afresh.
            if (!ReadFully(start, next->data.get(), size)) return view;
            next->size = size;
            block = std::move(next);
            blockOffset = start;
        }
        view.bytes = std::string_view(block->data.get() + (offset - blockOffset), static_cast<size_t>(length));
        view.keep = block;
    } catch (...) {
        view = ByteView();
    }
    return view;
}

std::string File::ReadAt(int64_t offset, int64_t length)
{
    std::string out;
    if (!handle || offset < 0 || offset >= fileSize || length <= 0) return out;
    if (length > fileSize - offset) length = fileSize - offset;
    try {
        // Memory sources and disk reads of up to 64 KiB are copied out of a View and share the
        // kept block. Larger disk reads go straight into the string without replacing the block.
        if (fromMemory || length <= kBlockSize) {
            const ByteView view = View(offset, length);
            out.assign(view.bytes);
            return out;
        }
        out.resize(static_cast<size_t>(length));
    } catch (...) {
        return std::string();
    }
    // A failed read gives an empty string, never a partial one.
    if (!ReadFully(offset, out.data(), out.size())) out.clear();
    return out;
}

} // namespace pdf
