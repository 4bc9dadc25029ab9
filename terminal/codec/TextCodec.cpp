#include "TextCodec.h"

#include <QCoreApplication>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <iconv.h>
#include <stdexcept>

namespace {

// QChar's code units as iconv names them.
constexpr const char *kUtf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

bool in(uint8_t b, uint8_t low, uint8_t high)
{
    return b >= low && b <= high;
}

// The length of the character that starts at p[0] when all n bytes are there to look at: 1 to 4;
// 0 when the bytes end inside a character that may still be completed; -1 when p[0] starts none.
int utf8Length(const uint8_t *p, size_t n)
{
    const uint8_t b = p[0];
    if (b < 0x80)
        return 1;
    int length;
    uint8_t low = 0x80, high = 0xBF; // range of the second byte
    if (in(b, 0xC2, 0xDF)) {
        length = 2;
    } else if (in(b, 0xE0, 0xEF)) {
        length = 3;
        if (b == 0xE0)
            low = 0xA0; // overlong below
        else if (b == 0xED)
            high = 0x9F; // surrogates above
    } else if (in(b, 0xF0, 0xF4)) {
        length = 4;
        if (b == 0xF0)
            low = 0x90;
        else if (b == 0xF4)
            high = 0x8F; // beyond U+10FFFF above
    } else {
        return -1;
    }
    for (int i = 1; i < length; ++i) {
        if (size_t(i) >= n)
            return 0;
        if (!(i == 1 ? in(p[i], low, high) : in(p[i], 0x80, 0xBF)))
            return -1;
    }
    return length;
}

// GB18030: one byte 00-7F; two bytes 81-FE, 40-7E or 80-FE; four bytes 81-FE, 30-39, 81-FE, 30-39.
int gb18030Length(const uint8_t *p, size_t n)
{
    const uint8_t b = p[0];
    if (b < 0x80)
        return 1;
    if (!in(b, 0x81, 0xFE))
        return -1;
    if (n < 2)
        return 0;
    if (in(p[1], 0x40, 0x7E) || in(p[1], 0x80, 0xFE))
        return 2;
    if (!in(p[1], 0x30, 0x39))
        return -1;
    if (n < 3)
        return 0;
    if (!in(p[2], 0x81, 0xFE))
        return -1;
    if (n < 4)
        return 0;
    return in(p[3], 0x30, 0x39) ? 4 : -1;
}

} // namespace

int CharacterLength(TTextEncoding encoding, const uint8_t *p, size_t n)
{
    return encoding == TTextEncoding::Utf8 ? utf8Length(p, n) : gb18030Length(p, n);
}

// A conversion of glibc's iconv.
class TIconv
{
public:
    TIconv(const char *to, const char *from)
        : cd_(iconv_open(to, from))
    {
        if (cd_ == iconv_t(-1))
            throw std::runtime_error(
                QCoreApplication::translate("TextCodec", "系统不支持 GB18030 编码转换")
                    .toStdString());
    }
    ~TIconv() { iconv_close(cd_); }
    TIconv(const TIconv &) = delete;
    TIconv &operator=(const TIconv &) = delete;

    // Converts in, calling stuck(rest) where the rest does not convert; stuck returns how many of
    // its bytes to step over. Returns the bytes written to out, which must be large enough.
    template <typename Stuck> size_t convert(QByteArrayView in, char *out, size_t room, Stuck stuck)
    {
        char *from = const_cast<char *>(in.data());
        size_t left = size_t(in.size());
        char *to = out;
        while (left > 0) {
            if (iconv(cd_, &from, &left, &to, &room) != size_t(-1))
                break;
            if (errno != EILSEQ && errno != EINVAL)
                throw std::runtime_error(
                    QCoreApplication::translate("TextCodec", "编码转换失败").toStdString());
            const size_t skip = stuck(QByteArrayView(from, qsizetype(left)), to, room);
            from += skip;
            left -= skip;
        }
        return size_t(to - out);
    }

private:
    iconv_t cd_;
};

QByteArray EncodeText(QStringView text, TTextEncoding encoding)
{
    if (encoding == TTextEncoding::Utf8)
        return text.toUtf8();
    TIconv iconv("GB18030", kUtf16);
    // Four bytes at most for each code unit.
    QByteArray out(text.size() * 4, Qt::Uninitialized);
    const QByteArrayView units(reinterpret_cast<const char *>(text.data()), text.size() * 2);
    const size_t n = iconv.convert(
        units, out.data(), size_t(out.size()), [](QByteArrayView, char *&to, size_t &room) {
            // A lone surrogate: one code unit.
            *to++ = '?';
            room -= 1;
            return size_t(2);
        });
    out.truncate(qsizetype(n));
    return out;
}

TTextDecoder::TTextDecoder(TTextEncoding encoding)
    : encoding_(encoding)
{
    if (encoding == TTextEncoding::Gb18030)
        iconv_ = std::make_unique<TIconv>(kUtf16, "GB18030");
}

TTextDecoder::~TTextDecoder() = default;

QString TTextDecoder::Decode(QByteArrayView bytes)
{
    if (pending_.isEmpty())
        return decode(bytes, false);
    QByteArray joined = std::exchange(pending_, {});
    joined.append(bytes);
    return decode(joined, false);
}

QString TTextDecoder::Finish()
{
    const QByteArray rest = std::exchange(pending_, {});
    return decode(rest, true);
}

QString TTextDecoder::decode(QByteArrayView bytes, bool final)
{
    const auto *p = reinterpret_cast<const uint8_t *>(bytes.data());
    const size_t n = size_t(bytes.size());
    QString out;
    out.reserve(bytes.size());
    size_t run = 0; // where the characters not yet converted start
    size_t at = 0;
    while (at < n) {
        const int length = CharacterLength(encoding_, p + at, n - at);
        if (length > 0) {
            at += size_t(length);
            continue;
        }
        appendRun(out, bytes.sliced(qsizetype(run), qsizetype(at - run)));
        if (length == 0 && !final) {
            pending_ = bytes.sliced(qsizetype(at)).toByteArray();
            return out;
        }
        out += QChar::ReplacementCharacter;
        run = ++at;
    }
    appendRun(out, bytes.sliced(qsizetype(run)));
    return out;
}

void TTextDecoder::appendRun(QString &out, QByteArrayView run)
{
    if (run.isEmpty())
        return;
    if (encoding_ == TTextEncoding::Utf8) {
        out += QString::fromUtf8(run);
        return;
    }
    // No more code units than bytes: a character of four bytes is at most a surrogate pair.
    const qsizetype start = out.size();
    out.resize(start + run.size());
    char *to = reinterpret_cast<char *>(out.data() + start);
    const size_t written = iconv_->convert(
        run, to, size_t(run.size()) * 2, [](QByteArrayView rest, char *&to, size_t &room) {
            // Well-formed, but no character has this code.
            const char16_t replacement = QChar::ReplacementCharacter;
            std::copy_n(reinterpret_cast<const char *>(&replacement), 2, to);
            to += 2;
            room -= 2;
            const auto *p = reinterpret_cast<const uint8_t *>(rest.data());
            return size_t(std::max(1, gb18030Length(p, size_t(rest.size()))));
        });
    out.truncate(start + qsizetype(written / 2));
}
