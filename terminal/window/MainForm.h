// The main window: the controls over one serial port, Port1, whose session (opening, closing,
// a device that goes away and comes back) lives in TPortSession; sending and repeat sending, the
// receive area and the capture file.
#pragma once

#include "Config.h"
#include "PlotFeed.h"
#include "PortSession.h"
#include "ReceiveDisplay.h"
#include "ReceivePath.h"
#include "SendData.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <memory>

class QBoxLayout;
class QCheckBox;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QToolButton;
class TAutoReply;
class TCommandPanel;
class TDialogs;
class TLamp;
class TLineToggles;
class TOptionRow;
class TPlotWindow;
class TReceiveView;
class TRepeatTimer;
class TReplyPanel;
class TSearchRow;
class TStatusBar;
class TThreadWake;

class TfrmMain : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmMain(TDialogs &dialogs, QWidget *parent = nullptr);
    ~TfrmMain() override;

    // The settings dialog that btnSetParam shows; created after the window, as its child.
    void SetCfgForm(TCfgForm *form) { CfgForm = form; }

    // The controls, in the order the window declares them.
    TReceiveView *memReceive;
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
    // The session's port.
    TPort *Port1;
    // Under the receive area: line ending, encoding, time stamps, history, file, BREAK.
    TOptionRow *pnlExtras;
    // Opens the plot window ("波形"), made at the first click.
    QPushButton *btnPlot;
    TPlotFeed &PlotFeed() { return plot_; }
    // The command list, under the send box; pnlExtras->btnCommands shows and hides it.
    TCommandPanel *pnlCommands;
    // The automatic replies, beside the command list; pnlExtras->btnReplies shows and hides them.
    TReplyPanel *pnlReplies;
    TAutoReply &Replies() { return *replies_; }
    TPlotWindow *PlotWindow() const;
    // Under the receive area, hidden until Ctrl+F: search in the received text.
    TSearchRow *pnlSearch;
    // At the right end of the status bar: DTR and RTS.
    TLineToggles *pnlLines;

    // Sends text in format as a click on btnSend sends the send box's text once: the same checks
    // and messages, the capture file, the history, then the writer. False when nothing went out.
    bool SendText(const QString &text, const TSendFormat &format);
    void UpdatePortState();
    void StopRepeatSend();
    void OpenCaptureFile();
    void CloseCaptureFile();
    bool CaptureFileOpen() const { return received_.CaptureOpen(); }
    // Bytes read from the device since the counts were reset, shown or not; any thread.
    uint64_t ReceivedBytes() const { return received_.ReceivedBytes(); }
    // Shows what the polling thread handed over so far, oldest first.
    void DrainReceived();
    // Nothing handed to the writing thread is still going out.
    bool SendIdle() const { return session_.Writer().Idle(); }
    TPortSession &Session() { return session_; }

signals:
    // The settings dialog gave the port new settings.
    void PortSettingsChanged();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // The controls, a group to a function; buildControls lays the groups out.
    void buildControls();
    void buildReceiveArea();
    QLayout *buildPortRow();
    QLayout *buildSendRow();
    void buildAuthorButton();
    QLayout *buildTextRow();
    QLayout *buildCaptureRow();
    void addOptionRow();
    // Puts the send box's checksum and the toggles of the command list and of the automatic
    // replies beside the box, and the two lists under it.
    void addCommandPanel();
    void connectHandlers();
    void FormCreate();

    void btnOpenClick();
    void btnCloseClick();
    void btnSetParamClick();
    // From the button, or from chkRepeat when repeat sending starts.
    void btnSendClick(QObject *sender);
    void SendOnce();
    // What every send from the window does before its bytes go out; false after telling the user
    // why the text cannot go.
    bool startSend(const QString &text, bool hex);
    // Hands the bytes of text in format to the writing thread.
    void write(const QString &text, const TSendFormat &format);
    void Timer1Timer();
    void chkRepeatClick();
    void spbtnEmailClick();
    void btnClearClick();
    void btnStopViewClick();
    void btnOpenFileClick();
    void chbSaveToFileClick();
    void btnPlotClick();
    void Inform(const QString &text);
    void mirrorCaptureMode();
    void mirrorFrames();

    // The bytes received and sent start again from nothing.
    void resetCounts();

    void drain(bool everything);
    // The session closed the port: what else the close button ends.
    void portClosed(bool wasOpen);
    void tell(const QString &text, TPortSession::Note note);

    TDialogs &dialogs_;
    QPointer<TCfgForm> CfgForm;
    QBoxLayout *textRow_ = nullptr; // the send box's row
    bool draining_ = false;
    TThreadWake *receivedWake_;
    TReceivePath received_;
    TAutoReply *replies_;
    // After received_, so that it goes first: destroying its port waits for a worker that may be
    // handing over to received_.
    TPortSession session_;
    std::unique_ptr<TReceiveDisplay> display_;
    std::deque<TReceivePath::Chunk> pending_; // taken over, not yet shown
    TPlotFeed plot_;
    QPointer<TPlotWindow> plotWindow_;
    QTimer drainTimer_;
};
