#include "OptionRow.h"

#include "Application.h"
#include "Dialogs.h"
#include "FileSend.h"
#include "FrameSplitter.h"
#include "PortSession.h"
#include "Preferences.h"
#include "ThreadWake.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// How much of a recalled text the drop-down shows.
constexpr int kMenuTextChars = 60;

} // namespace

TOptionRow::TOptionRow(const Window &window, QWidget *parent)
    : QWidget(parent)
    , window_(window)
    // The history is a convenience: a settings file that cannot be written costs only that.
    , historySaver_(PreferencesFile(), [this](QSettings &settings) { history_.Save(settings); })
    , fileWake_(new TThreadWake([this] { fileProgress(); }, this))
{
    buildControls();
    ReadSettingsFile(PreferencesFile(), [this](QSettings &settings) { history_.Load(settings); });
    connectHandlers();
}

TOptionRow::~TOptionRow() = default;

void TOptionRow::buildControls()
{
    // Screen readers say a drop-down's choice as its name and value, and what it chooses from the
    // label beside it or, where there is no room for one, from its description.
    cbLineEnd = new QComboBox(this);
    cbLineEnd->addItems({ tr("无"), "CR", "LF", "CR LF" });
    cbLineEnd->setToolTip(tr("纯文本发送时在每次发送的末尾加上的行尾；十六进制发送不加。"));
    auto *lblLineEnd = new QLabel(tr("行尾："), this);
    lblLineEnd->setBuddy(cbLineEnd);

    cbChecksum = new QComboBox(this);
    cbChecksum->setAccessibleDescription(tr("校验"));
    AddChecksums(cbChecksum);
    cbChecksum->setToolTip(tr("在每次发送的数据（十六进制解析或文本编码之后、行尾之前）末尾"
                              "加上的校验；右边显示按发送框中的数据算出的校验字节。"));
    cbChecksum->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbChecksum->setMinimumContentsLength(13);
    // Read by its text, the bytes themselves.
    lblChecksumBytes = new QLabel(this);
    lblChecksumBytes->setAccessibleDescription(tr("附加的校验字节"));
    lblChecksumBytes->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblChecksumBytes->hide();

    cbEncoding = new QComboBox(this);
    cbEncoding->setAccessibleDescription(tr("文本编码"));
    cbEncoding->addItems({ "UTF-8", "GB18030" });
    cbEncoding->setToolTip(tr("纯文本发送和显示所用的编码，GB18030 兼容 GBK 和 "
                              "GB2312；十六进制发送、显示和保存不受影响。"));

    chbTimeStamp = new QCheckBox(tr("时间戳"), this);
    chbTimeStamp->setToolTip(tr("显示标示时在每行前加上收到数据的时间（精确到毫秒）；"
                                "以十六进制保存到文件时每次收到的数据单独一行，同样带时间。"));

    chbShowSent = new QCheckBox(tr("显示发送"), this);
    chbShowSent->setToolTip(tr("把发出的数据也显示在接收区中，单独一行，以 TX: 标出，与收到的 RX: "
                               "行按先后排列；保存到文件的仍只有收到的数据。"));

    chbFrames = new QCheckBox(tr("分帧"), this);
    chbFrames->setToolTip(tr("设备停顿至少右边设定的时间才算一帧结束：显示标示时每帧一行，"
                             "时间为该帧第一个字节收到的时间；不显示标示时每帧之后换行。"
                             "一帧最长 4096 字节。"));
    speFramePause = new QSpinBox(this);
    speFramePause->setRange(TFrameSplitter::kMinPauseMs, TFrameSplitter::kMaxPauseMs);
    speFramePause->setValue(TFrameSplitter::kDefaultPauseMs);
    speFramePause->setSuffix(tr(" 毫秒"));
    speFramePause->setAccessibleName(tr("分帧停顿"));
    speFramePause->setToolTip(tr("设备停顿多久算一帧结束（1 到 1000 毫秒）。"));

    chbAppendText = new QCheckBox(tr("附加文本"), this);
    chbAppendText->setToolTip(tr("十六进制显示时在每行的十六进制之后以所选编码显示同样的字节，"
                                 "不可显示的字节显示为点；连续显示时每行 16 字节。"
                                 "保存到文件的数据不受影响。"));

    historyMenu_ = new QMenu(this);
    btnHistory = new QToolButton(this);
    btnHistory->setText(tr("历史"));
    btnHistory->setMenu(historyMenu_);
    btnHistory->setPopupMode(QToolButton::InstantPopup);
    btnHistory->setFocusPolicy(Qt::StrongFocus);
    btnHistory->setAccessibleName(tr("发送历史"));
    btnHistory->setToolTip(
        tr("最近发送过的数据；在发送框中按上、下方向键逐条调出，按 Alt+下方向键打开此列表。"));

    // The toggles that show a panel, with a key of their own.
    auto toggle
        = [this](const QString &caption, const char *key, const QString &name, const QString &tip) {
              auto *b = new QToolButton(this);
              b->setText(caption);
              b->setCheckable(true);
              b->setFocusPolicy(Qt::StrongFocus);
              b->setShortcut(QKeySequence(key));
              b->setAccessibleName(name);
              b->setToolTip(tip);
              return b;
          };
    btnCommands = toggle(tr("命令"), "Ctrl+L", tr("命令列表"),
        tr("显示或隐藏命令列表（Ctrl+L）：保存常用的命令，单击或按 Ctrl+1 … Ctrl+9 发送，"
           "也可按顺序发送全部。"));
    btnReplies = toggle(tr("应答"), "Ctrl+R", tr("自动应答"),
        tr("显示或隐藏自动应答（Ctrl+R）：收到与规则匹配的数据时自动发送规则的应答，"
           "可代替设备的另一方。"));

    pbSendFile = new QProgressBar(this);
    pbSendFile->setRange(0, 1000);
    pbSendFile->setAccessibleName(tr("文件发送进度"));
    pbSendFile->setFixedHeight(18);
    pbSendFile->hide();
    btnSendFile = new QPushButton(tr("发送文件"), this);
    btnSendFile->setFixedWidth(64);
    btnSendFile->setToolTip(tr("把一个文件的内容原样发送到端口；发送时再按一次可取消。"));

    btnBreak = new QPushButton("BREAK", this);
    btnBreak->setFixedWidth(52);
    btnBreak->setAccessibleName(tr("发送 BREAK"));
    btnBreak->setToolTip(tr("发送 BREAK 信号：让线路在右边设定的时间内保持空号状态。"));
    speBreakMs = new QSpinBox(this);
    speBreakMs->setRange(1, 5000);
    speBreakMs->setValue(250);
    speBreakMs->setSuffix(tr(" 毫秒"));
    speBreakMs->setAccessibleName(tr("BREAK 时长"));

    for (auto [widget, name] : std::initializer_list<std::pair<QObject *, const char *>> {
             { cbLineEnd, "cbLineEnd" }, { cbChecksum, "cbChecksum" },
             { lblChecksumBytes, "lblChecksumBytes" }, { btnCommands, "btnCommands" },
             { btnReplies, "btnReplies" }, { cbEncoding, "cbEncoding" },
             { chbTimeStamp, "chbTimeStamp" }, { chbShowSent, "chbShowSent" },
             { chbFrames, "chbFrames" }, { speFramePause, "speFramePause" },
             { chbAppendText, "chbAppendText" }, { btnHistory, "btnHistory" },
             { pbSendFile, "pbSendFile" }, { btnSendFile, "btnSendFile" }, { btnBreak, "btnBreak" },
             { speBreakMs, "speBreakMs" } })
        widget->setObjectName(name);

    auto *row = new QHBoxLayout;
    row->setSpacing(4);
    row->addWidget(lblLineEnd);
    row->addWidget(cbLineEnd);
    row->addWidget(cbEncoding);
    row->addWidget(btnHistory);
    row->addStretch();
    row->addWidget(btnSendFile);
    row->addWidget(btnBreak);
    row->addWidget(speBreakMs);
    // How received data shows, on a line of its own: the window is no wider than it always was.
    auto *display = new QHBoxLayout;
    display->setSpacing(4);
    display->addWidget(chbTimeStamp);
    display->addWidget(chbShowSent);
    display->addWidget(chbFrames);
    display->addWidget(speFramePause);
    display->addWidget(chbAppendText);
    display->addStretch();

    // The progress of a file takes a line of its own while the file goes out.
    auto *lines = new QVBoxLayout(this);
    lines->setContentsMargins(0, 4, 0, 0);
    lines->setSpacing(4);
    lines->addLayout(row);
    lines->addLayout(display);
    lines->addWidget(pbSendFile);
}

