// What the program remembers between runs, and the file that holds it.
//
// One INI file, serialdesk.ini in the program's configuration folder, read and written through
// QSettings. Loading trusts nothing in it: a value that is missing, of another type or out of
// range gives its default, and a file that is not a regular file, too large to be one of ours, or
// not readable, is not read at all (QSettings would wait for ever on a FIFO). Such a file is
// never written over or deleted: at start it is put aside under a name of its own.
//
// Saving writes what changed since the file was read or last written, and any value the file
// lacks or holds in a form that would not load; two instances thus each keep what they changed.
// QSettings writes a temporary file, syncs it and renames it over the old one, so a crash mid-save
// leaves the old file whole, and it merges with what another instance saved meanwhile under a lock
// file. That lock is tried here first: QSettings itself would wait for it without end, and a lock
// file that is a folder never goes away. While the program runs it is not waited for at all (the
// window's thread writes the file, and must not wait): the write is tried again a moment later.
//
// No widgets: the window's side is in PreferenceKeeper.h.
#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class QSettings;

// Ours stay far below: a larger file is not read.
constexpr qint64 MaxSettingsFileBytes = 1 << 20;

struct TPreferences
{
    // Longer send texts are not remembered: the file would grow too large to be read back.
    static constexpr qsizetype MaxSendText = 65536;

    // [port]: the port and its line settings, as the settings dialog sets them.
    QString port = "COM1";
    int baud = 9600; // bit/s, any speed the port takes (IsLineSpeed)
    int parity = 0; // TParityBits
    int dataBits = 8;
    int stopBits = 1;
    bool rtsCts = false;
    bool xonXoff = false;
    bool dtr = true;
    bool rts = true;
    bool reopen = false; // reopen the port when its device comes back
    int pulseMs = 100; // a pulse of DTR or RTS from the status bar, 1 to 10,000
    // [send]
    bool hexSend = true;
    QString sendText;
    int intervalMs = 200;
    int sendChecksum = 0; // TChecksum, written as its name
    // [display]
    bool hexShow = true;
    bool numbered = false;
    bool autoClear = false;
    int scrollbackLines = 100000; // kept by the receive area, 1000 to 10,000,000
    bool searchHex = false; // the search row looks for bytes
    bool showSent = false; // sent bytes shown among received ones
    bool frames = false; // frames by pause
    int framePauseMs = 20; // 1 to 1000
    bool appendText = false; // with hex shown, the same bytes as text beside it
    int receiveFontPixels = 0; // the receive area's font, 6 to 72 pixels; 0 for the window's
    // [capture]
    bool capture = false; // the check box only: the next send click opens the file
    bool binaryCapture = false;
    QString captureFile;
    // [plot]: the plot window's samples shown and held, and its value axis (0 fitted to what is
    // shown, 1 fixed from plotAxisMin to plotAxisMax; the plot itself keeps that range usable).
    int plotSamples = 1000; // 10 to 100,000
    int plotAxis = 0;
    double plotAxisMin = 0;
    double plotAxisMax = 100;
    // [command_panel]: the command list shown, and its sequence's pause and rounds. The list
    // itself is the [commands] group (CommandList.h).
    bool commandsShown = false;
    int commandDelayMs = 500; // 0 to 3,600,000
    int commandRounds = 1; // 1 to 10,000
    // [reply_panel]: the automatic replies shown. The rules are the [replies] group
    // (ReplyRules.h); replying itself starts off at every start.
    bool repliesShown = false;
    // [window]: the frame's top left corner and the size inside the frame; none for the default
    // size, centred.
    std::optional<QRect> window;
    int language = 0; // TLanguage of the next start, "zh" or "en" in the file

    bool operator==(const TPreferences &) const = default;
};

// serialdesk.ini in $XDG_CONFIG_HOME/serialdesk, or in ~/.config/serialdesk.
QString PreferencesFile();

// The file's values where they are valid, the defaults elsewhere.
TPreferences LoadPreferences(const QString &file);

// What became of a write of the settings file.
enum class TSettingsWrite {
    Written,
    Busy, // another instance holds the file's lock: try again a moment later
    Failed, // the folder or file cannot be written, or the file is one that is not read
};

// The last writes, at the end of the program, wait this long for another instance's lock:
// nothing else is left for the thread to do then.
constexpr int FinalLockWaitMs = 500;

// Other parts keep groups of their own in the same file (the send history), with the same care:
// read only when the file is a regular file of our size that can be read, and written only then
// (or when there is none yet) under the lock, waited for lockWaitMs. False when the file was not
// read.
bool ReadSettingsFile(const QString &file, const std::function<void(QSettings &)> &read);
TSettingsWrite WriteSettingsFile(
    const QString &file, const std::function<void(QSettings &)> &write, int lockWaitMs = 0);

// Writes the values of now that differ from before (what the file held when it was read or last
// written by this instance), and those the file lacks or holds invalid; values of now that would
// not load are left out.
TSettingsWrite SavePreferences(
    const QString &file, const TPreferences &now, const TPreferences &before, int lockWaitMs = 0);

// Keeps a group of the settings file that a part of the window owns (the send history, the
// command list): writes it on the thread it lives on, never waiting for another instance's lock,
// and a moment later again while that lock is held. What is still to be written when the saver
// goes is written then, waiting FinalLockWaitMs for the lock: declare it after what write reads.
class TSettingsSaver
{
public:
    static constexpr int DelayMs = 1000;

    // write puts the group into the settings; failed hears of a write that failed for another
    // reason than the lock (never from the destructor).
    TSettingsSaver(
        QString file, std::function<void(QSettings &)> write, std::function<void()> failed = {});
    ~TSettingsSaver();
    TSettingsSaver(const TSettingsSaver &) = delete;
    TSettingsSaver &operator=(const TSettingsSaver &) = delete;

    // Writes DelayMs from now; each call puts the write off again, so that a burst of changes
    // writes once.
    void Later();
    // Writes now, or later while the lock is held.
    void Now();

private:
    const QString file_;
    const std::function<void(QSettings &)> write_;
    const std::function<void()> failed_;
    QTimer delay_;
};

// What was at the settings file's place and is not read, and where it went.
struct TUnreadSettings
{
    QString why; // "不是普通文件", "大于 1 MiB" or "无法读取"
    // file.unread, or file.unread.2 to .9 when that is taken; empty when none was free or the
    // rename failed, and the file stays where it is.
    QString keptAs;
};

// Renames a file at file's place that would not be read to the first free name of file.unread,
// file.unread.2, ... file.unread.9, so that the program can start from the defaults and save
// again without losing it. Nothing when there is no such file.
std::optional<TUnreadSettings> SetAsideUnreadSettings(const QString &file);

// The window's frame position and size: the remembered ones where the size is at least standard
// and fits one of the screens, and enough of the window's top edge to take hold of lies on one of
// them; otherwise standard, centred on the first screen. screens are the screens' available areas.
QRect PlaceWindow(
    const std::optional<QRect> &remembered, QSize standard, const QList<QRect> &screens);
