// How received chunks appear in the receive area: as hex text or as text, appended to a running
// stream or as numbered lines, with automatic clearing. The window passes the states of its check
// boxes with each chunk.
//
// Hex with its text ("附加文本") shows rows of hex and text side by side (HexTextRows.h). Streamed,
// a row holds 16 bytes whichever chunks bring them: the row being filled shows at once and is
// completed in place as its bytes come; a pause, a sent line, a numbered line or another way of
// showing ends it. A numbered line (one chunk, or one frame) wraps into rows of its own, decoded
// on their own: the first carries the line's number and time stamp, the others are indented by
// as much, so that the columns stay aligned.
#pragma once

#include "HexTextRows.h"
#include "LineStore.h"
#include "TextCodec.h"

#include <cstdint>
#include <memory>
#include <span>

class TReceiveView;

// "00042RX:  <data>", "00042TX:  <data>" for sent bytes: the counter as at least five digits,
// never cut.
QString NumberedLine(int32_t count, QStringView data, TLineTag tag = TLineTag::Received);

// The rows of a line's data after head, those after the first indented by head's width.
QString Indented(const QString &head, const QStringList &rows);

class TReceiveDisplay
{
public:
    struct Options
    {
        bool hex = true; // hex text, not text
        bool numbered = false; // numbered lines, not a stream
        bool autoClear = false; // clear the area when it is full
        bool stamped = false; // numbered lines start with the time their chunk was read
        bool appendText = false; // with hex: rows of hex and text side by side
    };

    explicit TReceiveDisplay(TReceiveView &area);
    ~TReceiveDisplay();

    // readAtMs: when the chunk was read, in milliseconds since the Unix epoch.
    void Show(std::span<const uint8_t> bytes, int64_t readAtMs, const Options &options);
    // The device paused after the chunk shown last (frames by pause): a stream goes on on a new
    // line. Numbered lines are one to a chunk anyway.
    void Paused(const Options &options);
    // Bytes that went out at sentAtMs ("显示发送"), as a line of their own marked "TX:" (numbered
    // "00012TX:", with the next number and the time stamp as received lines have), shown as hex
    // or text as received ones are, in the colour of sent lines.
    // Each line of a send with line breaks in it is marked so.
    void ShowSent(std::span<const uint8_t> bytes, int64_t sentAtMs, const Options &options);
    // A line saying what went out at atMs, marked as sent lines are (a file transfer began or
    // ended).
    void ShowSentNote(QStringView note, int64_t atMs, const Options &options);
    // Clears the area when automatic clearing is on and its lines fill the visible area.
    void CheckAutoClear(const Options &options);
    // The number of the next numbered line.
    int32_t Count() const { return RxCount; }
    void ResetCount() { RxCount = 0; }
    // Forgets a character left unfinished by the last text chunk.
    void ResetDecoder() { decoder_->Reset(); }
    // The area was cleared: the bytes of a row of hex and text being filled go with it.
    void Cleared() { streamRows_->Reset(); }
    // The encoding of plain text from the next chunk on; a row being filled ends first.
    void SetEncoding(TTextEncoding encoding);

private:
    // Each line marked as sent; a line is one row, or the rows of a line of hex and text.
    void addSentLines(const QList<QStringList> &lines, int64_t sentAtMs, const Options &options);
    void showRows(std::span<const uint8_t> bytes, int64_t readAtMs, const Options &options);
    // Rows that are done, then the open one: each replaces the line being filled.
    void putRows(const QStringList &done);
    // A row of hex and text being filled is done.
    void endRows();
    // rows: the lines of the data, the first after the number, the others indented as much.
    void addNumberedLine(const QStringList &rows, int64_t readAtMs, const Options &options,
        TLineTag tag = TLineTag::Received);

    TReceiveView &area_;
    int32_t RxCount = 0;
    std::unique_ptr<TTextDecoder> decoder_ = std::make_unique<TTextDecoder>(TTextEncoding::Utf8);
    TTextEncoding encoding_ = TTextEncoding::Utf8;
    std::unique_ptr<THexTextRows> streamRows_; // the stream's rows
    std::unique_ptr<THexTextRows> lineRows_; // a numbered or sent line's rows
};
