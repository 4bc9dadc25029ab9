// The send history on its own: order, one entry a text, the limits, walking it from the send box,
// and the [history] group of the settings file; that group and the command list's under a count
// of entries no list of ours has.

#include "SendHistory.h"
#include "CommandList.h"
#include "Preferences.h"
#include "PtyDevice.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <fstream>

namespace {

using Entry = TSendHistory::Entry;

std::vector<Entry> entries(const TSendHistory &history)
{
    return { history.Entries().begin(), history.Entries().end() };
}

TEST(SendHistory, NewestFirstEachTextOnceAtMostFifty)
{
    TSendHistory history;
    history.Add({ "01 02", true });
    history.Add({ "hello", false });
    history.Add({ "01 02", false }); // the same text again, now as plain text
    EXPECT_EQ(entries(history), (std::vector<Entry> { { "01 02", false }, { "hello", false } }));

    for (int i = 0; i < 60; ++i)
        history.Add({ QString::number(i), false });
    ASSERT_EQ(history.Entries().size(), TSendHistory::kLimit);
    EXPECT_EQ(history.Entries().front().text, "59");
    EXPECT_EQ(history.Entries().back().text, "10");
}

// A text longer than the send box's own remembered text goes out but not into the history, and
// the history as a whole stays small enough for the settings file to be read back.
TEST(SendHistory, RemembersNoTextLongerThanTheSendBoxAndStaysSmallInAll)
{
    TSendHistory history;
    history.Add({ "short", false });
    history.Add({ QString(TPreferences::MaxSendText + 1, u'5'), true });
    EXPECT_EQ(entries(history), (std::vector<Entry> { { "short", false } }));

    for (char16_t c = u'a'; c < u'a' + 8; ++c)
        history.Add({ QString(TPreferences::MaxSendText, QChar(c)), false });
    qsizetype total = 0;
    for (const Entry &entry : history.Entries())
        total += entry.text.size();
    EXPECT_LE(total, TSendHistory::kTotalChars);
    ASSERT_GE(history.Entries().size(), 1u);
    EXPECT_EQ(history.Entries().front().text, QString(TPreferences::MaxSendText, u'h'));
    // The oldest went first; short texts stay when there is room beside the long one.
    history.Add({ "short", false });
    EXPECT_EQ(history.Entries().front().text, "short");
    EXPECT_EQ(history.Entries()[1].text, QString(TPreferences::MaxSendText, u'h'));
}

TEST(SendHistory, UpGoesBackDownComesForwardAndPastTheNewestGivesBackWhatWasTyped)
{
    TSendHistory history;
    EXPECT_EQ(history.Older({ "typed", false }), std::nullopt);
    history.Add({ "old", true });
    history.Add({ "new", false });
    const Entry typed { "typed", true };
    EXPECT_EQ(history.Newer(), std::nullopt);
    EXPECT_EQ(history.Older(typed), (Entry { "new", false }));
    EXPECT_EQ(history.Older({ "new", false }), (Entry { "old", true }));
    EXPECT_EQ(history.Older({ "old", true }), std::nullopt);
    EXPECT_EQ(history.Newer(), (Entry { "new", false }));
    EXPECT_EQ(history.Newer(), typed);
    EXPECT_EQ(history.Newer(), std::nullopt);

    // After an edit or a send the walk starts from the newest again.
    history.Older(typed);
    history.Older(typed);
    history.Rewind();
    EXPECT_EQ(history.Older({ "edited", false }), (Entry { "new", false }));
    history.Add({ "sent", false });
    EXPECT_EQ(history.Older({ "", false }), (Entry { "sent", false }));
}

TEST(SendHistory, PersistsInItsOwnGroupOfTheSettingsFile)
{
    TempDir dir;
    const QString file
        = QString::fromStdString((dir.path() / "serialdesk" / "serialdesk.ini").string());
    {
        // Another part of the program keeps its settings in the same file.
        QSettings settings(file, QSettings::IniFormat);
        settings.setValue("window/speed", 115200);
    }
    TSendHistory history;
    const std::vector<Entry> sent { { "  spaces, = and ; kept ", false }, { "串口", false },
        { "55 AA", true }, { "a\\b\"c", false } };
    for (auto it = sent.rbegin(); it != sent.rend(); ++it)
        history.Add(*it);
    {
        QSettings settings(file, QSettings::IniFormat);
        history.Save(settings);
        // Saving again with fewer entries leaves none of the old behind.
        TSendHistory shorter = history;
        shorter.Clear();
        shorter.Add(sent[0]);
        shorter.Save(settings);
        history.Save(settings);
    }
    QSettings settings(file, QSettings::IniFormat);
    TSendHistory loaded;
    loaded.Load(settings);
    EXPECT_EQ(entries(loaded), sent);
    EXPECT_EQ(settings.value("window/speed").toInt(), 115200);
}

TEST(SendHistory, LoadingSkipsEmptyAndRepeatedTextsAndKeepsTheLimit)
{
    TempDir dir;
    const std::filesystem::path file = dir.path() / "serialdesk.ini";
    {
        std::ofstream ini(file);
        ini << "[history]\nentries\\size=60\n";
        ini << "entries\\1\\text=a\nentries\\1\\hex=false\n";
        ini << "entries\\2\\text=\nentries\\2\\hex=false\n";
        ini << "entries\\3\\text=a\nentries\\3\\hex=true\n";
        for (int i = 4; i <= 60; ++i)
            ini << "entries\\" << i << "\\text=t" << i << "\nentries\\" << i << "\\hex=true\n";
    }
    QSettings settings(QString::fromStdString(file.string()), QSettings::IniFormat);
    TSendHistory history;
    history.Load(settings);
    ASSERT_EQ(history.Entries().size(), TSendHistory::kLimit);
    EXPECT_EQ(history.Entries()[0], (Entry { "a", false }));
    EXPECT_EQ(history.Entries()[1], (Entry { "t4", true }));
    EXPECT_EQ(history.Entries().back().text, "t52");
}

TEST(SendHistory, LoadingSkipsTextsTooLongToRemember)
{
    TempDir dir;
    const std::filesystem::path file = dir.path() / "serialdesk.ini";
    {
        std::ofstream ini(file);
        ini << "[history]\nentries\\size=3\n";
        ini << "entries\\1\\text=" << std::string(TPreferences::MaxSendText + 1, 'x') << "\n";
        ini << "entries\\2\\text=kept\n";
        ini << "entries\\3\\text=" << std::string(TPreferences::MaxSendText, 'y') << "\n";
    }
    QSettings settings(QString::fromStdString(file.string()), QSettings::IniFormat);
    TSendHistory history;
    history.Load(settings);
    EXPECT_EQ(entries(history),
        (std::vector<Entry> {
            { "kept", false }, { QString(TPreferences::MaxSendText, u'y'), false } }));
}

// A settings file of a few bytes that claims two thousand million entries in a group: loading it
// looks at no more entries than the list holds and as many again, the last of which is taken,
// and stops there, as the window's start does.
TEST(SendHistory, AHostileCountInEitherGroupReadsNoFurtherThanTheListsLimit)
{
    TempDir dir;
    const std::filesystem::path file = dir.path() / "serialdesk.ini";
    const int lastHistory = 2 * int(TSendHistory::kLimit);
    const int lastCommand = 2 * int(TCommandList::kLimit);
    {
        std::ofstream ini(file);
        ini << "[history]\nentries\\size=2147483647\n";
        for (const int i : { lastHistory, lastHistory + 1 })
            ini << "entries\\" << i << "\\text=h" << i << "\n";
        ini << "[commands]\nentries\\size=2147483647\n";
        // Before the last looked at, commands that are not valid are skipped.
        for (int i = 1; i <= lastCommand + 1; ++i)
            ini << "entries\\" << i << "\\text=c" << i << "\nentries\\" << i
                << "\\hex=" << (i < lastCommand ? "maybe" : "false") << "\nentries\\" << i
                << "\\line_ending=none\nentries\\" << i << "\\checksum=none\n";
    }
    QSettings settings(QString::fromStdString(file.string()), QSettings::IniFormat);
    TSendHistory history;
    history.Load(settings);
    EXPECT_EQ(
        entries(history), (std::vector<Entry> { { "h" + QString::number(lastHistory), false } }));
    TCommandList commands;
    commands.Load(settings);
    ASSERT_EQ(commands.Size(), 1u);
    EXPECT_EQ(commands[0].text, "c" + QString::number(lastCommand));
}

} // namespace