void TOptionRow::connectHandlers()
{
    TDialogs &dialogs = window_.dialogs;
    connect(historyMenu_, &QMenu::aboutToShow, this, &TOptionRow::fillHistoryMenu);
    connect(btnSendFile, &QPushButton::clicked, this,
        dialogs.Guarded(this, &TOptionRow::btnSendFileClick));
    connect(
        btnBreak, &QPushButton::clicked, this, dialogs.Guarded(this, &TOptionRow::btnBreakClick));
    // Walking the history starts afresh from whatever the user typed.
    connect(&window_.sendEdit, &QLineEdit::textEdited, this, [this] { history_.Rewind(); });
    window_.sendEdit.installEventFilter(this);
    connect(&window_.sendEdit, &QLineEdit::textChanged, this, &TOptionRow::showChecksum);
    connect(&window_.hexSend, &QCheckBox::toggled, this, &TOptionRow::showChecksum);
    for (QComboBox *box : { cbChecksum, cbEncoding })
        connect(box, &QComboBox::currentIndexChanged, this, &TOptionRow::showChecksum);
}

void TOptionRow::showChecksum()
{
    lblChecksumBytes->setText(ChecksumPreview(window_.sendEdit.text(), SendFormat()));
    lblChecksumBytes->setVisible(Checksum() != TChecksum::None);
}

