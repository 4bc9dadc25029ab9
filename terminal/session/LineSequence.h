// Steps on the modem output lines DTR and RTS that the port session plays on its own thread: a
// pulse of one line, and the reset of ESP32 boards into their boot loader.
//
// On those boards (and their USB adapters' auto-reset circuit) DTR drives IO0 and RTS drives EN,
// each inverted: a line that is on pulls its pin low. The boot loader sequence is the one
// esptool plays as its classic reset: DTR off and RTS on hold the chip in reset (EN low); after
// 100 ms DTR on and RTS off let it out of reset with IO0 low, so it starts its boot loader; after
// 50 ms DTR off lets IO0 go again. Both lines end off. A step that sets both lines sets them in
// one call (pcomm::SetLines): set one after the other, DTR on before RTS off would release EN
// while IO0 is still high, and the chip would start its own program.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

struct TLineStep
{
    std::optional<bool> dtr; // nothing: the line stays as it is
    std::optional<bool> rts;
    int32_t waitMs = 0; // after setting the lines
    bool operator==(const TLineStep &) const = default;
};

enum class TModemOutput { Dtr, Rts };

// The line turned over for ms milliseconds, then back to on.
std::vector<TLineStep> PulseSteps(TModemOutput line, bool on, int32_t ms);
std::vector<TLineStep> Esp32BootLoaderSteps();

// The pulse lengths the user may set, in milliseconds.
inline constexpr int32_t kShortestPulseMs = 1;
inline constexpr int32_t kLongestPulseMs = 10000;
inline constexpr int32_t kDefaultPulseMs = 100;
