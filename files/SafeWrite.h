// Writing a file so that it is never left half written: the text goes into a
// fresh temporary file in the target's own folder, which is synced and then
// renamed over the target in one step. A reader, a crash or a full disk sees
// the complete old file or the complete new one. Every failure comes back as
// a reason (the system's error text) for the caller to report.
#pragma once

#include <cstddef>
#include <string>

// Makes a write past the file size limit (RLIMIT_FSIZE) fail with EFBIG,
// "File too large", instead of ending the process by SIGXFSZ: a program that
// writes files with these calls sets this once at its start, so that a save
// over the limit fails with its reason and leaves no temporary file behind.
void failWritesPastTheSizeLimit();

// Writes size bytes to fd across short writes and interruptions. False with
// errno set when a write fails.
bool writeAll(int fd, const char* data, size_t size);

// Follows the symbolic links at the end of path to the name they lead to,
// which need not exist: a dangling link names the file a write would create.
// 0, or the errno that stopped it (ELOOP after 40 links).
int resolveLinks(const std::string& path, std::string& resolved);

// What a replacement does with an existing target that is neither a regular
// file nor a folder (a device, a FIFO, a socket).
enum NonRegularTarget {
    RefuseNonRegular,        // fail with "not a regular file"
    WriteNonRegularInPlace,  // open it and write into it (/dev/stdout, a pipe)
};

// One replacement, opened before the text exists and finished once it does,
// so that a caller can find out early whether the target can be written.
//
// Symbolic links are followed to the file they name, and that file is
// replaced: the links stay links. A regular target keeps its permissions; one
// that its owner cannot write is not replaced. A folder is never replaced.
struct FileReplacement {
    std::string target;  // the file written: the path with its links resolved
    std::string temp;    // the temporary file beside target; empty when in place
    std::string reason;  // why the last step failed
    int fd = -1;         // open from begin until finish or abandon
    bool inPlace = false;

    FileReplacement() = default;
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;
    ~FileReplacement() { abandon(); }

    // Resolves path and opens the temporary file (or, in place, the target).
    // False with reason set when the target cannot be written.
    bool begin(const char* path, NonRegularTarget nonRegular);

    // Writes a piece of the text ahead of finish, for a text made piece by
    // piece. False with reason set; the replacement is then abandoned (the
    // target untouched, in place it may hold part of the text) and finish
    // fails with the same reason.
    bool write(const char* data, size_t size);

    // Writes text, syncs, closes and renames the temporary file over the
    // target. False with reason set; the target is then untouched (in place,
    // it may hold part of the text) and no temporary file is left.
    bool finish(const std::string& text);

    // Closes and removes the temporary file, leaving the target untouched.
    void abandon();
};

// begin and finish in one call: false with reason set when path was not
// replaced by text.
bool replaceFile(const char* path, const std::string& text, NonRegularTarget nonRegular,
                 std::string& reason);
