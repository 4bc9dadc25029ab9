#include "CommandList.h"

#include "hex_text.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QSettings>

namespace {

const char *const endingNames[] = { "none", "CR", "LF", "CRLF" };

} // namespace

QString LineEndingName(TLineEnding ending)
{
    return QString::fromLatin1(endingNames[int(ending)]);
}

std::optional<TLineEnding> LineEndingFromName(const QString &name)
{
    for (int i = 0; i < int(std::size(endingNames)); ++i)
        if (name == QLatin1String(endingNames[i]))
            return TLineEnding(i);
    return std::nullopt;
}

QString SendTextRefusal(const QString &text, bool hex)
{
    if (text.isEmpty())
        return QCoreApplication::translate("TCommandList", "没有要发送的数据");
    if (text.size() > TCommandList::kTotalChars)
        return QCoreApplication::translate("TCommandList", "数据超过 %1 个字符")
            .arg(TCommandList::kTotalChars);
    if (hex && !IsHexSendText(text.toLocal8Bit().toStdString()))
        return QCoreApplication::translate("TCommandList", "无效的十六进制数");
    return {};
}

bool EndingsFromJson(
    const QJsonObject &object, TLineEnding &ending, TChecksum &checksum, QString &why)
{
    const QString endingName = object.value("line_ending").toString();
    const QString checksumName = object.value("checksum").toString();
    const std::optional<TLineEnding> knownEnding = LineEndingFromName(endingName);
    const std::optional<TChecksum> knownChecksum = ChecksumFromName(checksumName);
    if (!knownEnding) {
        why = QCoreApplication::translate(
            "TCommandList", "未知的行尾“%1”（可用 none、CR、LF、CRLF）")
                  .arg(endingName);
        return false;
    }
    if (!knownChecksum) {
        why = QCoreApplication::translate("TCommandList", "未知的校验“%1”").arg(checksumName);
        return false;
    }
    ending = *knownEnding;
    checksum = *knownChecksum;
    return true;
}

bool EndingsFromSettings(
    QSettings &settings, const char *hexKey, bool &hex, TLineEnding &ending, TChecksum &checksum)
{
    const std::optional<TLineEnding> knownEnding
        = LineEndingFromName(settings.value("line_ending").toString());
    const std::optional<TChecksum> knownChecksum
        = ChecksumFromName(settings.value("checksum").toString());
    const QString hexText = settings.value(hexKey).toString();
    if (!knownEnding || !knownChecksum || (hexText != "true" && hexText != "false"))
        return false;
    hex = hexText == "true";
    ending = *knownEnding;
    checksum = *knownChecksum;
    return true;
}

void EndingsToSettings(
    QSettings &settings, const char *hexKey, bool hex, TLineEnding ending, TChecksum checksum)
{
    settings.setValue(hexKey, hex ? "true" : "false");
    settings.setValue("line_ending", LineEndingName(ending));
    settings.setValue("checksum", ChecksumName(checksum));
}

QString TCommandTraits::Invalid(const TCommand &command)
{
    if (!command.text.isEmpty() && command.name.size() > TCommandList::kNameChars)
        return QCoreApplication::translate("TCommandList", "名称超过 %1 个字符")
            .arg(TCommandList::kNameChars);
    return SendTextRefusal(command.text, command.hex);
}

QJsonObject TCommandTraits::ToJson(const TCommand &c)
{
    return { { "name", c.name }, { "text", c.text }, { "hex", c.hex },
        { "line_ending", LineEndingName(c.ending) }, { "checksum", ChecksumName(c.checksum) } };
}

std::optional<TCommand> TCommandTraits::FromJson(const QJsonValue &value, QString &why)
{
    const QJsonObject object = value.toObject();
    if (!value.isObject() || !object.value("name").isString() || !object.value("text").isString()
        || !object.value("hex").isBool() || !object.value("line_ending").isString()
        || !object.value("checksum").isString()) {
        why = QCoreApplication::translate("TCommandList",
            "应有字段 name、text（文字）、hex（true 或 false）、line_ending 和 checksum");
        return std::nullopt;
    }
    TCommand command { object.value("name").toString(), object.value("text").toString(),
        object.value("hex").toBool() };
    if (!EndingsFromJson(object, command.ending, command.checksum, why))
        return std::nullopt;
    return command;
}

std::optional<TCommand> TCommandTraits::Read(QSettings &settings)
{
    TCommand command { settings.value("name").toString(), settings.value("text").toString() };
    if (!EndingsFromSettings(settings, "hex", command.hex, command.ending, command.checksum))
        return std::nullopt;
    return command;
}

void TCommandTraits::Write(QSettings &settings, const TCommand &command)
{
    settings.setValue("name", command.name);
    settings.setValue("text", command.text);
    EndingsToSettings(settings, "hex", command.hex, command.ending, command.checksum);
}

TEntryTexts TCommandTraits::Texts()
{
    return { QCoreApplication::translate("TCommandList", "列表已有 %1 条命令，不能再多"),
        QCoreApplication::translate("TCommandList", "所有命令的名称和数据合计不能超过 %1 个字符"),
        QCoreApplication::translate(
            "TCommandList", "不是 Serial Desk 的命令列表（缺少 \"format\": \"%1\"）"),
        QCoreApplication::translate("TCommandList", "命令列表的版本是 %1，本程序只读版本 %2"),
        QCoreApplication::translate("TCommandList", "缺少命令数组 \"commands\""),
        QCoreApplication::translate("TCommandList", "第 %1 条命令：%2") };
}
