// The rules of automatic replies: when a received frame matches a rule's pattern, the rule's reply
// goes out after its delay. A pattern is hex bytes with ?? for any byte ("01 03 ?? ?? 00 0A"), or
// text in the window's encoding; the frame must be the pattern exactly or start with it. Text is
// compared without the line ending at the frame's end. The reply is sent as a command is: hex or
// text, with its line ending and checksum.
//
// Kept between runs in the [replies] group of the settings file, and shared as a reply file
// (EntryList.h), with the command list's limits:
//
//   { "format": "serialdesk-replies", "version": 1,
//     "rules": [ { "name": "读寄存器", "match": "01 03 ?? ?? 00 0A ?? ??", "match_hex": true,
//                  "match_kind": "exact", "reply": "01 03 02 00 2A", "reply_hex": true,
//                  "line_ending": "none", "checksum": "CRC-16/MODBUS", "delay_ms": 0 } ] }
//
// match_kind is "exact" or "starts_with"; delay_ms 0 to 60,000. No widgets.
#pragma once

#include "CommandList.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

struct TReplyRule
{
    static constexpr int kMaxDelayMs = 60'000;

    QString name;
    QString match;
    bool matchHex = true;
    bool startsWith = false; // the frame starts with match; otherwise it is match exactly
    QString reply;
    bool replyHex = true;
    TLineEnding ending = TLineEnding::None;
    TChecksum checksum = TChecksum::None;
    int delayMs = 0;

    TSendFormat ReplyFormat(TTextEncoding encoding) const
    {
        return { replyHex, encoding, ending, checksum };
    }
    // The name, or the pattern when it has none.
    QString Title() const { return name.isEmpty() ? match : name; }
    bool operator==(const TReplyRule &) const = default;
};

// A hex pattern: pairs of hex digits or ??, each followed by one space or the end; not empty.
bool IsBytePattern(QStringView text);

// A rule's pattern made ready to compare with frames.
class TReplyPattern
{
public:
    // Throws std::runtime_error when text cannot be encoded (the system has no GB18030).
    TReplyPattern(const TReplyRule &rule, TTextEncoding encoding);
    bool Matches(std::span<const uint8_t> frame) const;

private:
    std::vector<int16_t> bytes_; // -1 for any byte
    bool startsWith_;
    bool text_; // compared without the line ending at the frame's end
};

struct TReplyTraits
{
    using Entry = TReplyRule;
    static constexpr const char *kFormat = "serialdesk-replies";
    static constexpr int kVersion = 1;
    static constexpr const char *kArray = "rules";
    static constexpr const char *kGroup = "replies";

    static QString Invalid(const TReplyRule &rule);
    static qsizetype Chars(const TReplyRule &rule)
    {
        return rule.name.size() + rule.match.size() + rule.reply.size();
    }
    static QJsonObject ToJson(const TReplyRule &rule);
    static std::optional<TReplyRule> FromJson(const QJsonValue &value, QString &why);
    static std::optional<TReplyRule> Read(QSettings &settings);
    static void Write(QSettings &settings, const TReplyRule &rule);
    static TEntryTexts Texts();
};

using TReplyRules = TEntryList<TReplyTraits>;
