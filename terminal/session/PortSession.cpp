#include "PortSession.h"

#include "LineReport.h"
#include "PortHints.h"
#include "PortMap.h"
#include "ThreadWake.h"

#include <QTime>

#include <algorithm>

namespace {

// Why the port closed, before what a file transfer cut short by it has to say.
QString gone()
{
    return TPortSession::tr("端口已断开，设备可能已被拔出。");
}
QString closed()
{
    return TPortSession::tr("端口已关闭，");
}

// Tries of a network port that went away: the pause doubles up to this.
constexpr std::chrono::seconds kLongestRetryPause { 30 };

} // namespace

TPortSession::TPortSession(QObject *parent)
    : QObject(parent)
    , port_(std::make_unique<TPort>())
    , workWake_(new TThreadWake([this] { workDone(); }, this))
    , writerWake_(new TThreadWake([this] { writerNews(); }, this))
{
    TPortWriter::Events events;
    events.written = [this](int64_t taken) {
        sentUnseen_ += taken;
        writerWake_->Post();
    };
    events.gone = [this] {
        writerFoundGone_ = true;
        writerWake_->Post();
    };
    writer_ = std::make_unique<TPortWriter>(*port_, std::move(events));
    connect(&replug_, &TReplugWatch::Back, this, &TPortSession::reopen);
    connect(&replug_, &TReplugWatch::WaitingForPin, this, [this](bool forPin) {
        status_.SetReplug(
            forPin ? TStatusModel::Replug::WaitingForPin : TStatusModel::Replug::Waiting);
    });
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &TPortSession::reopen);
}

TPortSession::~TPortSession()
{
    // The window is going too: nothing more is told.
    disconnect(this, nullptr, nullptr, nullptr);
    cancelWork();
    writer_.reset();
    // Destroying the port waits for a worker serving it.
    port_.reset();
}

pcomm::PortTarget TPortSession::wayNow() const
{
    std::error_code ec;
    return pcomm::ResolveTarget(port_->PortNo(), pcomm::DefaultPortMapDir(), ec)
        .value_or(pcomm::PortTarget { {}, true, false });
}

bool TPortSession::NetworkPort() const
{
    return wayNow().network;
}

void TPortSession::SetReopen(bool reopen)
{
    reopen_ = reopen;
    if (!reopen)
        stopWaitingForDevice();
}

void TPortSession::Open()
{
    stopWaitingForDevice();
    // A second click while connecting waits for the first.
    if (Connecting())
        return;
    cancelWork();
    // A port whose device went away is open only in name: opening releases and reopens it.
    if (port_->Opened() && !port_->DeviceGone())
        return;
    // Opened before the window heard of it: a transfer to the old device ends here.
    if (port_->Opened())
        tellCutShort(gone() + u'\n', closePort());
    // What names the device now is what a reopen follows once it went away.
    way_ = wayNow();
    if (way_.network)
        startWork(Work::Opening);
    else
        opened(port_->Open());
}

void TPortSession::opened(bool ok)
{
    if (!ok) {
        QString text = tr("端口不存在或者被占用！");
        const QString why
            = OpenFailureLine(port_->LastResult(), port_->PortNo(), pcomm::DefaultPortMapDir());
        if (!why.isEmpty())
            text += u'\n' + why;
        status_.PortChanged(*port_);
        emit StateChanged();
        emit Tell(text, Note::Plain);
        return;
    }
    emit CountsReset();
    // The state first, then what the user is told of it.
    status_.PortChanged(*port_);
    emit StateChanged();
    reportRefusedSettings();
    if (const QString note = OpenedNote(*port_); !note.isEmpty())
        emit Tell(note, Note::Information);
}

void TPortSession::startWork(Work work)
{
    work_ = work;
    const uint64_t number = ++workNumber_;
    workOk_ = false;
    if (work == Work::Opening || work == Work::Reopening)
        status_.PortChanged(*port_, true);
    // Busy from now on: what waits for the port says so.
    emit StateChanged();
    worker_ = std::thread([this, work, number] {
        if (work == Work::Lines) {
            playLines();
            workOk_ = true;
        } else if (work == Work::Applying) {
            port_->PushHeldSettings();
            workOk_ = true;
        } else {
            workOk_ = port_->Open();
        }
        workFinished_ = number;
        workWake_->Post();
    });
}

