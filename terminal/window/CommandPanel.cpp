#include "CommandPanel.h"

#include "Application.h"
#include "OptionRow.h"
#include "PortSession.h"
#include "Preferences.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSaveFile>
#include <QSettings>
#include <QShortcut>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A command file larger than this is none of ours.
constexpr qint64 kMaxCommandFileBytes = 1 << 20;

} // namespace

TCommandDialog::TCommandDialog(const TCommand &command, TTextEncoding encoding, TDialogs &dialogs,
    std::function<QString(const TCommand &)> refusal, QWidget *parent)
    : QDialog(parent)
    , encoding_(encoding)
    , dialogs_(dialogs)
    , refusal_(std::move(refusal))
{
    setObjectName("dlgCommand");
    setWindowTitle(command.text.isEmpty() ? tr("添加命令") : tr("编辑命令"));
    edtName = new QLineEdit(command.name, this);
    edtName->setMaxLength(int(TCommandList::kNameChars));
    edtName->setPlaceholderText(tr("可不填：列表中显示数据"));
    edtText = new QLineEdit(command.text, this);
    edtText->setMaxLength(int(TCommandList::kTotalChars));
    edtText->setToolTip(tr("十六进制时每个十六进制数据之间用空格隔开，如 01 03 00 00 00 0A。"));
    chkHex = new QCheckBox(tr("十六进制"), this);
    chkHex->setChecked(command.hex);
    cbEnding = new QComboBox(this);
    cbEnding->addItems({ tr("无"), "CR", "LF", "CR LF" });
    cbEnding->setCurrentIndex(int(command.ending));
    cbEnding->setToolTip(tr("纯文本命令末尾加上的行尾；十六进制命令不加。"));
    cbChecksum = new QComboBox(this);
    TOptionRow::AddChecksums(cbChecksum);
    cbChecksum->setCurrentIndex(int(command.checksum));
    // Read by its text, the bytes themselves.
    lblChecksumBytes = new QLabel(this);
    lblChecksumBytes->setAccessibleDescription(tr("附加的校验字节"));
    for (auto [widget, name] : std::initializer_list<std::pair<QObject *, const char *>> {
             { edtName, "edtName" }, { edtText, "edtText" }, { chkHex, "chkHex" },
             { cbEnding, "cbEnding" }, { cbChecksum, "cbChecksum" },
             { lblChecksumBytes, "lblChecksumBytes" } })
        widget->setObjectName(name);

    auto *checksumRow = new QHBoxLayout;
    checksumRow->addWidget(cbChecksum);
    checksumRow->addWidget(lblChecksumBytes, 1);
    // A row of two widgets gets no buddy of its own: the label names the list, which screen
    // readers say by its choice.
    auto *lblChecksum = new QLabel(tr("校验(&C)："), this);
    lblChecksum->setBuddy(cbChecksum);
    auto *form = new QFormLayout;
    form->addRow(tr("名称(&N)："), edtName);
    form->addRow(tr("数据(&D)："), edtText);
    form->addRow(QString(), chkHex);
    form->addRow(tr("行尾(&E)："), cbEnding);
    form->addRow(lblChecksum, checksumRow);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &TCommandDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TCommandDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    resize(420, sizeHint().height());

    connect(edtText, &QLineEdit::textChanged, this, &TCommandDialog::showChecksum);
    connect(chkHex, &QCheckBox::toggled, this, &TCommandDialog::showChecksum);
    connect(chkHex, &QCheckBox::toggled, cbEnding, [this](bool hex) { cbEnding->setEnabled(!hex); });
    connect(cbChecksum, &QComboBox::currentIndexChanged, this, &TCommandDialog::showChecksum);
    cbEnding->setEnabled(!command.hex);
    showChecksum();
}

TCommand TCommandDialog::Command() const
{
    return { edtName->text().trimmed(), edtText->text(), chkHex->isChecked(),
        TLineEnding(cbEnding->currentIndex()), TChecksum(cbChecksum->currentIndex()) };
}

void TCommandDialog::showChecksum()
{
    lblChecksumBytes->setText(ChecksumPreview(edtText->text(), Command().Format(encoding_)));
}

void TCommandDialog::accept()
{
    const QString why = refusal_(Command());
    if (!why.isEmpty()) {
        dialogs_.Message(this, windowTitle(), why + tr("。"), TDialogs::Icon::Warning);
        edtText->setFocus();
        return;
    }
    QDialog::accept();
}

