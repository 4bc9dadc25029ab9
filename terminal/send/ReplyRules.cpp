#include "ReplyRules.h"

#include "Preferences.h"
#include "SendHistory.h"
#include "hex_text.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QSettings>

#include <algorithm>

// QSettings spells a character in at most four bytes: the longest command list and reply rules
// beside the longest send history and send text, with the keys of each entry, leave room for the
// rest of the file.
static_assert(4
            * (TSendHistory::kTotalChars + TPreferences::MaxSendText + TCommandList::kTotalChars
                + TReplyRules::kTotalChars)
        + 200 * TCommandList::kLimit + 300 * TReplyRules::kLimit + 32 * 1024
    < MaxSettingsFileBytes);

namespace {

const char *const kindNames[] = { "exact", "starts_with" };

} // namespace

bool IsBytePattern(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (qsizetype p = 0; p < text.size(); p += 3) {
        if (p + 1 >= text.size())
            return false;
        const QStringView pair = text.mid(p, 2);
        const bool any = pair == u"??";
        if (!any && !IsHexSendText(pair.toLatin1().toStdString()))
            return false;
        if (p + 2 < text.size() && text[p + 2] != u' ')
            return false;
    }
    return true;
}

TReplyPattern::TReplyPattern(const TReplyRule &rule, TTextEncoding encoding)
    : startsWith_(rule.startsWith)
    , text_(!rule.matchHex)
{
    if (text_) {
        const QByteArray bytes = EncodeText(rule.match, encoding);
        bytes_.assign(bytes.begin(), bytes.end());
        for (int16_t &b : bytes_)
            b = int16_t(uint8_t(b));
        return;
    }
    for (qsizetype p = 0; p + 1 < rule.match.size(); p += 3) {
        const QStringView pair = QStringView(rule.match).mid(p, 2);
        bytes_.push_back(pair == u"??" ? int16_t(-1) : int16_t(pair.toInt(nullptr, 16)));
    }
}

bool TReplyPattern::Matches(std::span<const uint8_t> frame) const
{
    if (text_)
        while (!frame.empty() && (frame.back() == '\r' || frame.back() == '\n'))
            frame = frame.first(frame.size() - 1);
    if (frame.size() < bytes_.size() || (!startsWith_ && frame.size() != bytes_.size()))
        return false;
    return std::equal(bytes_.begin(), bytes_.end(), frame.begin(),
        [](int16_t want, uint8_t got) { return want < 0 || want == got; });
}

QString TReplyTraits::Invalid(const TReplyRule &rule)
{
    if (rule.match.isEmpty())
        return QCoreApplication::translate("TReplyRules", "没有要匹配的数据");
    if (rule.name.size() > TReplyRules::kNameChars)
        return QCoreApplication::translate("TReplyRules", "名称超过 %1 个字符")
            .arg(TReplyRules::kNameChars);
    if (rule.match.size() > TReplyRules::kTotalChars)
        return QCoreApplication::translate("TReplyRules", "匹配的数据超过 %1 个字符")
            .arg(TReplyRules::kTotalChars);
    if (rule.matchHex && !IsBytePattern(rule.match))
        return QCoreApplication::translate(
            "TReplyRules", "无效的匹配：应为十六进制数，?? 表示任意字节");
    if (rule.delayMs < 0 || rule.delayMs > TReplyRule::kMaxDelayMs)
        return QCoreApplication::translate("TReplyRules", "延时应为 0 到 %1 毫秒")
            .arg(TReplyRule::kMaxDelayMs);
    return SendTextRefusal(rule.reply, rule.replyHex);
}

QJsonObject TReplyTraits::ToJson(const TReplyRule &r)
{
    return { { "name", r.name }, { "match", r.match }, { "match_hex", r.matchHex },
        { "match_kind", kindNames[r.startsWith ? 1 : 0] }, { "reply", r.reply },
        { "reply_hex", r.replyHex }, { "line_ending", LineEndingName(r.ending) },
        { "checksum", ChecksumName(r.checksum) }, { "delay_ms", r.delayMs } };
}

