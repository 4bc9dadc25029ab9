#include "StatusModel.h"

#include "LineReport.h"
#include "PortMap.h"

TStatusModel::TStatusModel(QObject *parent)
    : QObject(parent)
{
    modemTimer_.setInterval(ModemReadMs);
    connect(&modemTimer_, &QTimer::timeout, this, &TStatusModel::readModem);
}

void TStatusModel::PortChanged(const TPort &port)
{
    open_ = port.Opened();
    portNo_ = port.PortNo();
    refused_.clear();
    runs_.clear();
    if (open_) {
        std::error_code ec;
        const auto device = pcomm::ResolvePort(portNo_, pcomm::DefaultPortMapDir(), ec);
        device_ = device ? QString::fromStdString(device->string()) : QString();
        asked_ = LineSummary(port);
        pcomm::LineState state;
        if (port.ReadLineState(state)) {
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
    emit CountsChanged();
}

void TStatusModel::AddSent(int64_t bytes)
{
    if (bytes <= 0)
        return;
    sent_ += uint64_t(bytes);
    emit CountsChanged();
}

void TStatusModel::ResetCounts()
{
    received_ = 0;
    sent_ = 0;
    emit CountsChanged();
}

void TStatusModel::SetReplug(Replug state)
{
    if (state == replug_)
        return;
    replug_ = state;
    emit Changed();
}

QString TStatusModel::PortText() const
{
    if (!open_)
        return QStringLiteral("端口已关闭");
    QString text = QStringLiteral("COM%1").arg(portNo_);
    if (!device_.isEmpty())
        text += QStringLiteral(" · ") + device_;
    return text + QStringLiteral(" · ") + asked_;
}

QString TStatusModel::RunsText() const
{
    if (refused_.isEmpty())
        return {};
    return runs_ != asked_ ? QStringLiteral("实际 ") + runs_ : QStringLiteral("部分设置未生效");
}

QString TStatusModel::CountsText() const
{
    return QStringLiteral("收 %1  发 %2").arg(received_).arg(sent_);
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
        return QStringLiteral("等待设备重新接入…");
    case Replug::Reopened:
        return QStringLiteral("设备重新接入，已重新打开");
    default:
        return {};
    }
}
