#include "MainForm.h"

#include "Application.h"
#include "Dialogs.h"
#include "IntText.h"
#include "Lamp.h"
#include "LineReport.h"
#include "OptionRow.h"
#include "PlotWindow.h"
#include "PortHints.h"
#include "ReceiveArea.h"
#include "RepeatTimer.h"
#include "SendData.h"
#include "StatusBar.h"
#include "hex_text.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>

namespace {

// What the polling thread may hand over before it waits for the window to catch up: some
// twenty seconds at 921600 bit/s.
constexpr size_t kReceiveBacklog = 2 * 1024 * 1024;
// How long one turn of showing received data may hold the event loop; the area's own turns and a
// paint come on top, and input must never wait more than a frame or two.
constexpr qint64 kDrainSliceMs = 8;
// The pause between turns while data flows.
constexpr int kDrainPauseMs = 16;

// Why the port closed, before what a file transfer cut short by it has to say.
constexpr QStringView kGone = u"端口已断开，设备可能已被拔出。";
constexpr QStringView kClosed = u"端口已关闭，";

QPushButton *button(const QString &caption, QWidget *parent, QSize size = { 75, 25 })
{
    auto *b = new QPushButton(caption, parent);
    b->setFixedSize(size);
    return b;
}

QCheckBox *checkBox(const QString &caption, bool checked, QWidget *parent)
{
    auto *c = new QCheckBox(caption, parent);
    c->setChecked(checked);
    return c;
}

// A small envelope for the author button.
QIcon envelopeIcon()
{
    QPixmap pixmap(16, 12);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 0, 160), 1));
    p.setBrush(QColor(255, 255, 230));
    p.drawRect(QRectF(0.5, 0.5, 15, 11));
    p.drawPolyline(QPolygonF({ { 0.5, 0.5 }, { 8, 7 }, { 15.5, 0.5 } }));
    return QIcon(pixmap);
}

} // namespace

TfrmMain::TfrmMain(TDialogs &dialogs, QWidget *parent)
    : QWidget(parent)
    , dialogs_(dialogs)
    , received_(kReceiveBacklog,
          [this] { QMetaObject::invokeMethod(this, &TfrmMain::DrainReceived, Qt::QueuedConnection); })
{
    setObjectName("frmMain");
    setWindowTitle(ApplicationTitle());
    buildControls();
    display_ = std::make_unique<TReceiveDisplay>(*memReceive);
    drainTimer_.setSingleShot(true);
    drainTimer_.setInterval(kDrainPauseMs);
    connect(&drainTimer_, &QTimer::timeout, this, &TfrmMain::DrainReceived);
    Port1 = std::make_unique<TPort>();
    Port1->SetOnReceiveData([this](TPort &sender, int32_t inQue) { received_.ReceiveData(sender, inQue); });
    Port1->SetOnDeviceGone([this](TPort &sender) { received_.DeviceGone(sender); });
    // The writer's events come from its thread; the window handles them on its own.
    TPortWriter::Events sent;
    sent.written = [this](int64_t taken) {
        QMetaObject::invokeMethod(
            this, [this, taken] { status_.AddSent(taken); }, Qt::QueuedConnection);
    };
    sent.gone = [this] {
        QMetaObject::invokeMethod(this, [this] { dialogs_.Guard(this, [&] {
            drain(true);
            CloseGonePort();
        }); }, Qt::QueuedConnection);
    };
    writer_ = std::make_unique<TPortWriter>(*Port1, std::move(sent));
    addOptionRow();
    FormCreate();
    connectHandlers();
}

TfrmMain::~TfrmMain()
{
    // The plot window reads the feed, which goes with the window's members, before its children.
    delete plotWindow_;
    // Releases a polling thread waiting to hand over; nothing is posted to the window any more.
    received_.CloseHandOver();
    // What is not sent yet is dropped; the writing thread ends before the port goes.
    writer_.reset();
    // FormDestroy.
    CloseCaptureFile();
    // The port goes before the controls: destroying it waits for a worker serving it.
    Port1.reset();
}

