#include "PreferenceKeeper.h"

#include "Application.h"
#include "CommandPanel.h"
#include "Dialogs.h"
#include "IntText.h"
#include "LanguageMenu.h"
#include "LineToggles.h"
#include "MainForm.h"
#include "OptionRow.h"
#include "ReceiveView.h"
#include "SearchRow.h"
#include "StatusBar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QSpinBox>
#include <QToolButton>

TPreferenceKeeper::TPreferenceKeeper(
    TfrmMain &form, TDialogs &dialogs, QString file, Overrides overrides)
    : form_(form)
    , languages_(new TLanguageMenu(form))
    , dialogs_(dialogs)
    , file_(std::move(file))
    , overrides_(std::move(overrides))
{
    if (const std::optional<TUnreadSettings> unread = SetAsideUnreadSettings(file_))
        QTimer::singleShot(0, this, [this, unread = *unread] { tellUnread(unread); });
    saved_ = LoadPreferences(file_);
    apply(saved_);
    TPort &port = *form_.Port1;
    if (overrides_.port)
        port.SetPort(overrides_.port->toStdString());
    if (overrides_.baud)
        port.SetSpeed(*overrides_.baud);
    if (overrides_.language)
        languages_->Choose(*overrides_.language);

    delay_.setSingleShot(true);
    delay_.setInterval(SaveDelayMs);
    connect(&delay_, &QTimer::timeout, this, &TPreferenceKeeper::Save);
    auto changed = [this] { delay_.start(); };
    for (QCheckBox *box :
        { form_.ckbHexSend, form_.ckbHexShow, form_.chbViewFlag, form_.chbAutoClear,
            form_.chbSaveToFile, form_.chbBinSave, form_.stbStatus->chkReopen,
            form_.pnlSearch->chkSearchHex })
        connect(box, &QCheckBox::toggled, this, changed);
    for (QLineEdit *edit : { form_.edtSendData, form_.edtSleep, form_.FileEdit })
        connect(edit, &QLineEdit::textChanged, this, changed);
    connect(&form_, &TfrmMain::PortSettingsChanged, this, changed);
    connect(&form_.PlotFeed(), &TPlotFeed::SettingsChanged, this, changed);
    connect(languages_, &TLanguageMenu::Changed, this, [this](TLanguage language) {
        chosen_ = language;
        delay_.start();
        // The language of this run needs no word: the next start keeps it.
        if (language != LanguageInUse())
            dialogs_.Inform(&form_, tr("下次启动时使用新的界面语言。"));
    });
    connect(form_.pnlExtras->cbChecksum, &QComboBox::currentIndexChanged, this, changed);
    connect(form_.pnlExtras->chbFrames, &QCheckBox::toggled, this, changed);
    connect(form_.pnlExtras->chbShowSent, &QCheckBox::toggled, this, changed);
    connect(form_.pnlExtras->chbAppendText, &QCheckBox::toggled, this, changed);
    connect(form_.pnlExtras->speFramePause, &QSpinBox::valueChanged, this, changed);
    connect(form_.pnlExtras->btnCommands, &QToolButton::toggled, this, changed);
    connect(form_.pnlExtras->btnReplies, &QToolButton::toggled, this, changed);
    for (QSpinBox *box : { form_.pnlCommands->speCommandDelay, form_.pnlCommands->speCommandRounds })
        connect(box, &QSpinBox::valueChanged, this, changed);
    connect(form_.pnlLines, &TLineToggles::PulseMsChanged, this, changed);
    connect(form_.memReceive, &TReceiveView::FontPixelsChanged, this, changed);
    form_.installEventFilter(this);
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
        [this] { save(FinalLockWaitMs); });
}

void TPreferenceKeeper::tellUnread(const TUnreadSettings &unread)
{
    const QString text = unread.keptAs.isEmpty()
        ? tr("设置文件 %1 没有读取（%2），也无法改名保留；设置不会保存，直到把它移走。")
              .arg(file_, unread.why)
        : tr("设置文件 %1 没有读取（%2），已改名为 %3 保留；本次从默认设置开始。")
              .arg(file_, unread.why, unread.keptAs);
    dialogs_.Message(&form_, ApplicationTitle(), text, TDialogs::Icon::Warning);
}

bool TPreferenceKeeper::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == &form_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        delay_.start();
    return QObject::eventFilter(watched, event);
}

bool TPreferenceKeeper::Save()
{
    return save(0);
}

bool TPreferenceKeeper::save(int lockWaitMs)
{
    delay_.stop();
    const TPreferences now = collect();
    if (now == saved_)
        return true;
    switch (SavePreferences(file_, now, saved_, lockWaitMs)) {
    case TSettingsWrite::Written:
        saved_ = now;
        return true;
    case TSettingsWrite::Busy:
        delay_.start();
        return false;
    case TSettingsWrite::Failed:
        return false;
    }
    return false;
}

