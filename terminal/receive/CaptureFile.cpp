#include "CaptureFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

QString CaptureFileName(const QString &typed)
{
    qsizetype first = 0;
    qsizetype last = typed.size();
    while (first < last && typed[first].unicode() <= 32)
        ++first;
    while (last > first && typed[last - 1].unicode() <= 32)
        --last;
    return typed.mid(first, last - first);
}

bool IsUsableCaptureName(const QString &name)
{
    return !name.isEmpty() && !QFileInfo(name).isDir();
}

void TCaptureFile::Open(const QString &name)
{
    const QByteArray path = QFile::encodeName(name);
    const bool exists = QFileInfo::exists(name);
    // O_NONBLOCK keeps a FIFO from hanging the window when nobody reads it.
    const int flags = (exists ? O_WRONLY : O_RDWR | O_CREAT | O_EXCL) | O_APPEND | O_CLOEXEC
        | O_NOCTTY | O_NONBLOCK;
    UniqueFd fd(::open(path.constData(), flags, 0666));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)
        || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        throw EFileError(
            (exists ? "Cannot open file " : "Cannot create file ") + name.toStdString());
    }
    // The file is open for writing only; its last byte is read through a descriptor of its own.
    char last = '\n';
    if (st.st_size > 0) {
        const UniqueFd reader(
            ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        if (!reader || ::pread(reader.get(), &last, 1, st.st_size - 1) != 1)
            last = 0;
    }
    atLineStart_ = last == '\n';
    fd_ = std::move(fd);
}

bool TCaptureFile::Append(std::span<const uint8_t> bytes)
{
    if (!fd_)
        return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_.get(), bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // Appending leaves the offset at the end of what went in: the chunk began done
            // bytes before it.
            const off_t end = done > 0 ? ::lseek(fd_.get(), 0, SEEK_CUR) : -1;
            if (end >= off_t(done))
                (void)::ftruncate(fd_.get(), end - off_t(done));
            return false;
        }
    }
    if (!bytes.empty())
        atLineStart_ = bytes.back() == '\n';
    return true;
}
