// The port session: the window's one port from opening to closing, without a widget.
//
// It owns the port (TPort), its writing thread and the wait for a device that went away, and it
// decides what happens when the user opens or closes the port or changes its settings, when the
// device goes away and when it comes back: which settings the device did not take, why an open
// failed, what a transfer cut short by a close had sent. The window shows what it is told
// (Tell), keeps its lamp in step (StateChanged) and does what only it can on a close (Closed:
// repeat sending and the capture file).
//
// A network port can take seconds to connect and to answer its settings, so its open, its
// reconnection and a change of its settings run on a thread of the session's own while the
// window stays usable: the session is then Connecting (or busy with settings), the port belongs
// to that thread, and any act of the user on the port (open, close, new settings) calls the work
// off at once first (PComm's CancelWaits). A device's open is quick and stays on the window's
// thread. A device that goes away is waited for (TReplugWatch); a network port that goes away is
// tried again after 1, 2, 4 ... at most 30 seconds. Either way only what named the device when
// the port opened is followed again (PComm's ReopenOnly): its pin, wherever the pin leads once
// it is there again, or for a number never pinned the same device node; a number whose pin is
// gone waits for it and the status bar says so.
//
// Everything here runs on the window's thread; the writer's and the worker's news reach it
// through TThreadWake.
#pragma once

#include "LineSequence.h"
#include "Port.h"
#include "PortWriter.h"
#include "ReplugWatch.h"
#include "StatusModel.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class TThreadWake;

class TPortSession : public QObject
{
    Q_OBJECT
public:
    // How a text of the session is shown: a plain box (a failed open), a warning, a note.
    enum class Note { Plain, Warning, Information };

    explicit TPortSession(QObject *parent = nullptr);
    // Drops what is unsent; the writing thread ends before the port goes, and the port closes.
    ~TPortSession() override;

    TPort &Port() { return *port_; }
    const TPort &Port() const { return *port_; }
    TPortWriter &Writer() { return *writer_; }
    const TPortWriter &Writer() const { return *writer_; }
    TStatusModel &Status() { return status_; }
    // Open and ready for data: not while a network port is still connecting.
    bool Opened() const { return port_->Opened() && !Connecting(); }
    // A network port's open, or its reconnection, is under way.
    bool Connecting() const { return work_ == Work::Opening || work_ == Work::Reopening; }
    // Any work on the session's own thread is under way (connecting, or new settings going to a
    // network port).
    bool Busy() const { return work_ != Work::None; }
    // Where the port's number leads now: a network port, or something else.
    bool NetworkPort() const;

    // What stops a file transfer when the port closes, and what it has to say of how far it got;
    // an empty text when none was running.
    void SetTransferStop(std::function<QString()> stop) { transferStop_ = std::move(stop); }
    // Reopen a port whose device went away as soon as it is back ("自动重连").
    void SetReopen(bool reopen);

    // The open button: opens the port unless it is open, and says why not or what it did not
    // take. A port whose device went away is released first and opened afresh.
    void Open();
    // The close button: closes the port, ends repeat sending and capture through Closed, and
    // says what a transfer cut short had sent.
    void Close();
    // The settings dialog's OK. store writes the dialog into the port; a name it rejects throws,
    // with the port as the rename left it, and the exception goes on to the caller. The port is
    // released first when its name changes, and opened when the name changed or it was closed.
    void ChangeSettings(const std::string &newName, const std::function<void(TPort &)> &store);
    // A toggle of the status bar: DTR or RTS on or off as the settings dialog sets it, through
    // ChangeSettings (read back, a refusal told, remembered).
    void SetLine(TModemOutput line, bool on);
    // A pulse or the boot loader reset: the steps run on the session's own thread, their waits
    // included, so that the window never waits; the session is Busy meanwhile, and an act of the
    // user on the port calls them off. Afterwards a line the device did not take is told as a
    // refused setting, and the lines as they end are the port's settings. Nothing while the port
    // is not open or the session is busy.
    void PlayLines(std::vector<TLineStep> steps);

    // The device of the open port went away (the window's hand-over reported it, after what was
    // received before it): what the close button does, and one message; then, if wanted, the
    // wait for the device to come back.
    void DeviceGone();

signals:
    // The port opened, closed, took new settings or became busy: the lamp shows it.
    void StateChanged();
    // The port closed by the user's close or because its device went away; wasOpen tells
    // whether it was open. Repeat sending stops and the capture file closes.
    void Closed(bool wasOpen);
    // A text for the user.
    void Tell(const QString &text, TPortSession::Note note);
    // The port opened: the byte counts start again.
    void CountsReset();
    // The writer found the device gone: what was received before it is shown first.
    void CatchUp();
    // The port's settings changed through the settings dialog.
    void SettingsChanged();

private:
    enum class Work { None, Opening, Reopening, Applying, Lines };

    // How the port's number leads now; a map folder that cannot be read may hide a pin, so it
    // counts as one that leads nowhere.
    pcomm::PortTarget wayNow() const;
    // The open button's work once the port's open returned.
    void opened(bool ok);
    // Runs the work on the session's thread; the window's thread hears of its end in workDone.
    void startWork(Work work);
    // On the session's thread.
    void playLines();
    // The port's DTR and RTS as the steps leave them.
    void notePlayedLines();
    void workDone();
    // Calls off the work under way and waits for its thread: a connection under way is ended
    // and the port is not left open by it.
    void cancelWork();
    // After the port's device went away, if the user wants it: wait for the device, or try the
    // network port again.
    void waitForReturn();
    void retryLater();
    void reopen();
    // The reopen's end, on the window's thread.
    void reopened(bool ok);
    // Releases the port; what was handed over for sending and is not out yet is dropped. Gives
    // what a transfer cut short by it has to say.
    QString closePort();
    void reportRefusedSettings();
    void reopenGonePort();
    void stopWaitingForDevice();
    // why followed by cutShort, in one warning; nothing when cutShort is empty.
    void tellCutShort(const QString &why, const QString &cutShort);
    void writerNews();

    std::unique_ptr<TPort> port_;
    TStatusModel status_;
    TReplugWatch replug_;
    QTimer retry_; // the next try of a network port that went away
    std::chrono::seconds retryPause_ { 1 };
    // How the port's number led when it was opened, and while a reopen waits for that way again.
    pcomm::PortTarget way_;
    std::optional<pcomm::PortTarget> gone_;
    std::function<QString()> transferStop_;
    bool reopen_ = false;
    Work work_ = Work::None;
    std::thread worker_;
    // Each work has its number: the wake-up of a work called off must not join the next one,
    // and only a work that said it is done is joined here.
    uint64_t workNumber_ = 0;
    std::atomic<uint64_t> workFinished_ { 0 };
    std::atomic<bool> workOk_ { false };
    std::vector<TLineStep> lineSteps_; // for Work::Lines, set before its thread starts
    int32_t linesPort_ = 0;
    // Ends a wait between line steps at once.
    std::mutex waitLock_;
    std::condition_variable waitWake_;
    bool stopWaiting_ = false;
    TThreadWake *workWake_;
    // From the writing thread.
    std::atomic<int64_t> sentUnseen_ { 0 };
    std::atomic<bool> writerFoundGone_ { false };
    TThreadWake *writerWake_;
    std::unique_ptr<TPortWriter> writer_;
};
