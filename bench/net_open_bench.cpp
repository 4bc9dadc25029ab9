// Opening a network port, and changing its settings, against a server that takes its time: the
// real window, off screen, over a scripted RFC 2217 server on 127.0.0.1 that answers each batch
// of settings after a delay, as a server behind a slow link does. Meanwhile a mouse click on a
// button is posted every 10 ms; the figure is how long each waited until the window handled it.
//
// Each round prints: how long the open took until the port was ready, the clicks handled during
// it with their median and largest wait, and the largest event-loop stall (a 10 ms timer that
// measures its own lateness); then the same for a change of settings on the open port.
//
// Usage: net_open_bench [answer-delay-ms=200] [rounds=5]

#include "Application.h"
#include "MainForm.h"
#include "ScriptedServer.h"
#include "WindowBench.h"

#include "PortMap.h"
#include "PtyDevice.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Clicks
{
    std::vector<double> waits; // ms from post to handling
    QElapsedTimer clock;
    std::vector<qint64> posted;
};

// Posts a click on button every 10 ms until done(), recording how long each waited.
void clickWhile(QPushButton &button, const std::function<bool()> &done, Clicks &clicks)
{
    clicks.clock.start();
    auto conn = QObject::connect(&button, &QPushButton::clicked, [&] {
        if (!clicks.posted.empty()) {
            clicks.waits.push_back(double(clicks.clock.nsecsElapsed() - clicks.posted.front()) / 1e6);
            clicks.posted.erase(clicks.posted.begin());
        }
    });
    QTimer poster;
    poster.setInterval(10);
    QObject::connect(&poster, &QTimer::timeout, [&] {
        const QPointF at(button.width() / 2.0, button.height() / 2.0);
        clicks.posted.push_back(clicks.clock.nsecsElapsed());
        QCoreApplication::postEvent(&button, new QMouseEvent(QEvent::MouseButtonPress, at,
            button.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
        QCoreApplication::postEvent(&button, new QMouseEvent(QEvent::MouseButtonRelease, at,
            button.mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    });
    poster.start();
    PumpUntil(done, std::chrono::seconds(30), std::chrono::milliseconds(1));
    poster.stop();
    PumpFor(std::chrono::milliseconds(50));
    QObject::disconnect(conn);
}

void report(const char *what, double ms, const Clicks &clicks, double stall)
{
    std::vector<double> waits = clicks.waits;
    std::sort(waits.begin(), waits.end());
    const double median = waits.empty() ? 0 : waits[waits.size() / 2];
    const double worst = waits.empty() ? 0 : waits.back();
    std::printf("%-8s took_ms=%.0f clicks_handled=%zu click_wait_median_ms=%.2f "
                "click_wait_max_ms=%.2f stall_max_ms=%.1f\n",
        what, ms, waits.size(), median, worst, stall);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const int delayMs = argc > 1 ? std::max(0, std::atoi(argv[1])) : 200;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication app(argc, argv);
    SetupApplication(app);

    std::printf("server answers each batch of settings after %d ms\n", delayMs);
    for (int round = 0; round < rounds; ++round) {
        ScriptedServer server([delayMs](ScriptedServer &s, int fd) {
            s.send(fd, Ser2netGreeting);
            s.answer(fd, -1, std::chrono::milliseconds(delayMs));
        });
        PinPort(pcomm::DefaultPortMapDir(), 50, server.url());
        QuietDialogs dialogs;
        TfrmMain form(dialogs);
        form.Port1->SetPort("COM50");
        form.show();
        PumpFor(std::chrono::milliseconds(100));

        {
            Clicks clicks;
            StallMeter stalls;
            QElapsedTimer took;
            took.start();
            form.btnOpen->click();
            clickWhile(*form.btnClear, [&] { return form.Session().Opened(); }, clicks);
            report("open", double(took.elapsed()), clicks, stalls.WorstMs());
        }
        {
            Clicks clicks;
            StallMeter stalls;
            QElapsedTimer took;
            took.start();
            form.Session().ChangeSettings(
                "COM50", [](TPort &port) { port.SetBaudRate(br115200); });
            clickWhile(*form.btnClear, [&] { return !form.Session().Busy(); }, clicks);
            report("settings", double(took.elapsed()), clicks, stalls.WorstMs());
        }
        form.btnClose->click();
    }
}
