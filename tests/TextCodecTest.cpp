// Plain text both ways in UTF-8 and GB18030: round trips, characters cut between chunks at every
// byte, invalid bytes, and what one send puts on the line, a long hex frame whole.

#include "TextCodec.h"
#include "SendData.h"
#include "hex_text.h"

#include <gtest/gtest.h>

namespace {

using Enc = TTextEncoding;

const char *name(Enc encoding)
{
    return encoding == Enc::Utf8 ? "UTF-8" : "GB18030";
}

// Decodes the bytes cut into pieces at the given offsets, then ends the text.
QString decodeInPieces(Enc encoding, const QByteArray &bytes, std::vector<qsizetype> cuts)
{
    TTextDecoder decoder(encoding);
    QString text;
    qsizetype from = 0;
    cuts.push_back(bytes.size());
    for (qsizetype cut : cuts) {
        text += decoder.Decode(QByteArrayView(bytes).sliced(from, cut - from));
        from = cut;
    }
    return text + decoder.Finish();
}

// Every way of cutting the bytes once, and byte by byte, gives the text decoded whole.
void expectCutsDoNotMatter(Enc encoding, const QByteArray &bytes, const QString &whole)
{
    for (qsizetype cut = 0; cut <= bytes.size(); ++cut)
        EXPECT_EQ(decodeInPieces(encoding, bytes, { cut }), whole)
            << name(encoding) << ", cut at byte " << cut;
    std::vector<qsizetype> everyByte;
    for (qsizetype i = 1; i < bytes.size(); ++i)
        everyByte.push_back(i);
    EXPECT_EQ(decodeInPieces(encoding, bytes, everyByte), whole)
        << name(encoding) << ", byte by byte";
}

TEST(TextCodec, RoundTripsWholeAndCutAtEveryByte)
{
    // ASCII, CJK in two bytes, € and U+0080 (four bytes in GB18030), and a character beyond the
    // BMP (a surrogate pair; four bytes in both).
    const QString text = QString::fromUtf8("A 串口调试€") + QChar(0x80) + QString::fromUtf8("😀z");
    for (Enc encoding : { Enc::Utf8, Enc::Gb18030 }) {
        const QByteArray bytes = EncodeText(text, encoding);
        expectCutsDoNotMatter(encoding, bytes, text);
    }
    EXPECT_EQ(EncodeText(text, Enc::Utf8), text.toUtf8());
    EXPECT_EQ(EncodeText(text, Enc::Gb18030),
        QByteArray("A \xB4\xAE\xBF\xDA\xB5\xF7\xCA\xD4\xA2\xE3\x81\x30\x81\x30\x94\x39\xFC\x36z"));
}

TEST(TextCodec, InvalidBytesShowAsReplacementWhereverTheChunksEnd)
{
    const QChar R = QChar::ReplacementCharacter;
    struct Row
    {
        Enc encoding;
        QByteArray bytes;
        QString text;
    };
    const Row rows[] = {
        { Enc::Utf8, "\x80", QString(R) },
        { Enc::Utf8,
            "A\xFF"
            "B",
            QString("A") + R + "B" },
        { Enc::Utf8, "\xE4\xB8", QString(2, R) }, // cut off by the end of the text
        { Enc::Utf8,
            "\xE4\xB8"
            "B",
            QString(2, R) + "B" },
        { Enc::Utf8, "\xE4\xB8\xE4\xB8\xB2", QString(2, R) + QString::fromUtf8("串") },
        { Enc::Utf8, "\xC0\x80", QString(2, R) }, // overlong
        { Enc::Utf8, "\xED\xA0\x80", QString(3, R) }, // a surrogate
        { Enc::Utf8, "\xF4\x90\x80\x80", QString(4, R) }, // beyond U+10FFFF
        { Enc::Gb18030, "\x80", QString(R) },
        { Enc::Gb18030,
            "A\xFF"
            "B",
            QString("A") + R + "B" },
        { Enc::Gb18030, "\xB4", QString(R) },
        { Enc::Gb18030, "\x81\x30\x81", QString(R) + "0" + R },
        { Enc::Gb18030,
            "\x81\x30"
            "B",
            QString(R) + "0B" },
        { Enc::Gb18030, "\xA1\x20", QString(R) + " " },
        { Enc::Gb18030, "\x81\x30\x81\x42", QString(R) + "0" + QChar(0x4E05) },
        { Enc::Gb18030, "\x84\x31\xA5\x30z", QString(R) + "z" }, // well-formed, no character
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.bytes.toHex(' ').toStdString());
        expectCutsDoNotMatter(row.encoding, row.bytes, row.text);
    }
}

