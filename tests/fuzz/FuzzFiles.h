// The fuzz input as a file on disk, in a form the input chooses: a regular
// file, a link to one, a FIFO holding the bytes, a folder, or a sparse file
// past the text file cap. The file readers then run their own checks of the
// file's type and size on it, which the in-memory parsers never see.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "files/RegularFile.h"

namespace fuzz_files {

enum Form {
    AsFile,
    AsLinkToAFile,
    AsFifoWithTheBytes,
    AsFolder,
    AsSparseFilePastTheCap,  // the bytes, then a hole to one byte past kMaxTextFileBytes
    kForms
};

// Whether a reader may take the file: a regular file or a link to one,
// within the cap.
inline bool readable(Form form) { return form == AsFile || form == AsLinkToAFile; }

const int kSlots = 2;  // files placed side by side (a colour bitmap and its mask)

// Removes whatever an earlier input left at path.
inline void clearPath(const std::string& path)
{
    if (unlink(path.c_str()) != 0)
        rmdir(path.c_str());
}

inline std::string& folderPath()
{
    static std::string path;
    return path;
}

inline std::string slotPath(int slot) { return folderPath() + "/input" + std::to_string(slot); }

inline void removeFolder()
{
    for (int slot = 0; slot < kSlots; ++slot) {
        clearPath(slotPath(slot));
        clearPath(slotPath(slot) + ".target");
    }
    rmdir(folderPath().c_str());
}

// A folder of its own for the run, removed when it ends.
inline void makeFolder()
{
    if (!folderPath().empty())
        return;
    char templ[] = "/tmp/vartok-fuzz-files-XXXXXX";
    if (!mkdtemp(templ)) {
        std::perror("mkdtemp");
        std::abort();
    }
    folderPath() = templ;
    std::atexit(removeFolder);
}

// Writes the bytes to a fresh path of the given slot (0 or 1) in the given
// form and returns the path. A FIFO's writer stays open until the next
// call with the same slot, so its bytes wait there to be read.
inline std::string place(const uint8_t* data, size_t size, Form form, int slot = 0)
{
    static int fifoWriter[kSlots] = {-1, -1};
    if (fifoWriter[slot] >= 0) {
        close(fifoWriter[slot]);
        fifoWriter[slot] = -1;
    }
    makeFolder();
    const std::string path = slotPath(slot);
    const std::string target = path + ".target";
    clearPath(path);
    clearPath(target);
    auto writeFile = [&](const std::string& at) {
        const int fd = open(at.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        bool ok = fd >= 0;
        size_t done = 0;
        while (ok && done < size) {
            const ssize_t put = write(fd, data + done, size - done);
            ok = put > 0;
            done += ok ? static_cast<size_t>(put) : 0;
        }
        if (fd >= 0)
            close(fd);
        return ok;
    };
    bool ok = true;
    switch (form) {
    case AsFile:
        ok = writeFile(path);
        break;
    case AsLinkToAFile:
        ok = writeFile(target) && symlink(target.c_str(), path.c_str()) == 0;
        break;
    case AsFifoWithTheBytes: {
        ok = mkfifo(path.c_str(), 0600) == 0;
        const int fd = ok ? open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC) : -1;
        ok = fd >= 0;
        if (ok && size > 0)
            (void)!write(fd, data, size);  // as much as the pipe holds
        fifoWriter[slot] = fd;
        break;
    }
    case AsFolder:
        ok = mkdir(path.c_str(), 0700) == 0;
        break;
    case AsSparseFilePastTheCap:
        ok = writeFile(path) && truncate(path.c_str(), static_cast<off_t>(kMaxTextFileBytes) + 1) == 0;
        break;
    case kForms:
        ok = false;
        break;
    }
    if (!ok) {
        std::perror(path.c_str());
        std::abort();
    }
    return path;
}

}  // namespace fuzz_files
