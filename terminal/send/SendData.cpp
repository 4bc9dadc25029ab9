#include "SendData.h"

#include "hex_text.h"

namespace {

// The bytes of the text alone.
std::vector<uint8_t> payload(const QString &text, const TSendFormat &format)
{
    if (format.hex) {
        // Two digits a byte: room for the whole text, however long.
        const std::string digits = text.toLocal8Bit().toStdString();
        std::vector<uint8_t> bytes(digits.size() / 2);
        bytes.resize(HexTextToBytes(digits, bytes));
        return bytes;
    }
    const QByteArray bytes = EncodeText(text, format.encoding);
    return { bytes.begin(), bytes.end() };
}

} // namespace

std::vector<uint8_t> SendBytes(const QString &text, const TSendFormat &format)
{
    std::vector<uint8_t> bytes = payload(text, format);
    // No checksum of nothing: hex text that parses to no bytes sends nothing.
    if (!bytes.empty()) {
        const std::vector<uint8_t> sum = ChecksumBytes(format.checksum, bytes);
        bytes.insert(bytes.end(), sum.begin(), sum.end());
    }
    if (!format.hex) {
        static constexpr std::string_view endings[] = { "", "\r", "\n", "\r\n" };
        const std::string_view ending = endings[int(format.ending)];
        bytes.insert(bytes.end(), ending.begin(), ending.end());
    }
    return bytes;
}

QString ChecksumPreview(const QString &text, const TSendFormat &format)
{
    if (format.checksum == TChecksum::None
        || (format.hex && !IsHexSendText(text.toLocal8Bit().toStdString())))
        return {};
    std::vector<uint8_t> bytes;
    try {
        bytes = payload(text, format);
    } catch (const std::exception &) {
        return {};
    }
    if (bytes.empty())
        return {};
    return "+ " + QString::fromStdString(BytesToHexText(ChecksumBytes(format.checksum, bytes)));
}