void TPortSession::workDone()
{
    // Called off meanwhile (cancelWork saw to it), or the wake-up of a work called off before
    // this one started: the work under way is joined only once it said it is done.
    if (!worker_.joinable() || workFinished_ != workNumber_)
        return;
    worker_.join();
    const Work work = std::exchange(work_, Work::None);
    portFree();
    switch (work) {
    case Work::Opening:
        opened(workOk_);
        break;
    case Work::Reopening:
        reopened(workOk_);
        break;
    case Work::Applying:
        reportRefusedSettings();
        status_.PortChanged(*port_);
        emit StateChanged();
        break;
    case Work::Lines:
        notePlayedLines();
        reportRefusedSettings();
        status_.PortChanged(*port_);
        emit StateChanged();
        emit SettingsChanged();
        break;
    case Work::None:
        break;
    }
}

void TPortSession::SetInputTiming(bool lowLatency, uint32_t streamPauseMs)
{
    lowLatency_ = lowLatency;
    streamPauseMs_ = streamPauseMs;
    if (!Busy())
        portFree();
}

void TPortSession::portFree()
{
    if (port_->LowLatency() != lowLatency_)
        port_->SetLowLatency(lowLatency_);
    port_->SetStreamPause(streamPauseMs_);
}

void TPortSession::cancelWork()
{
    if (!worker_.joinable())
        return;
    const int32_t number = port_->PortNo();
    pcomm::CancelWaits(number, true);
    {
        std::lock_guard guard(waitLock_);
        stopWaiting_ = true;
    }
    waitWake_.notify_all();
    worker_.join();
    stopWaiting_ = false;
    pcomm::CancelWaits(number, false);
    pcomm::ReopenOnly(number, nullptr);
    // A connection called off leaves no port open; settings and lines called off leave it as it
    // is.
    const Work work = std::exchange(work_, Work::None);
    if ((work == Work::Opening || work == Work::Reopening) && port_->Opened())
        port_->Close();
    portFree();
    status_.PortChanged(*port_);
    emit StateChanged();
}

QString TPortSession::closePort()
{
    writer_->Cancel();
    port_->Close();
    return transferStop_ ? transferStop_() : QString();
}

void TPortSession::Close()
{
    stopWaitingForDevice();
    cancelWork();
    const bool wasOpen = port_->Opened();
    const QString cutShort = wasOpen ? closePort() : QString();
    emit Closed(wasOpen);
    status_.PortChanged(*port_);
    emit StateChanged();
    tellCutShort(closed(), cutShort);
}

void TPortSession::tellCutShort(const QString &why, const QString &cutShort)
{
    if (!cutShort.isEmpty())
        emit Tell(why + cutShort, Note::Warning);
}

void TPortSession::ChangeSettings(
    const std::string &newName, const std::function<void(TPort &)> &store)
{
    stopWaitingForDevice();
    cancelWork();
    const std::string oldName = port_->Port();
    // Renaming only changes the number later calls go to: release the old port first.
    if (oldName != newName && port_->Opened())
        tellCutShort(closed(), closePort());
    // A network port's settings go out on the session's thread; they are chosen here.
    const bool later = oldName == newName && port_->Opened() && NetworkPort();
    if (later)
        port_->HoldSettings();
    try {
        store(*port_);
    } catch (...) {
        if (later)
            port_->PushHeldSettings();
        // A rejected name leaves the port as the rename left it: the lamp says so.
        status_.PortChanged(*port_);
        emit StateChanged();
        throw;
    }
    emit SettingsChanged();
    if (later) {
        startWork(Work::Applying);
    } else if (port_->Port() != oldName || !port_->Opened()) {
        Open();
    } else {
        reportRefusedSettings();
        status_.PortChanged(*port_);
    }
}

void TPortSession::SetLine(TModemOutput line, bool on)
{
    if (!Opened() || Busy())
        return;
    ChangeSettings(port_->Port(), [line, on](TPort &port) {
        line == TModemOutput::Dtr ? port.SetDTR(on) : port.SetRTS(on);
    });
}

void TPortSession::PlayLines(std::vector<TLineStep> steps)
{
    if (!Opened() || Busy())
        return;
    lineSteps_ = std::move(steps);
    linesPort_ = port_->PortNo();
    startWork(Work::Lines);
}

