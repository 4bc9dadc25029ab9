#include "ReceiveDisplay.h"

#include "ReceiveView.h"
#include "TimeStamp.h"
#include "hex_text.h"

#include <QRegularExpression>

#include <algorithm>

QString NumberedLine(int32_t count, QStringView data, TLineTag tag)
{
    return QString::asprintf(tag == TLineTag::Sent ? "%.5dTX:  " : "%.5dRX:  ", count).append(data);
}

void TReceiveDisplay::Show(std::span<const uint8_t> bytes, int64_t readAtMs, const Options &options)
{
    if (options.hex) {
        const QString hex = QString::fromLatin1(BytesToHexText(bytes));
        if (options.numbered) {
            addNumberedLine(hex, readAtMs, options);
            return;
        }
        if (area_.IsBlank()) {
            area_.ReplaceText(hex + u' ');
        } else {
            CheckAutoClear(options);
            area_.AppendReceiveText(hex + u' ');
        }
        if (!bytes.empty() && bytes.back() == 0x0D)
            area_.AppendReceiveText(u"\r\n");
        return;
    }
    // Text up to the first zero byte, decoded with what an earlier chunk left unfinished; the
    // zero ends the text, so a character it cuts short shows as U+FFFD.
    const auto zero = std::find(bytes.begin(), bytes.end(), uint8_t(0));
    QString text = decoder_->Decode(
        QByteArrayView(reinterpret_cast<const char *>(bytes.data()), zero - bytes.begin()));
    if (zero != bytes.end())
        text += decoder_->Finish();
    if (options.numbered) {
        addNumberedLine(text, readAtMs, options);
        return;
    }
    CheckAutoClear(options);
    area_.AppendReceiveText(text);
    if (!area_.IsEmpty() && area_.EndsWithCarriageReturn())
        area_.CompleteLineBreak();
}

void TReceiveDisplay::Paused(const Options &options)
{
    if (!options.numbered && !area_.IsEmpty() && !area_.EndsWithLineBreak())
        area_.AppendReceiveText(u"\r\n");
}

void TReceiveDisplay::ShowSent(
    std::span<const uint8_t> bytes, int64_t sentAtMs, const Options &options)
{
    QString data;
    if (options.hex) {
        data = QString::fromLatin1(BytesToHexText(bytes));
    } else {
        // A send is whole: decoded on its own, without what a received chunk left unfinished,
        // and without the line ending that ends it (the line ends anyway).
        TTextDecoder decoder(encoding_);
        data = decoder.Decode(QByteArrayView(
                   reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())))
            + decoder.Finish();
        while (data.endsWith(u'\n') || data.endsWith(u'\r'))
            data.chop(1);
    }
    addSentLines(data, sentAtMs, options);
}

void TReceiveDisplay::ShowSentNote(QStringView note, int64_t atMs, const Options &options)
{
    addSentLines(note, atMs, options);
}

void TReceiveDisplay::addSentLines(QStringView data, int64_t sentAtMs, const Options &options)
{
    // Every line of a send carries the mark, so that the area reads the same without colour; the
    // lines of one send share its number.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    const int32_t number = RxCount;
    for (const QStringView line : data.split(lineBreak)) {
        if (options.numbered) {
            RxCount = number;
            addNumberedLine(line, sentAtMs, options, TLineTag::Sent);
            continue;
        }
        CheckAutoClear(options);
        area_.AddLine(QStringLiteral("TX:  ").append(line), TLineTag::Sent);
        // What comes in next goes on a line of its own.
        if (!area_.EndsWithLineBreak())
            area_.AppendReceiveText(u"\r\n", TLineTag::Sent);
    }
}

void TReceiveDisplay::CheckAutoClear(const Options &options)
{
    if (options.autoClear && area_.DisplayLineCount() >= area_.VisibleLineCount())
        area_.ClearText();
}

void TReceiveDisplay::addNumberedLine(
    QStringView data, int64_t readAtMs, const Options &options, TLineTag tag)
{
    CheckAutoClear(options);
    const QString line = NumberedLine(RxCount, data, tag);
    area_.AddLine(options.stamped ? TimeStamp(readAtMs) + u' ' + line : line, tag);
    ++RxCount;
}
