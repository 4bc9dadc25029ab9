#include "PortSession.h"

#include "LineReport.h"
#include "PortHints.h"
#include "PortMap.h"
#include "ThreadWake.h"

namespace {

// Why the port closed, before what a file transfer cut short by it has to say.
constexpr QStringView kGone = u"端口已断开，设备可能已被拔出。";
constexpr QStringView kClosed = u"端口已关闭，";

} // namespace

TPortSession::TPortSession(QObject *parent)
    : QObject(parent)
    , port_(std::make_unique<TPort>())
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
    connect(&replug_, &TReplugWatch::Back, this, &TPortSession::reopenGonePort);
}

TPortSession::~TPortSession()
{
    writer_.reset();
    // Destroying the port waits for a worker serving it.
    port_.reset();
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
    // A port whose device went away is open only in name: opening releases and reopens it.
    if (port_->Opened() && !port_->DeviceGone())
        return;
    // Opened before the window heard of it: a transfer to the old device ends here.
    if (port_->Opened())
        tellCutShort(kGone.toString() + u'\n', closePort());
    if (!port_->Open()) {
        QString text = "端口不存在或者被占用！";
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

QString TPortSession::closePort()
{
    writer_->Cancel();
    port_->Close();
    return transferStop_ ? transferStop_() : QString();
}

void TPortSession::Close()
{
    stopWaitingForDevice();
    const bool wasOpen = port_->Opened();
    const QString cutShort = wasOpen ? closePort() : QString();
    emit Closed(wasOpen);
    status_.PortChanged(*port_);
    emit StateChanged();
    tellCutShort(kClosed.toString(), cutShort);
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
    const std::string oldName = port_->Port();
    // Renaming only changes the number later calls go to: release the old port first.
    if (oldName != newName && port_->Opened())
        tellCutShort(kClosed.toString(), closePort());
    try {
        store(*port_);
    } catch (...) {
        // A rejected name leaves the port as the rename left it: the lamp says so.
        status_.PortChanged(*port_);
        emit StateChanged();
        throw;
    }
    emit SettingsChanged();
    if (port_->Port() != oldName || !port_->Opened()) {
        Open();
    } else {
        reportRefusedSettings();
        status_.PortChanged(*port_);
    }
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
    stopWaitingForDevice();
    const QString cutShort = closePort();
    emit Closed(true);
    status_.PortChanged(*port_);
    emit StateChanged();
    // Before the message, which may wait for the user while the device comes back.
    if (reopen_ && !port_->Opened()) {
        replug_.Watch(port_->PortNo(), pcomm::DefaultPortMapDir());
        status_.SetReplug(TStatusModel::Replug::Waiting);
    }
    emit Tell(kGone.toString() + (cutShort.isEmpty() ? QString() : '\n' + cutShort), Note::Warning);
}

void TPortSession::reopenGonePort()
{
    // Opened with the settings it had; the status bar says so, no message interrupts the user.
    if (!port_->Open()) {
        replug_.TryAgainLater();
        return;
    }
    replug_.Stop();
    emit CountsReset();
    status_.PortChanged(*port_);
    emit StateChanged();
    status_.SetReplug(TStatusModel::Replug::Reopened);
}

void TPortSession::stopWaitingForDevice()
{
    replug_.Stop();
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
