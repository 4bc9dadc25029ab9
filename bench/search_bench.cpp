// The search row over a full receive area, off screen: the area holds 100,000 lines (numbered hex
// lines, as "显示标示" with hex display shows them, and plain-text lines), and the search row
// looks for a byte pattern, for a text and for something that is nowhere. For each it prints the
// matches and the time from the end of the typing pause to the count shown and the matches on
// the screen highlighted (median and largest of the rounds), and the time the row takes to catch
// up with a line that arrives while it searches. Then the same over 100,000 numbered lines of 16
// FF bytes each, for patterns of 16, 256 and 1,000 FF bytes: repetitive data, where a match is
// tried at every byte.
//
// Usage: search_bench [rounds=10] [lines=100000]

#include "ReceiveDisplay.h"
#include "ReceiveView.h"
#include "SearchRow.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Figures
{
    double median = 0;
    double largest = 0;
};

Figures summary(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return { ms[ms.size() / 2], ms.back() };
}

enum class Lines { Hex, Text, Repetitive };

// Line i of the area: its bytes as hex, or a text line, each some 50 characters; or 16 FF bytes.
QString line(int i, Lines kind)
{
    if (kind == Lines::Repetitive)
        return NumberedLine(i, QStringLiteral("FF ").repeated(15) + QStringLiteral("FF"));
    if (kind == Lines::Text)
        return QString::asprintf(
            "%06d temperature=%d.%d humidity=%d status=ok", i, 20 + i % 10, i % 7, 40 + i % 30);
    QString bytes;
    for (int b = 0; b < 12; ++b)
        bytes += QString::asprintf("%02X ", (i * 31 + b * 7) & 0xFF);
    // Every hundredth line ends with the frame the byte search looks for, split over the break.
    if (i % 100 == 0)
        bytes += QStringLiteral("55 AA");
    else if (i % 100 == 1)
        bytes.replace(0, 2, QStringLiteral("03"));
    return NumberedLine(i, bytes);
}

QString ffBytes(int count)
{
    return QStringLiteral("FF ").repeated(count).trimmed();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int lines = argc > 2 ? std::max(1000, std::atoi(argv[2])) : 100000;

    for (const Lines kind : { Lines::Hex, Lines::Text, Lines::Repetitive }) {
        const bool hex = kind != Lines::Text;
        QWidget window;
        auto *area = new TReceiveView(&window);
        area->SetScrollbackLimit(lines);
        auto *row = new TSearchRow(*area, &window);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(area);
        layout->addWidget(row);
        window.resize(524, 420);
        window.show();

        QString text;
        for (int i = 0; i < lines; ++i)
            text += line(i, kind) + u'\n';
        area->AppendReceiveText(text);
        area->Flush();
        app.processEvents();
        std::printf("%s: %lld lines, %lld characters in the area\n",
            kind == Lines::Hex        ? "numbered hex lines"
                : kind == Lines::Text ? "plain-text lines"
                                      : "numbered lines of 16 FF bytes",
            static_cast<long long>(area->Store().HeldLines()),
            static_cast<long long>(area->Store().Size()));

        row->Open();
        row->chkSearchHex->setChecked(hex);
        const QStringList patterns = kind == Lines::Repetitive
            ? QStringList { ffBytes(16), ffBytes(256), ffBytes(1000) }
            : QStringList { hex ? QStringLiteral("55 AA 03") : QStringLiteral("humidity=55"),
                  hex ? QStringLiteral("FE ED FA CE") : QStringLiteral("no such text") };
        for (const QString &pattern : patterns) {
            std::vector<double> ms;
            for (int r = 0; r < rounds; ++r) {
                row->edtSearch->clear();
                row->SearchNow();
                row->edtSearch->setText(pattern);
                QElapsedTimer clock;
                clock.start();
                row->SearchNow();
                ms.push_back(clock.nsecsElapsed() / 1e6);
            }
            const Figures f = summary(ms);
            const QString shown = pattern.size() > 14
                ? QStringLiteral("%1 bytes").arg((pattern.size() + 1) / 3)
                : '"' + pattern + '"';
            std::printf("  search %-14s %6d matches: median %7.2f ms, largest %7.2f ms\n",
                qPrintable(shown), row->Results().Count(), f.median, f.largest);
        }
        if (kind == Lines::Repetitive)
            continue;

        // A line arrives while the user searches: the row catches up from a little before it.
        row->edtSearch->setText(patterns[0]);
        row->SearchNow();
        std::vector<double> ms;
        for (int r = 0; r < rounds; ++r) {
            area->AppendReceiveText(line(lines + r * 100, kind) + u'\n');
            area->Flush();
            QElapsedTimer clock;
            clock.start();
            row->CatchUp();
            ms.push_back(clock.nsecsElapsed() / 1e6);
        }
        const Figures f = summary(ms);
        std::printf(
            "  catch up with a new line: median %7.3f ms, largest %7.3f ms\n", f.median, f.largest);
    }
    return 0;
}
