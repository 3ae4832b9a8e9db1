#include "files/SafeWrite.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const int kMaxLinkHops = 40;       // links followed before giving up, as the kernel does
const size_t kNameMax = 255;       // bytes in one file name (NAME_MAX of the usual file systems)
const char kTempMark[] = ".tmp";   // between the target's name and the unique part
const size_t kUniqueChars = 6;     // random characters that make a temporary name unique
const int kTempNameTries = 100;    // names tried before giving up
const char* const kNotRegular = "not a regular file";

// "dir/name" -> "dir/", "name" -> "", "/name" -> "/".
std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string nameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The text of the link at path; errno on failure.
int readLink(const std::string& path, std::string& text)
{
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0)
            return errno;
        if (static_cast<size_t>(n) < buffer.size()) {
            text.assign(buffer.data(), static_cast<size_t>(n));
            return 0;
        }
        buffer.resize(buffer.size() * 2);  // the text may have been cut: read again
    }
}


// A few random characters for a temporary name, from the clock, the process
// and a counter (the standard generator's sequence belongs to the model).
std::string uniquePart()
{
    static uint64_t counter = 0;
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t x = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 30) ^
                 (static_cast<uint64_t>(getpid()) << 40) ^ (++counter * 0x9E3779B97F4A7C15ull);
    // splitmix64's finaliser spreads every input bit over the output.
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    std::string part;
    for (size_t i = 0; i < kUniqueChars; ++i) {
        part += kAlphabet[x % (sizeof kAlphabet - 1)];
        x /= sizeof kAlphabet - 1;
    }
    return part;
}

// Creates a new file of our own beside target: its name, shortened so that
// the temporary name is still a valid one, then ".tmp" and a unique part.
// Never opens anything that exists, a link included. The descriptor, or -1
// with errno set.
int createTemporary(const std::string& target, std::string& temp)
{
    const std::string name = nameOf(target);
    const size_t keep = kNameMax - (sizeof kTempMark - 1) - kUniqueChars;
    const std::string stem = folderOf(target) + name.substr(0, keep) + kTempMark;
    for (int n = 0; n < kTempNameTries; ++n) {
        temp = stem + uniquePart();
        const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// Makes a rename in folder durable; a folder that cannot be synced changes
// nothing about the rename that was made.
void syncFolder(const std::string& folder)
{
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}

}  // namespace

int resolveLinks(const std::string& path, std::string& resolved)
{
    std::string current = path;
    for (int hops = 0;; ++hops) {
        struct stat info;
        if (lstat(current.c_str(), &info) != 0) {
            if (errno != ENOENT)
                return errno;
            resolved = current;
            return 0;
        }
        if (!S_ISLNK(info.st_mode)) {
            resolved = current;
            return 0;
        }
        if (hops == kMaxLinkHops)
            return ELOOP;
        std::string link;
        const int error = readLink(current, link);
        if (error != 0)
            return error;
        if (link.empty())
            return ENOENT;
        current = link[0] == '/' ? link : folderOf(current) + link;
    }
}

void failWritesPastTheSizeLimit() { std::signal(SIGXFSZ, SIG_IGN); }

bool writeAll(int fd, const char* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t put = write(fd, data + done, size - done);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (put == 0) {
            errno = EIO;  // no progress: give up rather than spin
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

bool FileReplacement::begin(const char* path, NonRegularTarget nonRegular)
{
    abandon();
    reason.clear();
    inPlace = false;
    target = path ? path : "";
    if (target.empty()) {
        reason = std::strerror(ENOENT);
        return false;
    }

    // What the path leads to, through any links (a magic link such as
    // /dev/stdout included).
    struct stat info;
    if (stat(path, &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            reason = std::strerror(EISDIR);
            return false;
        }
        if (!S_ISREG(info.st_mode)) {
            if (nonRegular == RefuseNonRegular) {
                reason = kNotRegular;
                return false;
            }
            fd = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
            if (fd < 0) {
                reason = std::strerror(errno);
                return false;
            }
            inPlace = true;
            return true;
        }
    } else if (errno != ENOENT) {
        reason = std::strerror(errno);
        return false;
    }

    // A regular file, or a name to create: the links before it stay.
    const int error = resolveLinks(target, target);
    if (error != 0) {
        reason = std::strerror(error);
        return false;
    }
    if (nameOf(target).empty()) {
        reason = std::strerror(EISDIR);  // "name/" names a folder
        return false;
    }

    struct stat old;
    const bool exists = stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    // A file its owner made read-only is not replaced behind their back.
    if (exists && access(target.c_str(), W_OK) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    fd = createTemporary(target, temp);
    if (fd < 0) {
        reason = std::strerror(errno);
        temp.clear();
        return false;
    }
    // The replacement keeps the permissions of the file it replaces.
    if (exists && fchmod(fd, old.st_mode & 07777) != 0) {
        reason = std::strerror(errno);
        abandon();
        return false;
    }
    return true;
}

bool FileReplacement::write(const char* data, size_t size)
{
    if (fd < 0) {
        if (reason.empty())
            reason = std::strerror(EBADF);
        return false;
    }
    if (writeAll(fd, data, size))
        return true;
    reason = std::strerror(errno);
    abandon();
    return false;
}

bool FileReplacement::finish(const std::string& text)
{
    if (fd < 0) {
        if (reason.empty())
            reason = std::strerror(EBADF);
        return false;
    }
    bool ok = writeAll(fd, text.data(), text.size());
    int error = errno;
    if (ok && !inPlace && fsync(fd) != 0) {
        ok = false;
        error = errno;
    }
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    fd = -1;
    if (ok && !inPlace && rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        reason = std::strerror(error);
        abandon();
        return false;
    }
    if (!inPlace)
        syncFolder(folderOf(target));
    temp.clear();
    return true;
}

void FileReplacement::abandon()
{
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
    if (!temp.empty()) {
        unlink(temp.c_str());
        temp.clear();
    }
}

bool replaceFile(const char* path, const std::string& text, NonRegularTarget nonRegular,
                 std::string& reason)
{
    FileReplacement replacement;
    const bool ok = replacement.begin(path, nonRegular) && replacement.finish(text);
    if (!ok)
        reason = replacement.reason;
    return ok;
}
