#include "Config.h"

#include "PortHints.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

QComboBox *dropDownList(const QStringList &items, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->addItems(items);
    return box;
}

} // namespace

TCfgForm::TCfgForm(QWidget *parent)
    : QDialog(parent,
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
            | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName("CfgForm");
    setWindowTitle(tr("通讯设置"));
    setFixedSize(314, 251);
    buildControls();
    FormCreate();
    connect(chHw, &QCheckBox::toggled, this, &TCfgForm::chHwClick);
    connect(cbPort, &QComboBox::editTextChanged, this, &TCfgForm::ShowDevice);
    // A speed being typed may not be one yet: no OK until it is.
    connect(cbBaudRate, &QComboBox::editTextChanged, this,
        [this] { CfgOK->setEnabled(TypedSpeed().has_value()); });
    connect(CfgOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(CfgCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TCfgForm::buildControls()
{
    GroupBox1 = new QGroupBox(tr(" 端口设置 "), this);
    cbPort = new QComboBox(GroupBox1);
    cbPort->setEditable(true);
    // Any name may be typed and its case matters (the exchange compares names exactly): the list
    // must neither grow from what is typed nor turn "com1" into the item "COM1" on Enter or when
    // the box loses focus, which a case-insensitive completer would do.
    cbPort->setInsertPolicy(QComboBox::NoInsert);
    cbPort->completer()->setCaseSensitivity(Qt::CaseSensitive);
    cbPort->completer()->setCompletionMode(QCompleter::PopupCompletion);
    // The enumeration's speeds keep their indexes; the fast ones follow, and any other speed
    // may be typed.
    QStringList speeds;
    for (int32_t speed : OfferedSpeeds())
        speeds << QString::number(speed);
    cbBaudRate = dropDownList(speeds, GroupBox1);
    cbBaudRate->setEditable(true);
    cbBaudRate->setInsertPolicy(QComboBox::NoInsert);
    // Inline completion would turn a typed 1 into 110 before the user is done.
    cbBaudRate->completer()->setCompletionMode(QCompleter::PopupCompletion);
    cbBaudRate->setValidator(new QIntValidator(SIO_MIN_SPEED, SIO_MAX_SPEED, cbBaudRate));
    cbBaudRate->setToolTip(
        tr("可选择或输入 %1 到 %2 之间的波特率").arg(SIO_MIN_SPEED).arg(SIO_MAX_SPEED));
    cbParity = dropDownList({ "None", "Odd", "Even", "Mark", "Space" }, GroupBox1);
    cbByteSize = dropDownList({ "5", "6", "7", "8" }, GroupBox1);
    cbStopBits = dropDownList({ "1", "2" }, GroupBox1);
    GroupBox2 = new QGroupBox(tr(" 流控制 "), this);
    chHw = new QCheckBox(tr("RTS/CTS 流控制 "), GroupBox2);
    chSw = new QCheckBox(tr("XON/XOFF 流控制 "), GroupBox2);
    CfgOK = new QPushButton(tr("确定"), this);
    CfgOK->setDefault(true);
    CfgCancel = new QPushButton(tr("取消"), this);
    GroupBox3 = new QGroupBox(tr(" 输出状态 "), this);
    chDtr = new QCheckBox("DTR", GroupBox3);
    chRts = new QCheckBox("RTS", GroupBox3);
    lblDevice = new QLabel(GroupBox1);
    lblDevice->setWordWrap(true);
    lblDevice->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblDevice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblDevice->setAccessibleName(tr("端口对应的设备"));

    for (auto [widget, name] : std::initializer_list<std::pair<QObject *, const char *>> {
             { GroupBox1, "GroupBox1" }, { cbPort, "cbPort" }, { cbBaudRate, "cbBaudRate" },
             { cbParity, "cbParity" }, { cbByteSize, "cbByteSize" }, { cbStopBits, "cbStopBits" },
             { GroupBox2, "GroupBox2" }, { chHw, "chHw" }, { chSw, "chSw" }, { CfgOK, "CfgOK" },
             { CfgCancel, "CfgCancel" }, { GroupBox3, "GroupBox3" }, { chDtr, "chDtr" },
             { chRts, "chRts" }, { lblDevice, "lblDevice" } })
        widget->setObjectName(name);

    // The port box and the device it leads to across the top; the four line settings in two
    // columns below.
    auto *settings = new QGridLayout(GroupBox1);
    settings->setContentsMargins(8, 2, 8, 6);
    settings->setHorizontalSpacing(4);
    settings->setVerticalSpacing(3);
    auto add = [&](const QString &caption, QComboBox *box, int row, int column) {
        auto *label = new QLabel(caption, GroupBox1);
        label->setBuddy(box);
        settings->addWidget(label, row, column);
        settings->addWidget(box, row, column + 1);
    };
    add(tr("端口名称："), cbPort, 0, 0);
    // Two lines: room for a device path and a long product name; the tooltip holds the rest.
    lblDevice->setFixedHeight(2 * lblDevice->fontMetrics().lineSpacing());
    settings->addWidget(lblDevice, 1, 0, 1, 5);
    add(tr("波特率："), cbBaudRate, 2, 0);
    add(tr("奇偶校验："), cbParity, 3, 0);
    add(tr("数据位："), cbByteSize, 2, 3);
    add(tr("停止位："), cbStopBits, 3, 3);
    settings->setColumnMinimumWidth(2, 10);
    settings->setColumnStretch(1, 1);
    settings->setColumnStretch(4, 1);

    auto column = [](QGroupBox *group, std::initializer_list<QCheckBox *> boxes) {
        auto *l = new QVBoxLayout(group);
        l->setContentsMargins(8, 2, 8, 4);
        l->setSpacing(0);
        for (QCheckBox *box : boxes)
            l->addWidget(box);
    };
    column(GroupBox2, { chHw, chSw });
    column(GroupBox3, { chDtr, chRts });

    auto *buttons = new QVBoxLayout;
    buttons->setSpacing(6);
    buttons->addStretch();
    for (QPushButton *b : { CfgOK, CfgCancel }) {
        b->setFixedWidth(60);
        buttons->addWidget(b);
    }
    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(4);
    bottom->addWidget(GroupBox2, 1);
    bottom->addWidget(GroupBox3);
    bottom->addLayout(buttons);

    auto *client = new QVBoxLayout(this);
    client->setContentsMargins(8, 4, 8, 6);
    client->setSpacing(4);
    client->addWidget(GroupBox1);
    client->addLayout(bottom);
    client->addStretch();

    QWidget *order[] = { cbPort, cbBaudRate, cbParity, cbByteSize, cbStopBits, chHw, chSw, CfgOK,
        CfgCancel, chDtr, chRts };
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void TCfgForm::FormCreate()
{
    for (int32_t i = 1; i <= FixedPortCount; ++i)
        cbPort->addItem(QStringLiteral("COM%1").arg(i));
}

void TCfgForm::chHwClick()
{
    chRts->setEnabled(!chHw->isChecked());
}

void TCfgForm::LoadFrom(const TPort &port)
{
    cbPort->setEditText(QString::fromStdString(port.Port()));
    const QString speed = QString::number(port.Speed());
    cbBaudRate->setCurrentIndex(cbBaudRate->findText(speed));
    cbBaudRate->setEditText(speed);
    cbParity->setCurrentIndex(port.Parity());
    cbByteSize->setCurrentIndex(port.DataBits());
    cbStopBits->setCurrentIndex(port.StopBits());
    chDtr->setChecked(port.DTR());
    chRts->setChecked(port.RTS());
    chHw->setChecked(port.CTSFlowControl());
    chSw->setChecked(port.OnOffOutFlowControl());
}

void TCfgForm::StoreTo(TPort &port) const
{
    port.SetPort(PortName());
    if (const auto named = BaudRateFromName("br" + cbBaudRate->currentText().toStdString()))
        port.SetBaudRate(*named);
    else
        port.SetSpeed(TypedSpeed().value_or(port.Speed()));
    port.SetParity(TParityBits(cbParity->currentIndex()));
    port.SetDataBits(TDataBits(cbByteSize->currentIndex()));
    port.SetStopBits(TStopBits(cbStopBits->currentIndex()));
    port.SetRTS(chRts->isChecked());
    port.SetDTR(chDtr->isChecked());
    port.SetCTSFlowControl(chHw->isChecked());
    port.SetDSRFlowControl(chHw->isChecked());
    port.SetOnOffOutFlowControl(chSw->isChecked());
    port.SetOnOffInFlowControl(chSw->isChecked());
}

std::optional<int32_t> TCfgForm::TypedSpeed() const
{
    bool ok = false;
    const int speed = cbBaudRate->currentText().toInt(&ok);
    return ok && IsLineSpeed(speed) ? std::optional<int32_t>(speed) : std::nullopt;
}

std::string TCfgForm::PortName() const
{
    return cbPort->currentText().toStdString();
}

void TCfgForm::showEvent(QShowEvent *event)
{
    // A spontaneous show is the window system restoring the dialog: nothing to refresh or move.
    if (event->spontaneous()) {
        QDialog::showEvent(event);
        return;
    }
    RefreshPortList();
    QDialog::showEvent(event);
    if (const QScreen *s = screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(s->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TCfgForm::RefreshPortList()
{
    const QString typed = cbPort->currentText();
    while (cbPort->count() > FixedPortCount)
        cbPort->removeItem(FixedPortCount);
    cbPort->addItems(ExtraPortNames(pcomm::ListPorts(pcomm::DefaultPortMapDir())));
    cbPort->setEditText(typed);
    ShowDevice();
}

void TCfgForm::ShowDevice()
{
    const QString label = DeviceLabel(PortName(), pcomm::DefaultPortMapDir());
    lblDevice->setText(label);
    lblDevice->setToolTip(label);
}
