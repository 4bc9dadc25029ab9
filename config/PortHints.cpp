#include "PortHints.h"

#include "PComm.h"
#include "Port.h"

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
    const QString cannot = QStringLiteral("当前用户无权打开 %1").arg(text(device));
    struct stat st = {};
    if (::stat(device.c_str(), &st) != 0 || st.st_gid == 0
        || (st.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP))
        return cannot + u'。';
    const group *owner = ::getgrgid(st.st_gid);
    if (!owner)
        return cannot + u'。';
    const QString join = QStringLiteral(
        "，它属于 %1 组。请执行 sudo usermod -aG %1 $USER 加入该组，然后重新登录。");
    return cannot + join.arg(QString::fromLocal8Bit(owner->gr_name));
}

// The port may be pinned in a folder that cannot be read: say where and the system's reason.
QString unreadableMap(const fs::path &mapDir, int32_t port, const std::error_code &error)
{
    return QStringLiteral("无法读取端口映射文件夹 %1 中的 %2（%3）")
        .arg(text(mapDir), QString::fromStdString(pcomm::LinkName(port)),
            QString::fromLocal8Bit(error.message()));
}

} // namespace

QString DeviceLabel(const std::string &name, const fs::path &mapDir, const fs::path &sysClassTty,
    const fs::path &devDir)
{
    const std::optional<int32_t> port = PortNumberOf(name);
    if (!port)
        return QStringLiteral("不是有效的端口名称");
    std::error_code ec;
    const std::optional<fs::path> device = pcomm::ResolvePort(*port, mapDir, ec, devDir);
    if (ec)
        return unreadableMap(mapDir, *port, ec);
    if (!device)
        return QStringLiteral("没有对应的设备");
    // Present or not as the port list judges it, so that a phantom on-board UART, whose device
    // node exists, is not shown as a port.
    const std::optional<pcomm::PortInfo> info = pcomm::FindPort(*port, mapDir, sysClassTty, devDir);
    // The verdict first: a long pinned path may not fit beside the port box.
    if (!info)
        return QStringLiteral("设备不存在：") + text(*device);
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
    const std::optional<fs::path> device = pcomm::ResolvePort(port, mapDir, ec);
    if (ec)
        return unreadableMap(mapDir, port, ec) + u'。';
    if (!device) {
        if (result == SIO_NODEVICE)
            return QStringLiteral("COM%1 没有对应的设备。").arg(port);
        return {};
    }
    switch (result) {
    case SIO_NODEVICE:
        return QStringLiteral("设备 %1 不存在，请检查是否已连接。").arg(text(*device));
    case SIO_NOACCESS:
        return noAccess(*device);
    case SIO_BUSY:
        return QStringLiteral("%1 正被其他程序占用。").arg(text(*device));
    case SIO_NOTTY:
        return QStringLiteral("%1 不是串口设备。").arg(text(*device));
    default:
        return {};
    }
}
