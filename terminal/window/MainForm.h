// The main window: port control, sending, the receive area and the capture file over one
// serial port, Port1.
#pragma once

#include "Config.h"
#include "PlotFeed.h"
#include "Port.h"
#include "PortWriter.h"
#include "ReceiveDisplay.h"
#include "ReceivePath.h"
#include "ReplugWatch.h"
#include "StatusModel.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class TDialogs;
class TLamp;
class TOptionRow;
class TPlotWindow;
class TReceiveArea;
class TRepeatTimer;
class TStatusBar;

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
    TStatusBar *stbStatus;
    std::unique_ptr<TPort> Port1;
    // Under the receive area: line ending, encoding, time stamps, history, file, BREAK.
    TOptionRow *pnlExtras;
    // Opens the plot window ("波形"), made at the first click.
    QPushButton *btnPlot;
    TPlotFeed &PlotFeed() { return plot_; }
    TPlotWindow *PlotWindow() const;

    void UpdatePortState();
    void StopRepeatSend();
    void OpenCaptureFile();
    void CloseCaptureFile();
    bool CaptureFileOpen() const { return received_.CaptureOpen(); }
    // Shows what the polling thread handed over so far, oldest first.
    void DrainReceived();
    // Nothing handed to the writing thread is still going out.
    bool SendIdle() const { return writer_->Idle(); }

signals:
    // The settings dialog gave the port new settings.
    void PortSettingsChanged();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildControls();
    void addOptionRow();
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
    void btnPlotClick();
    void Inform(const QString &text);
    // Closes the port; what was handed over for sending and is not out yet is dropped. Gives
    // what a file transfer cut short by it has to say, for the caller's message.
    QString ClosePort();
    // After an open or a change of settings: tells the user which settings the device did not
    // take and what it runs at.
    void ReportRefusedSettings();
    void mirrorCaptureMode();

    // The bytes received and sent start again from nothing.
    void resetCounts();

    void drain(bool everything);
    // The device went away: what the close button does, and one message. Then, if the user
    // wants that, waits for the device to come back.
    void CloseGonePort();
    void reopenGonePort();
    void chkReopenClick();
    // The user took over: no more waiting for a device to come back.
    void stopWaitingForDevice();
    // The close button's work without its message: the port, repeat sending, the capture file.
    QString closeEverything();
    // why followed by cutShort, from ClosePort, in a message; nothing when cutShort is empty.
    void tellCutShort(const QString &why, const QString &cutShort);

    TDialogs &dialogs_;
    QPointer<TCfgForm> CfgForm;
    bool ticking_ = false;
    bool draining_ = false;
    TReceivePath received_;
    TStatusModel status_;
    TReplugWatch replug_;
    std::unique_ptr<TReceiveDisplay> display_;
    std::unique_ptr<TPortWriter> writer_;
    std::deque<TReceivePath::Chunk> pending_; // taken over, not yet shown
    TPlotFeed plot_;
    QPointer<TPlotWindow> plotWindow_;
    QTimer drainTimer_;
};
