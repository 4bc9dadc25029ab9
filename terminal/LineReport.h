// What the user is told about the line a device really runs at, against what was asked for.
#pragma once

#include "Port.h"

#include <QString>

// "115200 8N1": speed, data bits, parity (N, O, E, M, S) and stop bits.
QString LineSummary(const pcomm::LineState &state);

// The settings of port that the device did not take, each with what it runs at instead, and the
// line as it runs; empty when it took them all. A device without modem lines is no refusal of
// DTR or RTS, and neither is RTS while RTS/CTS flow control drives that line.
QString RefusedSettingsText(const TPort &port, const pcomm::LineState &state);
