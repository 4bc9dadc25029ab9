// cp2102-chip: a Silicon Labs CP2102 (10c4:ea60), as the kernel's cp210x driver speaks to it
// (UsbChip.h).
//
// The driver asks the device once for its part number (vendor request 0xFF, value 0x370B; 0x02
// is a CP2102, whose rates the driver takes from the table of Silicon Labs' AN205 below
// 1 Mbit/s and clamps to 300 .. 1,000,000). Everything else is a vendor request to the
// interface: 0x00 enables the UART, 0x1E sets the rate (4 bytes), 0x03 the line control (data
// bits << 8, parity << 4 as none/odd/even/mark/space, stop bits 0/1/2 for 1/1.5/2), 0x07 the
// modem outputs (bit 0 DTR, bit 1 RTS, bits 8 and 9 say which to change), 0x08 reads the modem
// lines (DTR 0x01, RTS 0x02, CTS 0x10, DSR 0x20, RI 0x40, DCD 0x80), 0x05 is BREAK, 0x13 and
// 0x14 write and read the flow control (16 bytes: handshake, flow replace, two limits).
#include "UsbChip.h"

#include <array>
#include <cstring>
#include <endian.h>

namespace {

uint32_t le32(const uint8_t *bytes)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return le32toh(value);
}

std::vector<uint8_t> bytesOf(uint32_t value, size_t count)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < count; ++i)
        bytes.push_back(uint8_t(value >> (8 * i)));
    return bytes;
}

class Cp2102 final : public UsbChipModel
{
public:
    UsbChipIdentity Identity() const override
    {
        return { .name = "cp2102",
            .vendor = 0x10c4,
            .product = 0xea60,
            .release = 0x0100,
            .maker = "Silicon Labs",
            .productName = "CP2102 USB to UART Bridge Controller",
            .serial = "0001",
            .subclass = 0,
            .protocol = 0,
            .statusSize = 0 };
    }

    void PowerUp() override
    {
        rate_ = 9600;
        lineControl_ = 0x0800;
        dtr_ = rts_ = false;
        inputs_ = 0;
        flow_.fill(0);
    }

    bool Request(const usb_ctrlrequest &setup, const std::vector<uint8_t> &data,
        std::vector<uint8_t> &answer, UsbChipRecord &record) override
    {
        if ((setup.bRequestType & USB_TYPE_MASK) != USB_TYPE_VENDOR)
            return false;
        const uint16_t value = le16toh(setup.wValue);
        if ((setup.bRequestType & USB_RECIP_MASK) == USB_RECIP_DEVICE) {
            // A genuine part answers two bytes where two are asked for.
            if (setup.bRequest != 0xFF || value != 0x370B)
                return false;
            answer = { 0x02, 0x00 };
            return true;
        }
        switch (setup.bRequest) {
        case 0x00: // enable
        case 0x12: // purge
        case 0x19: // special characters
        case 0x15: // embedded events
            return true;
        case 0x1E:
            if (data.size() != 4)
                return false;
            rate_ = le32(data.data());
            record.Rate(rate_);
            return true;
        case 0x1D:
            answer = bytesOf(rate_, 4);
            return true;
        case 0x03: {
            lineControl_ = value;
            static const char parities[] = { 'N', 'O', 'E', 'M', 'S' };
            static const char *const stops[] = { "1", "1.5", "2" };
            const unsigned parity = (value >> 4) & 0x0f;
            const unsigned stop = value & 0x0f;
            if (parity > 4 || stop > 2)
                return false;
            record.Format((value >> 8) & 0x0f, parities[parity], stops[stop]);
            return true;
        }
        case 0x04:
            answer = bytesOf(lineControl_, 2);
            return true;
        case 0x07:
            if (value & 0x0100)
                dtr_ = value & 0x01;
            if (value & 0x0200)
                rts_ = value & 0x02;
            record.Lines(dtr_, rts_);
            return true;
        case 0x08:
            answer = { uint8_t((dtr_ ? 0x01 : 0) | (rts_ ? 0x02 : 0)
                | ((inputs_ & kInputCts) ? 0x10 : 0) | ((inputs_ & kInputDsr) ? 0x20 : 0)
                | ((inputs_ & kInputRi) ? 0x40 : 0) | ((inputs_ & kInputDcd) ? 0x80 : 0)) };
            return true;
        case 0x10: // communication status: nothing waits to go out
            answer.assign(19, 0);
            return true;
        case 0x05:
            record.Break(value != 0);
            return true;
        case 0x13: {
            if (data.size() != flow_.size())
                return false;
            std::memcpy(flow_.data(), data.data(), flow_.size());
            const uint32_t handshake = le32(flow_.data());
            const uint32_t replace = le32(flow_.data() + 4);
            const bool rtscts = handshake & 0x08;
            const bool xonxoff = replace & 0x03;
            record.Flow(rtscts && xonxoff ? "rtscts+xonxoff"
                    : rtscts              ? "rtscts"
                    : xonxoff             ? "xonxoff"
                                          : "none");
            // With the flow control come the lines: DTR active 1, RTS active 1 or by flow
            // control 2.
            dtr_ = (handshake & 0x03) == 1;
            rts_ = ((replace >> 6) & 0x03) != 0;
            record.Lines(dtr_, rts_);
            return true;
        }
        case 0x14:
            answer.assign(flow_.begin(), flow_.end());
            return true;
        default:
            return false;
        }
    }

    std::vector<uint8_t> SetInputs(uint8_t lines) override
    {
        inputs_ = lines;
        return {};
    }

private:
    uint32_t rate_ = 9600;
    uint16_t lineControl_ = 0x0800;
    bool dtr_ = false;
    bool rts_ = false;
    uint8_t inputs_ = 0;
    std::array<uint8_t, 16> flow_ {};
};

} // namespace

int main(int argc, char **argv)
{
    Cp2102 chip;
    return RunUsbChip(chip, argc, argv);
}
