#include "FileSend.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

TFileSend::TFileSend(const QString &path, TPortWriter &writer, std::function<void()> wake)
    : file_(path)
    , writer_(writer)
    , wake_(std::move(wake))
{
    const QFileInfo info(path);
    QString why;
    struct stat st {};
    if (!info.exists())
        why = QCoreApplication::translate("FileSend", "文件不存在");
    else if (!info.isFile())
        why = QCoreApplication::translate("FileSend", "不是普通文件");
    else if (!file_.open(QIODevice::ReadOnly))
        why = info.isReadable() ? file_.errorString()
                                : QCoreApplication::translate("FileSend", "没有读取权限");
    else if (::fstat(file_.handle(), &st) != 0)
        why = QString::fromLocal8Bit(std::strerror(errno));
    if (!why.isEmpty())
        throw EFileSendError(QCoreApplication::translate("FileSend", "无法读取文件 %1：%2。")
                                 .arg(path, why)
                                 .toStdString());
    total_ = st.st_size;
    modified_ = st.st_mtim;
}

void TFileSend::Feed()
{
    while (!atEnd_ && !progress_->cut && handed_ - progress_->over < kBlocksAhead) {
        const QByteArray block = read_ < total_
            ? file_.read(std::min<int64_t>(kBlockBytes, total_ - read_))
            : QByteArray();
        if (block.isEmpty()) {
            atEnd_ = true;
            if (file_.error() != QFileDevice::NoError)
                readError_ = file_.errorString();
            else
                lookForChange();
            break;
        }
        read_ += block.size();
        ++handed_;
        writer_.SendBlock({ block.begin(), block.end() },
            [progress = progress_, wake = wake_, size = int64_t(block.size())](int64_t taken) {
                progress->taken += taken;
                if (taken < size)
                    progress->cut = true;
                progress->over += 1;
                wake();
            });
    }
}

void TFileSend::lookForChange()
{
    struct stat st {};
    if (::fstat(file_.handle(), &st) != 0)
        return;
    sizeAtEnd_ = st.st_size;
    changed_ = read_ != total_ || st.st_size != total_ || st.st_mtim.tv_sec != modified_.tv_sec
        || st.st_mtim.tv_nsec != modified_.tv_nsec;
}