TEST(TextCodec, ResetForgetsAnUnfinishedCharacter)
{
    for (Enc encoding : { Enc::Utf8, Enc::Gb18030 }) {
        TTextDecoder decoder(encoding);
        const QByteArray bytes = EncodeText(u"串", encoding);
        EXPECT_EQ(decoder.Decode(bytes.first(1)), "");
        decoder.Reset();
        // Without the reset the first byte would take this one in.
        EXPECT_EQ(decoder.Decode("A"), "A") << name(encoding);
        EXPECT_EQ(decoder.Finish(), "");
    }
}

TEST(TextCodec, ALoneSurrogateIsSentAsAQuestionMark)
{
    for (const QString &text : { QString(QChar(0xD800)) + "x", QString(QChar(0xDC00)) + "x",
             QString("x") + QChar(0xD800) }) {
        const QByteArray sent = text.startsWith(u'x') ? "x?" : "?x";
        EXPECT_EQ(EncodeText(text, Enc::Utf8), sent);
        EXPECT_EQ(EncodeText(text, Enc::Gb18030), sent);
    }
}

TEST(SendBytes, PlainTextGetsItsEncodingAndLineEndingWhileHexStaysAsTyped)
{
    using LE = TLineEnding;
    struct Row
    {
        const char *text;
        TSendFormat format;
        std::string bytes;
    };
    const Row rows[] = {
        { "ab", { false, Enc::Utf8, LE::None }, "ab" },
        { "ab", { false, Enc::Utf8, LE::Cr }, "ab\r" },
        { "ab", { false, Enc::Utf8, LE::Lf }, "ab\n" },
        { "ab", { false, Enc::Utf8, LE::CrLf }, "ab\r\n" },
        { "串", { false, Enc::Utf8, LE::CrLf }, "\xE4\xB8\xB2\r\n" },
        { "串", { false, Enc::Gb18030, LE::Lf }, "\xB4\xAE\n" },
        { "0D 41", { true, Enc::Gb18030, LE::CrLf }, "\x0D\x41" },
        { "GG", { true, Enc::Utf8, LE::CrLf }, "" },
        // A checksum of the bytes of the text, before the line ending; none of no bytes.
        { "01 03 00 00 00 0A", { true, Enc::Utf8, LE::CrLf, TChecksum::Crc16Modbus },
            std::string("\x01\x03\x00\x00\x00\x0A\xC5\xCD", 8) },
        { "ab", { false, Enc::Utf8, LE::CrLf, TChecksum::Sum8 }, "ab\xC3\r\n" },
        { "串", { false, Enc::Gb18030, LE::None, TChecksum::Xor8 }, "\xB4\xAE\x1A" },
        { "GG", { true, Enc::Utf8, LE::None, TChecksum::Crc32 }, "" },
    };
    for (const Row &row : rows) {
        const std::vector<uint8_t> bytes = SendBytes(QString::fromUtf8(row.text), row.format);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), row.bytes)
            << row.text << " hex " << row.format.hex << " ending " << int(row.format.ending);
    }
}

// A frame of any length goes out whole, with the checksum over all of it, and the preview shows
// that checksum: the send box and the command list take texts far longer than 1,024 bytes.
TEST(SendBytes, AHexFrameOfAnyLengthGoesOutWholeWithTheChecksumOfAllOfIt)
{
    for (const size_t size : { 1023u, 1024u, 1025u, 5000u }) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> frame(size);
        for (size_t i = 0; i < size; ++i)
            frame[i] = uint8_t(i * 7 + i / 256);
        const QString text = QString::fromStdString(BytesToHexText(frame));
        const TSendFormat format { true, Enc::Utf8, TLineEnding::None, TChecksum::Crc16Modbus };
        const std::vector<uint8_t> sum = ChecksumBytes(TChecksum::Crc16Modbus, frame);
        std::vector<uint8_t> expected = frame;
        expected.insert(expected.end(), sum.begin(), sum.end());
        EXPECT_EQ(SendBytes(text, format), expected);
        EXPECT_EQ(
            ChecksumPreview(text, format), "+ " + QString::fromStdString(BytesToHexText(sum)));
    }
}

} // namespace
