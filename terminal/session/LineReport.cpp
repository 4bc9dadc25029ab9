#include "LineReport.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdlib>

namespace {

const char *const parityNames[] = { "None", "Odd", "Even", "Mark", "Space" };

int parityIndex(int32_t mode)
{
    switch (mode & SIO_PARITY_MASK) {
    case SIO_P_ODD:
        return prOdd;
    case SIO_P_EVEN:
        return prEven;
    case SIO_P_MARK:
        return prMark;
    case SIO_P_SPACE:
        return prSpace;
    default:
        return prNone;
    }
}

QString onOff(bool on)
{
    return on ? QCoreApplication::translate("LineReport", "开")
              : QCoreApplication::translate("LineReport", "关");
}

} // namespace

QString LineSummary(const pcomm::LineState &state)
{
    return QStringLiteral("%1 %2%3%4")
        .arg(state.speed)
        .arg(5 + (state.mode & SIO_BITS_MASK))
        .arg(QChar(parityNames[parityIndex(state.mode)][0]))
        .arg((state.mode & SIO_STOP_2) ? 2 : 1);
}

QString LineSummary(const TPort &port)
{
    return LineSummary({ .speed = port.Speed(), .mode = port.GetMode() });
}

QStringList RefusedSettings(const TPort &port, const pcomm::LineState &state)
{
    QStringList refused;
    auto differs = [&](const QString &what, const QString &asked, const QString &runs) {
        if (asked != runs)
            refused << QCoreApplication::translate("LineReport", "%1 %2（实际 %3）")
                           .arg(what, asked, runs);
    };
    // Real UARTs round the speed to their divisor; 2 % off is the speed asked for.
    const int32_t speed = port.Speed();
    if (std::abs(int64_t(state.speed) - speed) * 50 > speed)
        differs(QCoreApplication::translate("LineReport", "波特率"), QString::number(speed),
            QString::number(state.speed));
    differs(QCoreApplication::translate("LineReport", "数据位"),
        QString::number(5 + port.DataBits()), QString::number(5 + (state.mode & SIO_BITS_MASK)));
    differs(QCoreApplication::translate("LineReport", "奇偶校验"), parityNames[port.Parity()],
        parityNames[parityIndex(state.mode)]);
    differs(QCoreApplication::translate("LineReport", "停止位"),
        QString::number(port.StopBits() == sbTwoStopBits ? 2 : 1),
        QString::number((state.mode & SIO_STOP_2) ? 2 : 1));
    differs(QCoreApplication::translate("LineReport", "RTS/CTS 流控制"),
        onOff(port.CTSFlowControl()), onOff(state.flow & SIO_CTS_FLOW));
    differs(QCoreApplication::translate("LineReport", "XON/XOFF 发送流控制"),
        onOff(port.OnOffOutFlowControl()), onOff(state.flow & SIO_XON_OUT));
    differs(QCoreApplication::translate("LineReport", "XON/XOFF 接收流控制"),
        onOff(port.OnOffInFlowControl()), onOff(state.flow & SIO_XON_IN));
    if (!state.raw)
        refused << QCoreApplication::translate("LineReport", "原始模式（终端仍会改写收发的字符）");
    if (state.modem >= 0) {
        differs(QStringLiteral("DTR"), onOff(port.DTR()), onOff(state.modem & SIO_MODEM_DTR));
        if (!port.CTSFlowControl())
            differs(QStringLiteral("RTS"), onOff(port.RTS()), onOff(state.modem & SIO_MODEM_RTS));
    }
    return refused;
}

QString RefusedSettingsText(const TPort &port, const pcomm::LineState &state)
{
    const QStringList refused = RefusedSettings(port, state);
    if (refused.isEmpty())
        return {};
    return QCoreApplication::translate(
        "LineReport", "端口已打开，但设备未接受以下设置：%1。\n设备实际运行于 %2。")
        .arg(refused.join(QCoreApplication::translate("LineReport", "、")), LineSummary(state));
}
