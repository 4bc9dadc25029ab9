// pl2303-chip: a Prolific PL2303 (067b:2303, release 3.00), as the kernel's pl2303 driver speaks
// to it (UsbChip.h).
//
// The driver tells the types apart by the device descriptor: release 3.00 is an HX under USB 1.1
// and a TA under USB 2.0, if the chip answers the vendor read of 0x8080. The gadget framework
// always says USB 2.0 (bcdUSB 0x0200) on a high-speed controller, so the driver takes this chip
// for a TA: HX and TA differ only in how a rate outside the driver's table is encoded.
// Vendor requests 0x01 read (IN, one byte) and write (OUT, wValue register, wIndex value) the
// chip's registers; register 0 holds the flow control in bits 4-7 (0x60 RTS/CTS, 0xC0
// XON/XOFF). The rest are CDC-like class requests: 0x20 sets the line (7 bytes: the rate, stop
// bits 0/1/2 for 1/1.5/2, parity none/odd/even/mark/space, data bits), 0x21 reads it back, 0x22
// sets DTR (bit 0) and RTS (bit 1), 0x23 is BREAK. The interrupt packet carries the modem inputs
// in byte 8: DCD 0x01, DSR 0x02, RI 0x08, CTS 0x80.
//
// A rate in the driver's table goes as it is; any other as a divisor, marked by 0x80 in byte 3:
// rate = 12 MHz * 32 / mantissa >> exponent (TA: mantissa in bits 0-10, exponent's bit 0 in
// byte 2 and the rest in bits 13-15).
#include "UsbChip.h"

#include <array>
#include <cstring>

namespace {

class Pl2303 final : public UsbChipModel
{
public:
    UsbChipIdentity Identity() const override
    {
        return { .name = "pl2303",
            .vendor = 0x067b,
            .product = 0x2303,
            .release = 0x0300,
            .maker = "Prolific Technology Inc.",
            .productName = "USB-Serial Controller",
            .serial = {},
            .subclass = 0,
            .protocol = 0,
            .statusSize = 10 };
    }

    void PowerUp() override
    {
        line_ = { 0x80, 0x25, 0x00, 0x00, 0, 0, 8 }; // 9600 8N1
        registers_.fill(0);
    }

    bool Request(const usb_ctrlrequest &setup, const std::vector<uint8_t> &data,
        std::vector<uint8_t> &answer, UsbChipRecord &record) override
    {
        const uint16_t value = le16toh(setup.wValue);
        const uint16_t index = le16toh(setup.wIndex);
        const uint8_t type = setup.bRequestType & USB_TYPE_MASK;
        if (type == USB_TYPE_VENDOR && setup.bRequest == 0x01) {
            if (setup.bRequestType & USB_DIR_IN) {
                answer = { registers_[value & 0x7f] };
                return true;
            }
            registers_[value & 0x7f] = uint8_t(index);
            if (value == 0) {
                const uint8_t flow = index & 0xf0;
                record.Flow(flow == 0x60 ? "rtscts" : flow == 0xc0 ? "xonxoff" : "none");
            }
            return true;
        }
        if (type != USB_TYPE_CLASS)
            return false;
        switch (setup.bRequest) {
        case 0x20: {
            if (data.size() != line_.size() || data[4] > 2 || data[5] > 4)
                return false;
            std::memcpy(line_.data(), data.data(), line_.size());
            static const char parities[] = { 'N', 'O', 'E', 'M', 'S' };
            static const char *const stops[] = { "1", "1.5", "2" };
            record.Rate(rate());
            record.Format(line_[6], parities[line_[5]], stops[line_[4]]);
            return true;
        }
        case 0x21:
            answer.assign(line_.begin(), line_.end());
            return true;
        case 0x22:
            record.Lines(value & 0x01, value & 0x02);
            return true;
        case 0x23:
            record.Break(value != 0);
            return true;
        default:
            return false;
        }
    }

    std::vector<uint8_t> SetInputs(uint8_t lines) override
    {
        const uint8_t status = ((lines & kInputDcd) ? 0x01 : 0) | ((lines & kInputDsr) ? 0x02 : 0)
            | ((lines & kInputRi) ? 0x08 : 0) | ((lines & kInputCts) ? 0x80 : 0);
        // A CDC serial state notification, the status in byte 8.
        return { 0xa1, 0x20, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, status, 0x00 };
    }

private:
    int64_t rate() const
    {
        if (!(line_[3] & 0x80))
            return int64_t(line_[0]) | int64_t(line_[1]) << 8 | int64_t(line_[2]) << 16
                | int64_t(line_[3]) << 24;
        const uint32_t mantissa = line_[0] | (line_[1] & 0x07) << 8;
        const uint32_t exponent = ((line_[1] >> 4) & 0x0e) | (line_[2] & 0x01);
        return mantissa ? int64_t((12'000'000u * 32 / mantissa) >> exponent) : 0;
    }

    std::array<uint8_t, 7> line_ {};
    std::array<uint8_t, 128> registers_ {};
};

} // namespace

int main(int argc, char **argv)
{
    Pl2303 chip;
    return RunUsbChip(chip, argc, argv);
}
