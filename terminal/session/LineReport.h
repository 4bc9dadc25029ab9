// What the user is told about the line a device really runs at, against what was asked for.
#pragma once

#include "Port.h"

#include <QString>
#include <QStringList>

// "115200 8N1": speed, data bits, parity (N, O, E, M, S) and stop bits.
QString LineSummary(const pcomm::LineState &state);
// The same for the line the port asks for.
QString LineSummary(const TPort &port);

// Each setting of port that the device did not take, with what it runs at instead
// ("波特率 115200（实际 9600）"); empty when it took them all. A device without modem lines is no
// refusal of DTR or RTS, and neither is RTS while RTS/CTS flow control drives that line.
QStringList RefusedSettings(const TPort &port, const pcomm::LineState &state);

// RefusedSettings as one message, with the line as it runs; empty when the device took them all.
QString RefusedSettingsText(const TPort &port, const pcomm::LineState &state);
