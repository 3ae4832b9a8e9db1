// Reading files through a descriptor that was checked after it was opened.
#include "files/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int refuse(FileRefusal reason, FileRefusal* why)
{
    if (why)
        *why = reason;
    return -1;
}

}  // namespace

int openRegularFile(const char* path, size_t maxBytes, FileRefusal* why)
{
    // O_NONBLOCK: opening a FIFO that no one writes to returns at once rather
    // than waiting for a writer; on a regular file it changes nothing.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return refuse(FileCannotOpen, why);
    struct stat info;
    FileRefusal reason = FileAccepted;
    if (fstat(fd, &info) != 0)
        reason = FileReadFailed;
    else if (!S_ISREG(info.st_mode))
        reason = FileNotRegular;
    else if (info.st_size < 0 || static_cast<unsigned long long>(info.st_size) > maxBytes)
        reason = FileTooLarge;
    if (reason != FileAccepted) {
        const int saved = errno;
        close(fd);
        errno = saved;
        return refuse(reason, why);
    }
    if (why)
        *why = FileAccepted;
    return fd;
}

bool readRegularFile(const char* path, size_t maxBytes, std::string& text, FileRefusal* why)
{
    const int fd = openRegularFile(path, maxBytes, why);
    if (fd < 0)
        return false;

    // One byte more than the size, so the read that sees the end needs no
    // growth; a file that grows while it is read grows the buffer up to one
    // byte past the cap, which is how the growth past the cap shows.
    struct stat info;
    size_t capacity = 1;
    if (fstat(fd, &info) == 0)
        capacity = static_cast<size_t>(info.st_size) + 1;
    std::string buffer(capacity, '\0');
    size_t used = 0;
    for (;;) {
        if (used == buffer.size()) {
            if (used > maxBytes)
                break;
            buffer.resize(used > maxBytes / 2 ? maxBytes + 1 : 2 * used);
        }
        const ssize_t got = read(fd, &buffer[used], buffer.size() - used);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            close(fd);
            refuse(FileReadFailed, why);
            return false;
        }
        if (got == 0)
            break;
        used += static_cast<size_t>(got);
    }
    close(fd);  // a read-only descriptor has nothing left to lose
    if (used > maxBytes) {
        refuse(FileTooLarge, why);
        return false;
    }
    buffer.resize(used);
    text.swap(buffer);
    return true;
}
