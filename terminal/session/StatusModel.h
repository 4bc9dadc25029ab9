// What the status bar says about the port, worked out without widgets: the port that is open and
// what it is, the bytes received and sent since it was opened, the modem input lines, the
// settings the device runs at where they differ from those asked for, and whether the port
// waits for its device to come back.
//
// The window says when the port opened, closed or took new settings and how many bytes moved;
// while data flows the counts are passed on at most four times a second, the last change always.
// The modem lines are read here while the port is open, at most four times a second; not at all
// while it is closed, nor once the device says it has no modem lines (a pseudo-terminal), which
// then show as unknown.
#pragma once

#include "Port.h"

#include <QObject>
#include <QStringList>
#include <QTime>
#include <QTimer>

#include <array>
#include <cstdint>

class TStatusModel : public QObject
{
    Q_OBJECT
public:
    enum class Line { Unknown, Off, On };
    // Waiting for the device, or for the pin that named it (the port map's link is gone).
    enum class Replug { None, Waiting, WaitingForPin, Reopened };

    // The modem input lines, in the order they are shown, and their names.
    static constexpr std::array<int32_t, 4> ModemLines { SIO_MODEM_CTS, SIO_MODEM_DSR,
        SIO_MODEM_DCD, SIO_MODEM_RI };
    static constexpr std::array<const char *, 4> ModemLineNames { "CTS", "DSR", "DCD", "RI" };
    static constexpr int RefreshMs = 250;

    explicit TStatusModel(QObject *parent = nullptr);

    // The port opened, closed or took new settings: reads what it is, what it runs at and its
    // modem lines. While connecting is true the port is still opening (a network port): only its
    // number and where it leads are shown.
    void PortChanged(const TPort &port, bool connecting = false);
    // The bytes read from the port, as the receive path counts them.
    void SetReceived(uint64_t bytes);
    void AddSent(int64_t bytes);
    // Both counts start again from nothing.
    void ResetCounts();
    // nextTry: when the next attempt to reconnect a network port is due; none for a device,
    // whose return is waited for.
    void SetReplug(Replug state, QTime nextTry = {});

    // "COM100 · /dev/ttyUSB0 · 115200 8N1", or that the port is closed.
    QString PortText() const;
    // "实际 9600 8N1" where the device runs at another line than asked for, or that some other
    // setting did not take; empty when it took them all.
    QString RunsText() const;
    // Each setting the device did not take, one a line.
    QString RunsDetail() const { return refused_.join(u'\n'); }
    uint64_t Received() const { return received_; }
    uint64_t Sent() const { return sent_; }
    // "收 12  发 3".
    QString CountsText() const;
    Line ModemLine(int32_t bit) const;
    bool ReadingModem() const { return modemTimer_.isActive(); }
    Replug ReplugState() const { return replug_; }
    QString ReplugText() const;

signals:
    void Changed();
    // Only the counts changed.
    void CountsChanged();

private:
    void readModem();
    void countsChanged();

    bool open_ = false;
    bool connecting_ = false;
    int32_t portNo_ = 0;
    QString device_;
    QString asked_; // the line asked for, as "115200 8N1"
    QString runs_; // the line the device runs at
    QStringList refused_;
    uint64_t received_ = 0;
    uint64_t sent_ = 0;
    int32_t modem_ = SIO_NOMODEM; // the last bits read, or a negative code
    Replug replug_ = Replug::None;
    QTime nextTry_;
    QTimer modemTimer_;
    QTimer countsTimer_; // runs from one passing on of the counts to the next possible one
    bool countsPending_ = false;
};
