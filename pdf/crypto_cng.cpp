// Cryptographic primitives of the security handler on CNG. Only functions available since Windows 7 are
// imported: digests go through BCryptCreateHash/BCryptHashData/BCryptFinishHash (BCryptHash needs Windows 10).
// The algorithm providers are opened once per process and shared; key and hash objects live for one call.
#include "pdf/file.h"

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>

namespace pdf {

namespace {

BCRYPT_ALG_HANDLE g_hash[4];
BCRYPT_ALG_HANDLE g_aes;
INIT_ONCE g_hashOnce = INIT_ONCE_STATIC_INIT;
INIT_ONCE g_aesOnce = INIT_ONCE_STATIC_INIT;

BOOL CALLBACK OpenHashProviders(PINIT_ONCE, PVOID, PVOID*)
{
    // The order of these names fixes which slot of g_hash each provider lands in, and HashBytes
    // picks a slot by casting its Hash argument to int.
    const wchar_t* names[4] = {BCRYPT_MD5_ALGORITHM, BCRYPT_SHA256_ALGORITHM, BCRYPT_SHA384_ALGORITHM,
                               BCRYPT_SHA512_ALGORITHM};
    for (int i = 0; i < 4; ++i) {
        if (BCryptOpenAlgorithmProvider(&g_hash[i], names[i], nullptr, 0) < 0) g_hash[i] = nullptr;
    }
    // Returning TRUE even when a provider fails marks the one-time setup as done, so a failed slot
    // stays null and every later HashBytes call for it returns an empty string.
    return TRUE;
}

BOOL CALLBACK OpenAesProvider(PINIT_ONCE, PVOID, PVOID*)
{
    if (BCryptOpenAlgorithmProvider(&g_aes, BCRYPT_AES_ALGORITHM, nullptr, 0) < 0) {
        g_aes = nullptr;
        return TRUE;
    }
    const wchar_t* mode = BCRYPT_CHAIN_MODE_CBC;
    // The property size counts the terminating null: (wcslen + 1) * sizeof(wchar_t) bytes.
    if (BCryptSetProperty(g_aes, BCRYPT_CHAINING_MODE, reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(mode)),
                          static_cast<ULONG>((wcslen(mode) + 1) * sizeof(wchar_t)), 0) < 0) {
        // If CBC mode cannot be set, the provider is closed and g_aes stays null, so AesCbc
        // refuses every call rather than running in another chaining mode.
        BCryptCloseAlgorithmProvider(g_aes, 0);
        g_aes = nullptr;
    }
    return TRUE;
}

} // namespace

std::string HashBytes(Hash algorithm, const std::string& bytes)
{
    InitOnceExecuteOnce(&g_hashOnce, OpenHashProviders, nullptr, nullptr);
    BCRYPT_ALG_HANDLE alg = g_hash[static_cast<int>(algorithm)];
    // BCryptHashData takes a ULONG length, so larger inputs are refused rather than hashed short.
    if (!alg || bytes.size() > 0xFFFFFFFFu) return std::string();
    DWORD length = 0;
    ULONG got = 0;
    // The digest length must lie in 1..64 bytes, for example 16 for MD5 or 64 for SHA-512.
    if (BCryptGetProperty(alg, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&length), sizeof(length), &got, 0) < 0 ||
        length == 0 || length > 64)
        return std::string();
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0) < 0) return std::string();
    std::string digest(length, '\0');
    bool ok = BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                             static_cast<ULONG>(bytes.size()), 0) >= 0 &&
              BCryptFinishHash(hash, reinterpret_cast<PUCHAR>(digest.data()), length, 0) >= 0;
    // The hash object is destroyed on both the success and the failure path before the result is
    // checked.
    BCryptDestroyHash(hash);
    if (!ok) return std::string();
    return digest;
}

std::string AesCbc(const std::string& key, const std::string& iv, const std::string& input, bool decrypt)
{
    InitOnceExecuteOnce(&g_aesOnce, OpenAesProvider, nullptr, nullptr);
    // No padding flag is passed to the cipher, so the input must be whole 16-byte blocks and the
    // output is as long as the input. The size cap keeps lengths within ULONG, and the provider
    // decides which key lengths it accepts.
    if (!g_aes || input.empty() || input.size() % 16 != 0 || input.size() > 0x7FFFFFF0u || key.empty() ||
        key.size() > 64)
        return std::string();
    BCRYPT_KEY_HANDLE handle = nullptr;
    if (BCryptGenerateSymmetricKey(g_aes, &handle, nullptr, 0, reinterpret_cast<PUCHAR>(const_cast<char*>(key.data())),
                                   static_cast<ULONG>(key.size()), 0) < 0)
        return std::string();
    UCHAR ivBytes[16] = {};
    // A shorter IV is padded with zeros and a longer one is cut to 16 bytes, so an 8-byte IV
    // leaves bytes 8..15 zero and an empty IV gives all zeros.
    if (!iv.empty()) memcpy(ivBytes, iv.data(), iv.size() < 16 ? iv.size() : 16);
    std::string out;
    try {
        out.resize(input.size());
    } catch (...) {
        BCryptDestroyKey(handle);
        return std::string();
    }
    ULONG got = 0;
    auto* in = reinterpret_cast<PUCHAR>(const_cast<char*>(input.data()));
    auto* dst = reinterpret_cast<PUCHAR>(out.data());
    NTSTATUS status = decrypt ? BCryptDecrypt(handle, in, static_cast<ULONG>(input.size()), nullptr, ivBytes, 16, dst,
                                              static_cast<ULONG>(out.size()), &got, 0)
                              : BCryptEncrypt(handle, in, static_cast<ULONG>(input.size()), nullptr, ivBytes, 16, dst,
                                              static_cast<ULONG>(out.size()), &got, 0);
    BCryptDestroyKey(handle);
    if (status < 0) {
        // Partly written output is passed to Wipe before it is dropped.
        Wipe(out);
        return std::string();
    }
    out.resize(got < out.size() ? got : out.size());
    return out;
}

static std::string ToCodePage(const std::wstring& text, UINT codePage)
{
    std::string out;
    if (text.empty() || text.size() > 0x7FFFFFF) return out;
    // The first call, with no buffer, returns the byte count that the second call fills. For L"é"
    // this is 1 byte in 1252 and 2 bytes in UTF-8.
    int n = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return out;
    out.resize(static_cast<size_t>(n));
    WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string PasswordTo1252(const std::wstring& password) { return ToCodePage(password, 1252); }
std::string PasswordToUtf8(const std::wstring& password) { return ToCodePage(password, CP_UTF8); }

} // namespace pdf

#else

namespace pdf {

// Native builds (fuzzing, tools) have no CNG: no digest, no AES, so no password is ever accepted.
std::string HashBytes(Hash, const std::string&) { return std::string(); }
std::string AesCbc(const std::string&, const std::string&, const std::string&, bool) { return std::string(); }
// Each character below 256 becomes one byte and any other becomes '?', so L"a€" gives "a?".
std::string PasswordTo1252(const std::wstring& password)
{
    std::string out;
    for (wchar_t c : password) out.push_back(c < 256 ? static_cast<char>(c) : '?');
    return out;
}
// Without CNG, the UTF-8 form gives the same bytes as the 1252 form.
std::string PasswordToUtf8(const std::wstring& password) { return PasswordTo1252(password); }

} // namespace pdf

#endif
