// The command list: named texts the user sends with one click, each with its own hex setting,
// line ending and checksum. Kept between runs in the [commands] group of the settings file, and
// shared as a command file (EntryList.h):
//
//   { "format": "serialdesk-commands", "version": 1,
//     "commands": [ { "name": "读寄存器", "text": "01 03 00 00 00 0A", "hex": true,
//                     "line_ending": "none", "checksum": "CRC-16/MODBUS" } ] }
//
// line_ending is "none", "CR", "LF" or "CRLF" (plain text only, as in the send box); checksum is
// one of ChecksumName's names. No widgets.
#pragma once

#include "EntryList.h"
#include "SendData.h"

#include <QString>

#include <optional>
#include <vector>

class QJsonObject;
class QJsonValue;

struct TCommand
{
    QString name;
    QString text;
    bool hex = true;
    TLineEnding ending = TLineEnding::None;
    TChecksum checksum = TChecksum::None;

    TSendFormat Format(TTextEncoding encoding) const { return { hex, encoding, ending, checksum }; }
    // The name, or the text when it has none.
    QString Title() const { return name.isEmpty() ? text : name; }
    bool operator==(const TCommand &) const = default;
};

QString LineEndingName(TLineEnding ending);
std::optional<TLineEnding> LineEndingFromName(const QString &name);

// What a command and an automatic reply share: a text to send with its hex setting, line ending
// and checksum.
// Why text cannot be sent: none, too long for a list, hex text that is not valid; empty when it
// can.
QString SendTextRefusal(const QString &text, bool hex);
// The line ending and checksum of a file's entry, "line_ending" and "checksum", by their names;
// false with why when a name is not known.
bool EndingsFromJson(
    const QJsonObject &object, TLineEnding &ending, TChecksum &checksum, QString &why);
// The same of an element of a settings group's array, with the hex setting ("true" or "false")
// under hexKey.
bool EndingsFromSettings(
    QSettings &settings, const char *hexKey, bool &hex, TLineEnding &ending, TChecksum &checksum);
void EndingsToSettings(
    QSettings &settings, const char *hexKey, bool hex, TLineEnding ending, TChecksum checksum);

struct TCommandTraits
{
    using Entry = TCommand;
    static constexpr const char *kFormat = "serialdesk-commands";
    static constexpr int kVersion = 1;
    static constexpr const char *kArray = "commands";
    static constexpr const char *kGroup = "commands";

    static QString Invalid(const TCommand &command);
    static qsizetype Chars(const TCommand &command)
    {
        return command.name.size() + command.text.size();
    }
    static QJsonObject ToJson(const TCommand &command);
    static std::optional<TCommand> FromJson(const QJsonValue &value, QString &why);
    static std::optional<TCommand> Read(QSettings &settings);
    static void Write(QSettings &settings, const TCommand &command);
    static TEntryTexts Texts();
};

class TCommandList : public TEntryList<TCommandTraits>
{
public:
    const std::vector<TCommand> &Commands() const { return Entries(); }
};
