// Plain text as bytes, both ways, in the encodings the terminal offers: UTF-8 and GB18030 (which
// covers GBK and GB2312). No widgets.
//
// Decoding is stateful because a device's text arrives in chunks that cut characters anywhere. One
// rule holds for both encodings: a byte that cannot start a character, or starts one that the
// following bytes do not complete, comes out as one U+FFFD, and the byte after it is looked at
// afresh; a well-formed GB18030 code that has no character gives one U+FFFD. Nothing is dropped.
//
// Qt's own stateful decoders are not used: in Qt 6.4 a character cut between two chunks and
// followed by an invalid byte makes the UTF-8 decoder drop the next byte, and the ICU-based one
// behind QStringDecoder("GB18030") loses characters once a chunk decodes to more text than its
// byte count. glibc's iconv maps GB18030; the framing around it is ours.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

enum class TTextEncoding { Utf8, Gb18030 };

class TIconv;

// The length of the character that starts at p[0] when all n (at least 1) bytes are there to
// look at: 1 to 4; 0 when the bytes end inside a character that may still be completed; -1 when
// p[0] starts none (a well-formed GB18030 code without a character counts as a character).
int CharacterLength(TTextEncoding encoding, const uint8_t *p, size_t n);

// The bytes of text in the encoding. A lone surrogate (only a paste can bring one) goes out as
// '?', in GB18030 as Qt's UTF-8 encoder has it. Throws std::runtime_error when the system cannot
// convert to GB18030.
QByteArray EncodeText(QStringView text, TTextEncoding encoding);

class TTextDecoder
{
public:
    // Throws std::runtime_error when the system cannot convert from GB18030.
    explicit TTextDecoder(TTextEncoding encoding);
    ~TTextDecoder();
    TTextDecoder(const TTextDecoder &) = delete;
    TTextDecoder &operator=(const TTextDecoder &) = delete;

    TTextEncoding Encoding() const { return encoding_; }
    // The text of the bytes; the start of a character cut off at their end waits for the next call.
    QString Decode(QByteArrayView bytes);
    // The text ends here: a character left unfinished comes out as U+FFFD per the rule above.
    QString Finish();
    // Forgets a character left unfinished.
    void Reset() { pending_.clear(); }

private:
    QString decode(QByteArrayView bytes, bool final);
    void appendRun(QString &out, QByteArrayView run);

    TTextEncoding encoding_;
    QByteArray pending_; // the start of a character, at most three bytes
    std::unique_ptr<TIconv> iconv_; // GB18030 only
};
