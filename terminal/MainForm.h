// The main window: port control, sending, the receive area and the capture file over one
// serial port, Port1.
#pragma once

#include "CaptureFile.h"
#include "Config.h"
#include "Port.h"
#include "ReceiveQueue.h"

#include <QPointer>
#include <QStringDecoder>
#include <QWidget>

#include <atomic>
#include <deque>
#include <memory>
#include <span>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class TDialogs;
class TLamp;
class TReceiveArea;
class TRepeatTimer;

class TfrmMain : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmMain(TDialogs &dialogs, QWidget *parent = nullptr);
    ~TfrmMain() override;

    // The settings dialog that btnSetParam shows; created after the window, as its child.
    void SetCfgForm(TCfgForm *form) { CfgForm = form; }

    // The controls, in the order the window declares them.
    TReceiveArea *memReceive;
    QLineEdit *edtSendData;
    QPushButton *btnOpen;
    QPushButton *btnClose;
    QPushButton *btnSend;
    QCheckBox *ckbHexSend;
    QCheckBox *ckbHexShow;
    QPushButton *btnSetParam;
    TLamp *shpComState;
    QCheckBox *chkRepeat;
    QLineEdit *edtSleep;
    QPushButton *btnStopView;
    QPushButton *btnClear;
    QCheckBox *chbViewFlag;
    QCheckBox *chbAutoClear;
    QCheckBox *chbSaveToFile;
    QToolButton *spbtnEmail;
    QLineEdit *FileEdit;
    QToolButton *btnOpenFile;
    TRepeatTimer *Timer1;
    QCheckBox *chbBinSave;
    std::unique_ptr<TPort> Port1;

    void UpdatePortState();
    void StopRepeatSend();
    void OpenCaptureFile();
    void WriteCaptureChunk(std::span<const uint8_t> bytes);
    void CloseCaptureFile();
    bool CaptureFileOpen() const { return SaveStream.IsOpen(); }
    void CheckAutoClear();
    // Shows and captures what the polling thread handed over so far, oldest first.
    void DrainReceived();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildControls();
    void connectHandlers();
    void FormCreate();

    void btnOpenClick();
    void btnCloseClick();
    void btnSetParamClick();
    // From the button, or from chkRepeat when repeat sending starts.
    void btnSendClick(QObject *sender);
    void SendOnce();
    void Timer1Timer();
    void chkRepeatClick();
    void spbtnEmailClick();
    void btnClearClick();
    void btnStopViewClick();
    void btnOpenFileClick();
    void chbSaveToFileClick();
    void Inform(const QString &text);

    // Polling thread: reads the waiting bytes and hands them over. Reads no widget.
    void PortReceiveData(TPort &sender, int32_t inQue);
    // GUI thread: capture and display of one chunk.
    void ShowChunk(std::span<const uint8_t> bytes);
    void drain(bool everything);
    // The device went away: what the close button does, and one message.
    void CloseGonePort();

    TDialogs &dialogs_;
    QPointer<TCfgForm> CfgForm;
    int32_t RxCount = 0;
    // Mirrors of the clearing and display-stopped states for the polling thread.
    std::atomic<bool> Clearing { false };
    std::atomic<bool> displayStopped_ { false };
    bool ticking_ = false;
    bool draining_ = false;
    TCaptureFile SaveStream;
    TReceiveQueue received_;
    std::deque<TReceiveQueue::Item> pending_; // taken over, not yet shown
    QStringDecoder decoder_ { QStringDecoder::System };
};
