// Sending a file: its bytes go out raw through the port's writer in blocks, a few at a time, so
// that a file of any size costs a few blocks of memory, the window stays free, and data sent from
// the send box meanwhile goes out between two blocks. No widgets.
//
// What goes out is the file as long as it was when opened: a log still being written ends there
// all the same. A file that changed on the way (grew, shrank, or was written to) says so, so that
// a transfer never ends short, or mixed, without a word.
//
// The writer reports each block on its own thread; wake, which must only post, brings the news
// to the window's thread, which then calls Feed.
#pragma once

#include "PortWriter.h"

#include <QFile>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <time.h>

// A file that cannot be sent; the message, in UTF-8, names the file and the reason.
class EFileSendError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class TFileSend
{
public:
    static constexpr qint64 kBlockBytes = 4096;
    static constexpr int kBlocksAhead = 4;

    // Opens the file; throws EFileSendError when it is not a regular file or cannot be read.
    TFileSend(const QString &path, TPortWriter &writer, std::function<void()> wake);
    TFileSend(const TFileSend &) = delete;
    TFileSend &operator=(const TFileSend &) = delete;

    // Reads blocks and hands them over until kBlocksAhead are with the writer or the file is read
    // to the size it had.
    void Feed();
    // The file was read to its size when opened (or to its end, if it shrank), or reading
    // failed, and every block handed over went out whole. A block the device did not take whole
    // means the port closed or its device went away: nothing more is handed over, and the
    // transfer is never over by itself, so that the port's close says how far it got instead of
    // the transfer passing for complete.
    // (A block counts as over after it counts as cut: read in this order, the last one shows.)
    bool Over() const { return atEnd_ && progress_->over == handed_ && !progress_->cut; }
    // Why reading stopped early; empty when the file was read to its end.
    const QString &ReadError() const { return readError_; }
    // Bytes the device took so far.
    int64_t Sent() const { return progress_->taken; }
    // The file's size when it was opened.
    int64_t Total() const { return total_; }
    // Once read to its end: whether the file changed since it was opened, whether it ended
    // before the size it had then, and its size now.
    bool Changed() const { return changed_; }
    bool CutShort() const { return read_ < total_; }
    int64_t SizeAtEnd() const { return sizeAtEnd_; }

private:
    // At the end of reading: compares the file with what it was when opened.
    void lookForChange();

    // Shared with the writing thread's reports, which may come after this object is gone.
    struct Progress
    {
        std::atomic<int64_t> taken { 0 };
        std::atomic<int64_t> over { 0 }; // blocks that went out
        std::atomic<bool> cut { false }; // a block went out short
    };

    QFile file_;
    TPortWriter &writer_;
    std::function<void()> wake_;
    std::shared_ptr<Progress> progress_ = std::make_shared<Progress>();
    int64_t total_ = 0;
    timespec modified_ {}; // when the file was last written, as it was opened
    int64_t read_ = 0;
    int64_t handed_ = 0; // blocks handed to the writer
    bool atEnd_ = false;
    QString readError_;
    bool changed_ = false;
    int64_t sizeAtEnd_ = 0;
};
