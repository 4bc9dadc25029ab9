#include "LineToggles.h"

#include "PortSession.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSpinBox>
#include <QToolButton>
#include <QWidgetAction>

#include <algorithm>

namespace {

constexpr int32_t kBits[] = { SIO_MODEM_DTR, SIO_MODEM_RTS };
constexpr const char *kNames[] = { "DTR", "RTS" };

} // namespace

TLineToggles::TLineToggles(TPortSession &session, QWidget *parent)
    : QWidget(parent)
    , session_(session)
{
    setAccessibleName(tr("调制解调器输出线"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    for (const TModemOutput line : { TModemOutput::Dtr, TModemOutput::Rts }) {
        const int i = int(line);
        auto *b = new QToolButton(this);
        b->setObjectName(i == 0 ? "btnDtr" : "btnRts");
        b->setText(kNames[i]);
        b->setCheckable(true);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::StrongFocus);
        b->setAccessibleName(i == 0 ? tr("DTR 输出线") : tr("RTS 输出线"));
        // No arrow: the status bar has little room, and the port's description needs it.
        b->setPopupMode(QToolButton::DelayedPopup);
        b->setContextMenuPolicy(Qt::CustomContextMenu);
        (i == 0 ? btnDtr : btnRts) = b;
        menus_[i] = menu(line, b);
        b->setMenu(menus_[i]);
        connect(b, &QToolButton::customContextMenuRequested, this,
            [this, b, i](const QPoint &at) { menus_[i]->popup(b->mapToGlobal(at)); });
        // The click has turned the check over already: that is the state asked for.
        connect(b, &QToolButton::clicked, this, [this, line](bool checked) {
            session_.SetLine(line, checked);
            refresh();
        });
        row->addWidget(b);
    }
    connect(&session_, &TPortSession::StateChanged, this, &TLineToggles::refresh);
    connect(&session_.Status(), &TStatusModel::Changed, this, &TLineToggles::refresh);
    refresh();
}

QMenu *TLineToggles::menu(TModemOutput line, QToolButton *button)
{
    const int i = int(line);
    auto *m = new QMenu(button);
    m->setAccessibleName(tr("%1 脉冲").arg(kNames[i]));
    QAction *pulse = m->addAction(tr("%1 脉冲（%2 毫秒）").arg(kNames[i]).arg(pulseMs_));
    pulse->setObjectName(i == 0 ? "actPulseDtr" : "actPulseRts");
    connect(pulse, &QAction::triggered, this, [this, line] { Pulse(line); });

    auto *lengthRow = new QWidget(m);
    auto *layout = new QHBoxLayout(lengthRow);
    layout->setContentsMargins(8, 2, 8, 2);
    auto *spin = new QSpinBox(lengthRow);
    spin->setRange(kShortestPulseMs, kLongestPulseMs);
    spin->setValue(pulseMs_);
    spin->setSuffix(tr(" 毫秒"));
    spin->setAccessibleName(tr("脉冲长度"));
    auto *label = new QLabel(tr("脉冲长度："), lengthRow);
    label->setBuddy(spin);
    layout->addWidget(label);
    layout->addWidget(spin);
    auto *lengthAction = new QWidgetAction(m);
    lengthAction->setDefaultWidget(lengthRow);
    m->addAction(lengthAction);
    lengths_[i] = spin;
    connect(spin, &QSpinBox::valueChanged, this, &TLineToggles::SetPulseMs);

    m->addSeparator();
    QAction *esp = m->addAction(tr("ESP32 复位进入下载模式"));
    esp->setObjectName("actEsp32Boot");
    esp->setToolTip(tr("DTR 关、RTS 开（EN 拉低），100 毫秒后 DTR 开、RTS 关（IO0 拉低，EN 释放），"
                       "再过 50 毫秒 DTR 关"));
    connect(esp, &QAction::triggered, this, &TLineToggles::ResetIntoBootLoader);
    return m;
}

void TLineToggles::SetPulseMs(int32_t ms)
{
    ms = std::clamp(ms, kShortestPulseMs, kLongestPulseMs);
    if (ms == pulseMs_)
        return;
    pulseMs_ = ms;
    for (QSpinBox *spin : lengths_)
        spin->setValue(ms);
    for (QMenu *m : menus_)
        m->actions().front()->setText(
            tr("%1 脉冲（%2 毫秒）").arg(kNames[m == menus_[0] ? 0 : 1]).arg(ms));
    emit PulseMsChanged();
}

void TLineToggles::Pulse(TModemOutput line)
{
    const bool on = (line == TModemOutput::Dtr ? btnDtr : btnRts)->isChecked();
    session_.PlayLines(PulseSteps(line, on, pulseMs_));
}

void TLineToggles::ResetIntoBootLoader()
{
    session_.PlayLines(Esp32BootLoaderSteps());
}

void TLineToggles::refresh()
{
    const TStatusModel &status = session_.Status();
    QString why;
    if (!session_.Opened())
        why = tr("端口未打开");
    else if (session_.Busy())
        why = tr("正在设置端口…");
    else if (status.ModemLine(SIO_MODEM_DTR) == TStatusModel::Line::Unknown)
        why = tr("此端口没有调制解调器控制线（如伪终端、原始 TCP 端口），无法设置 DTR 和 RTS");
    for (const int i : { 0, 1 }) {
        QToolButton *b = i == 0 ? btnDtr : btnRts;
        const bool on = status.ModemLine(kBits[i]) == TStatusModel::Line::On;
        b->setEnabled(why.isEmpty());
        b->setChecked(why.isEmpty() && on);
        b->setToolTip(why.isEmpty() ? tr("%1：%2。单击切换，右键可发脉冲或让 ESP32 进入下载模式")
                                          .arg(kNames[i], on ? tr("开") : tr("关"))
                                    : why);
        b->setAccessibleDescription(b->toolTip());
    }
}
