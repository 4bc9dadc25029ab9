#include "StatusBar.h"

#include "Lamp.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QToolButton>

namespace {

QColor lineColor(TStatusModel::Line line)
{
    switch (line) {
    case TStatusModel::Line::On:
        return { 0, 170, 0 };
    case TStatusModel::Line::Off:
        return { 90, 90, 90 };
    default:
        return { 215, 215, 215 };
    }
}

QString lineWord(TStatusModel::Line line)
{
    switch (line) {
    case TStatusModel::Line::On:
        return TStatusBar::tr("开");
    case TStatusModel::Line::Off:
        return TStatusBar::tr("关");
    default:
        return TStatusBar::tr("未知");
    }
}

} // namespace

void TElidedLabel::SetFullText(const QString &text)
{
    full_ = text;
    setAccessibleDescription(text);
    setHidden(text.isEmpty());
    elide();
}

void TElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    elide();
}

void TElidedLabel::elide()
{
    // Until it is laid out there is no width to fit.
    setText(isVisible() ? fontMetrics().elidedText(full_, Qt::ElideMiddle, contentsRect().width())
                        : full_);
}

TStatusBar::TStatusBar(const TStatusModel &model, QWidget *parent)
    : QStatusBar(parent)
    , model_(model)
{
    setSizeGripEnabled(false);
    setAccessibleName(tr("状态栏"));

    lblPort = new TElidedLabel(this);
    lblPort->setAccessibleName(tr("端口"));
    lblRuns = new TElidedLabel(this);
    lblRuns->setAccessibleName(tr("设备实际运行的设置"));
    QPalette warning = lblRuns->palette();
    warning.setColor(QPalette::WindowText, QColor(200, 80, 0));
    lblRuns->setPalette(warning);
    lblReplug = new TElidedLabel(this);
    lblReplug->setAccessibleName(tr("重新打开端口"));
    // They share what the counts, the modem lines and the box leave, the port the most.
    for (QLabel *label : { lblPort, lblRuns, lblReplug })
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    btnCounts = new QToolButton(this);
    btnCounts->setAutoRaise(true);
    btnCounts->setAccessibleName(tr("收发字节数"));
    btnCounts->setToolTip(tr("打开端口以来收到和发出的字节数，单击清零"));

    auto *modem = new QWidget(this);
    modem->setAccessibleName(tr("调制解调器输入线"));
    auto *lines = new QHBoxLayout(modem);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    for (size_t i = 0; i < shpModem.size(); ++i) {
        shpModem[i] = new TLamp(modem);
        shpModem[i]->setFixedSize(9, 9);
        shpModem[i]->setAccessibleName(TStatusModel::ModemLineNames[i]);
        modemNames_[i] = new QLabel(TStatusModel::ModemLineNames[i], modem);
        lines->addWidget(shpModem[i]);
        lines->addWidget(modemNames_[i]);
        lines->addSpacing(3);
    }

    chkReopen = new QCheckBox(tr("自动重连"), this);
    chkReopen->setAccessibleName(tr("设备重新接入时自动重新打开端口"));
    chkReopen->setToolTip(tr("端口因设备拔出而关闭后，设备重新接入时以相同的设置重新打开它"));

    for (auto [widget, name] : std::initializer_list<std::pair<QObject *, const char *>> {
             { lblPort, "lblPort" }, { lblRuns, "lblRuns" }, { lblReplug, "lblReplug" },
             { btnCounts, "btnCounts" }, { chkReopen, "chkReopen" } })
        widget->setObjectName(name);

    addWidget(lblPort, 3);
    addWidget(lblRuns, 1);
    addWidget(lblReplug, 1);
    addPermanentWidget(btnCounts);
    addPermanentWidget(modem);
    addPermanentWidget(chkReopen);

    connect(&model_, &TStatusModel::Changed, this, &TStatusBar::refresh);
    connect(&model_, &TStatusModel::CountsChanged, this, &TStatusBar::refreshCounts);
    refresh();
}

void TStatusBar::refresh()
{
    lblPort->SetFullText(model_.PortText());
    lblPort->setToolTip(model_.PortText());
    lblRuns->SetFullText(model_.RunsText());
    lblRuns->setToolTip(model_.RunsDetail());
    lblReplug->SetFullText(model_.ReplugText());
    for (size_t i = 0; i < shpModem.size(); ++i) {
        const TStatusModel::Line line = model_.ModemLine(TStatusModel::ModemLines[i]);
        shpModem[i]->SetState(
            lineColor(line), tr("%1：%2").arg(TStatusModel::ModemLineNames[i], lineWord(line)));
        modemNames_[i]->setForegroundRole(
            line == TStatusModel::Line::Unknown ? QPalette::PlaceholderText : QPalette::WindowText);
    }
    refreshCounts();
}

void TStatusBar::refreshCounts()
{
    btnCounts->setText(model_.CountsText());
    btnCounts->setAccessibleDescription(model_.CountsText());
}
