// The command list: named texts the user sends with one click, each with its own hex setting,
// line ending and checksum. Kept between runs in the [commands] group of the settings file, and
// shared as a command file, JSON a person can read and edit:
//
//   { "format": "serialdesk-commands", "version": 1,
//     "commands": [ { "name": "读寄存器", "text": "01 03 00 00 00 0A", "hex": true,
//                     "line_ending": "none", "checksum": "CRC-16/MODBUS" } ] }
//
// line_ending is "none", "CR", "LF" or "CRLF" (plain text only, as in the send box); checksum is
// one of ChecksumName's names. No widgets.
//
// At most kLimit commands, and all names and texts together at most kTotalChars characters: with
// the send history at its largest the settings file stays small enough to be read back.
#pragma once

#include "Preferences.h"
#include "SendData.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

class QSettings;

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

class TCommandList
{
public:
    static constexpr size_t kLimit = 100;
    static constexpr qsizetype kNameChars = 64;
    static constexpr qsizetype kTotalChars = 16384;
    // The first word of a command file.
    static constexpr const char *kFormat = "serialdesk-commands";
    static constexpr int kVersion = 1;

    const std::vector<TCommand> &Commands() const { return commands_; }
    size_t Size() const { return commands_.size(); }
    const TCommand &operator[](size_t i) const { return commands_[i]; }

    // Why command cannot be added, or put in the place of the one at replacing: no text, hex text
    // that is not valid, a name that is too long, too many commands or characters. Empty when it
    // can.
    QString Refusal(const TCommand &command, std::optional<size_t> replacing = std::nullopt) const;
    // These assume Refusal had nothing to say.
    void Add(const TCommand &command);
    void Replace(size_t index, const TCommand &command);
    void Remove(size_t index);
    // Swaps the command at index with its neighbour before (up) or after it.
    void Move(size_t index, bool up);

    // Replaces the commands with those of the [commands] group; commands that are not valid and
    // those beyond the limits are skipped. At most 2 * kLimit entries are looked at, whatever
    // count the group gives.
    void Load(QSettings &settings);
    // Writes the commands as the whole [commands] group; other groups are left alone.
    void Save(QSettings &settings) const;

    // The command file of the commands.
    QByteArray ToFile() const;
    // Adds the commands of a command file that are not in the list already. When the file is not a
    // command file of a known version, one of its commands is not valid, or the list would grow
    // beyond its limits: why, and the list is as it was. Empty when the file was taken; added
    // tells how many commands were new.
    QString Import(const QByteArray &file, size_t *added = nullptr);

private:
    qsizetype chars() const;

    std::vector<TCommand> commands_;
};
