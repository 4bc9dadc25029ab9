// A list the user keeps of named entries (commands, automatic replies), without widgets: bounded
// in number and in characters so that the settings file stays small enough to be read back, kept
// as an array of its own group in that file, and shared as JSON a person can read and edit:
//
//   { "format": "<the list's own name>", "version": 1, "<entries>": [ { ... }, ... ] }
//
// A file that is not JSON, has not the list's "format" or another version, or holds one entry
// that is not valid (named by its place) is refused whole, with one text saying why, and the list
// is as it was.
//
// What an entry is comes from Traits: its type (Entry), the names of the file and of the group
// (kFormat, kVersion, kArray, kGroup), and
//   QString Invalid(const Entry &)           why it is not valid, or empty;
//   qsizetype Chars(const Entry &)           the characters it counts against kTotalChars;
//   QJsonObject ToJson(const Entry &);
//   std::optional<Entry> FromJson(const QJsonValue &, QString &why);  every field there, of its
//                                            type, with names it knows (Invalid is asked after);
//   std::optional<Entry> Read(QSettings &);  one element of the group's array, or none;
//   void Write(QSettings &, const Entry &);
//   TEntryTexts Texts()                      the list's own words for its refusals.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QString>

#include <algorithm>
#include <optional>
#include <vector>

// The texts of refusal that each list words its own way.
struct TEntryTexts
{
    QString tooMany; // %1 the most entries
    QString tooLong; // %1 the most characters
    QString notOurs; // %1 the list's "format"
    QString otherVersion; // %1 the version found, %2 the one read
    QString noArray;
    QString atEntry; // %1 the entry's place, from 1, %2 why
};

// The array arrayKey of an entry file in format of version, in items; why not when it is none.
QString OpenEntryFile(const QByteArray &file, const char *format, int version, const char *arrayKey,
    const TEntryTexts &texts, QJsonArray &items);

template <typename Traits> class TEntryList
{
public:
    using Entry = typename Traits::Entry;
    static constexpr size_t kLimit = 100;
    static constexpr qsizetype kNameChars = 64;
    static constexpr qsizetype kTotalChars = 16384;

    const std::vector<Entry> &Entries() const { return entries_; }
    size_t Size() const { return entries_.size(); }
    const Entry &operator[](size_t i) const { return entries_[i]; }

    // Why entry cannot be added, or put in the place of the one at replacing: not valid, too many
    // entries or characters. Empty when it can.
    QString Refusal(const Entry &entry, std::optional<size_t> replacing = std::nullopt) const
    {
        if (QString why = Traits::Invalid(entry); !why.isEmpty())
            return why;
        if (!replacing && entries_.size() >= kLimit)
            return Traits::Texts().tooMany.arg(kLimit);
        qsizetype total = chars() + Traits::Chars(entry);
        if (replacing)
            total -= Traits::Chars(entries_[*replacing]);
        return total > kTotalChars ? Traits::Texts().tooLong.arg(kTotalChars) : QString();
    }
    // These assume Refusal had nothing to say.
    void Add(const Entry &entry) { entries_.push_back(entry); }
    void Replace(size_t index, const Entry &entry) { entries_[index] = entry; }
    void Remove(size_t index) { entries_.erase(entries_.begin() + std::ptrdiff_t(index)); }
    // Swaps the entry at index with its neighbour before (up) or after it.
    void Move(size_t index, bool up)
    {
        const size_t other = up ? index - 1 : index + 1;
        if ((up && index == 0) || other >= entries_.size())
            return;
        std::swap(entries_[index], entries_[other]);
    }

    // Replaces the entries with those of the group; entries that are not valid and those beyond
    // the limits are skipped. At most 2 * kLimit entries are looked at, whatever count the group
    // gives.
    void Load(QSettings &settings)
    {
        entries_.clear();
        settings.beginGroup(Traits::kGroup);
        // The file's own count is not trusted: no more entries are looked at than the list takes,
        // and as many again that are skipped.
        const int size = std::min(settings.beginReadArray("entries"), int(2 * kLimit));
        for (int i = 0; i < size && entries_.size() < kLimit; ++i) {
            settings.setArrayIndex(i);
            if (const std::optional<Entry> entry = Traits::Read(settings);
                entry && Refusal(*entry).isEmpty())
                entries_.push_back(*entry);
        }
        settings.endArray();
        settings.endGroup();
    }
    // Writes the entries as the whole group; other groups are left alone.
    void Save(QSettings &settings) const
    {
        settings.beginGroup(Traits::kGroup);
        settings.remove("");
        settings.beginWriteArray("entries", int(entries_.size()));
        for (size_t i = 0; i < entries_.size(); ++i) {
            settings.setArrayIndex(int(i));
            Traits::Write(settings, entries_[i]);
        }
        settings.endArray();
        settings.endGroup();
    }

    QByteArray ToFile() const
    {
        QJsonArray list;
        for (const Entry &entry : entries_)
            list.append(Traits::ToJson(entry));
        const QJsonObject file { { "format", Traits::kFormat }, { "version", Traits::kVersion },
            { Traits::kArray, list } };
        return QJsonDocument(file).toJson(QJsonDocument::Indented);
    }
    // Adds the entries of a file that are not in the list already. Why not, with the list as it
    // was; empty when the file was taken, and added tells how many entries were new.
    QString Import(const QByteArray &file, size_t *added = nullptr)
    {
        QJsonArray list;
        const TEntryTexts texts = Traits::Texts();
        if (QString why
            = OpenEntryFile(file, Traits::kFormat, Traits::kVersion, Traits::kArray, texts, list);
            !why.isEmpty())
            return why;
        TEntryList merged = *this;
        for (qsizetype i = 0; i < list.size(); ++i) {
            QString why;
            const std::optional<Entry> entry = Traits::FromJson(list[i], why);
            if (entry
                && std::find(merged.entries_.begin(), merged.entries_.end(), *entry)
                    != merged.entries_.end())
                continue;
            if (entry)
                why = merged.Refusal(*entry);
            if (!why.isEmpty())
                return texts.atEntry.arg(i + 1).arg(why);
            merged.Add(*entry);
        }
        if (added)
            *added = merged.Size() - Size();
        entries_ = std::move(merged.entries_);
        return {};
    }

private:
    qsizetype chars() const
    {
        qsizetype n = 0;
        for (const Entry &entry : entries_)
            n += Traits::Chars(entry);
        return n;
    }

    std::vector<Entry> entries_;
};
