/*
 * Turns port state into Chinese text for the user: a label for a typed port name, a line for a
 * failed open and a note after a successful one. The label and the failure line both resolve the
 * number through the port map first, then branch on a resolution error, no device, a network URL
 * or a local path. The helpers in the unnamed namespace word the cases that need more than one
 * fixed sentence. An empty string means there is nothing to add. Nothing is cached here, so each
 * answer reflects the map and devices at the time of the call.
 */
#include "PortHints.h"

#include "PComm.h"
#include "Port.h"

#include <QCoreApplication>

#include <grp.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

QString text(const fs::path &path)
{
    return QString::fromStdString(path.string());
}

// Joining the group helps only when the group may read and write, and the root group is no
// group to join for a serial port.
QString noAccess(const fs::path &device)
{
    const QString cannot
        = QCoreApplication::translate("PortHints", "当前用户无权打开 %1").arg(text(device));
    struct stat st = {};
    // stat follows links, so the group and mode are those of the device a pinned link leads to.
    // Both group bits must be set: mode 0660 goes on to the group advice, while 0640 gets the
    // plain sentence.
    if (::stat(device.c_str(), &st) != 0 || st.st_gid == 0
        || (st.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP))
        return cannot + QCoreApplication::translate("PortHints", "。");
    // The result points to storage that a later group lookup may overwrite, so the name is copied
    // into a QString before returning. It is null when the group id has no entry.
    const group *owner = ::getgrgid(st.st_gid);
    if (!owner)
        return cannot + QCoreApplication::translate("PortHints", "。");
    const QString join = QCoreApplication::translate(
        "PortHints", "，它属于 %1 组。请执行 sudo usermod -aG %1 $USER 加入该组，然后重新登录。");
    // The group name fills both %1 marks in join before the two parts are joined. Calling arg on
    // the whole sentence would also replace a %1 occurring in the device path.
    return cannot + join.arg(QString::fromLocal8Bit(owner->gr_name));
}

// The port may be pinned in a folder that cannot be read: say where and the system's reason.
QString unreadableMap(const fs::path &mapDir, int32_t port, const std::error_code &error)
{
    // One arg call with three strings fills the marks in a single pass, so a percent sign in the
    // folder path is not taken for a later mark.
    return QCoreApplication::translate("PortHints", "无法读取端口映射文件夹 %1 中的 %2（%3）")
        .arg(text(mapDir), QString::fromStdString(pcomm::LinkName(port)),
            QString::fromLocal8Bit(error.message()));
}

QString networkFailure(int32_t result, const pcomm::PortUrl &url, const QString &where)
{
    const QString host = QString::fromStdString(url.host);
    switch (result) {
    case SIO_NOHOST:
        return QCoreApplication::translate(
            "PortHints", "找不到主机 %1，请检查 %2 中的主机名和网络。")
            .arg(host, where);
    case SIO_NOSERVER:
        return QCoreApplication::translate(
            "PortHints", "%1 拒绝了连接：该端口上没有服务在运行，请检查 ser2net 是否已启动。")
            .arg(where);
    case SIO_TIMEOUT:
        return QCoreApplication::translate("PortHints", "%1 没有响应：主机不可达，或连接超时。")
            .arg(where);
    case SIO_PROTOCOL:
        return QCoreApplication::translate("PortHints",
            "%1 上的服务不支持 RFC 2217。若它只传送原始数据，请把端口链接改为 "
            "tcp://%2:%3。")
            .arg(where, host)
            .arg(url.port);
    case SIO_BUSY:
        return QCoreApplication::translate("PortHints", "%1 的串口正被其他客户端占用。").arg(where);
    case SIO_NODEVICE:
        return QCoreApplication::translate("PortHints", "%1 的服务器打不开它的串口设备。")
            .arg(where);
    case SIO_GONE:
        return QCoreApplication::translate("PortHints", "%1 的服务器在建立连接时断开了。")
            .arg(where);
    default:
        return {};
    }
}

} // namespace

