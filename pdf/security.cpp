// The standard security handler: password check, file key, object keys and decryption of strings and streams
// (revisions 2 to 4 with RC4 or AES-128, revisions 5 and 6 with AES-256). Digests and AES run on CNG
// (crypto_cng.cpp); RC4 is our own. Nothing of the password or the keys is logged; secrets are wiped when done.
#include <algorithm>
#include <cstring>

#include "pdf/file.h"

namespace pdf {

namespace {

const uint8_t kPadding[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                              0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                              0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

std::string PaddingString() { return std::string(reinterpret_cast<const char*>(kPadding), 32); }

// Holds a secret and wipes it when it goes out of scope.
struct Secret {
    std::string value;
    ~Secret() { Wipe(value); }
};

std::string StringOf(File& file, const Obj& o)
{
    Obj r = file.Resolve(o);
    return r.type == kString ? r.text : std::string();
}

std::string XorKey(const std::string& key, uint8_t x)
{
    std::string k = key;
    for (char& c : k) c = static_cast<char>(static_cast<uint8_t>(c) ^ x);
    return k;
}

// Reads /StmF or /StrF: which cipher a kind of data uses, and a key length the crypt filter may set.
void ReadCryptFilter(File& file, const Obj& value, const Obj& filters, bool& aes, bool& identity, int64_t& lengthBits)
{
    Obj v = file.Resolve(value);
    // A missing filter name or /Identity marks that kind of data as left unencrypted, and the key
    // length is then left as it was.
    if (v.type == kNull || v.IsName("Identity")) {
        identity = true;
        return;
    }
    if (v.type != kName) return;
    Obj filter = file.Resolve(filters.Get(v.text));
    Obj method = file.Resolve(filter.Get("CFM"));
    if (method.IsName("AESV2") || method.IsName("AESV3"))
        aes = true;
    else if (method.IsName("None"))
        identity = true;
    Obj length = file.Resolve(filter.Get("Length"));
    int64_t n = NumberOr(length, 0);
    if (n != 0) {
        // A /Length of 32 or less is read as bytes and a larger one as bits, so 16 and 128 both
        // give 128 bits.
        lengthBits = n <= 32 ? n * 8 : n;
    } else if (method.IsName("AESV2")) {
        lengthBits = 128; // AES-128 always has a 16-byte key
    }
}

// Inputs of the password check for revisions below 5, copied from the encryption dictionary and
// trailer by Authenticate.
struct Legacy {
    int revision;
    size_t n; // key length in bytes
    std::string o, u, id;
    int32_t p;
    bool encryptMetadata;

    // Algorithm 2: the file key from a padded password.
    std::string FileKey(const std::string& padded) const
    {
        // The hash input is the padded password, the first 32 bytes of /O, /P as four
        // little-endian bytes and the first file ID, kept in a Secret so it is wiped on return.
        Secret input;
        input.value = padded;
        input.value.append(o, 0, 32);
        uint32_t up = static_cast<uint32_t>(p);
        for (int k = 0; k < 4; ++k) input.value.push_back(static_cast<char>((up >> (8 * k)) & 0xFF));
        input.value += id;
        // With revision 4 or later and unencrypted metadata, four 0xFF bytes go into the hash as
        // well.
        if (revision >= 4 && !encryptMetadata) input.value.append(4, '\xFF');
        std::string digest = HashBytes(Hash::Md5, input.value);
        // An empty key is the failure result; CheckUser rejects it, so no shorter key is ever
        // used.
        if (digest.size() < 16) return std::string();
        if (revision >= 3) {
            for (int i = 0; i < 50; ++i) {
                // From revision 3 the digest is hashed 50 more times, each time over only its
                // first n bytes.
                std::string next = HashBytes(Hash::Md5, digest.substr(0, n));
                Wipe(digest);
                digest = std::move(next);
                if (digest.size() < 16) return std::string();
            }
        }
        // Cut to the key length, e.g. 5 bytes for revision 2.
        digest.resize(n);
        return digest;
    }

    // Algorithms 4 and 5: does this key open the user entry?
    bool CheckUser(const std::string& key) const
    {
        if (key.empty()) return false;
        // Revision 2 compares the RC4 encryption of the 32 padding bytes with all 32 bytes of /U.
        if (revision == 2) {
            if (u.size() < 32) return false;
            std::string t = PaddingString();
            Rc4Crypt(key, t);
            return t.compare(0, 32, u, 0, 32) == 0;
        }
        if (u.size() < 16) return false;
        // Later revisions hash the padding with the file ID, encrypt it 20 times and compare only
        // the first 16 bytes of /U.
        std::string t = HashBytes(Hash::Md5, PaddingString() + id);
        if (t.size() < 16) return false;
        Rc4Crypt(key, t);
        // Passes 1 to 19 use the key with every byte XORed with the pass number.
        for (int i = 1; i <= 19; ++i) Rc4Crypt(XorKey(key, static_cast<uint8_t>(i)), t);
        return t.compare(0, 16, u, 0, 16) == 0;
    }
};

std::string PadPassword(const std::string& pw)
{
    std::string padded = pw.substr(0, 32);
    // Passwords are cut to 32 bytes and shorter ones are filled from the padding, so an empty
    // password becomes the 32 padding bytes.
    padded.append(reinterpret_cast<const char*>(kPadding), 32 - padded.size());
    return padded;
}

} // namespace

void Wipe(std::string& secret)
{
    // Writes through a volatile pointer count as side effects, so the zeroing is kept before
    // clear().
    volatile char* p = secret.data();
    for (size_t i = 0; i < secret.size(); ++i) p[i] = 0;
    secret.clear();
}

void Rc4Crypt(const std::string& key, std::string& bytes)
{
    // An empty key leaves the bytes unchanged; otherwise the same call both encrypts and decrypts,
    // as RC4 only XORs a keystream.
    if (key.empty()) return;
    uint8_t s[256];
    for (int i = 0; i < 256; ++i) s[i] = static_cast<uint8_t>(i);
    uint8_t j = 0;
    for (int i = 0; i < 256; ++i) {
        j = static_cast<uint8_t>(j + s[i] + static_cast<uint8_t>(key[static_cast<size_t>(i) % key.size()]));
        std::swap(s[i], s[j]);
    }
    uint8_t a = 0, b = 0;
    for (char& c : bytes) {
        a = static_cast<uint8_t>(a + 1);
        b = static_cast<uint8_t>(b + s[a]);
        std::swap(s[a], s[b]);
        c = static_cast<char>(static_cast<uint8_t>(c) ^ s[static_cast<uint8_t>(s[a] + s[b])]);
    }
    // The permutation depends on the key, so it is zeroed before returning.
    volatile uint8_t* wipe = s;
    for (int i = 0; i < 256; ++i) wipe[i] = 0;
}

std::string Revision6Hash(const std::string& password, const std::string& salt, const std::string& userKey)
{
    Secret k;
    k.value = HashBytes(Hash::Sha256, password + salt + userKey);
    if (k.value.size() != 32) return std::string();
    for (int round = 0;; ++round) {
        Secret k1;
        std::string unit = password + k.value + userKey;
        // K1 is 64 copies of password, current hash and user key joined.
        k1.value.reserve(unit.size() * 64);
        for (int i = 0; i < 64; ++i) k1.value += unit;
        Wipe(unit);
        Secret e;
        // The first 16 bytes of the current hash are the AES key and the next 16 the IV.
        e.value = AesCbc(k.value.substr(0, 16), k.value.substr(16, 16), k1.value, false);
        if (e.value.size() < 16) return std::string();
        unsigned sum = 0;
        for (int i = 0; i < 16; ++i) sum += static_cast<uint8_t>(e.value[static_cast<size_t>(i)]);
        // The sum of the first 16 output bytes picks the next digest, e.g. a sum of 301 leaves 1
        // and selects SHA-384.
        Hash next = sum % 3 == 0 ? Hash::Sha256 : sum % 3 == 1 ? Hash::Sha384 : Hash::Sha512;
        std::string digest = HashBytes(next, e.value);
        if (digest.size() < 32) return std::string();
        Wipe(k.value);
        k.value = std::move(digest);
        int last = static_cast<uint8_t>(e.value.back());
        // At least 64 rounds run; from round 63 the loop stops once the last output byte is at
        // most round minus 31 (round 63 stops on a byte up to 32), and it never goes beyond round
        // 1001.
        if ((round >= 63 && last <= round - 31) || round > 1000) break;
    }
    // SHA-384 and SHA-512 digests are cut to 32 bytes.
    return k.value.substr(0, 32);
}

bool File::Authenticate(std::string& errorWord)
{
    // All earlier state is reset first, so a failed call leaves no key or cipher choice from a
    // previous password.
    Wipe(fileKey);
    version = 0;
    revision = 0;
    streamAes = stringAes = streamIdentity = stringIdentity = false;
    revisionAtLeast5 = false;
    encryptMetadata = true;
    encryptObjectNumber = -1;

    const Obj& entry = trailer.Get("Encrypt");
    // Only a reference that fits in an int records the dictionary's object number, which
    // DecryptStreamData then never decrypts.
    if (entry.type == kRef && entry.intValue <= INT32_MAX) encryptObjectNumber = static_cast<int>(entry.intValue);
    // The word stays "encrypted" on every failure path and is cleared only on success.
    errorWord = "encrypted";
    Obj dict = Resolve(entry);
    if (!dict.IsDictionary() || !Resolve(dict.Get("Filter")).IsName("Standard")) return false;

    // /V and /R are clamped into int range; /R defaults to 2 when absent.
    version = static_cast<int>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, NumberOr(Resolve(dict.Get("V")), 0))));
    revision = static_cast<int>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, NumberOr(Resolve(dict.Get("R")), 2))));
    std::string o = StringOf(*this, dict.Get("O"));
    std::string u = StringOf(*this, dict.Get("U"));
    // /P keeps its low 32 bits, so a value written unsigned (4294967292) means the same as its signed form (-4).
    int32_t p = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(NumberOr(Resolve(dict.Get("P")), 0))));
    Obj ids = Resolve(trailer.Get("ID"));
    std::string id = StringOf(*this, ids.At(0));
    Obj em = Resolve(dict.Get("EncryptMetadata"));
    encryptMetadata = em.type == kBool ? em.boolValue : true;
    // /Length defaults to 40 bits, and crypt filters from /V 4 on may replace it.
    int64_t lengthBits = NumberOr(Resolve(dict.Get("Length")), 40);

    if (version >= 4) {
        Obj filters = Resolve(dict.Get("CF"));
        ReadCryptFilter(*this, dict.Get("StmF"), filters, streamAes, streamIdentity, lengthBits);
        ReadCryptFilter(*this, dict.Get("StrF"), filters, stringAes, stringIdentity, lengthBits);
    }

    if (revision < 5) {
        Legacy legacy;
        legacy.revision = revision;
        int64_t n = lengthBits / 8;
        // Revision 2 always uses 5 bytes; others clamp lengthBits/8 to 5..16, so 128 bits gives 16
        // and 40 bits gives 5.
        legacy.n = revision == 2 ? 5 : static_cast<size_t>(n < 5 ? 5 : n > 16 ? 16 : n);
        legacy.o = o;
        legacy.u = u;
        legacy.id = id;
        legacy.p = p;
        legacy.encryptMetadata = encryptMetadata;

        Secret pw, padded;
        pw.value = PasswordTo1252(password);
        padded.value = PadPassword(pw.value);
        Secret key;
        key.value = legacy.FileKey(padded.value);
        if (!legacy.CheckUser(key.value)) {
            // Algorithm 7: the password as owner password recovers the user password from /O.
            Wipe(key.value);
            Secret rc4;
            // The owner key hashes the padded password, with 50 more MD5 rounds over the whole
            // digest from revision 3.
            rc4.value = HashBytes(Hash::Md5, padded.value);
            if (rc4.value.size() >= 16) {
                if (revision >= 3) {
                    for (int i = 0; i < 50; ++i) {
                        std::string next = HashBytes(Hash::Md5, rc4.value);
                        Wipe(rc4.value);
                        rc4.value = std::move(next);
                    }
                }
                rc4.value.resize(std::min(legacy.n, rc4.value.size()));
                Secret user;
                user.value = o.substr(0, 32);
                if (revision == 2) {
                    Rc4Crypt(rc4.value, user.value);
                } else {
                    // The 20 passes run in reverse order, from XOR value 19 down to 0, undoing the
                    // passes that built /O.
                    for (int i = 19; i >= 0; --i) Rc4Crypt(XorKey(rc4.value, static_cast<uint8_t>(i)), user.value);
                }
                key.value = legacy.FileKey(user.value);
                // The recovered user password must itself pass the user check, or the key is
                // dropped.
                if (!legacy.CheckUser(key.value)) Wipe(key.value);
            }
        }
        if (key.value.empty()) return false;
        fileKey = key.value;
        errorWord.clear();
        return true;
    }

    revisionAtLeast5 = true;
    // /U and /O must each hold a 32-byte hash followed by two 8-byte salts.
    if (u.size() < 48 || o.size() < 48) return false;
    Secret pw;
    pw.value = PasswordToUtf8(password);
    // The UTF-8 password is cut to 127 bytes.
    if (pw.value.size() > 127) pw.value.resize(127);
    const bool r5 = revision == 5;
    auto hash = [&](const std::string& salt, const std::string& userKey) {
        return r5 ? HashBytes(Hash::Sha256, pw.value + salt + userKey) : Revision6Hash(pw.value, salt, userKey);
    };
    std::string ue = StringOf(*this, dict.Get("UE"));
    std::string oe = StringOf(*this, dict.Get("OE"));
    Secret key;
    Secret check;
    // The user password is tried first: bytes 32 to 39 of /U salt the check hash and bytes 40 to
    // 47 salt the key that unwraps /UE.
    check.value = hash(u.substr(32, 8), std::string());
    if (check.value.size() == 32 && check.value.compare(0, 32, u, 0, 32) == 0) {
        Secret intermediate;
        intermediate.value = hash(u.substr(40, 8), std::string());
        if (ue.size() >= 32) key.value = AesCbc(intermediate.value, std::string(), ue.substr(0, 32), true);
    } else {
        std::string u48 = u.substr(0, 48);
        // The owner check also hashes in the first 48 bytes of /U.
        check.value = hash(o.substr(32, 8), u48);
        if (check.value.size() == 32 && check.value.compare(0, 32, o, 0, 32) == 0) {
            Secret intermediate;
            intermediate.value = hash(o.substr(40, 8), u48);
            if (oe.size() >= 32) key.value = AesCbc(intermediate.value, std::string(), oe.substr(0, 32), true);
        }
    }
    if (key.value.size() != 32) return false;
    fileKey = key.value;
    // From revision 5 every non-identity kind of data uses AES, whatever the crypt filter said.
    streamAes = !streamIdentity;
    stringAes = !stringIdentity;
    errorWord.clear();
    return true;
}