void TOptionRow::AddChecksums(QComboBox *box)
{
    for (int i = 0; i < ChecksumCount; ++i)
        box->addItem(i == 0 ? tr("无校验") : ChecksumName(TChecksum(i)));
}

TLineEnding TOptionRow::LineEnding() const
{
    return TLineEnding(cbLineEnd->currentIndex());
}

TTextEncoding TOptionRow::Encoding() const
{
    return TTextEncoding(cbEncoding->currentIndex());
}

TChecksum TOptionRow::Checksum() const
{
    return TChecksum(cbChecksum->currentIndex());
}

std::optional<std::chrono::milliseconds> TOptionRow::FramePause() const
{
    if (!chbFrames->isChecked())
        return std::nullopt;
    return std::chrono::milliseconds(speFramePause->value());
}

TSendFormat TOptionRow::SendFormat() const
{
    return { window_.hexSend.isChecked(), Encoding(), LineEnding(), Checksum() };
}

QList<QWidget *> TOptionRow::FocusOrder() const
{
    return { cbLineEnd, cbEncoding, btnHistory, btnSendFile, btnBreak, speBreakMs, chbTimeStamp,
        chbShowSent, chbFrames, speFramePause, chbAppendText };
}

bool TOptionRow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != &window_.sendEdit || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if ((key->key() == Qt::Key_Down && mods == Qt::AltModifier)
        || (key->key() == Qt::Key_F4 && mods == Qt::NoModifier)) {
        historyMenu_->popup(window_.sendEdit.mapToGlobal(QPoint(0, window_.sendEdit.height())));
        return true;
    }
    if (mods != Qt::NoModifier || (key->key() != Qt::Key_Up && key->key() != Qt::Key_Down))
        return QWidget::eventFilter(watched, event);
    const std::optional<TSendHistory::Entry> entry = key->key() == Qt::Key_Up
        ? history_.Older({ window_.sendEdit.text(), window_.hexSend.isChecked() })
        : history_.Newer();
    if (entry)
        recall(*entry);
    return true;
}

void TOptionRow::recall(const TSendHistory::Entry &entry)
{
    window_.sendEdit.setText(entry.text);
    window_.hexSend.setChecked(entry.hex);
}

void TOptionRow::fillHistoryMenu()
{
    historyMenu_->clear();
    for (const TSendHistory::Entry &entry : history_.Entries()) {
        QString shown = entry.text.size() > kMenuTextChars
            ? entry.text.left(kMenuTextChars - 1) + u'…'
            : entry.text;
        shown.replace(QStringLiteral("&"), QStringLiteral("&&"));
        if (entry.hex)
            shown += tr("  [十六进制]");
        QAction *action = historyMenu_->addAction(shown);
        connect(action, &QAction::triggered, this, [this, entry] {
            history_.Rewind();
            recall(entry);
            window_.sendEdit.setFocus();
        });
    }
    if (history_.Entries().empty()) {
        historyMenu_->addAction(tr("（无）"))->setEnabled(false);
        return;
    }
    historyMenu_->addSeparator();
    connect(historyMenu_->addAction(tr("清空发送历史")), &QAction::triggered, this, [this] {
        window_.dialogs.Guard(this, [&] {
            history_.Clear();
            historySaver_.Now();
        });
    });
}