QString DeviceLabel(const std::string &name, const fs::path &mapDir, const fs::path &sysClassTty,
    const fs::path &devDir)
{
    const std::optional<int32_t> port = PortNumberOf(name);
    if (!port)
        return QCoreApplication::translate("PortHints", "不是有效的端口名称");
    std::error_code ec;
    // Resolved separately from FindPort, which returns nothing for every failure and drops the
    // error. This way an unreadable map, a number without a rule and an absent device get
    // different texts: unpinned COM103 gives /dev/ttyUSB3 even when unplugged, while unpinned
    // COM300 gives no device.
    const std::optional<fs::path> device = pcomm::ResolvePort(*port, mapDir, ec, devDir);
    // Must be tested before device, which is empty on an error too.
    if (ec)
        return unreadableMap(mapDir, *port, ec);
    if (!device)
        return QCoreApplication::translate("PortHints", "没有对应的设备");
    // Present or not as the port list judges it, so that a phantom on-board UART, whose device
    // node exists, is not shown as a port.
    const std::optional<pcomm::PortInfo> info = pcomm::FindPort(*port, mapDir, sysClassTty, devDir);
    // The verdict first: a long pinned path may not fit beside the port box.
    if (!info)
        return QCoreApplication::translate("PortHints", "设备不存在：") + text(*device);
    // FindPort leaves a network port's description empty, so the kind of port is taken from the
    // URL here.
    if (const std::optional<pcomm::PortUrl> url = pcomm::ParsePortUrl(info->device.native()))
        return text(info->device) + QStringLiteral(" · ")
            + (url->protocol == pcomm::PortUrl::Protocol::Tcp
                    ? QCoreApplication::translate(
                        "PortHints", "网络端口（原始 TCP，不传送串口设置）")
                    : QCoreApplication::translate("PortHints", "网络端口（RFC 2217）"));
    return info->description.empty()
        ? text(info->device)
        : text(info->device) + QStringLiteral(" · ") + QString::fromStdString(info->description);
}

QStringList ExtraPortNames(const std::vector<pcomm::PortInfo> &present)
{
    QStringList names;
    for (const pcomm::PortInfo &info : present)
        if (info.number > FixedPortCount)
            names << QStringLiteral("COM%1").arg(info.number);
    return names;
}

QString OpenFailureLine(int32_t result, int32_t port, const fs::path &mapDir)
{
    std::error_code ec;
    // The number is resolved again after the failed open, so the text describes where the map
    // leads now.
    const std::optional<fs::path> device = pcomm::ResolvePort(port, mapDir, ec);
    if (ec)
        return unreadableMap(mapDir, port, ec) + QCoreApplication::translate("PortHints", "。");
    if (!device) {
        // With no device to name, other results add nothing.
        if (result == SIO_NODEVICE)
            return QCoreApplication::translate("PortHints", "COM%1 没有对应的设备。").arg(port);
        return {};
    }
    // Checked before the switch because the same codes mean something else over a network:
    // SIO_NODEVICE then concerns the server's serial device, not a missing local path.
    if (const std::optional<pcomm::PortUrl> url = pcomm::ParsePortUrl(device->native()))
        return networkFailure(result, *url, text(*device));
    switch (result) {
    case SIO_NODEVICE:
        return QCoreApplication::translate("PortHints", "设备 %1 不存在，请检查是否已连接。")
            .arg(text(*device));
    case SIO_NOACCESS:
        return noAccess(*device);
    case SIO_BUSY:
        return QCoreApplication::translate("PortHints", "%1 正被其他程序占用。").arg(text(*device));
    case SIO_NOTTY:
        return QCoreApplication::translate("PortHints", "%1 不是串口设备。").arg(text(*device));
    default:
        return {};
    }
}

QString OpenedNote(const TPort &port)
{
    pcomm::LineState state;
    // A failed read gives no note, and the short circuit keeps forwarded from being consulted in
    // that case.
    if (!port.ReadLineState(state) || state.forwarded)
        return {};
    return QCoreApplication::translate("PortHints",
        "COM%1 是原始 TCP 网络端口：波特率、数据位、校验、流控制等设置不会传到设备，"
        "请在服务器一端设置串口。")
        .arg(port.PortNo());
}