std::string File::ObjectKey(int64_t objectNumber, int32_t generation, bool aes) const
{
    // Revisions 5 and 6 use the file key unchanged for every object.
    if (revisionAtLeast5) return fileKey;
    std::string input = fileKey;
    uint64_t num = static_cast<uint64_t>(objectNumber);
    uint32_t gen = static_cast<uint32_t>(generation);
    // Three low bytes of the object number and two of the generation are appended, then "sAlT" for
    // AES.
    input.push_back(static_cast<char>(num & 0xFF));
    input.push_back(static_cast<char>((num >> 8) & 0xFF));
    input.push_back(static_cast<char>((num >> 16) & 0xFF));
    input.push_back(static_cast<char>(gen & 0xFF));
    input.push_back(static_cast<char>((gen >> 8) & 0xFF));
    if (aes) input += "sAlT";
    std::string digest = HashBytes(Hash::Md5, input);
    Wipe(input);
    // The key is the file key length plus 5, at most 16: a 5-byte file key gives 10 bytes, a
    // 16-byte one gives 16.
    size_t n = std::min<size_t>(fileKey.size() + 5, 16);
    if (digest.size() > n) digest.resize(n);
    return digest;
}

bool File::DecryptBytes(std::string& bytes, int64_t objectNumber, int32_t generation, int kind) const
{
    try {
        return DecryptBytesInner(bytes, objectNumber, generation, kind);
    } catch (...) {
        bytes.clear(); // out of memory
        return false;
    }
}

