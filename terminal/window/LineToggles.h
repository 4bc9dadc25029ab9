// DTR and RTS in the status bar: two toggles that show the modem output lines as the device
// reports them while the port is open, and set them through the port session with a click. A
// right click, the context-menu key or a long press opens a menu that pulses the line for a
// length the user sets (100 ms unless changed) and plays the reset of ESP32 boards into their
// boot loader (LineSequence.h). The toggles are disabled, with a tooltip saying why, while the
// port is closed, while the session is busy with it and on ports without modem lines.
#pragma once

#include "LineSequence.h"

#include <QWidget>

#include <array>

class QMenu;
class QSpinBox;
class QToolButton;
class TPortSession;

class TLineToggles : public QWidget
{
    Q_OBJECT
public:
    TLineToggles(TPortSession &session, QWidget *parent = nullptr);

    QToolButton *btnDtr;
    QToolButton *btnRts;
    // Each toggle's menu: its pulse, the pulse length, the ESP32 reset.
    std::array<QMenu *, 2> Menus() const { return menus_; }

    int32_t PulseMs() const { return pulseMs_; }
    void SetPulseMs(int32_t ms);
    // A pulse of one line, as its menu entry plays it.
    void Pulse(TModemOutput line);
    void ResetIntoBootLoader();

signals:
    void PulseMsChanged();

private:
    QMenu *menu(TModemOutput line, QToolButton *button);
    void refresh();

    TPortSession &session_;
    int32_t pulseMs_ = kDefaultPulseMs;
    std::array<QMenu *, 2> menus_ {};
    std::array<QSpinBox *, 2> lengths_ {};
};
