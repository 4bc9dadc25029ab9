// ch340-chip: a WCH CH340 (1a86:7523), as the kernel's ch341 driver speaks to it (UsbChip.h).
//
// Everything is a vendor request to the device: 0x5F reads the chip's version, 0xA1 starts the
// UART, 0x9A writes two registers at once (wValue names them, wIndex holds their values), 0x95
// reads two, and 0xA4 sets the modem outputs (wValue is their inverse: bit 5 DTR, bit 6 RTS).
// The registers that matter: 0x12 prescaler (bits 0-1 ps, bit 2 fact, bit 7 "hand each byte
// over at once") and 0x13 divisor (0x100 - div), rate = 48 MHz / (2^(12 - 3 ps - fact) * div);
// 0x18 line control (bits 0-1 data bits - 5, 0x04 two stop bits, 0x08 parity, 0x10 even,
// 0x20 mark or space, 0x40 transmitter on); 0x05 bit 0 clear is BREAK; 0x06 the modem inputs,
// inverted (CTS 0x01, DSR 0x02, RI 0x04, DCD 0x08), also sent as byte 2 of the interrupt packet.
#include "UsbChip.h"

#include <array>
#include <cmath>
#include <endian.h>

namespace {

class Ch340 final : public UsbChipModel
{
public:
    UsbChipIdentity Identity() const override
    {
        // No maker string; the product's is the one these chips carry.
        return { .name = "ch340",
            .vendor = 0x1a86,
            .product = 0x7523,
            .release = 0x0254,
            .maker = {},
            .productName = "USB2.0-Serial",
            .serial = {},
            .subclass = 1,
            .protocol = 2,
            .statusSize = 8 };
    }

    void PowerUp() override
    {
        registers_.fill(0);
        registers_[0x05] = 0x01;
        registers_[0x06] = 0xff;
    }

    bool Request(const usb_ctrlrequest &setup, const std::vector<uint8_t> &,
        std::vector<uint8_t> &answer, UsbChipRecord &record) override
    {
        if ((setup.bRequestType & (USB_TYPE_MASK | USB_RECIP_MASK))
            != (USB_TYPE_VENDOR | USB_RECIP_DEVICE))
            return false;
        const uint16_t value = le16toh(setup.wValue);
        const uint16_t index = le16toh(setup.wIndex);
        switch (setup.bRequest) {
        case 0x5F: // version: 0x30 and later take the line control with every rate
            answer = { 0x31, 0x00 };
            return true;
        case 0xA1:
            return true;
        case 0x9A:
            registers_[value & 0xff] = uint8_t(index);
            registers_[value >> 8] = uint8_t(index >> 8);
            if (value == 0x1312) {
                record.Rate(rate());
                record.Line(registers_[0x12] & 0x80 ? "handover at-once" : "handover full-packets");
            } else if (value == 0x2518) {
                format(record);
            } else if (value == 0x1805) {
                record.Break(!(registers_[0x05] & 0x01));
            }
            return true;
        case 0x95:
            answer = { registers_[value & 0xff], registers_[value >> 8] };
            return true;
        case 0xA4:
            record.Lines(!(value & 0x20), !(value & 0x40));
            return true;
        default:
            return false;
        }
    }

    std::vector<uint8_t> SetInputs(uint8_t lines) override
    {
        const uint8_t bits = ((lines & kInputCts) ? 0x01 : 0) | ((lines & kInputDsr) ? 0x02 : 0)
            | ((lines & kInputRi) ? 0x04 : 0) | ((lines & kInputDcd) ? 0x08 : 0);
        registers_[0x06] = uint8_t(~bits);
        return { 0x08, 0x00, registers_[0x06], 0xee };
    }

private:
    int64_t rate() const
    {
        const int ps = registers_[0x12] & 0x03;
        const int fact = (registers_[0x12] >> 2) & 0x01;
        const int div = 0x100 - registers_[0x13];
        return std::llround(48e6 / (double(1 << (12 - 3 * ps - fact)) * div));
    }

    void format(UsbChipRecord &record) const
    {
        const uint8_t lcr = registers_[0x18];
        char parity = 'N';
        if (lcr & 0x08)
            parity = (lcr & 0x20) ? ((lcr & 0x10) ? 'S' : 'M') : ((lcr & 0x10) ? 'E' : 'O');
        record.Format(5 + (lcr & 0x03), parity, (lcr & 0x04) ? "2" : "1");
    }

    std::array<uint8_t, 256> registers_ {};
};

} // namespace

int main(int argc, char **argv)
{
    Ch340 chip;
    return RunUsbChip(chip, argc, argv);
}
