// Opening the files the game reads (bridges, trains, bitmaps) without trusting
// what a path names: a FIFO without a writer, a device that never ends or a
// folder is refused at once, without blocking and without reading from it,
// and a text file stops at a size cap instead of filling the memory.
#pragma once

#include <cstddef>
#include <string>

// Bridge and train files are small; anything beyond this is refused unread.
const size_t kMaxTextFileBytes = 64u * 1024u * 1024u;  // bytes

// Why a file was refused.
enum FileRefusal {
    FileAccepted = 0,
    FileCannotOpen,   // missing, no permission, ...: errno tells
    FileNotRegular,   // a FIFO, a device, a socket, a folder
    FileTooLarge,     // more than the cap
    FileReadFailed,   // the read itself failed
};

// Opens path for reading without blocking and checks the opened descriptor,
// so the file checked is the file read (a symbolic link to a regular file is
// followed). Returns the descriptor, or -1 with the reason in why when the
// path cannot be opened, is not a regular file or holds more than maxBytes.
int openRegularFile(const char* path, size_t maxBytes, FileRefusal* why);

// Reads all of the regular file at path, at most maxBytes, into text. Also
// refuses a file that grows past maxBytes while it is read. False, with the
// reason in why and text untouched, when the file is refused.
bool readRegularFile(const char* path, size_t maxBytes, std::string& text, FileRefusal* why = nullptr);
