#include "platform/framework/DataProtector.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kKeyFileName = "protect.key";
constexpr size_t kKeyBytes = crypto_secretbox_KEYBYTES;
static_assert(kKeyBytes == 32);

bool SodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Creates path and its missing parents with mode 0700.
bool MakeDirs(const std::string& path)
{
    if (path.empty())
        return false;
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeDirs(path.substr(0, slash)))
        return false;
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

std::string ParentOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The key, zeroed when it goes out of scope.
struct Key
{
    unsigned char bytes[kKeyBytes] = {};
    ~Key() { sodium_memzero(bytes, sizeof bytes); }
};

bool ReadKey(const std::string& keyFile, Key& key)
{
    const int fd = ::open(keyFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct stat st
    {
    };
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == off_t(kKeyBytes);
    size_t done = 0;
    while (ok && done < kKeyBytes) {
        const ssize_t n = ::read(fd, key.bytes + done, kKeyBytes - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            done += size_t(n);
    }
    ::close(fd);
    return ok;
}

// Makes a new random key in a private temporary file and links it to its name, so no other process
// ever sees a partly written key; when another process got there first, its key wins.
bool CreateKey(const std::string& keyFile)
{
    if (!MakeDirs(ParentOf(keyFile)))
        return false;
    Key key;
    randombytes_buf(key.bytes, sizeof key.bytes);
    std::string tmp = keyFile + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data()); // mode 0600
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, 0600) == 0;
    size_t done = 0;
    while (ok && done < kKeyBytes) {
        const ssize_t n = ::write(fd, key.bytes + done, kKeyBytes - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            done += size_t(n);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok && ::link(tmp.c_str(), keyFile.c_str()) != 0 && errno != EEXIST)
        ok = false;
    ::unlink(tmp.c_str());
    return ok;
}

} // namespace

DataProtector::DataProtector() : m_keyFile(ConfigDir() + "/" + kKeyFileName) {}

DataProtector::DataProtector(std::string keyFile) : m_keyFile(std::move(keyFile)) {}

std::string DataProtector::Protect(std::string_view secret) const
{
    if (secret.empty() || !SodiumReady())
        return {};
    Key key;
    if (!ReadKey(m_keyFile, key)) {
        // A key file that exists but cannot be read is left alone: replacing it would lose every
        // secret sealed with it.
        if (::access(m_keyFile.c_str(), F_OK) == 0 || !CreateKey(m_keyFile) || !ReadKey(m_keyFile, key))
            return {};
    }
    std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + secret.size());
    unsigned char* nonce = sealed.data();
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    if (crypto_secretbox_easy(sealed.data() + crypto_secretbox_NONCEBYTES,
                              reinterpret_cast<const unsigned char*>(secret.data()), secret.size(), nonce,
                              key.bytes) != 0)
        return {};
    std::string text(sodium_base64_encoded_len(sealed.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), sealed.data(), sealed.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.find('\0'));
    return text;
}

bool DataProtector::Unprotect(std::string_view text, std::string& out) const
{
    out.clear();
    if (text.empty() || !SodiumReady())
        return false;
    std::vector<unsigned char> sealed(text.size());
    size_t sealedLen = 0;
    const char* end = nullptr;
    if (sodium_base642bin(sealed.data(), sealed.size(), text.data(), text.size(), " \t\r\n", &sealedLen, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return false;
    if (sealedLen < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return false;
    Key key;
    if (!ReadKey(m_keyFile, key))
        return false;
    const size_t clearLen = sealedLen - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES;
    std::string clear(clearLen, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(clear.data()),
                                   sealed.data() + crypto_secretbox_NONCEBYTES, sealedLen - crypto_secretbox_NONCEBYTES,
                                   sealed.data(), key.bytes) != 0) {
        sodium_memzero(clear.data(), clear.size());
        return false;
    }
    out = std::move(clear);
    return true;
}

std::string ConfigDir()
{
    std::string base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // Relative values are to be ignored.
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (home && home[0] == '/') {
            base = home;
        } else {
            const passwd* pw = ::getpwuid(::getuid());
            base = (pw && pw->pw_dir) ? pw->pw_dir : "/tmp";
        }
        base += "/.config";
    }
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    const std::string dir = base + "/orvanta";
    MakeDirs(dir);
    return dir;
}

std::string SystemProfilePath()
{
    return ConfigDir() + "/sysparam.ini";
}