bool File::DecryptBytesInner(std::string& bytes, int64_t objectNumber, int32_t generation, int kind) const
{
    // Identity data is returned untouched.
    const bool identity = kind == kStreamData ? streamIdentity : stringIdentity;
    if (identity) return true;
    const bool aes = kind == kStreamData ? streamAes : stringAes;
    Secret key;
    key.value = ObjectKey(objectNumber, generation, aes);
    if (!aes) {
        Rc4Crypt(key.value, bytes);
        return true;
    }
    // AES data needs at least the 16-byte IV; shorter input is emptied and reported as failed.
    if (bytes.size() < 16) {
        bytes.clear();
        return false;
    }
    std::string iv = bytes.substr(0, 16);
    // Only whole blocks after the IV are decrypted: 16 + 37 bytes give a 32-byte body and the last
    // 5 bytes are dropped.
    size_t bodyLength = (bytes.size() - 16) / 16 * 16;
    std::string plain;
    if (bodyLength > 0) plain = AesCbc(key.value, iv, bytes.substr(16, bodyLength), true);
    if (!plain.empty()) {
        size_t pad = static_cast<uint8_t>(plain.back());
        // The last byte is taken as the padding length and removed only when it is 1 to 16 and no
        // longer than the text.
        if (pad >= 1 && pad <= 16 && pad <= plain.size()) plain.resize(plain.size() - pad);
    }
    bytes.swap(plain);
    return true;
}