void TPortSession::playLines()
{
    // Through the library, not the port: the window may read the port's settings meanwhile.
    for (const TLineStep &step : lineSteps_) {
        if (step.dtr && step.rts)
            pcomm::SetLines(linesPort_, *step.dtr, *step.rts);
        else if (step.dtr)
            sio_DTR(linesPort_, *step.dtr ? 1 : 0);
        else if (step.rts)
            sio_RTS(linesPort_, *step.rts ? 1 : 0);
        std::unique_lock lock(waitLock_);
        if (waitWake_.wait_for(lock, std::chrono::milliseconds(step.waitMs),
                [this] { return stopWaiting_; }))
            return;
    }
}

void TPortSession::notePlayedLines()
{
    bool dtr = port_->DTR();
    bool rts = port_->RTS();
    for (const TLineStep &step : lineSteps_) {
        dtr = step.dtr.value_or(dtr);
        rts = step.rts.value_or(rts);
    }
    port_->NoteLines(dtr, rts);
}

void TPortSession::reportRefusedSettings()
{
    pcomm::LineState state;
    if (!port_->ReadLineState(state))
        return;
    const QString text = RefusedSettingsText(*port_, state);
    if (!text.isEmpty())
        emit Tell(text, Note::Warning);
}

void TPortSession::DeviceGone()
{
    // A late report from before a reopen: the port answers again.
    if (!port_->Opened() || !port_->DeviceGone())
        return;
    // A pulse or new settings end with the device: the session must be free to reopen it the
    // moment it is back.
    if (work_ == Work::Lines || work_ == Work::Applying)
        cancelWork();
    stopWaitingForDevice();
    const QString cutShort = closePort();
    emit Closed(true);
    status_.PortChanged(*port_);
    emit StateChanged();
    // Before the message, which may wait for the user while the device comes back.
    if (reopen_ && !port_->Opened())
        waitForReturn();
    emit Tell(gone() + (cutShort.isEmpty() ? QString() : '\n' + cutShort), Note::Warning);
}

void TPortSession::waitForReturn()
{
    // Whatever the map says by now: a pin removed before the device went is waited for, never
    // taken as leave to open what the fixed ranges name.
    gone_ = way_;
    if (gone_->network) {
        retryPause_ = std::chrono::seconds(1);
        retryLater();
        return;
    }
    replug_.Watch(port_->PortNo(), pcomm::DefaultPortMapDir(), *gone_);
    status_.SetReplug(TStatusModel::Replug::Waiting);
}

void TPortSession::retryLater()
{
    retry_.start(retryPause_);
    if (pcomm::WaitsForPin(port_->PortNo(), *gone_, pcomm::DefaultPortMapDir()))
        status_.SetReplug(TStatusModel::Replug::WaitingForPin);
    else
        status_.SetReplug(
            TStatusModel::Replug::Waiting, QTime::currentTime().addSecs(int(retryPause_.count())));
    retryPause_ = std::min(retryPause_ * 2, kLongestRetryPause);
}

void TPortSession::reopen()
{
    if (!gone_ || Busy())
        return;
    pcomm::ReopenOnly(port_->PortNo(), &*gone_);
    if (gone_->network) {
        startWork(Work::Reopening);
        return;
    }
    const bool ok = port_->Open();
    pcomm::ReopenOnly(port_->PortNo(), nullptr);
    reopened(ok);
}

void TPortSession::reopened(bool ok)
{
    pcomm::ReopenOnly(port_->PortNo(), nullptr);
    if (!ok) {
        if (gone_ && gone_->network) {
            status_.PortChanged(*port_);
            emit StateChanged();
            retryLater();
        } else {
            replug_.TryAgainLater();
        }
        return;
    }
    // Opened with the settings it had; the status bar says so, no message interrupts the user.
    replug_.Stop();
    gone_.reset();
    emit CountsReset();
    status_.PortChanged(*port_);
    emit StateChanged();
    status_.SetReplug(TStatusModel::Replug::Reopened);
}

void TPortSession::stopWaitingForDevice()
{
    replug_.Stop();
    retry_.stop();
    if (work_ == Work::Reopening)
        cancelWork();
    gone_.reset();
    status_.SetReplug(TStatusModel::Replug::None);
}

void TPortSession::writerNews()
{
    if (const int64_t sent = sentUnseen_.exchange(0))
        status_.AddSent(sent);
    if (writerFoundGone_.exchange(false)) {
        emit CatchUp();
        DeviceGone();
    }
}
