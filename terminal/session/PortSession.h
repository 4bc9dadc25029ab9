// The port session: the window's one port from opening to closing, without a widget.
//
// It owns the port (TPort), its writing thread and the wait for a device that went away, and it
// decides what happens when the user opens or closes the port or changes its settings, when the
// device goes away and when it comes back: which settings the device did not take, why an open
// failed, what a transfer cut short by a close had sent. The window shows what it is told
// (Tell), keeps its lamp in step (StateChanged) and does what only it can on a close (Closed:
// repeat sending and the capture file). Everything here runs on the window's thread; the
// writer's reports reach it through a TThreadWake.
#pragma once

#include "Port.h"
#include "PortWriter.h"
#include "ReplugWatch.h"
#include "StatusModel.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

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
    // The device of the open port went away (the window's hand-over reported it, after what was
    // received before it): what the close button does, and one message; then, if wanted, the
    // wait for the device to come back.
    void DeviceGone();

signals:
    // The port opened, closed or took new settings: the lamp shows it.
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
    std::function<QString()> transferStop_;
    bool reopen_ = false;
    // From the writing thread.
    std::atomic<int64_t> sentUnseen_ { 0 };
    std::atomic<bool> writerFoundGone_ { false };
    TThreadWake *writerWake_;
    std::unique_ptr<TPortWriter> writer_;
};