TCommandPanel::TCommandPanel(const Window &window, QWidget *parent)
    : QWidget(parent)
    , window_(window)
    , listSaver_(
          PreferencesFile(), [this](QSettings &settings) { list_.Save(settings); },
          [this] {
              // Once a run: the list still works, it only would not come back after a restart.
              if (!std::exchange(toldUnsaved_, true))
                  window_.dialogs.Message(this, ApplicationTitle(),
                      tr("命令列表无法保存到设置文件 %1；本次运行中仍可使用，可导出保存。")
                          .arg(PreferencesFile()),
                      TDialogs::Icon::Warning);
          })
    , sequence_([this](size_t index) {
        // A step runs from the timer: an error (a capture file that does not open) ends the
        // sequence in the error box.
        bool sent = false;
        window_.dialogs.Guard(this, [&] { sent = SendCommand(index); });
        return sent;
    })
{
    buildControls();
    ReadSettingsFile(PreferencesFile(), [this](QSettings &settings) { list_.Load(settings); });
    fill(0);
    connectHandlers();
}

void TCommandPanel::buildControls()
{
    lstCommands = new QListWidget(this);
    lstCommands->setAccessibleName(tr("命令列表"));
    lstCommands->setToolTip(tr("单击命令左边的按钮发送它，或选中后按回车；Ctrl+1 … Ctrl+9 "
                               "发送前九条。"));
    // Four lines or so: the receive area keeps the rest of the room.
    lstCommands->setFixedHeight(112);

    auto button = [this](const QString &caption, const char *name, const QString &tip) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(name);
        b->setToolTip(tip);
        return b;
    };
    btnAddCommand = button(tr("添加"), "btnAddCommand", tr("添加一条命令"));
    btnEditCommand = button(tr("编辑"), "btnEditCommand", tr("编辑选中的命令"));
    btnRemoveCommand = button(tr("删除"), "btnRemoveCommand", tr("删除选中的命令"));
    btnCommandUp = button(tr("上移"), "btnCommandUp", tr("把选中的命令上移一行"));
    btnCommandDown = button(tr("下移"), "btnCommandDown", tr("把选中的命令下移一行"));
    btnImportCommands = button(tr("导入…"), "btnImportCommands",
        tr("从命令文件（JSON）加入命令；已有的相同命令不重复加入。"));
    btnExportCommands
        = button(tr("导出…"), "btnExportCommands", tr("把命令列表保存为命令文件（JSON），供他人导入。"));
    btnRunCommands = button(tr("按顺序发送"), "btnRunCommands",
        tr("从第一条起依次发送全部命令，每条之后等待设定的间隔；再按一次立即停止。"));

    speCommandDelay = new QSpinBox(this);
    speCommandDelay->setObjectName("speCommandDelay");
    speCommandDelay->setRange(0, 3'600'000);
    speCommandDelay->setValue(500);
    speCommandDelay->setSuffix(tr(" 毫秒"));
    speCommandDelay->setAccessibleName(tr("命令间隔"));
    auto *lblDelay = new QLabel(tr("间隔："), this);
    lblDelay->setBuddy(speCommandDelay);
    speCommandRounds = new QSpinBox(this);
    speCommandRounds->setObjectName("speCommandRounds");
    speCommandRounds->setRange(1, 10000);
    speCommandRounds->setAccessibleName(tr("发送轮数"));
    auto *lblRounds = new QLabel(tr("轮数："), this);
    lblRounds->setBuddy(speCommandRounds);
    lblSequence = new QLabel(this);
    lblSequence->setObjectName("lblSequence");
    lstCommands->setObjectName("lstCommands");

    auto *edits = new QGridLayout;
    edits->setSpacing(2);
    const std::pair<QPushButton *, QPoint> places[] = { { btnAddCommand, { 0, 0 } },
        { btnEditCommand, { 1, 0 } }, { btnRemoveCommand, { 0, 1 } }, { btnCommandUp, { 1, 1 } },
        { btnCommandDown, { 0, 2 } }, { btnImportCommands, { 1, 2 } },
        { btnExportCommands, { 0, 3 } } };
    for (auto [b, at] : places) {
        b->setFixedWidth(56);
        edits->addWidget(b, at.y(), at.x());
    }
    edits->setRowStretch(4, 1);
    auto *top = new QHBoxLayout;
    top->setSpacing(4);
    top->addWidget(lstCommands, 1);
    top->addLayout(edits);

    auto *run = new QHBoxLayout;
    run->setSpacing(4);
    run->addWidget(btnRunCommands);
    run->addWidget(lblDelay);
    run->addWidget(speCommandDelay);
    run->addWidget(lblRounds);
    run->addWidget(speCommandRounds);
    run->addWidget(lblSequence, 1);

    auto *lines = new QVBoxLayout(this);
    lines->setContentsMargins(0, 4, 0, 4);
    lines->setSpacing(4);
    lines->addLayout(top);
    lines->addLayout(run);

    // Ctrl+1 ... Ctrl+9, while the panel is shown.
    for (int i = 0; i < 9; ++i) {
        auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + i)), this);
        connect(shortcut, &QShortcut::activated, this, [this, i] {
            window_.dialogs.Guard(this, [&] {
                if (size_t(i) < list_.Size())
                    SendCommand(size_t(i));
            });
        });
    }
}

