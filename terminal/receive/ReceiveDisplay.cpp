#include "ReceiveDisplay.h"

#include "ReceiveView.h"
#include "TimeStamp.h"
#include "hex_text.h"

#include <algorithm>

QString NumberedLine(int32_t count, QStringView data)
{
    return QString::asprintf("%.5dRX:  ", count).append(data);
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

void TReceiveDisplay::CheckAutoClear(const Options &options)
{
    if (options.autoClear && area_.DisplayLineCount() >= area_.VisibleLineCount())
        area_.ClearText();
}

void TReceiveDisplay::addNumberedLine(QStringView data, int64_t readAtMs, const Options &options)
{
    CheckAutoClear(options);
    const QString line = NumberedLine(RxCount, data);
    area_.AddLine(options.stamped ? TimeStamp(readAtMs) + u' ' + line : line);
    ++RxCount;
}