void TPreferenceKeeper::apply(const TPreferences &prefs)
{
    TPort &port = *form_.Port1;
    port.SetPort(prefs.port.toStdString());
    port.SetSpeed(prefs.baud);
    port.SetParity(TParityBits(prefs.parity));
    port.SetDataBits(TDataBits(prefs.dataBits - 5));
    port.SetStopBits(TStopBits(prefs.stopBits - 1));
    port.SetRTS(prefs.rts);
    port.SetDTR(prefs.dtr);
    // As the settings dialog sets them: one box for each kind of flow control.
    port.SetCTSFlowControl(prefs.rtsCts);
    port.SetDSRFlowControl(prefs.rtsCts);
    port.SetOnOffOutFlowControl(prefs.xonXoff);
    port.SetOnOffInFlowControl(prefs.xonXoff);
    form_.stbStatus->chkReopen->setChecked(prefs.reopen);
    languages_->Choose(TLanguage(prefs.language));
    form_.pnlLines->SetPulseMs(prefs.pulseMs);

    form_.ckbHexSend->setChecked(prefs.hexSend);
    form_.edtSendData->setText(prefs.sendText);
    form_.edtSleep->setText(QString::number(prefs.intervalMs));
    form_.ckbHexShow->setChecked(prefs.hexShow);
    form_.chbViewFlag->setChecked(prefs.numbered);
    form_.chbAutoClear->setChecked(prefs.autoClear);
    form_.memReceive->SetScrollbackLimit(prefs.scrollbackLines);
    form_.memReceive->SetFontPixels(prefs.receiveFontPixels);
    form_.pnlSearch->chkSearchHex->setChecked(prefs.searchHex);
    form_.pnlExtras->speFramePause->setValue(prefs.framePauseMs);
    form_.pnlExtras->chbFrames->setChecked(prefs.frames);
    form_.pnlExtras->chbShowSent->setChecked(prefs.showSent);
    form_.pnlExtras->chbAppendText->setChecked(prefs.appendText);
    form_.FileEdit->setText(prefs.captureFile);
    form_.chbSaveToFile->setChecked(prefs.capture);
    form_.chbBinSave->setChecked(prefs.binaryCapture);
    form_.PlotFeed().SetSettings({ prefs.plotSamples, prefs.plotAxis == 1, prefs.plotAxisMin,
        prefs.plotAxisMax });
    form_.pnlExtras->cbChecksum->setCurrentIndex(prefs.sendChecksum);
    form_.pnlExtras->btnCommands->setChecked(prefs.commandsShown);
    form_.pnlExtras->btnReplies->setChecked(prefs.repliesShown);
    form_.pnlCommands->speCommandDelay->setValue(prefs.commandDelayMs);
    form_.pnlCommands->speCommandRounds->setValue(prefs.commandRounds);

    // Centred on the window's own screen unless a remembered place is good.
    QList<QRect> screens;
    if (const QScreen *own = form_.screen())
        screens << own->availableGeometry();
    for (const QScreen *screen : QGuiApplication::screens())
        screens << screen->availableGeometry();
    const QRect placed = PlaceWindow(prefs.window, form_.size(), screens);
    form_.resize(placed.size());
    form_.move(placed.topLeft());
}

TPreferences TPreferenceKeeper::collect() const
{
    // Starts from what the file holds: a value the window cannot give stays as it is.
    TPreferences prefs = saved_;
    const TPort &port = *form_.Port1;
    const QString name = QString::fromStdString(port.Port());
    if (name != overrides_.port)
        prefs.port = name;
    const int baud = port.Speed();
    if (baud != overrides_.baud)
        prefs.baud = baud;
    prefs.parity = port.Parity();
    prefs.dataBits = 5 + port.DataBits();
    prefs.stopBits = 1 + port.StopBits();
    prefs.rtsCts = port.CTSFlowControl();
    prefs.xonXoff = port.OnOffOutFlowControl();
    prefs.dtr = port.DTR();
    prefs.rts = port.RTS();
    prefs.reopen = form_.stbStatus->chkReopen->isChecked();
    if (chosen_)
        prefs.language = int(*chosen_);
    prefs.pulseMs = form_.pnlLines->PulseMs();

    prefs.hexSend = form_.ckbHexSend->isChecked();
    const QString text = form_.edtSendData->text();
    prefs.sendText = text.size() <= TPreferences::MaxSendText ? text : QString();
    if (const std::optional<int32_t> ms = TryStrToInt(form_.edtSleep->text().toStdString()))
        prefs.intervalMs = *ms;
    prefs.hexShow = form_.ckbHexShow->isChecked();
    prefs.numbered = form_.chbViewFlag->isChecked();
    prefs.autoClear = form_.chbAutoClear->isChecked();
    prefs.searchHex = form_.pnlSearch->chkSearchHex->isChecked();
    prefs.frames = form_.pnlExtras->chbFrames->isChecked();
    prefs.showSent = form_.pnlExtras->chbShowSent->isChecked();
    prefs.appendText = form_.pnlExtras->chbAppendText->isChecked();
    prefs.framePauseMs = form_.pnlExtras->speFramePause->value();
    prefs.receiveFontPixels = form_.memReceive->FontPixels();
    prefs.capture = form_.chbSaveToFile->isChecked();
    prefs.binaryCapture = form_.chbBinSave->isChecked();
    prefs.captureFile = form_.FileEdit->text();
    const TPlotFeed::Settings &plot = form_.PlotFeed().GetSettings();
    prefs.plotSamples = plot.samples;
    prefs.plotAxis = plot.fixedAxis ? 1 : 0;
    prefs.plotAxisMin = plot.axisMin;
    prefs.plotAxisMax = plot.axisMax;
    prefs.sendChecksum = form_.pnlExtras->cbChecksum->currentIndex();
    prefs.commandsShown = form_.pnlExtras->btnCommands->isChecked();
    prefs.repliesShown = form_.pnlExtras->btnReplies->isChecked();
    prefs.commandDelayMs = form_.pnlCommands->speCommandDelay->value();
    prefs.commandRounds = form_.pnlCommands->speCommandRounds->value();
    // A maximised or minimised window keeps the place it comes back to.
    if (!(form_.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
        prefs.window = QRect(form_.pos(), form_.size());
    return prefs;
}
