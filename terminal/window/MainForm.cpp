#include "MainForm.h"

#include "Application.h"
#include "CommandPanel.h"
#include "Dialogs.h"
#include "IntText.h"
#include "Lamp.h"
#include "LineToggles.h"
#include "OptionRow.h"
#include "PlotWindow.h"
#include "ReceiveView.h"
#include "RepeatTimer.h"
#include "ReplyPanel.h"
#include "SearchRow.h"
#include "SendData.h"
#include "StatusBar.h"
#include "ThreadWake.h"
#include "hex_text.h"

#include <QCheckBox>
#include <QDateTime>
#include <QCloseEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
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
// The pause between turns while data flows: what a turn takes in is in the store at once, and the
// screen shows a stream ten times a second.
constexpr int kDrainPauseMs = 40;

QPushButton *button(const QString &caption, QWidget *parent, QSize size = { 75, 25 })
{
    auto *b = new QPushButton(caption, parent);
    b->setFixedSize(size);
    return b;
}

template<typename Widget> Widget *named(Widget *widget, const char *name)
{
    widget->setObjectName(name);
    return widget;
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
    , receivedWake_(new TThreadWake([this] { DrainReceived(); }, this))
    , received_(kReceiveBacklog, [this] { receivedWake_->Post(); })
    , replies_(new TAutoReply(
          [this](const QString &text, const TSendFormat &format) {
              // The send button's way, without what only a click does (history, capture file,
              // messages).
              if (!session_.Opened())
                  return false;
              write(text, format);
              return true;
          },
          this))
{
    setObjectName("frmMain");
    setWindowTitle(ApplicationTitle());
    Port1 = &session_.Port();
    buildControls();
    display_ = std::make_unique<TReceiveDisplay>(*memReceive);
    drainTimer_.setSingleShot(true);
    drainTimer_.setInterval(kDrainPauseMs);
    connect(&drainTimer_, &QTimer::timeout, this, &TfrmMain::DrainReceived);
    Port1->SetOnReceiveData([this](TPort &sender, int32_t inQue) { received_.ReceiveData(sender, inQue); });
    Port1->SetOnDeviceGone([this](TPort &sender) { received_.DeviceGone(sender); });
    Port1->SetOnQuiet([this](TPort &sender) { received_.Quiet(sender); });
    addOptionRow();
    addCommandPanel();
    pnlSearch = named(new TSearchRow(*memReceive, this), "pnlSearch");
    static_cast<QVBoxLayout *>(layout())->insertWidget(
        layout()->indexOf(memReceive) + 1, pnlSearch);
    pnlLines = named(new TLineToggles(session_, stbStatus), "pnlLines");
    const int barHeight = stbStatus->sizeHint().height();
    stbStatus->addPermanentWidget(pnlLines);
    // The bar is laid out afresh: the window adds what it grew; the receive area keeps its size.
    resize(width(), height() + stbStatus->sizeHint().height() - barHeight);
    FormCreate();
    connectHandlers();
}

TfrmMain::~TfrmMain()
{
    // The plot window reads the feed, which goes with the window's members, before its children.
    delete plotWindow_;
    // Releases a polling thread waiting to hand over; nothing is posted to the window any more.
    received_.CloseHandOver();
    // FormDestroy.
    CloseCaptureFile();
}

void TfrmMain::buildControls()
{
    resize(524, 360);
    buildReceiveArea();
    QLayout *portRow = buildPortRow();
    QLayout *sendRow = buildSendRow();
    buildAuthorButton();
    QLayout *textRow = buildTextRow();
    QLayout *captureRow = buildCaptureRow();
    Timer1 = named(new TRepeatTimer(this), "Timer1");
    stbStatus = named(new TStatusBar(session_.Status(), this), "stbStatus");

    auto *rows12 = new QVBoxLayout;
    rows12->setSpacing(4);
    rows12->addLayout(portRow);
    rows12->addLayout(sendRow);
    auto *top = new QHBoxLayout;
    top->setSpacing(2);
    top->addLayout(rows12, 1);
    top->addWidget(spbtnEmail, 0, Qt::AlignTop);

    auto *strip = new QWidget(this);
    strip->setFixedHeight(141);
    auto *stripLayout = new QVBoxLayout(strip);
    stripLayout->setContentsMargins(0, 0, 0, 4);
    stripLayout->setSpacing(4);
    stripLayout->addLayout(top);
    stripLayout->addLayout(textRow);
    stripLayout->addLayout(captureRow);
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

void TfrmMain::buildReceiveArea()
{
    memReceive = named(new TReceiveView(this), "memReceive");
    memReceive->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memReceive->setAccessibleName(tr("接收的数据"));
}

QLayout *TfrmMain::buildPortRow()
{
    btnSetParam = named(button(tr("设置端口"), this), "btnSetParam");
    btnOpen = named(button(tr("打开端口"), this), "btnOpen");
    btnClose = named(button(tr("关闭端口"), this), "btnClose");
    shpComState = named(new TLamp(this), "shpComState");
    shpComState->setAccessibleName(tr("端口状态"));
    btnClear = named(button(tr("清空显示区"), this), "btnClear");
    btnStopView = named(button(tr("停止显示"), this), "btnStopView");
    btnPlot = named(button(tr("波形"), this, { 48, 25 }), "btnPlot");
    btnPlot->setAccessibleName(tr("打开波形窗口"));
    btnPlot->setToolTip(tr("把收到的每行数字画成曲线（Ctrl+Shift+P）。"));
    btnPlot->setShortcut(QKeySequence("Ctrl+Shift+P"));

    auto *row = new QHBoxLayout;
    row->addWidget(btnSetParam);
    row->addWidget(btnOpen);
    row->addWidget(btnClose);
    row->addSpacing(4);
    row->addWidget(shpComState);
    // An addition: in the room the row leaves before the buttons at its right.
    row->addSpacing(12);
    row->addWidget(btnPlot);
    row->addStretch();
    row->addWidget(btnClear);
    row->addWidget(btnStopView);
    return row;
}

QLayout *TfrmMain::buildSendRow()
{
    btnSend = named(button(tr("发送"), this, { 63, 43 }), "btnSend");
    chkRepeat = named(checkBox(tr("连续发送"), false, this), "chkRepeat");
    edtSleep = named(new QLineEdit("200", this), "edtSleep");
    edtSleep->setFixedWidth(49);
    // Labels name their edits for screen readers, through their buddies.
    auto *lblSleep = new QLabel(tr("间隔："), this);
    lblSleep->setBuddy(edtSleep);
    auto *lblMs = new QLabel(tr("毫秒"), this);
    ckbHexSend = named(checkBox(tr("十六进制发送"), true, this), "ckbHexSend");
    ckbHexShow = named(checkBox(tr("十六进制显示"), true, this), "ckbHexShow");
    chbAutoClear = named(checkBox(tr("自动清空"), false, this), "chbAutoClear");
    chbViewFlag = named(checkBox(tr("显示标示"), false, this), "chbViewFlag");
    chbSaveToFile = named(checkBox(tr("保存到文件"), false, this), "chbSaveToFile");
    chbBinSave = named(checkBox(tr("二进制保存"), false, this), "chbBinSave");

    auto column = [](std::initializer_list<QWidget *> boxes) {
        auto *l = new QVBoxLayout;
        l->setSpacing(0);
        for (QWidget *w : boxes)
            l->addWidget(w);
        return l;
    };
    auto *row = new QHBoxLayout;
    row->addWidget(btnSend);
    row->addWidget(chkRepeat);
    row->addWidget(lblSleep);
    row->addWidget(edtSleep);
    row->addWidget(lblMs);
    row->addStretch();
    row->addLayout(column({ ckbHexSend, ckbHexShow, chbAutoClear }));
    row->addLayout(column({ chbViewFlag, chbSaveToFile, chbBinSave }));
    return row;
}

void TfrmMain::buildAuthorButton()
{
    spbtnEmail = named(new QToolButton(this), "spbtnEmail");
    spbtnEmail->setAutoRaise(true);
    spbtnEmail->setFocusPolicy(Qt::NoFocus);
    spbtnEmail->setFixedSize(23, 75);
    spbtnEmail->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    spbtnEmail->setIcon(envelopeIcon());
    spbtnEmail->setAccessibleName(tr("作者"));
    QPalette blue = spbtnEmail->palette();
    blue.setColor(QPalette::ButtonText, Qt::blue);
    spbtnEmail->setPalette(blue);
}

QLayout *TfrmMain::buildTextRow()
{
    edtSendData = named(new QLineEdit(this), "edtSendData");
    // Plain text is sent whole, however long a paste is.
    edtSendData->setMaxLength(std::numeric_limits<int>::max());
    edtSendData->setToolTip(
        tr("在此处写入要发送的数据，如果是十六进制发送，则每个十六进制数据之间用空格隔开。"));
    auto *label = new QLabel(tr("发送的数据："), this);
    label->setBuddy(edtSendData);

    auto *row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(edtSendData, 1);
    textRow_ = row;
    return row;
}

QLayout *TfrmMain::buildCaptureRow()
{
    FileEdit = named(new QLineEdit(this), "FileEdit");
    FileEdit->setToolTip(tr("把接收到的数据保存到此处指定的文件中(需要选择[保存到文件]复选框)。"));
    btnOpenFile = named(new QToolButton(this), "btnOpenFile");
    btnOpenFile->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    btnOpenFile->setFixedSize(23, 22);
    btnOpenFile->setAccessibleName(tr("选择保存数据的文件"));
    btnOpenFile->setToolTip(tr("选择保存数据的文件"));
    auto *label = new QLabel(tr("数据保存到："), this);
    label->setBuddy(FileEdit);

    auto *row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(FileEdit, 1);
    row->addWidget(btnOpenFile);
    return row;
}

void TfrmMain::addOptionRow()
{
    pnlExtras = new TOptionRow(
        { dialogs_, session_, *edtSendData, *ckbHexSend,
            [this](const QString &note) {
                received_.Sent({}, QDateTime::currentMSecsSinceEpoch(), note.toStdString());
            } },
        this);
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

void TfrmMain::addCommandPanel()
{
    pnlCommands = new TCommandPanel({ dialogs_, session_,
        [this](const QString &text, const TSendFormat &format) { return SendText(text, format); },
        [this] { return pnlExtras->Encoding(); } }, this);
    pnlCommands->setObjectName("pnlCommands");
    pnlCommands->hide();
    pnlReplies
        = new TReplyPanel({ dialogs_, *replies_, [this] { return pnlExtras->Encoding(); } }, this);
    pnlReplies->setObjectName("pnlReplies");
    pnlReplies->hide();
    for (QWidget *w : std::initializer_list<QWidget *> { pnlExtras->cbChecksum,
             pnlExtras->lblChecksumBytes, pnlExtras->btnCommands, pnlExtras->btnReplies })
        textRow_->addWidget(w);
    // Under the send box, side by side; while shown they take their height from the receive area.
    auto *lists = new QHBoxLayout;
    lists->setSpacing(8);
    lists->addWidget(pnlCommands, 1);
    lists->addWidget(pnlReplies, 1);
    auto *panel = static_cast<QVBoxLayout *>(layout());
    panel->insertLayout(panel->indexOf(memReceive), lists);
    connect(pnlExtras->btnCommands, &QToolButton::toggled, pnlCommands, &QWidget::setVisible);
    connect(pnlExtras->btnReplies, &QToolButton::toggled, pnlReplies, &QWidget::setVisible);
    // Last, after every control the window had before them.
    QWidget *previous = btnPlot;
    for (QWidget *next :
        QList<QWidget *> { pnlExtras->cbChecksum, pnlExtras->btnCommands, pnlExtras->btnReplies }
            + pnlCommands->FocusOrder() + pnlReplies->FocusOrder())
        setTabOrder(std::exchange(previous, next), next);
}

void TfrmMain::FormCreate()
{
    display_->ResetCount();
    setMinimumSize(size());
    for (QWidget *w : findChildren<QWidget *>())
        w->setToolTipDuration(60000);
    spbtnEmail->setText(tr("作\n者"));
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
    connect(stbStatus->chkReopen, &QCheckBox::toggled, &session_, &TPortSession::SetReopen);
    connect(&session_, &TPortSession::StateChanged, this, &TfrmMain::UpdatePortState);
    connect(&session_, &TPortSession::Closed, this, &TfrmMain::portClosed);
    connect(&session_, &TPortSession::Tell, this, &TfrmMain::tell);
    connect(&session_, &TPortSession::CountsReset, this, &TfrmMain::resetCounts);
    connect(&session_, &TPortSession::CatchUp, this, [this] { drain(true); });
    connect(&session_, &TPortSession::SettingsChanged, this, &TfrmMain::PortSettingsChanged);
    session_.SetTransferStop([this] { return pnlExtras->PortClosed(); });
    connect(chbSaveToFile, &QCheckBox::toggled, this, guarded(&TfrmMain::chbSaveToFileClick));
    connect(chbBinSave, &QCheckBox::toggled, this, guarded(&TfrmMain::chbSaveToFileClick));
    // The polling thread captures with the states these boxes and the file name hold.
    for (QCheckBox *box : { chbSaveToFile, chbBinSave, ckbHexShow, pnlExtras->chbTimeStamp })
        connect(box, &QCheckBox::toggled, this, &TfrmMain::mirrorCaptureMode);
    connect(FileEdit, &QLineEdit::textChanged, this, [this](const QString &text) { received_.SetCaptureName(text); });
    connect(replies_, &TAutoReply::Stopped, this,
        [this](const QString &why) { tell(why, TPortSession::Note::Warning); });
    connect(&session_, &TPortSession::Closed, replies_, &TAutoReply::Reset);
    connect(&session_, &TPortSession::Closed, this, [this] { received_.PortClosed(); });
    connect(pnlExtras->chbFrames, &QCheckBox::toggled, this, &TfrmMain::mirrorFrames);
    connect(pnlExtras->speFramePause, &QSpinBox::valueChanged, this, &TfrmMain::mirrorFrames);
    // A character split between a text chunk and a hex chunk is not one character.
    connect(ckbHexShow, &QCheckBox::toggled, this, [this] { display_->ResetDecoder(); });
    // Text beside hex means something only while hex is shown.
    connect(ckbHexShow, &QCheckBox::toggled, pnlExtras->chbAppendText, &QWidget::setEnabled);
    pnlExtras->chbAppendText->setEnabled(ckbHexShow->isChecked());
    // Its columns line up only in a font of fixed pitch.
    const auto fixedPitch = [this] {
        memReceive->SetFixedPitch(
            ckbHexShow->isChecked() && pnlExtras->chbAppendText->isChecked());
    };
    connect(ckbHexShow, &QCheckBox::toggled, this, fixedPitch);
    connect(pnlExtras->chbAppendText, &QCheckBox::toggled, this, fixedPitch);
    fixedPitch();
    connect(pnlExtras->cbEncoding, &QComboBox::currentIndexChanged, this, [this] {
        dialogs_.Guard(this, [&] { display_->SetEncoding(pnlExtras->Encoding()); });
        replies_->SetEncoding(pnlExtras->Encoding());
    });
}

void TfrmMain::mirrorCaptureMode()
{
    received_.SetCaptureMode({ chbSaveToFile->isChecked(), chbBinSave->isChecked(),
        ckbHexShow->isChecked(), pnlExtras->chbTimeStamp->isChecked() });
}

void TfrmMain::mirrorFrames()
{
    const std::optional<std::chrono::milliseconds> pause = pnlExtras->FramePause();
    received_.SetFrames(pause);
    // The pause is measured where the bytes are read: they must be read soon after they come.
    session_.SetInputTiming(pause.has_value(),
        pause ? uint32_t(TFrameSplitter::ReadWithin(*pause).count()) : TPort::kDefaultStreamPause);
    replies_->SetFrames(pause.has_value());
}

void TfrmMain::UpdatePortState()
{
    if (session_.Connecting())
        shpComState->SetState(Qt::darkYellow, tr("正在连接端口…"));
    else if (Port1->Opened())
        shpComState->SetState(Qt::red, tr("端口处于打开状态。"));
    else
        shpComState->SetState(Qt::blue, tr("端口处于关闭状态。"));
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
    session_.Open();
}

void TfrmMain::btnCloseClick()
{
    session_.Close();
}

void TfrmMain::portClosed(bool wasOpen)
{
    if (wasOpen)
        StopRepeatSend();
    CloseCaptureFile();
}

void TfrmMain::tell(const QString &text, TPortSession::Note note)
{
    static constexpr TDialogs::Icon icons[] = { TDialogs::Icon::None, TDialogs::Icon::Warning,
        TDialogs::Icon::Information };
    dialogs_.Message(this, ApplicationTitle(), text, icons[int(note)]);
}

void TfrmMain::btnSetParamClick()
{
    if (!CfgForm)
        return;
    CfgForm->LoadFrom(*Port1);
    if (dialogs_.Exec(*CfgForm) != QDialog::Accepted)
        return;
    session_.ChangeSettings(CfgForm->PortName(), [this](TPort &port) { CfgForm->StoreTo(port); });
}

void TfrmMain::Inform(const QString &text)
{
    dialogs_.Inform(this, text);
}

void TfrmMain::btnSendClick(QObject *sender)
{
    const bool fromRepeat = sender == chkRepeat;
    const QString text = edtSendData->text();
    if (!session_.Opened()) {
        if (!(fromRepeat && text.isEmpty()))
            Inform(tr("端口未打开。"));
        return;
    }
    if (text.isEmpty()) {
        if (!fromRepeat) {
            Inform(tr("请输入发送数据。"));
            edtSendData->setFocus();
        }
        return;
    }
    if (!startSend(text, ckbHexSend->isChecked())) {
        edtSendData->setFocus();
        return;
    }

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

bool TfrmMain::startSend(const QString &text, bool hex)
{
    if (hex && !IsHexSendText(text.toLocal8Bit().toStdString())) {
        Inform(tr("无效的十六进制数。"));
        return false;
    }
    if (chbSaveToFile->isChecked())
        OpenCaptureFile();
    pnlExtras->Sent(text, hex);
    return true;
}

bool TfrmMain::SendText(const QString &text, const TSendFormat &format)
{
    if (!session_.Opened()) {
        Inform(tr("端口未打开。"));
        return false;
    }
    if (!startSend(text, format.hex))
        return false;
    write(text, format);
    return true;
}

void TfrmMain::SendOnce()
{
    if (session_.Opened())
        write(edtSendData->text(), pnlExtras->SendFormat());
}

void TfrmMain::write(const QString &text, const TSendFormat &format)
{
    std::vector<uint8_t> bytes = SendBytes(text, format);
    if (bytes.empty())
        return;
    std::function<void(std::span<const uint8_t>)> shown;
    if (pnlExtras->chbShowSent->isChecked())
        // As the writer begins to write them, so that they show behind what was read before and
        // ahead of any answer to them.
        shown = [this](std::span<const uint8_t> going) {
            received_.Sent({ going.begin(), going.end() }, QDateTime::currentMSecsSinceEpoch());
        };
    session_.Writer().Send(std::move(bytes), std::move(shown));
}

void TfrmMain::Timer1Timer()
{
    // A tick that falls due while the last send is still going out (a device that does not take
    // data) is skipped, so that sends never pile up.
    if (!chkRepeat->isChecked() || edtSendData->text().isEmpty() || !session_.Writer().Idle())
        return;
    SendOnce();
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
    const QString name = dialogs_.ChooseFileName(this, tr("选择保存数据的文件"), FileEdit->text());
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
        if (!item.sent)
            plot_.Take(item);
        if (item.deviceGone) {
            gone = true;
        } else if (item.epoch == received_.Epoch()) {
            // Chunks from before a stop or a clear are not shown.
            try {
                const TReceiveDisplay::Options options { ckbHexShow->isChecked(),
                    chbViewFlag->isChecked(), chbAutoClear->isChecked(),
                    pnlExtras->chbTimeStamp->isChecked(), pnlExtras->chbAppendText->isChecked() };
                if (item.sent && !item.note.empty()) {
                    display_->ShowSentNote(
                        QString::fromStdString(item.note), item.readAtMs, options);
                } else if (item.sent) {
                    display_->ShowSent(item.bytes, item.readAtMs, options);
                } else {
                    display_->Show(item.bytes, item.readAtMs, options);
                    if (item.paused)
                        display_->Paused(options);
                    replies_->Received(item.bytes);
                }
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
        // While data flows, come back for more at a pace of its own instead of being woken for
        // every chunk.
        drainTimer_.start();
    session_.Status().SetReceived(received_.ReceivedBytes());
    if (gone)
        session_.DeviceGone();
}

void TfrmMain::resetCounts()
{
    received_.ResetReceivedBytes();
    session_.Status().ResetCounts();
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
    display_->Cleared();
    display_->ResetCount();
}

void TfrmMain::btnStopViewClick()
{
    const bool stop = btnStopView->text() != tr("继续显示");
    btnStopView->setText(stop ? tr("继续显示") : tr("停止显示"));
    received_.SetDisplayStopped(stop);
    // What was already taken in shows now, at the click; nothing handed over before it follows.
    if (stop)
        memReceive->Flush();
}

void TfrmMain::spbtnEmailClick()
{
    dialogs_.OpenUrl(QUrl(QStringLiteral("mailto:" SERIALDESK_CONTACT_EMAIL)));
}
