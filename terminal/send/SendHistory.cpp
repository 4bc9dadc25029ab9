#include "SendHistory.h"

#include <QSettings>

#include <algorithm>

void TSendHistory::Add(const Entry &entry)
{
    std::erase_if(entries_, [&](const Entry &e) { return e.text == entry.text; });
    entries_.push_front(entry);
    if (entries_.size() > kLimit)
        entries_.pop_back();
    Rewind();
}

void TSendHistory::Clear()
{
    entries_.clear();
    Rewind();
}

void TSendHistory::Load(QSettings &settings)
{
    Clear();
    settings.beginGroup("history");
    const int size = settings.beginReadArray("entries");
    for (int i = 0; i < size && entries_.size() < kLimit; ++i) {
        settings.setArrayIndex(i);
        Entry entry { settings.value("text").toString(), settings.value("hex").toBool() };
        const bool known = std::any_of(
            entries_.begin(), entries_.end(), [&](const Entry &e) { return e.text == entry.text; });
        if (!entry.text.isEmpty() && !known)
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