void TCommandPanel::connectHandlers()
{
    TDialogs &dialogs = window_.dialogs;
    auto guarded = [&](void (TCommandPanel::*handler)()) { return dialogs.Guarded(this, handler); };
    connect(btnAddCommand, &QPushButton::clicked, this, guarded(&TCommandPanel::btnAddCommandClick));
    connect(btnEditCommand, &QPushButton::clicked, this, guarded(&TCommandPanel::btnEditCommandClick));
    connect(btnRemoveCommand, &QPushButton::clicked, this,
        guarded(&TCommandPanel::btnRemoveCommandClick));
    connect(btnCommandUp, &QPushButton::clicked, this, [this] { move(true); });
    connect(btnCommandDown, &QPushButton::clicked, this, [this] { move(false); });
    connect(btnImportCommands, &QPushButton::clicked, this,
        guarded(&TCommandPanel::btnImportCommandsClick));
    connect(btnExportCommands, &QPushButton::clicked, this,
        guarded(&TCommandPanel::btnExportCommandsClick));
    connect(btnRunCommands, &QPushButton::clicked, this, guarded(&TCommandPanel::btnRunCommandsClick));
    connect(lstCommands, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) {
        window_.dialogs.Guard(this, [&] { SendCommand(size_t(lstCommands->row(item))); });
    });
    connect(&sequence_, &TCommandSequence::Step, this, &TCommandPanel::sequenceStep);
    connect(&sequence_, &TCommandSequence::Finished, this, &TCommandPanel::sequenceFinished);
    connect(&window_.session, &TPortSession::Closed, &sequence_, &TCommandSequence::Stop);
}

QList<QWidget *> TCommandPanel::FocusOrder() const
{
    return { lstCommands, btnAddCommand, btnEditCommand, btnRemoveCommand, btnCommandUp,
        btnCommandDown, btnImportCommands, btnExportCommands, btnRunCommands, speCommandDelay,
        speCommandRounds };
}

bool TCommandPanel::SendCommand(size_t index)
{
    const TCommand &command = list_[index];
    return window_.send(command.text, command.Format(window_.encoding()));
}

void TCommandPanel::fill(int row)
{
    lstCommands->clear();
    for (size_t i = 0; i < list_.Size(); ++i) {
        const TCommand &c = list_[i];
        QString details = c.name.isEmpty() ? QString() : c.text;
        if (c.hex)
            details += tr("  [十六进制]");
        else if (c.ending != TLineEnding::None)
            details += "  [" + QStringList { "", "CR", "LF", "CR LF" }[int(c.ending)] + "]";
        if (c.checksum != TChecksum::None)
            details += "  [" + ChecksumName(c.checksum) + "]";
        auto *item = new QListWidgetItem(lstCommands);
        const QString key = i < 9 ? QString("Ctrl+%1").arg(i + 1) : QString();
        // The name, then what it sends: never run together.
        item->setData(Qt::AccessibleTextRole,
            c.name.isEmpty() ? c.text + details : tr("%1：%2").arg(c.name, details.trimmed()));
        item->setToolTip(key.isEmpty() ? c.text : c.text + "  (" + key + ")");

        // A button to click, and what the command is beside it.
        auto *line = new QWidget;
        auto *layout = new QHBoxLayout(line);
        layout->setContentsMargins(2, 1, 2, 1);
        auto *send = new QToolButton(line);
        send->setObjectName(QString("btnSendCommand%1").arg(i + 1));
        send->setFocusPolicy(Qt::NoFocus);
        send->setText((i < 9 ? QString("%1 ").arg(i + 1) : QString()) + c.Title().left(24));
        send->setToolTip(tr("发送此命令") + (key.isEmpty() ? QString() : "（" + key + "）"));
        connect(send, &QToolButton::clicked, this, [this, i] {
            window_.dialogs.Guard(this, [&] {
                if (i < list_.Size())
                    SendCommand(i);
            });
        });
        auto *label = new QLabel(details.trimmed(), line);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(send);
        layout->addWidget(label, 1);
        item->setSizeHint(line->sizeHint());
        lstCommands->setItemWidget(item, line);
    }
    if (list_.Size() > 0)
        lstCommands->setCurrentRow(std::clamp(row, 0, int(list_.Size()) - 1));
    updateButtons();
}

