// The texts sent last, newest first: each text once, with whether it went out as hex, at most 50.
// Kept between runs in the [history] group of the program's settings file. No widgets.
//
// A text longer than the send box's own remembered text (TPreferences::MaxSendText) goes out but
// not into the history, and the oldest entries go while all together would be longer than
// kTotalChars: whatever was sent, the settings file stays small enough to be read back.
#pragma once

#include "Preferences.h"

#include <QString>

#include <deque>
#include <optional>

class QSettings;

class TSendHistory
{
public:
    struct Entry
    {
        QString text;
        bool hex = false;
        bool operator==(const Entry &) const = default;
    };
    static constexpr size_t kLimit = 50;
    static constexpr qsizetype kTotalChars = 2 * TPreferences::MaxSendText;

    const std::deque<Entry> &Entries() const { return entries_; }
    // Puts the entry first, unless its text is too long to remember. An earlier send of the same
    // text goes (the entry brings its own hex state), and so do the oldest beyond the limits.
    // Rewinds. True when the entries changed: the entry was not first already.
    bool Add(const Entry &entry);
    void Clear();

    // Replaces the entries with those of the [history] group; empty, repeated and too long texts
    // and those beyond the limits are skipped. At most 2 * kLimit entries are looked at, whatever
    // count the group gives.
    void Load(QSettings &settings);
    // Writes the entries as the whole [history] group; other groups are left alone.
    void Save(QSettings &settings) const;

    // Walking the history from the send box. Older shows the next older entry; the first step
    // remembers what the box held, and Newer past the newest entry gives that back. Nothing when
    // there is no further entry that way.
    std::optional<Entry> Older(const Entry &inBox);
    std::optional<Entry> Newer();
    // The next Older starts from the newest entry again: the box was edited or a text was sent.
    void Rewind() { cursor_ = -1; }

private:
    static bool remembered(const QString &text)
    {
        return !text.isEmpty() && text.size() <= TPreferences::MaxSendText;
    }

    std::deque<Entry> entries_;
    int cursor_ = -1; // the entry in the box, -1 for what the user had there
    Entry draft_;
};