std::optional<TReplyRule> TReplyTraits::FromJson(const QJsonValue &value, QString &why)
{
    const QJsonObject o = value.toObject();
    const QJsonValue delay = o.value("delay_ms");
    if (!value.isObject() || !o.value("name").isString() || !o.value("match").isString()
        || !o.value("match_hex").isBool() || !o.value("match_kind").isString()
        || !o.value("reply").isString() || !o.value("reply_hex").isBool()
        || !o.value("line_ending").isString() || !o.value("checksum").isString()
        || !delay.isDouble() || delay.toDouble() != double(delay.toInt())) {
        why = QCoreApplication::translate("TReplyRules",
            "应有字段 name、match、match_hex（true 或 false）、match_kind、reply、"
            "reply_hex、line_ending、checksum 和 delay_ms（整数）");
        return std::nullopt;
    }
    const QString kind = o.value("match_kind").toString();
    if (kind != QLatin1String(kindNames[0]) && kind != QLatin1String(kindNames[1])) {
        why = QCoreApplication::translate(
            "TReplyRules", "未知的匹配方式“%1”（可用 exact、starts_with）")
                  .arg(kind);
        return std::nullopt;
    }
    TReplyRule rule { o.value("name").toString(), o.value("match").toString(),
        o.value("match_hex").toBool(), kind == QLatin1String(kindNames[1]),
        o.value("reply").toString(), o.value("reply_hex").toBool() };
    rule.delayMs = delay.toInt();
    if (!EndingsFromJson(o, rule.ending, rule.checksum, why))
        return std::nullopt;
    return rule;
}

std::optional<TReplyRule> TReplyTraits::Read(QSettings &settings)
{
    TReplyRule rule { settings.value("name").toString(), settings.value("match").toString() };
    const QString matchHex = settings.value("match_hex").toString();
    const QString kind = settings.value("match_kind").toString();
    bool delayOk = false;
    rule.delayMs = settings.value("delay_ms").toString().toInt(&delayOk);
    rule.reply = settings.value("reply").toString();
    if ((matchHex != "true" && matchHex != "false")
        || (kind != QLatin1String(kindNames[0]) && kind != QLatin1String(kindNames[1])) || !delayOk
        || !EndingsFromSettings(settings, "reply_hex", rule.replyHex, rule.ending, rule.checksum))
        return std::nullopt;
    rule.matchHex = matchHex == "true";
    rule.startsWith = kind == QLatin1String(kindNames[1]);
    return rule;
}

void TReplyTraits::Write(QSettings &settings, const TReplyRule &rule)
{
    settings.setValue("name", rule.name);
    settings.setValue("match", rule.match);
    settings.setValue("match_hex", rule.matchHex ? "true" : "false");
    settings.setValue("match_kind", kindNames[rule.startsWith ? 1 : 0]);
    settings.setValue("reply", rule.reply);
    EndingsToSettings(settings, "reply_hex", rule.replyHex, rule.ending, rule.checksum);
    settings.setValue("delay_ms", QString::number(rule.delayMs));
}

TEntryTexts TReplyTraits::Texts()
{
    return { QCoreApplication::translate("TReplyRules", "列表已有 %1 条应答规则，不能再多"),
        QCoreApplication::translate(
            "TReplyRules", "所有应答规则的名称、匹配和应答合计不能超过 %1 个字符"),
        QCoreApplication::translate(
            "TReplyRules", "不是 Serial Desk 的应答列表（缺少 \"format\": \"%1\"）"),
        QCoreApplication::translate("TReplyRules", "应答列表的版本是 %1，本程序只读版本 %2"),
        QCoreApplication::translate("TReplyRules", "缺少应答规则数组 \"rules\""),
        QCoreApplication::translate("TReplyRules", "第 %1 条应答规则：%2") };
}
