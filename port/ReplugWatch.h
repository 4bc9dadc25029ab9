// Waiting for a port's device to come back after it went away.
//
// While it watches a port number, TReplugWatch says Back() whenever the number leads to a device
// that exists the way it led when the port was opened (PortMap.h, LeadsBack): the same path
// again for a number of the fixed ranges, and for a pinned number whatever its pin leads to, so
// that an adapter plugged in again and a link pinned anew both count, while a missing pin never
// lets the fixed ranges offer some other device; whether it waits for such a pin it says in
// WaitingForPin. It waits on inotify in the device's folder (or the nearest one there is, since
// /dev/serial/by-id goes away with the last adapter) and in the port map folder, so waiting costs
// no wake-ups of its own; where inotify cannot watch, it looks once a second.
//
// GUI thread only; the owner may stop it from within Back().
#pragma once

#include "PortMap.h"
#include "UniqueFd.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

class QSocketNotifier;

class TReplugWatch : public QObject
{
    Q_OBJECT
public:
    explicit TReplugWatch(QObject *parent = nullptr);
    ~TReplugWatch() override;

    // Watches port, resolved through mapDir as opening it would, for the way gone led; looks at
    // once too, once the event loop runs.
    void Watch(int32_t port, std::filesystem::path mapDir, const pcomm::PortTarget &gone);
    void Stop();
    // The device is there but did not open (udev has not given it its group yet, or another
    // program holds it for a moment): looks again in a second.
    void TryAgainLater();

signals:
    void Back();
    // At the first look, and whenever it changes: whether the number's pin is missing.
    void WaitingForPin(bool forPin);

private:
    void rearm();
    void onEvents();
    void look();

    bool watching_ = false;
    int32_t port_ = 0;
    std::filesystem::path mapDir_;
    pcomm::PortTarget gone_;
    std::optional<bool> forPin_; // as last said
    UniqueFd inotify_;
    QSocketNotifier *notifier_ = nullptr;
    std::vector<int> watches_;
    QTimer timer_; // the next look without inotify, or after a failed open
};
