#include "PlotCsv.h"

#include <charconv>
#include <cmath>

namespace {

void appendField(QByteArray &out, const QString &text)
{
    QByteArray field = text.toUtf8();
    // A name the device chose that a spreadsheet would take for a formula is written as text, the
    // way spreadsheets themselves mark it.
    if (!field.isEmpty() && QByteArrayView("=+-@").contains(field.front()))
        field.prepend('\'');
    if (field.contains('"') || field.contains(',') || field.contains('\n') || field.contains('\r'))
        field = '"' + field.replace('"', "\"\"") + '"';
    out += field;
}

void appendNumber(QByteArray &out, double value)
{
    char text[32];
    const char *end = std::to_chars(text, text + sizeof text, value).ptr;
    out.append(text, end - text);
}

} // namespace

QByteArray PlotCsv(const TSampleStore &samples)
{
    QByteArray out;
    appendField(out, "样本");
    for (int s = 0; s < samples.SeriesCount(); ++s) {
        out += ',';
        appendField(out, SeriesFileLabel(samples.Series(s)));
    }
    out += '\n';
    for (uint64_t i = samples.FirstIndex(); i < samples.EndIndex(); ++i) {
        out += QByteArray::number(qulonglong(i));
        for (int s = 0; s < samples.SeriesCount(); ++s) {
            out += ',';
            if (const double value = samples.Value(s, i); !std::isnan(value))
                appendNumber(out, value);
        }
        out += '\n';
    }
    return out;
}
