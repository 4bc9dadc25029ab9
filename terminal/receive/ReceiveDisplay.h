// How received chunks appear in the receive area: as hex text or as text, appended to a running
// stream or as numbered lines, with automatic clearing. The window passes the states of its check
// boxes with each chunk.
#pragma once

#include "LineStore.h"
#include "TextCodec.h"

#include <cstdint>
#include <memory>
#include <span>

class TReceiveView;

// "00042RX:  <data>", "00042TX:  <data>" for sent bytes: the counter as at least five digits,
// never cut.
QString NumberedLine(int32_t count, QStringView data, TLineTag tag = TLineTag::Received);

class TReceiveDisplay
{
public:
    struct Options
    {
        bool hex = true; // hex text, not text
        bool numbered = false; // numbered lines, not a stream
        bool autoClear = false; // clear the area when it is full
        bool stamped = false; // numbered lines start with the time their chunk was read
    };

    explicit TReceiveDisplay(TReceiveView &area)
        : area_(area)
    {
    }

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
    // The encoding of plain text from the next chunk on.
    void SetEncoding(TTextEncoding encoding)
    {
        decoder_ = std::make_unique<TTextDecoder>(encoding);
        encoding_ = encoding;
    }

private:
    void addSentLines(QStringView data, int64_t sentAtMs, const Options &options);
    void addNumberedLine(QStringView data, int64_t readAtMs, const Options &options,
        TLineTag tag = TLineTag::Received);

    TReceiveView &area_;
    int32_t RxCount = 0;
    std::unique_ptr<TTextDecoder> decoder_ = std::make_unique<TTextDecoder>(TTextEncoding::Utf8);
    TTextEncoding encoding_ = TTextEncoding::Utf8;
};
