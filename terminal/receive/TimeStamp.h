// The stamp of received data: "[10:16:03.123]", the local time of day to the millisecond.
#pragma once

#include <QString>

#include <cstdint>

QString TimeStamp(int64_t msSinceEpoch);
