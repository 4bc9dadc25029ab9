#include "SendHistory.h"

#include <QSettings>

#include <algorithm>

// QSettings spells a character in at most four bytes (a control character as \x1f, and a hex
// digit after it the same way): the longest history and send text leave room for the rest.
static_assert(
    4 * (TSendHistory::kTotalChars + TPreferences::MaxSendText) + 64 * 1024 < MaxSettingsFileBytes);

bool TSendHistory::Add(const Entry &entry)
{
    Rewind();
    if (!remembered(entry.text) || (!entries_.empty() && entries_.front() == entry))
        return false;
    std::erase_if(entries_, [&](const Entry &e) { return e.text == entry.text; });
    entries_.push_front(entry);
    qsizetype chars = 0;
    for (const Entry &e : entries_)
        chars += e.text.size();
    while (entries_.size() > kLimit || chars > kTotalChars) {
        chars -= entries_.back().text.size();
        entries_.pop_back();
    }
    return true;
}

void TSendHistory::Clear()
{
    entries_.clear();
    Rewind();
}

void TSendHistory::Load(QSettings &settings)
{
    Clear();
    qsizetype chars = 0;
    settings.beginGroup("history");
    // The file's own count is not trusted: no more entries are looked at than the history takes,
    // and as many again that are skipped.
    const int size = std::min(settings.beginReadArray("entries"), int(2 * kLimit));
    for (int i = 0; i < size && entries_.size() < kLimit; ++i) {
        settings.setArrayIndex(i);
        Entry entry { settings.value("text").toString(), settings.value("hex").toBool() };
        const bool known = std::any_of(
            entries_.begin(), entries_.end(), [&](const Entry &e) { return e.text == entry.text; });
        if (!remembered(entry.text) || known)
            continue;
        if (chars + entry.text.size() > kTotalChars)
            break;
        chars += entry.text.size();
        entries_.push_back(std::move(entry));
    }
    settings.endArray();
    settings.endGroup();
}

void TSendHistory::Save(QSettings &settings) const
{
    settings.beginGroup("history");
    settings.remove("");
    settings.beginWriteArray("entries", int(entries_.size()));
    for (size_t i = 0; i < entries_.size(); ++i) {
        settings.setArrayIndex(int(i));
        settings.setValue("text", entries_[i].text);
        settings.setValue("hex", entries_[i].hex);
    }
    settings.endArray();
    settings.endGroup();
}

std::optional<TSendHistory::Entry> TSendHistory::Older(const Entry &inBox)
{
    if (cursor_ + 1 >= int(entries_.size()))
        return std::nullopt;
    if (cursor_ < 0)
        draft_ = inBox;
    return entries_[size_t(++cursor_)];
}

std::optional<TSendHistory::Entry> TSendHistory::Newer()
{
    if (cursor_ < 0)
        return std::nullopt;
    return --cursor_ < 0 ? draft_ : entries_[size_t(cursor_)];
}
