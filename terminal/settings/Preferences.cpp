#include "Preferences.h"

#include "Language.h"
#include "Checksum.h"
#include "Port.h"
#include "PortMap.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QLockFile>
#include <QSettings>

#include <algorithm>
#include <cmath>
#include <functional>
#include <span>
#include <variant>

namespace {

// Beyond any desktop: such a position or size comes from a damaged file.
constexpr int maxCoordinate = 100000;
// The part of the window's top edge that must lie on a screen to take hold of it.
constexpr QSize grip { 64, 24 };

const char *const parityNames[] = { "None", "Odd", "Even", "Mark", "Space" };
const char *const axisNames[] = { "auto", "fixed" };

// One remembered value: its key, its field, and for a number or a text what it may be.
struct Key
{
    const char *name;
    std::variant<bool TPreferences::*, int TPreferences::*, double TPreferences::*,
        QString TPreferences::*>
        field;
    bool (*validNumber)(qint64) = nullptr;
    bool (*validText)(const QString &) = nullptr;
    // A number written as one of these names, by index.
    std::span<const char *const> names = {};
};

template <qint64 Min, qint64 Max> bool within(qint64 value)
{
    return value >= Min && value <= Max;
}

bool isFontPixels(qint64 value)
{
    return value == 0 || within<6, 72>(value);
}

bool isSpeed(qint64 value)
{
    return IsLineSpeed(value);
}

bool isPortName(const QString &text)
{
    const std::optional<int32_t> number = PortNumberOf(text.toStdString());
    return text.size() <= 64 && number && *number >= 1;
}

bool isSendText(const QString &text)
{
    return text.size() <= TPreferences::MaxSendText;
}

bool isFileName(const QString &text)
{
    return text.size() <= 4096 && !text.contains(QChar(0));
}

const Key keys[] = {
    { "port/name", &TPreferences::port, nullptr, isPortName },
    { "port/baud", &TPreferences::baud, isSpeed },
    { "port/parity", &TPreferences::parity, nullptr, nullptr, parityNames },
    { "port/data_bits", &TPreferences::dataBits, within<5, 8> },
    { "port/stop_bits", &TPreferences::stopBits, within<1, 2> },
    { "port/rts_cts", &TPreferences::rtsCts },
    { "port/xon_xoff", &TPreferences::xonXoff },
    { "port/dtr", &TPreferences::dtr },
    { "port/rts", &TPreferences::rts },
    { "port/reopen_after_replug", &TPreferences::reopen },
    { "port/pulse_ms", &TPreferences::pulseMs, within<1, 10'000> },
    { "send/hex", &TPreferences::hexSend },
    { "send/text", &TPreferences::sendText, nullptr, isSendText },
    { "send/interval_ms", &TPreferences::intervalMs, within<0, INT32_MAX> },
    { "send/checksum", &TPreferences::sendChecksum, nullptr, nullptr, ChecksumNames },
    { "display/hex", &TPreferences::hexShow },
    { "display/numbered", &TPreferences::numbered },
    { "display/auto_clear", &TPreferences::autoClear },
    { "display/scrollback_lines", &TPreferences::scrollbackLines, within<1000, 10'000'000> },
    { "display/search_hex", &TPreferences::searchHex },
    { "display/show_sent", &TPreferences::showSent },
    { "display/frames", &TPreferences::frames },
    { "display/frame_pause_ms", &TPreferences::framePauseMs, within<1, 1000> },
    { "display/append_text", &TPreferences::appendText },
    { "display/font_pixels", &TPreferences::receiveFontPixels, isFontPixels },
    { "capture/enabled", &TPreferences::capture },
    { "capture/binary", &TPreferences::binaryCapture },
    { "capture/file", &TPreferences::captureFile, nullptr, isFileName },
    { "plot/samples", &TPreferences::plotSamples, within<10, 100'000> },
    { "plot/axis", &TPreferences::plotAxis, nullptr, nullptr, axisNames },
    { "plot/axis_min", &TPreferences::plotAxisMin },
    { "plot/axis_max", &TPreferences::plotAxisMax },
    { "window/language", &TPreferences::language, nullptr, nullptr, LanguageNames },
    { "command_panel/shown", &TPreferences::commandsShown },
    { "command_panel/delay_ms", &TPreferences::commandDelayMs, within<0, 3'600'000> },
    { "command_panel/rounds", &TPreferences::commandRounds, within<1, 10'000> },
    { "reply_panel/shown", &TPreferences::repliesShown },
};

const char *const windowKeys[] = { "window/x", "window/y", "window/width", "window/height" };

// The text of a value as the file holds it. QSettings gives a list for a value with commas and
// other types for its @ forms: none of them is ours.
std::optional<QString> textOf(const QVariant &value)
{
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

std::optional<qint64> number(const QString &text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// Puts the value text stands for into prefs; false, leaving prefs alone, when it is not valid.
bool parse(const Key &key, const QString &text, TPreferences &prefs)
{
    if (auto *field = std::get_if<bool TPreferences::*>(&key.field)) {
        if (text != "true" && text != "false")
            return false;
        prefs.*(*field) = text == "true";
    } else if (auto *field = std::get_if<int TPreferences::*>(&key.field)) {
        std::optional<qint64> value;
        if (key.names.empty()) {
            value = number(text);
            if (value && !key.validNumber(*value))
                value.reset();
        } else if (const auto named = std::find(key.names.begin(), key.names.end(), text);
                   named != key.names.end()) {
            value = named - key.names.begin();
        }
        if (!value)
            return false;
        prefs.*(*field) = int(*value);
    } else if (auto *field = std::get_if<double TPreferences::*>(&key.field)) {
        bool ok = false;
        const double value = text.toDouble(&ok);
        if (!ok || !std::isfinite(value))
            return false;
        prefs.*(*field) = value;
    } else {
        if (!key.validText(text))
            return false;
        prefs.*std::get<QString TPreferences::*>(key.field) = text;
    }
    return true;
}

QString format(const Key &key, const TPreferences &prefs)
{
    if (auto *field = std::get_if<bool TPreferences::*>(&key.field))
        return prefs.*(*field) ? "true" : "false";
    if (auto *field = std::get_if<int TPreferences::*>(&key.field)) {
        const int value = prefs.*(*field);
        if (key.names.empty())
            return QString::number(value);
        return value >= 0 && size_t(value) < key.names.size() ? key.names[size_t(value)]
                                                              : QString();
    }
    if (auto *field = std::get_if<double TPreferences::*>(&key.field))
        return QString::number(prefs.*(*field), 'g', QLocale::FloatingPointShortest);
    return prefs.*std::get<QString TPreferences::*>(key.field);
}

std::optional<QRect> readWindow(const QSettings &settings)
{
    qint64 v[4];
    for (int i = 0; i < 4; ++i) {
        const std::optional<QString> text = textOf(settings.value(windowKeys[i]));
        const std::optional<qint64> value = text ? number(*text) : std::nullopt;
        const qint64 least = i < 2 ? -maxCoordinate : 1;
        if (!value || *value < least || *value > maxCoordinate)
            return std::nullopt;
        v[i] = *value;
    }
    return QRect(int(v[0]), int(v[1]), int(v[2]), int(v[3]));
}

QStringList windowTexts(const std::optional<QRect> &window)
{
    if (!window)
        return {};
    return { QString::number(window->x()), QString::number(window->y()),
        QString::number(window->width()), QString::number(window->height()) };
}

// Why QSettings may not open the file: it is not a regular file, not of our size, or cannot be
// read. Nothing for a readable file of our size, or none yet.
QString unread(const QFileInfo &info)
{
    if (!info.exists())
        return {};
    if (!info.isFile())
        return QCoreApplication::translate("Preferences", "不是普通文件");
    if (info.size() > MaxSettingsFileBytes)
        return QCoreApplication::translate("Preferences", "大于 1 MiB");
    if (!info.isReadable())
        return QCoreApplication::translate("Preferences", "无法读取");
    return {};
}

// Writes what changed since before, and what the file lacks or holds in a form that would not
// load; values that would not load themselves are left out.
void writeChanges(QSettings &settings, const TPreferences &now, const TPreferences &before)
{
    for (const Key &key : keys) {
        const QString value = format(key, now);
        TPreferences scratch;
        if (!parse(key, value, scratch))
            continue;
        const std::optional<QString> held = textOf(settings.value(key.name));
        if (value != format(key, before) || !held || !parse(key, *held, scratch))
            settings.setValue(key.name, value);
    }
    const QStringList window = windowTexts(now.window);
    if (window.isEmpty() && before.window)
        for (const char *key : windowKeys)
            settings.remove(key);
    else if (!window.isEmpty() && (now.window != before.window || !readWindow(settings)))
        for (int i = 0; i < 4; ++i)
            settings.setValue(windowKeys[i], window[i]);
}

} // namespace

QString PreferencesFile()
{
    return QString::fromStdString((pcomm::DefaultConfigDir() / "serialdesk.ini").string());
}

bool ReadSettingsFile(const QString &file, const std::function<void(QSettings &)> &read)
{
    const QFileInfo info(file);
    if (!info.exists() || !unread(info).isEmpty())
        return false;
    QSettings settings(file, QSettings::IniFormat);
    read(settings);
    return true;
}

TSettingsWrite WriteSettingsFile(
    const QString &file, const std::function<void(QSettings &)> &write, int lockWaitMs)
{
    const QFileInfo info(file);
    // QSettings would write over what it could not read.
    if (!unread(info).isEmpty())
        return TSettingsWrite::Failed;
    if (!QDir().mkpath(info.absolutePath()))
        return TSettingsWrite::Failed;
    {
        QLockFile lock(file + ".lock");
        if (!lock.tryLock(lockWaitMs))
            return lock.error() == QLockFile::LockFailedError ? TSettingsWrite::Busy
                                                              : TSettingsWrite::Failed;
    }
    QSettings settings(file, QSettings::IniFormat);
    write(settings);
    settings.sync();
    return settings.status() == QSettings::AccessError ? TSettingsWrite::Failed
                                                       : TSettingsWrite::Written;
}

TSettingsSaver::TSettingsSaver(
    QString file, std::function<void(QSettings &)> write, std::function<void()> failed)
    : file_(std::move(file))
    , write_(std::move(write))
    , failed_(std::move(failed))
{
    delay_.setSingleShot(true);
    delay_.setInterval(DelayMs);
    QObject::connect(&delay_, &QTimer::timeout, [this] { Now(); });
}

TSettingsSaver::~TSettingsSaver()
{
    if (delay_.isActive())
        WriteSettingsFile(file_, write_, FinalLockWaitMs);
}

void TSettingsSaver::Later()
{
    delay_.start();
}

void TSettingsSaver::Now()
{
    delay_.stop();
    const TSettingsWrite result = WriteSettingsFile(file_, write_);
    if (result == TSettingsWrite::Busy)
        delay_.start();
    else if (result == TSettingsWrite::Failed && failed_)
        failed_();
}

std::optional<TUnreadSettings> SetAsideUnreadSettings(const QString &file)
{
    TUnreadSettings unreadFile { unread(QFileInfo(file)), {} };
    if (unreadFile.why.isEmpty())
        return std::nullopt;
    for (int n = 1; n <= 9 && unreadFile.keptAs.isEmpty(); ++n) {
        const QString name = file + ".unread" + (n == 1 ? QString() : "." + QString::number(n));
        const QFileInfo taken(name);
        if (taken.exists() || taken.isSymLink())
            continue;
        if (!QFile::rename(file, name))
            break;
        unreadFile.keptAs = name;
    }
    return unreadFile;
}

TPreferences LoadPreferences(const QString &file)
{
    TPreferences prefs;
    ReadSettingsFile(file, [&](QSettings &settings) {
        for (const Key &key : keys)
            if (const std::optional<QString> text = textOf(settings.value(key.name)))
                parse(key, *text, prefs);
        prefs.window = readWindow(settings);
    });
    return prefs;
}

TSettingsWrite SavePreferences(
    const QString &file, const TPreferences &now, const TPreferences &before, int lockWaitMs)
{
    return WriteSettingsFile(
        file, [&](QSettings &settings) { writeChanges(settings, now, before); }, lockWaitMs);
}

QRect PlaceWindow(
    const std::optional<QRect> &remembered, QSize standard, const QList<QRect> &screens)
{
    QSize size = standard;
    if (remembered && remembered->width() >= standard.width()
        && remembered->height() >= standard.height()
        && std::any_of(screens.begin(), screens.end(), [&](const QRect &screen) {
               return remembered->width() <= screen.width()
                   && remembered->height() <= screen.height();
           }))
        size = remembered->size();
    if (remembered) {
        const QRect top(remembered->topLeft(), QSize(size.width(), grip.height()));
        for (const QRect &screen : screens) {
            const QRect on = top & screen;
            if (on.width() >= std::min(grip.width(), size.width()) && on.height() >= grip.height())
                return { remembered->topLeft(), size };
        }
    }
    const QRect first = screens.value(0);
    return { first.center() - QRect(QPoint(), size).center(), size };
}
