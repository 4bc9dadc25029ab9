// Remembered settings for the tests: one that differs from the defaults in every value, and how
// a failure shows them.
#pragma once

#include "Preferences.h"

#include <ostream>

// A value different from the default in every field.
inline TPreferences EveryValueChanged()
{
    TPreferences p;
    p.port = "COM100";
    p.baud = 115200;
    p.parity = 2;
    p.dataBits = 7;
    p.stopBits = 2;
    p.rtsCts = true;
    p.xonXoff = true;
    p.dtr = false;
    p.rts = false;
    p.reopen = true;
    p.pulseMs = 250;
    p.hexSend = false;
    // What an INI file treats specially: commas, quotes, backslashes, a leading @, a line break.
    p.sendText = "@hello, \"world\" \\ ; = 你好\n55 AA";
    p.intervalMs = 0;
    p.hexShow = false;
    p.numbered = true;
    p.autoClear = true;
    p.scrollbackLines = 2500;
    p.searchHex = true;
    p.showSent = true;
    p.frames = true;
    p.framePauseMs = 5;
    p.appendText = true;
    p.receiveFontPixels = 16;
    p.capture = true;
    p.binaryCapture = true;
    p.captureFile = "/tmp/捕获 数据,1.bin";
    p.plotSamples = 25000;
    p.plotAxis = 1;
    p.plotAxisMin = -2.5;
    p.plotAxisMax = 1013.25;
    p.sendChecksum = 4;
    p.commandsShown = true;
    p.commandDelayMs = 0;
    p.commandRounds = 3;
    p.repliesShown = true;
    p.window = QRect(-200, 30, 800, 600);
    p.language = 1;
    return p;
}

// Failures name the values.
inline void PrintTo(const TPreferences &p, std::ostream *out)
{
    auto q = [](const QString &s) { return '"' + s.toStdString() + '"'; };
    *out << "{port " << q(p.port) << ", " << p.baud << " parity " << p.parity << " " << p.dataBits
         << "/" << p.stopBits << " rts_cts " << p.rtsCts << " xon_xoff " << p.xonXoff << " dtr "
         << p.dtr << " rts " << p.rts << " reopen " << p.reopen << " pulse " << p.pulseMs
         << "; send hex " << p.hexSend << " text " << q(p.sendText) << " every " << p.intervalMs
         << "; display hex " << p.hexShow << " numbered " << p.numbered << " auto_clear "
         << p.autoClear << " scrollback " << p.scrollbackLines << " search_hex " << p.searchHex
         << " show_sent " << p.showSent << " frames " << p.frames << " every " << p.framePauseMs
         << " append_text " << p.appendText << " font " << p.receiveFontPixels << "; capture "
         << p.capture << " binary " << p.binaryCapture << " " << q(p.captureFile) << "; plot "
         << p.plotSamples << " axis " << p.plotAxis << " " << p.plotAxisMin << " to "
         << p.plotAxisMax << "; checksum " << p.sendChecksum << "; commands shown "
         << p.commandsShown << " every " << p.commandDelayMs << " rounds " << p.commandRounds
         << "; replies shown " << p.repliesShown << "; window ";
    if (p.window)
        *out << p.window->x() << "," << p.window->y() << " " << p.window->width() << "x"
             << p.window->height();
    else
        *out << "none";
    *out << " language " << p.language << "}";
}