void File::DecryptObjectStrings(Obj& object, int64_t objectNumber, int32_t generation) const
{
    try {
        if (object.type == kString) {
            DecryptBytes(object.text, objectNumber, generation, kStringData);
        } else if (object.type == kArray && object.array) {
            // Arrays and dictionaries are copied before decryption, so other objects sharing the
            // old storage keep their bytes.
            auto fresh = std::make_shared<std::vector<Obj>>(*object.array);
            for (Obj& item : *fresh) DecryptObjectStrings(item, objectNumber, generation);
            object.array = std::move(fresh);
        } else if ((object.type == kDict || object.type == kStream) && object.dict) {
            auto fresh = std::make_shared<std::vector<DictEntry>>(*object.dict);
            for (DictEntry& e : *fresh) DecryptObjectStrings(e.value, objectNumber, generation);
            object.dict = std::move(fresh);
        }
    } catch (...) {
        // Out of memory: the object keeps its storage as it was.
    }
}

bool File::DecryptStreamData(const Obj& stream, std::string& bytes) const
{
    // Nothing is decrypted without an authorised key, nor in the encryption dictionary's own
    // object.
    if (!encrypted || !authorised || fileKey.empty() || stream.intValue == encryptObjectNumber) return true;
    const Obj& type = stream.Get("Type");
    if (type.IsName("XRef")) return true;
    if (!encryptMetadata && type.IsName("Metadata")) return true;
    bool identity = streamIdentity;
    const Obj& filter = stream.Get("Filter");
    // A Crypt filter whose first parameters name no filter or /Identity leaves the stream as
    // stored.
    if (filter.IsName("Crypt") || filter.At(0).IsName("Crypt")) {
        const Obj& parms = stream.Get("DecodeParms");
        const Obj& first = parms.type == kArray ? parms.At(0) : parms;
        const Obj& name = first.Get("Name");
        if (name.type == kNull || name.IsName("Identity")) identity = true;
    }
    if (!identity) DecryptBytes(bytes, stream.intValue, stream.generation, kStreamData);
    return true;
}

} // namespace pdf
