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

TReceiveDisplay::TReceiveDisplay(TReceiveView &area)
    : area_(area)
    , streamRows_(std::make_unique<THexTextRows>(encoding_))
    , lineRows_(std::make_unique<THexTextRows>(encoding_))
{
}

TReceiveDisplay::~TReceiveDisplay() = default;

void TReceiveDisplay::SetEncoding(TTextEncoding encoding)
{
    auto decoder = std::make_unique<TTextDecoder>(encoding);
    auto streamRows = std::make_unique<THexTextRows>(encoding);
    auto lineRows = std::make_unique<THexTextRows>(encoding);
    endRows();
    decoder_ = std::move(decoder);
    streamRows_ = std::move(streamRows);
    lineRows_ = std::move(lineRows);
    encoding_ = encoding;
}

QString Indented(const QString &head, const QStringList &rows)
{
    QString lines = head + rows.value(0);
    for (qsizetype i = 1; i < rows.size(); ++i)
        lines += u'\n' + QString(head.size(), u' ') + rows[i];
    return lines;
}

void TReceiveDisplay::Show(std::span<const uint8_t> bytes, int64_t readAtMs, const Options &options)
{
    if (options.hex && options.appendText) {
        showRows(bytes, readAtMs, options);
        return;
    }
    endRows();
    if (options.hex) {
        const QString hex = QString::fromLatin1(BytesToHexText(bytes));
        if (options.numbered) {
            addNumberedLine({ hex }, readAtMs, options);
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
        addNumberedLine({ text }, readAtMs, options);
        return;
    }
    CheckAutoClear(options);
    area_.AppendReceiveText(text);
    if (!area_.IsEmpty() && area_.EndsWithCarriageReturn())
        area_.CompleteLineBreak();
}

void TReceiveDisplay::showRows(
    std::span<const uint8_t> bytes, int64_t readAtMs, const Options &options)
{
    if (options.numbered) {
        endRows();
        addNumberedLine(lineRows_->Rows(bytes), readAtMs, options);
        return;
    }
    if (!streamRows_->HasOpenRow()) {
        // A row starts on a line of its own, in an area blank of anything else.
        if (area_.IsBlank()) {
            if (!area_.IsEmpty())
                area_.ClearText();
        } else if (!area_.EndsWithLineBreak()) {
            area_.AppendReceiveText(u"\r\n");
        }
    }
    // Clearing while a row is being filled shows that row again at the top, whole.
    CheckAutoClear(options);
    QStringList done;
    streamRows_->Add(bytes, done);
    putRows(done);
}

void TReceiveDisplay::putRows(const QStringList &done)
{
    const QString open = streamRows_->OpenRow();
    if (done.isEmpty()) {
        if (!open.isEmpty())
            area_.ReplaceOpenLine(open);
        return;
    }
    // The first row done is the one shown while it filled; the others come in one append.
    area_.ReplaceOpenLine(done.front());
    QString rest;
    rest.reserve((done.size() - 1) * (done.front().size() + 2) + open.size() + 2);
    for (qsizetype i = 1; i < done.size(); ++i) {
        rest += u"\r\n";
        rest += done[i];
    }
    rest += u"\r\n";
    rest += open;
    area_.AppendReceiveText(rest);
}

void TReceiveDisplay::endRows()
{
    if (!streamRows_->HasOpenRow())
        return;
    QStringList done;
    streamRows_->Finish(done);
    putRows(done);
}

void TReceiveDisplay::Paused(const Options &options)
{
    endRows();
    if (options.hex && options.appendText)
        return;
    if (!options.numbered && !area_.IsEmpty() && !area_.EndsWithLineBreak())
        area_.AppendReceiveText(u"\r\n");
}

namespace {

// Each line of a text as a line of its own row.
QList<QStringList> LinesOf(QStringView text)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    QList<QStringList> lines;
    for (const QStringView line : text.split(lineBreak))
        lines.append({ line.toString() });
    return lines;
}

} // namespace

void TReceiveDisplay::ShowSent(
    std::span<const uint8_t> bytes, int64_t sentAtMs, const Options &options)
{
    endRows();
    if (options.hex && options.appendText) {
        addSentLines({ lineRows_->Rows(bytes) }, sentAtMs, options);
    } else if (options.hex) {
        addSentLines({ { QString::fromLatin1(BytesToHexText(bytes)) } }, sentAtMs, options);
    } else {
        // A send is whole: decoded on its own, without what a received chunk left unfinished,
        // and without the line ending that ends it (the line ends anyway).
        TTextDecoder decoder(encoding_);
        QString text = decoder.Decode(QByteArrayView(
                           reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())))
            + decoder.Finish();
        while (text.endsWith(u'\n') || text.endsWith(u'\r'))
            text.chop(1);
        addSentLines(LinesOf(text), sentAtMs, options);
    }
}

void TReceiveDisplay::ShowSentNote(QStringView note, int64_t atMs, const Options &options)
{
    endRows();
    addSentLines(LinesOf(note), atMs, options);
}

void TReceiveDisplay::addSentLines(
    const QList<QStringList> &lines, int64_t sentAtMs, const Options &options)
{
    // Every line of a send carries the mark, so that the area reads the same without colour; the
    // lines of one send share its number, and the rows of a line of hex and text are indented
    // under its mark.
    const int32_t number = RxCount;
    for (const QStringList &rows : lines) {
        if (options.numbered) {
            RxCount = number;
            addNumberedLine(rows, sentAtMs, options, TLineTag::Sent);
            continue;
        }
        CheckAutoClear(options);
        area_.AddLine(Indented(QStringLiteral("TX:  "), rows), TLineTag::Sent);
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
    const QStringList &rows, int64_t readAtMs, const Options &options, TLineTag tag)
{
    CheckAutoClear(options);
    QString head = NumberedLine(RxCount, {}, tag);
    if (options.stamped)
        head.prepend(TimeStamp(readAtMs) + u' ');
    area_.AddLine(Indented(head, rows), tag);
    ++RxCount;
}
