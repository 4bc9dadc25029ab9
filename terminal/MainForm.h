// The main window: port control, sending, the receive area and the capture file over one
// serial port, Port1.
#pragma once

#include "CaptureFile.h"
#include "Port.h"

#include <QWidget>

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class TDialogs;
class TLamp;
class TRepeatTimer;

class TfrmMain : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmMain(TDialogs &dialogs, QWidget *parent = nullptr);
    ~TfrmMain() override;

    // The controls, in the order the window declares them.
    QPlainTextEdit *memReceive;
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
    void CloseCaptureFile();
    bool CaptureFileOpen() const { return SaveStream.IsOpen(); }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildControls();
    void connectHandlers();
    void FormCreate();

    void btnOpenClick();
    void btnCloseClick();
    // From the button, or from chkRepeat when repeat sending starts.
    void btnSendClick(QObject *sender);
    void SendOnce();
    void Timer1Timer();
    void chkRepeatClick();
    void spbtnEmailClick();
    void Inform(const QString &text);

    TDialogs &dialogs_;
    int32_t RxCount = 0;
    bool Clearing = false;
    bool ticking_ = false;
    TCaptureFile SaveStream;
};