int TCommandPanel::current() const
{
    return lstCommands->currentRow();
}

void TCommandPanel::updateButtons()
{
    // Without a selection the buttons do nothing; only a sequence holds the list still.
    const bool running = sequence_.Running();
    for (QPushButton *button : { btnAddCommand, btnEditCommand, btnRemoveCommand, btnCommandUp,
             btnCommandDown, btnImportCommands })
        button->setEnabled(!running);
}

void TCommandPanel::changed(int row)
{
    fill(row);
    listSaver_.Now();
}

bool TCommandPanel::edit(TCommand &command, std::optional<size_t> replacing)
{
    TCommandDialog dialog(command, window_.encoding(), window_.dialogs,
        [this, replacing](const TCommand &c) { return list_.Refusal(c, replacing); }, this);
    if (window_.dialogs.Exec(dialog) != QDialog::Accepted)
        return false;
    command = dialog.Command();
    return true;
}

void TCommandPanel::btnAddCommandClick()
{
    TCommand command;
    if (!edit(command, std::nullopt))
        return;
    list_.Add(command);
    changed(int(list_.Size()) - 1);
}

void TCommandPanel::btnEditCommandClick()
{
    const int row = current();
    if (row < 0)
        return;
    TCommand command = list_[size_t(row)];
    if (!edit(command, size_t(row)))
        return;
    list_.Replace(size_t(row), command);
    changed(row);
}

void TCommandPanel::btnRemoveCommandClick()
{
    const int row = current();
    if (row < 0)
        return;
    list_.Remove(size_t(row));
    changed(row);
}

void TCommandPanel::move(bool up)
{
    const int row = current();
    if (row < 0 || (up && row == 0) || (!up && size_t(row) + 1 >= list_.Size()))
        return; // nothing selected, or nowhere to go
    list_.Move(size_t(row), up);
    changed(up ? row - 1 : row + 1);
}

void TCommandPanel::btnImportCommandsClick()
{
    const QString path = window_.dialogs.ChooseFileToSend(this, tr("导入命令列表"), folder_);
    if (path.isEmpty())
        return;
    folder_ = QFileInfo(path).absolutePath();
    const auto refuse = [&](const QString &why) {
        window_.dialogs.Message(this, ApplicationTitle(),
            tr("无法导入 %1：%2。命令列表没有改动。").arg(path, why), TDialogs::Icon::Warning);
    };
    QFile file(path);
    if (!QFileInfo(path).isFile())
        return refuse(tr("不是普通文件"));
    if (file.size() > kMaxCommandFileBytes)
        return refuse(tr("大于 1 MiB，不是命令列表"));
    if (!file.open(QIODevice::ReadOnly))
        return refuse(file.errorString());
    size_t added = 0;
    if (const QString why = list_.Import(file.read(kMaxCommandFileBytes + 1), &added);
        !why.isEmpty())
        return refuse(why);
    changed(current());
    window_.dialogs.Message(this, ApplicationTitle(),
        tr("已从 %1 导入 %2 条新命令。").arg(path, QString::number(added)),
        TDialogs::Icon::Information);
}

void TCommandPanel::btnExportCommandsClick()
{
    const QString path = window_.dialogs.ChooseFileToSave(
        this, tr("导出命令列表"), folder_, tr("命令列表 (*.json)"), "json");
    if (path.isEmpty())
        return;
    folder_ = QFileInfo(path).absolutePath();
    // Written whole or not at all: a file that was there stays as it was on a failure.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(list_.ToFile()) < 0 || !file.commit())
        window_.dialogs.Message(this, ApplicationTitle(),
            tr("无法导出到 %1：%2。").arg(path, file.errorString()), TDialogs::Icon::Warning);
}

void TCommandPanel::btnRunCommandsClick()
{
    if (sequence_.Running()) {
        sequence_.Stop();
        return;
    }
    if (list_.Size() == 0)
        return;
    btnRunCommands->setText(tr("停止"));
    sequence_.Start(list_.Size(), speCommandDelay->value(), speCommandRounds->value());
    updateButtons();
}

void TCommandPanel::sequenceStep(size_t index, int round)
{
    lblSequence->setText(tr("第 %1/%2 条，第 %3/%4 轮")
                             .arg(index + 1)
                             .arg(list_.Size())
                             .arg(round + 1)
                             .arg(speCommandRounds->value()));
}

void TCommandPanel::sequenceFinished()
{
    btnRunCommands->setText(tr("按顺序发送"));
    lblSequence->clear();
    updateButtons();
}
