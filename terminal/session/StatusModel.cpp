#include "StatusModel.h"

#include "LineReport.h"
#include "PortMap.h"

#include <utility>

TStatusModel::TStatusModel(QObject *parent)
    : QObject(parent)
{
    modemTimer_.setInterval(RefreshMs);
    connect(&modemTimer_, &QTimer::timeout, this, &TStatusModel::readModem);
    countsTimer_.setSingleShot(true);
    countsTimer_.setInterval(RefreshMs);
    connect(&countsTimer_, &QTimer::timeout, this, [this] {
        if (std::exchange(countsPending_, false))
            countsChanged();
    });
}

void TStatusModel::PortChanged(const TPort &port, bool connecting)
{
    connecting_ = connecting;
    open_ = port.Opened() && !connecting;
    portNo_ = port.PortNo();
    refused_.clear();
    runs_.clear();
    if (open_ || connecting) {
        std::error_code ec;
        const auto device = pcomm::ResolvePort(portNo_, pcomm::DefaultPortMapDir(), ec);
        device_ = device ? QString::fromStdString(device->string()) : QString();
        asked_ = LineSummary(port);
        pcomm::LineState state;
        if (open_ && port.ReadLineState(state)) {
            refused_ = RefusedSettings(port, state);
            runs_ = LineSummary(state);
        }
    }
    readModem();
    emit Changed();
}

void TStatusModel::readModem()
{
    const int32_t modem = open_ ? pcomm::ModemStatus(portNo_) : SIO_NOMODEM;
    // Nothing more to learn while closed or from a device without modem lines.
    if (!open_ || modem == SIO_NOMODEM)
        modemTimer_.stop();
    else if (!modemTimer_.isActive())
        modemTimer_.start();
    if (modem != modem_) {
        modem_ = modem;
        emit Changed();
    }
}

void TStatusModel::SetReceived(uint64_t bytes)
{
    if (bytes == received_)
        return;
    received_ = bytes;
    countsChanged();
}

void TStatusModel::AddSent(int64_t bytes)
{
    if (bytes <= 0)
        return;
    sent_ += uint64_t(bytes);
    countsChanged();
}

void TStatusModel::ResetCounts()
{
    received_ = 0;
    sent_ = 0;
    countsTimer_.stop();
    countsPending_ = false;
    emit CountsChanged();
}

void TStatusModel::countsChanged()
{
    // Showing the counts on every chunk would cost more than receiving it.
    if (countsTimer_.isActive()) {
        countsPending_ = true;
        return;
    }
    emit CountsChanged();
    countsTimer_.start();
}

void TStatusModel::SetReplug(Replug state, QTime nextTry)
{
    if (state == replug_ && nextTry == nextTry_)
        return;
    replug_ = state;
    nextTry_ = nextTry;
    emit Changed();
}

QString TStatusModel::PortText() const
{
    if (connecting_) {
        QString text = tr("正在连接 COM%1").arg(portNo_);
        if (!device_.isEmpty())
            text += QStringLiteral(" · ") + device_;
        return text + QStringLiteral("…");
    }
    if (!open_)
        return tr("端口已关闭");
    QString text = QStringLiteral("COM%1").arg(portNo_);
    if (!device_.isEmpty())
        text += QStringLiteral(" · ") + device_;
    return text + QStringLiteral(" · ") + asked_;
}

QString TStatusModel::RunsText() const
{
    if (refused_.isEmpty())
        return {};
    return runs_ != asked_ ? tr("实际 ") + runs_ : tr("部分设置未生效");
}

QString TStatusModel::CountsText() const
{
    return tr("收 %1  发 %2").arg(received_).arg(sent_);
}

TStatusModel::Line TStatusModel::ModemLine(int32_t bit) const
{
    if (modem_ < 0)
        return Line::Unknown;
    return (modem_ & bit) ? Line::On : Line::Off;
}

QString TStatusModel::ReplugText() const
{
    switch (replug_) {
    case Replug::Waiting:
        return nextTry_.isValid()
            ? tr("等待重新连接，下次尝试 %1").arg(nextTry_.toString("HH:mm:ss"))
            : tr("等待设备重新接入…");
    case Replug::WaitingForPin:
        return tr("等待端口链接 %1 重新建立…")
            .arg(QString::fromStdString(pcomm::LinkName(portNo_)));
    case Replug::Reopened:
        return tr("设备重新接入，已重新打开");
    default:
        return {};
    }
}