void TfrmMain::buildControls()
{
    resize(524, 360);

    memReceive = new TReceiveArea(this);
    memReceive->setObjectName("memReceive");
    memReceive->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memReceive->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memReceive->setAccessibleName("接收的数据");

    edtSendData = new QLineEdit(this);
    // Plain text is sent whole, however long a paste is.
    edtSendData->setMaxLength(std::numeric_limits<int>::max());
    edtSendData->setToolTip(
        "在此处写入要发送的数据，如果是十六进制发送，则每个十六进制数据之间用空格隔开。");
    btnOpen = button("打开端口", this);
    btnClose = button("关闭端口", this);
    btnSend = button("发送", this, { 63, 43 });
    ckbHexSend = checkBox("十六进制发送", true, this);
    ckbHexShow = checkBox("十六进制显示", true, this);
    btnSetParam = button("设置端口", this);
    shpComState = new TLamp(this);
    shpComState->setAccessibleName("端口状态");
    chkRepeat = checkBox("连续发送", false, this);
    edtSleep = new QLineEdit("200", this);
    edtSleep->setFixedWidth(49);
    btnStopView = button("停止显示", this);
    btnClear = button("清空显示区", this);
    chbViewFlag = checkBox("显示标示", false, this);
    chbAutoClear = checkBox("自动清空", false, this);
    chbSaveToFile = checkBox("保存到文件", false, this);
    btnPlot = button("波形", this, { 48, 25 });
    btnPlot->setAccessibleName("打开波形窗口");
    btnPlot->setToolTip("把收到的每行数字画成曲线（Ctrl+Shift+P）。");
    btnPlot->setShortcut(QKeySequence("Ctrl+Shift+P"));

    spbtnEmail = new QToolButton(this);
    spbtnEmail->setAutoRaise(true);
    spbtnEmail->setFocusPolicy(Qt::NoFocus);
    spbtnEmail->setFixedSize(23, 75);
    spbtnEmail->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    spbtnEmail->setIcon(envelopeIcon());
    spbtnEmail->setAccessibleName("作者");
    QPalette blue = spbtnEmail->palette();
    blue.setColor(QPalette::ButtonText, Qt::blue);
    spbtnEmail->setPalette(blue);

    FileEdit = new QLineEdit(this);
    FileEdit->setToolTip(
        "把接收到的数据保存到此处指定的文件中(需要选择[保存到文件]复选框)。");
    btnOpenFile = new QToolButton(this);
    btnOpenFile->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    btnOpenFile->setFixedSize(23, 22);
    btnOpenFile->setAccessibleName("选择保存数据的文件");
    btnOpenFile->setToolTip("选择保存数据的文件");
    Timer1 = new TRepeatTimer(this);
    chbBinSave = checkBox("二进制保存", false, this);
    stbStatus = new TStatusBar(status_, this);

    for (auto [widget, name] : std::initializer_list<std::pair<QObject *, const char *>> {
             { edtSendData, "edtSendData" }, { btnOpen, "btnOpen" }, { btnClose, "btnClose" },
             { btnSend, "btnSend" }, { ckbHexSend, "ckbHexSend" }, { ckbHexShow, "ckbHexShow" },
             { btnSetParam, "btnSetParam" }, { shpComState, "shpComState" },
             { chkRepeat, "chkRepeat" }, { edtSleep, "edtSleep" }, { btnStopView, "btnStopView" },
             { btnClear, "btnClear" }, { chbViewFlag, "chbViewFlag" },
             { chbAutoClear, "chbAutoClear" }, { chbSaveToFile, "chbSaveToFile" },
             { spbtnEmail, "spbtnEmail" }, { FileEdit, "FileEdit" }, { btnOpenFile, "btnOpenFile" },
             { Timer1, "Timer1" }, { chbBinSave, "chbBinSave" }, { stbStatus, "stbStatus" },
             { btnPlot, "btnPlot" } })
        widget->setObjectName(name);

    // Labels name their edits for screen readers, through their buddies.
    auto *lblSend = new QLabel("发送的数据：", this);
    lblSend->setBuddy(edtSendData);
    auto *lblSleep = new QLabel("间隔：", this);
    lblSleep->setBuddy(edtSleep);
    auto *lblMs = new QLabel("毫秒", this);
    auto *lblSave = new QLabel("数据保存到：", this);
    lblSave->setBuddy(FileEdit);

    auto *row1 = new QHBoxLayout;
    row1->addWidget(btnSetParam);
    row1->addWidget(btnOpen);
    row1->addWidget(btnClose);
    row1->addSpacing(4);
    row1->addWidget(shpComState);
    // An addition: in the room the row leaves before the buttons at its right.
    row1->addSpacing(12);
    row1->addWidget(btnPlot);
    row1->addStretch();
    row1->addWidget(btnClear);
    row1->addWidget(btnStopView);

    auto column = [](std::initializer_list<QWidget *> boxes) {
        auto *l = new QVBoxLayout;
        l->setSpacing(0);
        for (QWidget *w : boxes)
            l->addWidget(w);
        return l;
    };
    auto *row2 = new QHBoxLayout;
    row2->addWidget(btnSend);
    row2->addWidget(chkRepeat);
    row2->addWidget(lblSleep);
    row2->addWidget(edtSleep);
    row2->addWidget(lblMs);
    row2->addStretch();
    row2->addLayout(column({ ckbHexSend, ckbHexShow, chbAutoClear }));
    row2->addLayout(column({ chbViewFlag, chbSaveToFile, chbBinSave }));

    auto *rows12 = new QVBoxLayout;
    rows12->setSpacing(4);
    rows12->addLayout(row1);
    rows12->addLayout(row2);
    auto *top = new QHBoxLayout;
    top->setSpacing(2);
    top->addLayout(rows12, 1);
    top->addWidget(spbtnEmail, 0, Qt::AlignTop);

    auto *row3 = new QHBoxLayout;
    row3->addWidget(lblSend);
    row3->addWidget(edtSendData, 1);
    auto *row4 = new QHBoxLayout;
    row4->addWidget(lblSave);
    row4->addWidget(FileEdit, 1);
    row4->addWidget(btnOpenFile);

    auto *strip = new QWidget(this);
    strip->setFixedHeight(141);
    auto *stripLayout = new QVBoxLayout(strip);
    stripLayout->setContentsMargins(0, 0, 0, 4);
    stripLayout->setSpacing(4);
    stripLayout->addLayout(top);
    stripLayout->addLayout(row3);
    stripLayout->addLayout(row4);
    stripLayout->addStretch();

    auto *panel = new QVBoxLayout(this);
    panel->setContentsMargins(6, 6, 6, 6);
    panel->setSpacing(0);
    panel->addWidget(strip);
    panel->addWidget(memReceive, 1);
    panel->addWidget(stbStatus);
    // The status bar adds its height; the rest keeps its place.
    stbStatus->ensurePolished();
    resize(width(), height() + stbStatus->sizeHint().height());

    QWidget *order[] = { memReceive, btnSetParam, btnOpen, btnClose, btnSend, chkRepeat, edtSleep,
        btnClear, btnStopView, ckbHexSend, ckbHexShow, chbAutoClear, chbViewFlag, chbSaveToFile,
        edtSendData, FileEdit, btnOpenFile, chbBinSave, stbStatus->btnCounts,
        stbStatus->chkReopen, btnPlot };
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void TfrmMain::addOptionRow()
{
    pnlExtras = new TOptionRow({ dialogs_, *Port1, *writer_, *edtSendData, *ckbHexSend }, this);
    pnlExtras->setObjectName("pnlExtras");
    auto *panel = static_cast<QVBoxLayout *>(layout());
    panel->insertWidget(panel->indexOf(memReceive) + 1, pnlExtras);
    // The row adds its height, as the status bar does: the receive area keeps its size.
    pnlExtras->ensurePolished();
    resize(width(), height() + pnlExtras->sizeHint().height());
    // After the controls the window always had, in the row's order.
    QWidget *previous = chbBinSave;
    for (QWidget *next : pnlExtras->FocusOrder())
        setTabOrder(std::exchange(previous, next), next);
}

void TfrmMain::FormCreate()
{
    display_->ResetCount();
    setMinimumSize(size());
    for (QWidget *w : findChildren<QWidget *>())
        w->setToolTipDuration(60000);
    spbtnEmail->setText("作\n者");
    UpdatePortState();
}

void TfrmMain::connectHandlers()
{
    auto guarded = [this](void (TfrmMain::*handler)()) { return dialogs_.Guarded(this, handler); };
    connect(btnOpen, &QPushButton::clicked, this, guarded(&TfrmMain::btnOpenClick));
    connect(btnClose, &QPushButton::clicked, this, guarded(&TfrmMain::btnCloseClick));
    connect(btnSetParam, &QPushButton::clicked, this, guarded(&TfrmMain::btnSetParamClick));
    connect(btnSend, &QPushButton::clicked, this,
        [this] { dialogs_.Guard(this, [&] { btnSendClick(btnSend); }); });
    connect(chkRepeat, &QCheckBox::toggled, this, guarded(&TfrmMain::chkRepeatClick));
    connect(Timer1, &TRepeatTimer::Tick, this, guarded(&TfrmMain::Timer1Timer));
    connect(spbtnEmail, &QToolButton::clicked, this, guarded(&TfrmMain::spbtnEmailClick));
    connect(btnClear, &QPushButton::clicked, this, guarded(&TfrmMain::btnClearClick));
    connect(btnStopView, &QPushButton::clicked, this, guarded(&TfrmMain::btnStopViewClick));
    connect(btnOpenFile, &QToolButton::clicked, this, guarded(&TfrmMain::btnOpenFileClick));
    connect(btnPlot, &QPushButton::clicked, this, guarded(&TfrmMain::btnPlotClick));
    connect(stbStatus->btnCounts, &QToolButton::clicked, this, guarded(&TfrmMain::resetCounts));
    connect(stbStatus->chkReopen, &QCheckBox::toggled, this, guarded(&TfrmMain::chkReopenClick));
    connect(&replug_, &TReplugWatch::Back, this, guarded(&TfrmMain::reopenGonePort));
    connect(chbSaveToFile, &QCheckBox::toggled, this, guarded(&TfrmMain::chbSaveToFileClick));
    connect(chbBinSave, &QCheckBox::toggled, this, guarded(&TfrmMain::chbSaveToFileClick));
    // The polling thread captures with the states these boxes and the file name hold.
    for (QCheckBox *box : { chbSaveToFile, chbBinSave, ckbHexShow, pnlExtras->chbTimeStamp })
        connect(box, &QCheckBox::toggled, this, &TfrmMain::mirrorCaptureMode);
    connect(FileEdit, &QLineEdit::textChanged, this, [this](const QString &text) { received_.SetCaptureName(text); });
    // A character split between a text chunk and a hex chunk is not one character.
    connect(ckbHexShow, &QCheckBox::toggled, this, [this] { display_->ResetDecoder(); });
    connect(pnlExtras->cbEncoding, &QComboBox::currentIndexChanged, this,
        [this] { dialogs_.Guard(this, [&] { display_->SetEncoding(pnlExtras->Encoding()); }); });
}

void TfrmMain::mirrorCaptureMode()
{
    received_.SetCaptureMode({ chbSaveToFile->isChecked(), chbBinSave->isChecked(),
        ckbHexShow->isChecked(), pnlExtras->chbTimeStamp->isChecked() });
}

void TfrmMain::UpdatePortState()
{
    if (Port1->Opened())
        shpComState->SetState(Qt::red, "端口处于打开状态。");
    else
        shpComState->SetState(Qt::blue, "端口处于关闭状态。");
    status_.PortChanged(*Port1);
}

void TfrmMain::closeEvent(QCloseEvent *event)
{
    dialogs_.Guard(this, [&] {
        chkRepeat->setChecked(false);
        Timer1->SetEnabled(false);
    });
    event->accept();
}

void TfrmMain::btnOpenClick()
{
    stopWaitingForDevice();
    // A port whose device went away is open only in name: opening releases and reopens it.
    if (Port1->Opened() && !Port1->DeviceGone())
        return;
    // Clicked before the window heard of it: a transfer to the old device ends here.
    if (Port1->Opened())
        tellCutShort(kGone.toString() + u'\n', ClosePort());
    if (!Port1->Open()) {
        QString text = "端口不存在或者被占用！";
        const QString why
            = OpenFailureLine(Port1->LastResult(), Port1->PortNo(), pcomm::DefaultPortMapDir());
        if (!why.isEmpty())
            text += u'\n' + why;
        dialogs_.Message(this, ApplicationTitle(), text, TDialogs::Icon::None);
    } else {
        resetCounts();
        ReportRefusedSettings();
        if (const QString note = OpenedNote(*Port1); !note.isEmpty())
            dialogs_.Message(this, ApplicationTitle(), note, TDialogs::Icon::Information);
    }
    UpdatePortState();
}

QString TfrmMain::ClosePort()
{
    writer_->Cancel();
    Port1->Close();
    return pnlExtras->PortClosed();
}

void TfrmMain::btnCloseClick()
{
    tellCutShort(kClosed.toString(), closeEverything());
}

void TfrmMain::tellCutShort(const QString &why, const QString &cutShort)
{
    if (!cutShort.isEmpty())
        dialogs_.Message(this, ApplicationTitle(), why + cutShort, TDialogs::Icon::Warning);
}

QString TfrmMain::closeEverything()
{
    stopWaitingForDevice();
    QString cutShort;
    if (Port1->Opened()) {
        cutShort = ClosePort();
        StopRepeatSend();
    }
    UpdatePortState();
    CloseCaptureFile();
    return cutShort;
}

void TfrmMain::btnSetParamClick()
{
    if (!CfgForm)
        return;
    CfgForm->LoadFrom(*Port1);
    const std::string oldName = Port1->Port();
    if (dialogs_.Exec(*CfgForm) != QDialog::Accepted)
        return;
    stopWaitingForDevice();
    // Renaming only changes the number later calls go to: release the old port first.
    if (Port1->Port() != CfgForm->PortName() && Port1->Opened())
        tellCutShort(kClosed.toString(), ClosePort());
    try {
        CfgForm->StoreTo(*Port1);
    } catch (...) {
        // A rejected name leaves the port as the rename left it: the lamp says so.
        UpdatePortState();
        throw;
    }
    emit PortSettingsChanged();
    if (Port1->Port() != oldName || !Port1->Opened()) {
        btnOpenClick();
    } else {
        ReportRefusedSettings();
        status_.PortChanged(*Port1);
    }
}

void TfrmMain::ReportRefusedSettings()
{
    pcomm::LineState state;
    if (!Port1->ReadLineState(state))
        return;
    const QString text = RefusedSettingsText(*Port1, state);
    if (!text.isEmpty())
        dialogs_.Message(this, ApplicationTitle(), text, TDialogs::Icon::Warning);
}

void TfrmMain::Inform(const QString &text)
{
    dialogs_.Inform(this, text);
}

void TfrmMain::btnSendClick(QObject *sender)
{
    const bool fromRepeat = sender == chkRepeat;
    const QString text = edtSendData->text();
    if (!Port1->Opened()) {
        if (!(fromRepeat && text.isEmpty()))
            Inform("端口未打开。");
        return;
    }
    if (text.isEmpty()) {
        if (!fromRepeat) {
            Inform("请输入发送数据。");
            edtSendData->setFocus();
        }
        return;
    }
    if (ckbHexSend->isChecked() && !IsHexSendText(text.toLocal8Bit().toStdString())) {
        Inform("无效的十六进制数。");
        edtSendData->setFocus();
        return;
    }
    if (chbSaveToFile->isChecked())
        OpenCaptureFile();
    pnlExtras->Sent(text, ckbHexSend->isChecked());

    if (!chkRepeat->isChecked()) {
        SendOnce();
        return;
    }
    btnSend->setEnabled(false);
    Timer1->SetEnabled(false);
    edtSendData->setEnabled(false);
    edtSleep->setEnabled(false);
    if (const auto ms = TryStrToInt(edtSleep->text().toStdString()))
        Timer1->SetInterval(static_cast<uint32_t>(*ms));
    edtSleep->setText(QString::number(Timer1->Interval()));
    FileEdit->setEnabled(false);
    btnOpenFile->setEnabled(false);
    Timer1->SetEnabled(true);
}

void TfrmMain::SendOnce()
{
    if (!Port1->Opened())
        return;
    std::vector<uint8_t> bytes = SendBytes(edtSendData->text(),
        { ckbHexSend->isChecked(), pnlExtras->Encoding(), pnlExtras->LineEnding() });
    if (!bytes.empty())
        writer_->Send(std::move(bytes));
}

void TfrmMain::Timer1Timer()
{
    // Processing events below may deliver a tick that fell due meanwhile; it must not nest. A
    // tick that falls due while the last send is still going out (a device that does not take
    // data) is skipped, so that sends never pile up.
    if (ticking_ || !chkRepeat->isChecked() || edtSendData->text().isEmpty() || !writer_->Idle())
        return;
    ticking_ = true;
    struct Reset
    {
        bool &flag;
        ~Reset() { flag = false; }
    } reset { ticking_ };
    SendOnce();
    QCoreApplication::processEvents();
}

void TfrmMain::chkRepeatClick()
{
    if (!chkRepeat->isChecked() && Timer1->Enabled())
        StopRepeatSend();
    else if (chkRepeat->isChecked())
        btnSendClick(chkRepeat);
}

void TfrmMain::StopRepeatSend()
{
    Timer1->SetEnabled(false);
    btnSend->setEnabled(true);
    edtSleep->setEnabled(true);
    edtSendData->setEnabled(true);
    FileEdit->setEnabled(true);
    btnOpenFile->setEnabled(true);
    CloseCaptureFile();
}

void TfrmMain::OpenCaptureFile()
{
    received_.OpenCapture();
}

void TfrmMain::CloseCaptureFile()
{
    received_.CloseCapture();
}

void TfrmMain::chbSaveToFileClick()
{
    if (!chbSaveToFile->isChecked())
        CloseCaptureFile();
}

void TfrmMain::btnOpenFileClick()
{
    const QString name = dialogs_.ChooseFileName(this, "选择保存数据的文件", FileEdit->text());
    if (!name.isEmpty())
        FileEdit->setText(name);
}

TPlotWindow *TfrmMain::PlotWindow() const
{
    return plotWindow_;
}

void TfrmMain::btnPlotClick()
{
    if (!plotWindow_)
        plotWindow_ = new TPlotWindow(plot_, dialogs_, this);
    plotWindow_->show();
    plotWindow_->raise();
    plotWindow_->activateWindow();
}

void TfrmMain::DrainReceived()
{
    drain(false);
}

void TfrmMain::drain(bool everything)
{
    if (draining_)
        return;
    draining_ = true;
    bool gone = false;
    bool tookAny = false;
    QElapsedTimer slice;
    slice.start();
    for (;;) {
        // One take per turn: a take that finds nothing lets the next chunk wake the window.
        if (pending_.empty() && (everything || !tookAny)) {
            pending_ = received_.Take();
            tookAny = tookAny || !pending_.empty();
        }
        if (pending_.empty())
            break;
        TReceivePath::Chunk item = std::move(pending_.front());
        pending_.pop_front();
        plot_.Take(item);
        if (item.deviceGone) {
            gone = true;
        } else if (item.epoch == received_.Epoch()) {
            // Chunks from before a stop or a clear are not shown.
            try {
                display_->Show(item.bytes, item.readAtMs,
                    { ckbHexShow->isChecked(), chbViewFlag->isChecked(), chbAutoClear->isChecked(),
                        pnlExtras->chbTimeStamp->isChecked() });
            } catch (...) {
                // A chunk that cannot be shown must not stop the ones after it.
            }
        }
        // Give the event loop back now and then, so that a flood never freezes the window.
        if (!everything && slice.elapsed() >= kDrainSliceMs)
            break;
    }
    draining_ = false;
    if (!pending_.empty())
        QMetaObject::invokeMethod(this, &TfrmMain::DrainReceived, Qt::QueuedConnection);
    else if (tookAny && !drainTimer_.isActive())
        // While data flows, come back for more at the pace the area shows it instead of being
        // woken for every chunk.
        drainTimer_.start();
    status_.SetReceived(received_.ReceivedBytes());
    if (gone)
        CloseGonePort();
}

void TfrmMain::resetCounts()
{
    received_.ResetReceivedBytes();
    status_.ResetCounts();
}

void TfrmMain::btnClearClick()
{
    received_.SetClearing(true);
    memReceive->setUpdatesEnabled(false);
    struct Done
    {
        TfrmMain &form;
        ~Done()
        {
            form.memReceive->setUpdatesEnabled(true);
            form.received_.SetClearing(false);
        }
    } done { *this };
    memReceive->ClearText();
    display_->ResetCount();
}

void TfrmMain::btnStopViewClick()
{
    const bool stop = btnStopView->text() != "继续显示";
    btnStopView->setText(stop ? "继续显示" : "停止显示");
    received_.SetDisplayStopped(stop);
    // What was already taken in shows now, at the click; nothing handed over before it follows.
    if (stop)
        memReceive->Flush();
}

void TfrmMain::CloseGonePort()
{
    // A late report from before a reopen: the port answers again.
    if (!Port1->Opened() || !Port1->DeviceGone())
        return;
    const QString cutShort = closeEverything();
    // Before the message, which may wait for the user while the device comes back.
    if (stbStatus->chkReopen->isChecked() && !Port1->Opened()) {
        replug_.Watch(Port1->PortNo(), pcomm::DefaultPortMapDir());
        status_.SetReplug(TStatusModel::Replug::Waiting);
    }
    dialogs_.Message(this, ApplicationTitle(),
        kGone.toString() + (cutShort.isEmpty() ? QString() : '\n' + cutShort), TDialogs::Icon::Warning);
}

void TfrmMain::reopenGonePort()
{
    // Opened with the settings it had; the status bar says so, no message interrupts the user.
    if (!Port1->Open()) {
        replug_.TryAgainLater();
        return;
    }
    replug_.Stop();
    resetCounts();
    UpdatePortState();
    status_.SetReplug(TStatusModel::Replug::Reopened);
}

void TfrmMain::chkReopenClick()
{
    if (!stbStatus->chkReopen->isChecked())
        stopWaitingForDevice();
}

void TfrmMain::stopWaitingForDevice()
{
    replug_.Stop();
    status_.SetReplug(TStatusModel::Replug::None);
}

void TfrmMain::spbtnEmailClick()
{
    dialogs_.OpenUrl(QUrl(QStringLiteral("mailto:" SERIALDESK_CONTACT_EMAIL)));
}