void TOptionRow::Sent(const QString &text, bool hex)
{
    if (history_.Add({ text, hex }))
        historySaver_.Later();
}

void TOptionRow::btnSendFileClick()
{
    if (fileSend_) {
        // Stops at once: what waits to go out, of the file or typed meanwhile, is dropped.
        window_.session.Writer().Cancel();
        endFileSend(tr("文件发送已取消：") + howFar(), std::nullopt);
        return;
    }
    if (!window_.session.Opened()) {
        window_.dialogs.Inform(this, tr("端口未打开。"));
        return;
    }
    const QString path
        = window_.dialogs.ChooseFileToSend(this, tr("选择要发送的文件"), fileFolder_);
    if (path.isEmpty())
        return;
    fileFolder_ = QFileInfo(path).absolutePath();
    try {
        fileSend_ = std::make_unique<TFileSend>(
            path, window_.session.Writer(), [this] { fileWake_->Post(); });
    } catch (const EFileSendError &error) {
        window_.dialogs.Message(
            this, ApplicationTitle(), QString::fromUtf8(error.what()), TDialogs::Icon::Warning);
        return;
    }
    noteSent(tr("开始发送文件 %1，共 %2 字节。")
                 .arg(QDir::toNativeSeparators(path))
                 .arg(fileSend_->Total()));
    btnSendFile->setText(tr("取消发送"));
    pbSendFile->setValue(0);
    pbSendFile->show();
    fileProgress();
}

void TOptionRow::fileProgress()
{
    if (!fileSend_)
        return;
    fileSend_->Feed();
    // Each block counts its bytes before it counts as over: read in this order, a transfer that
    // is over has all its bytes counted.
    const bool over = fileSend_->Over();
    const int64_t sent = fileSend_->Sent();
    const int64_t total = fileSend_->Total();
    pbSendFile->setValue(int(std::min<int64_t>(sent * 1000 / std::max<int64_t>(total, 1), 1000)));
    pbSendFile->setFormat(tr("已发出 %1 / %2 字节（%p%）").arg(sent).arg(total));
    if (!over)
        return;
    if (!fileSend_->ReadError().isEmpty()) {
        endFileSend(
            tr("读取文件出错（%1），文件发送中止：").arg(fileSend_->ReadError()) + howFar());
    } else if (fileSend_->CutShort()) {
        endFileSend(
            tr("文件在发送时变短了：只发出 %1 字节，开始时共 %2 字节。").arg(sent).arg(total));
    } else if (fileSend_->Changed()) {
        endFileSend(tr("文件在发送时有改动：已按开始时的大小发出 %1 字节，文件现在有 %2 字节。")
                        .arg(sent)
                        .arg(fileSend_->SizeAtEnd()));
    } else {
        endFileSend(tr("文件发送完成：已发出 %1 字节。").arg(sent), TDialogs::Icon::Information);
    }
}

QString TOptionRow::PortClosed()
{
    if (!fileSend_)
        return {};
    const QString note = tr("文件发送中止：") + howFar();
    endFileSend(note, std::nullopt);
    return note;
}

QString TOptionRow::howFar() const
{
    return tr("已发出 %1 字节，共 %2 字节。").arg(fileSend_->Sent()).arg(fileSend_->Total());
}

void TOptionRow::endFileSend(const QString &how, std::optional<TDialogs::Icon> icon)
{
    fileSend_.reset();
    btnSendFile->setText(tr("发送文件"));
    pbSendFile->hide();
    noteSent(how);
    if (icon)
        window_.dialogs.Message(this, ApplicationTitle(), how, *icon);
}

void TOptionRow::noteSent(const QString &note)
{
    if (chbShowSent->isChecked() && window_.sentNote)
        window_.sentNote(note);
}

void TOptionRow::btnBreakClick()
{
    if (!window_.session.Opened()) {
        window_.dialogs.Inform(this, tr("端口未打开。"));
        return;
    }
    // In turn with the data; a device without a break of its own takes the standard one, and a
    // pseudo-terminal takes it without a sign, so there is nothing to report.
    window_.session.Writer().SendBreak(speBreakMs->value());
}
