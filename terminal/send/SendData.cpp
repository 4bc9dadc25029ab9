#include "SendData.h"

#include "hex_text.h"

#include <array>

std::vector<uint8_t> SendBytes(const QString &text, const TSendFormat &format)
{
    if (format.hex) {
        std::array<uint8_t, 1024> buffer;
        const size_t n = HexTextToBytes(text.toLocal8Bit().toStdString(), buffer);
        return { buffer.begin(), buffer.begin() + std::ptrdiff_t(n) };
    }
    QByteArray bytes = EncodeText(text, format.encoding);
    static constexpr const char *endings[] = { "", "\r", "\n", "\r\n" };
    bytes += endings[int(format.ending)];
    return { bytes.begin(), bytes.end() };
}
