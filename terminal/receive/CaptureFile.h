// The capture file: received chunks appended to a file the program holds exclusively.
#pragma once

#include "UniqueFd.h"

#include <QString>

#include <cstdint>
#include <span>
#include <stdexcept>

// A capture file that cannot be opened or created; the message names the file.
class EFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The name typed into the file edit with leading and trailing characters of codes 0 to 32 removed.
QString CaptureFileName(const QString &typed);
// Not empty and not an existing folder.
bool IsUsableCaptureName(const QString &name);

class TCaptureFile
{
public:
    bool IsOpen() const { return bool(fd_); }
    // Opens an existing file for writing, keeping its contents, or creates it; writes go to the
    // end. Holds an exclusive lock that other careful programs respect. Throws EFileError
    // "Cannot open file <name>" or "Cannot create file <name>"; nothing changes then.
    void Open(const QString &name);
    void Close() { fd_.reset(); }
    // Appends the bytes whole or not at all: a failed write (a full disk) takes back what part
    // of the chunk went in, so what was written before stays intact. False when it failed.
    bool Append(std::span<const uint8_t> bytes);
    // The file is empty or ends with a line feed; a file whose end cannot be read counts as not.
    bool AtLineStart() const { return atLineStart_; }

private:
    UniqueFd fd_;
    bool atLineStart_ = true;
};
