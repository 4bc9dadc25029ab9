#include "TimeStamp.h"

#include "hex_text.h"

#include <QDateTime>

QString TimeStamp(int64_t msSinceEpoch)
{
    return QDateTime::fromMSecsSinceEpoch(msSinceEpoch).toString(u"[HH:mm:ss.zzz]");
}

std::string TStampedHexLines::Line(
    std::span<const uint8_t> bytes, int64_t readAtMs, bool atLineStart)
{
    return Begin(bytes, readAtMs, atLineStart) + '\n';
}

std::string TStampedHexLines::Begin(
    std::span<const uint8_t> bytes, int64_t readAtMs, bool atLineStart)
{
    const QDateTime readAt = QDateTime::fromMSecsSinceEpoch(readAtMs);
    std::string text = atLineStart ? "" : "\n";
    if (dated_ != readAt.date()) {
        dated_ = readAt.date();
        text += readAt.date().toString(u"[yyyy-MM-dd]").toStdString() + '\n';
    }
    return text + TimeStamp(readAtMs).toStdString() + ' ' + BytesToHexText(bytes);
}
