#include "LineSequence.h"

std::vector<TLineStep> PulseSteps(TModemOutput line, bool on, int32_t ms)
{
    const auto step = [line](bool value, int32_t wait) {
        TLineStep s;
        (line == TModemOutput::Dtr ? s.dtr : s.rts) = value;
        s.waitMs = wait;
        return s;
    };
    return { step(!on, ms), step(on, 0) };
}

std::vector<TLineStep> Esp32BootLoaderSteps()
{
    return { { false, true, 100 }, { true, false, 50 }, { false, std::nullopt, 0 } };
}
