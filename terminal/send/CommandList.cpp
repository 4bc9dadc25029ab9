#include "CommandList.h"

#include "SendHistory.h"
#include "hex_text.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <algorithm>

// QSettings spells a character in at most four bytes: the longest command list beside the longest
// send history and send text, with the keys of each command, leaves room for the rest of the file.
static_assert(4 * (TSendHistory::kTotalChars + TPreferences::MaxSendText + TCommandList::kTotalChars)
        + 200 * TCommandList::kLimit + 32 * 1024
    < MaxSettingsFileBytes);

namespace {

const char *const endingNames[] = { "none", "CR", "LF", "CRLF" };

// Why a command read from a file or the settings is not one; empty when it is.
QString invalid(const TCommand &command)
{
    if (command.text.isEmpty())
        return QCoreApplication::translate("TCommandList", "没有要发送的数据");
    if (command.name.size() > TCommandList::kNameChars)
        return QCoreApplication::translate("TCommandList", "名称超过 %1 个字符")
            .arg(TCommandList::kNameChars);
    if (command.text.size() > TCommandList::kTotalChars)
        return QCoreApplication::translate("TCommandList", "数据超过 %1 个字符")
            .arg(TCommandList::kTotalChars);
    if (command.hex && !IsHexSendText(command.text.toLocal8Bit().toStdString()))
        return QCoreApplication::translate("TCommandList", "无效的十六进制数");
    return {};
}

// A command of a command file: every field present and of its type, names it knows.
std::optional<TCommand> fromJson(const QJsonValue &value, QString &why)
{
    const QJsonObject object = value.toObject();
    const QJsonValue name = object.value("name"), text = object.value("text"),
                     hex = object.value("hex"), ending = object.value("line_ending"),
                     checksum = object.value("checksum");
    if (!value.isObject() || !name.isString() || !text.isString() || !hex.isBool()
        || !ending.isString() || !checksum.isString()) {
        why = QCoreApplication::translate("TCommandList",
            "应有字段 name、text（文字）、hex（true 或 false）、line_ending 和 checksum");
        return std::nullopt;
    }
    TCommand command { name.toString(), text.toString(), hex.toBool() };
    const std::optional<TLineEnding> knownEnding = LineEndingFromName(ending.toString());
    const std::optional<TChecksum> knownChecksum = ChecksumFromName(checksum.toString());
    if (!knownEnding) {
        why = QCoreApplication::translate(
            "TCommandList", "未知的行尾“%1”（可用 none、CR、LF、CRLF）")
                  .arg(ending.toString());
        return std::nullopt;
    }
    if (!knownChecksum) {
        why = QCoreApplication::translate("TCommandList", "未知的校验“%1”")
                  .arg(checksum.toString());
        return std::nullopt;
    }
    command.ending = *knownEnding;
    command.checksum = *knownChecksum;
    why = invalid(command);
    return why.isEmpty() ? std::optional(command) : std::nullopt;
}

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

qsizetype TCommandList::chars() const
{
    qsizetype n = 0;
    for (const TCommand &c : commands_)
        n += c.name.size() + c.text.size();
    return n;
}

QString TCommandList::Refusal(const TCommand &command, std::optional<size_t> replacing) const
{
    if (QString why = invalid(command); !why.isEmpty())
        return why;
    if (!replacing && commands_.size() >= kLimit)
        return QCoreApplication::translate("TCommandList", "列表已有 %1 条命令，不能再多")
            .arg(kLimit);
    qsizetype total = chars() + command.name.size() + command.text.size();
    if (replacing)
        total -= commands_[*replacing].name.size() + commands_[*replacing].text.size();
    if (total > kTotalChars)
        return QCoreApplication::translate(
            "TCommandList", "所有命令的名称和数据合计不能超过 %1 个字符")
            .arg(kTotalChars);
    return {};
}

void TCommandList::Add(const TCommand &command)
{
    commands_.push_back(command);
}

void TCommandList::Replace(size_t index, const TCommand &command)
{
    commands_[index] = command;
}

void TCommandList::Remove(size_t index)
{
    commands_.erase(commands_.begin() + std::ptrdiff_t(index));
}

void TCommandList::Move(size_t index, bool up)
{
    const size_t other = up ? index - 1 : index + 1;
    if ((up && index == 0) || other >= commands_.size())
        return;
    std::swap(commands_[index], commands_[other]);
}

void TCommandList::Load(QSettings &settings)
{
    commands_.clear();
    settings.beginGroup("commands");
    // The file's own count is not trusted: no more entries are looked at than the list takes,
    // and as many again that are skipped.
    const int size = std::min(settings.beginReadArray("entries"), int(2 * kLimit));
    for (int i = 0; i < size && commands_.size() < kLimit; ++i) {
        settings.setArrayIndex(i);
        const std::optional<TLineEnding> ending
            = LineEndingFromName(settings.value("line_ending").toString());
        const std::optional<TChecksum> checksum
            = ChecksumFromName(settings.value("checksum").toString());
        const QString hex = settings.value("hex").toString();
        if (!ending || !checksum || (hex != "true" && hex != "false"))
            continue;
        const TCommand command { settings.value("name").toString(),
            settings.value("text").toString(), hex == "true", *ending, *checksum };
        if (Refusal(command).isEmpty())
            commands_.push_back(command);
    }
    settings.endArray();
    settings.endGroup();
}

void TCommandList::Save(QSettings &settings) const
{
    settings.beginGroup("commands");
    settings.remove("");
    settings.beginWriteArray("entries", int(commands_.size()));
    for (size_t i = 0; i < commands_.size(); ++i) {
        const TCommand &c = commands_[i];
        settings.setArrayIndex(int(i));
        settings.setValue("name", c.name);
        settings.setValue("text", c.text);
        settings.setValue("hex", c.hex ? "true" : "false");
        settings.setValue("line_ending", LineEndingName(c.ending));
        settings.setValue("checksum", ChecksumName(c.checksum));
    }
    settings.endArray();
    settings.endGroup();
}

QByteArray TCommandList::ToFile() const
{
    QJsonArray list;
    for (const TCommand &c : commands_)
        list.append(QJsonObject { { "name", c.name }, { "text", c.text }, { "hex", c.hex },
            { "line_ending", LineEndingName(c.ending) },
            { "checksum", ChecksumName(c.checksum) } });
    const QJsonObject file { { "format", kFormat }, { "version", kVersion },
        { "commands", list } };
    return QJsonDocument(file).toJson(QJsonDocument::Indented);
}

QString TCommandList::Import(const QByteArray &file, size_t *added)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file, &error);
    if (document.isNull())
        return QCoreApplication::translate("TCommandList", "不是 JSON 文件（第 %1 个字节处：%2）")
            .arg(error.offset + 1)
            .arg(error.errorString());
    const QJsonObject object = document.object();
    if (object.value("format").toString() != QLatin1String(kFormat))
        return QCoreApplication::translate(
            "TCommandList", "不是 Serial Desk 的命令列表（缺少 \"format\": \"%1\"）")
            .arg(kFormat);
    const QJsonValue version = object.value("version");
    if (!version.isDouble() || version.toDouble() != kVersion)
        return QCoreApplication::translate("TCommandList", "命令列表的版本是 %1，本程序只读版本 %2")
            .arg(version.isDouble() ? QString::number(version.toDouble())
                                    : QCoreApplication::translate("TCommandList", "（无）"))
            .arg(kVersion);
    if (!object.value("commands").isArray())
        return QCoreApplication::translate("TCommandList", "缺少命令数组 \"commands\"");
    TCommandList merged = *this;
    const QJsonArray list = object.value("commands").toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        QString why;
        const std::optional<TCommand> command = fromJson(list[i], why);
        if (command && std::find(merged.commands_.begin(), merged.commands_.end(), *command)
                != merged.commands_.end())
            continue;
        if (command)
            why = merged.Refusal(*command);
        if (!why.isEmpty())
            return QCoreApplication::translate("TCommandList", "第 %1 条命令：%2")
                .arg(i + 1)
                .arg(why);
        merged.Add(*command);
    }
    if (added)
        *added = merged.Size() - Size();
    *this = std::move(merged);
    return {};
}
