// The samples as a CSV file (RFC 4180, UTF-8, LF line ends): a header with "样本" and each
// series' label, then one row per sample with its number and each series' value, empty where it
// has none. Values are written in the shortest form that reads back as the same double. A label
// that starts with =, +, - or @ starts with a ' as well, so that a spreadsheet shows it as text
// and never runs it as a formula.
#pragma once

#include "SampleStore.h"

#include <QByteArray>

QByteArray PlotCsv(const TSampleStore &samples);
