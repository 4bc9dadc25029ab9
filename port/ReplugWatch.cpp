/*
 * Turns folder events and a one-second timer into one repeated question: does the port lead back
 * to its device now? Watch stores the port, arms the folder watches and queues a first look;
 * events and timeouts end in look too, which resolves the port afresh. An event also runs rearm,
 * because the nearest existing folder changes as folders appear and vanish. Stop clears watching_,
 * so a look still queued at that moment does nothing.
 */
#include "ReplugWatch.h"

#include "PortMap.h"

#include <QSocketNotifier>

#include <algorithm>
#include <sys/inotify.h>

namespace fs = std::filesystem;

namespace {

constexpr int lookMs = 1000;
// Arrivals, renames into place and changes of owner or mode (udev gives a new node its group a
// moment after it appears).
constexpr uint32_t events = IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

// folder, or the nearest folder above it that exists.
fs::path nearestFolder(fs::path folder)
{
    std::error_code ec;
    // With only /dev present, /dev/serial/by-id becomes /dev/serial and then /dev. The root has no
    // relative part, so the climb ends there at the latest.
    while (folder.has_relative_path() && !fs::is_directory(folder, ec))
        folder = folder.parent_path();
    return folder;
}

} // namespace

TReplugWatch::TReplugWatch(QObject *parent)
    : QObject(parent)
    , inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    // Without inotify notifier_ stays null, and rearm leaves the looking to the timer.
    if (inotify_) {
        notifier_ = new QSocketNotifier(inotify_.get(), QSocketNotifier::Read, this);
        notifier_->setEnabled(false);
        connect(notifier_, &QSocketNotifier::activated, this, &TReplugWatch::onEvents);
    }
    timer_.setInterval(lookMs);
    connect(&timer_, &QTimer::timeout, this, &TReplugWatch::look);
}

TReplugWatch::~TReplugWatch()
{
    Stop();
}

void TReplugWatch::Watch(int32_t port, fs::path mapDir, const pcomm::PortTarget &gone)
{
    port_ = port;
    mapDir_ = std::move(mapDir);
    gone_ = gone;
    // Forgets what the previous watch said, so that the first look reports even an unchanged
    // answer.
    forPin_.reset();
    watching_ = true;
    rearm();
    // Queued, so that Back cannot reach the owner before Watch has returned.
    QMetaObject::invokeMethod(this, &TReplugWatch::look, Qt::QueuedConnection);
}

void TReplugWatch::Stop()
{
    watching_ = false;
    timer_.stop();
    if (notifier_)
        notifier_->setEnabled(false);
    for (const int wd : std::exchange(watches_, {}))
        ::inotify_rm_watch(inotify_.get(), wd);
}

void TReplugWatch::TryAgainLater()
{
    // With folders watched the timer is single-shot and gives one extra look; otherwise this
    // restarts the running interval.
    if (watching_)
        timer_.start();
}

void TReplugWatch::rearm()
{
    std::vector<fs::path> folders { nearestFolder(mapDir_) };
    std::error_code ec;
    if (const auto device = pcomm::ResolvePort(port_, mapDir_, ec))
        folders.push_back(nearestFolder(device->parent_path()));
    std::vector<int> watches;
    if (inotify_)
        for (const fs::path &folder : folders)
            if (const int wd = ::inotify_add_watch(inotify_.get(), folder.c_str(), events); wd >= 0)
                watches.push_back(wd);
    // Watching the same folder twice gives the same descriptor; one removal ends it.
    std::sort(watches.begin(), watches.end());
    watches.erase(std::unique(watches.begin(), watches.end()), watches.end());
    for (const int wd : watches_)
        if (!std::binary_search(watches.begin(), watches.end(), wd))
            ::inotify_rm_watch(inotify_.get(), wd);
    watches_ = std::move(watches);
    if (notifier_)
        notifier_->setEnabled(!watches_.empty());
    // Nothing to wait on: look now and then.
    timer_.setSingleShot(!watches_.empty());
    if (watches_.empty())
        timer_.start();
}

void TReplugWatch::onEvents()
{
    // What happened does not matter, only what is there now.
    alignas(inotify_event) char buffer[4096];
    // Empties the queue until the non-blocking read fails; events left in it would set the
    // notifier off again at once.
    while (::read(inotify_.get(), buffer, sizeof buffer) > 0) { }
    if (!watching_)
        return;
    // New watches come before the look, so that a device arriving between the two still raises an
    // event.
    rearm();
    look();
}

void TReplugWatch::look()
{
    if (!watching_)
        return;
    if (const bool forPin = pcomm::WaitsForPin(port_, gone_, mapDir_); forPin != forPin_) {
        forPin_ = forPin;
        emit WaitingForPin(forPin);
    }
    std::error_code ec;
    const auto now = pcomm::ResolveTarget(port_, mapDir_, ec);
    // Resolving alone does not prove that the device is there. Back may be emitted again on later
    // looks until the owner calls Stop.
    if (now && pcomm::LeadsBack(gone_, *now) && fs::exists(now->device, ec))
        emit Back();
}
