#include "FileSend.h"

#include <QFileInfo>

TFileSend::TFileSend(const QString &path, TPortWriter &writer, std::function<void()> wake)
    : file_(path)
    , writer_(writer)
    , wake_(std::move(wake))
{
    const QFileInfo info(path);
    QString why;
    if (!info.exists())
        why = "文件不存在";
    else if (!info.isFile())
        why = "不是普通文件";
    else if (!file_.open(QIODevice::ReadOnly))
        why = info.isReadable() ? file_.errorString() : QString("没有读取权限");
    if (!why.isEmpty())
        throw EFileSendError(QString("无法读取文件 %1：%2。").arg(path, why).toStdString());
    total_ = file_.size();
}

void TFileSend::Feed()
{
    while (!atEnd_ && handed_ - progress_->over < kBlocksAhead) {
        const QByteArray block = file_.read(kBlockBytes);
        if (block.isEmpty()) {
            atEnd_ = true;
            if (file_.error() != QFileDevice::NoError)
                readError_ = file_.errorString();
            break;
        }
        ++handed_;
        writer_.SendBlock(
            { block.begin(), block.end() }, [progress = progress_, wake = wake_](int64_t taken) {
                progress->taken += taken;
                progress->over += 1;
                wake();
            });
    }
}
