#include "CommandPanel.h"

#include "PortSession.h"
#include "Preferences.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

TCommandDialog::TCommandDialog(const TCommand &command, TTextEncoding encoding, TDialogs &dialogs,
    Refusal refusal, QWidget *parent)
    : TEntryDialogOf(dialogs, std::move(refusal), parent)
{
    setObjectName("dlgCommand");
    setWindowTitle(command.text.isEmpty() ? tr("添加命令") : tr("编辑命令"));
    edtName = new QLineEdit(command.name, this);
    edtName->setObjectName("edtName");
    edtName->setMaxLength(int(TCommandList::kNameChars));
    edtName->setPlaceholderText(tr("可不填：列表中显示数据"));
    fields = new TSendFields(command.text, command.Format(encoding), this);

    auto *form = new QFormLayout;
    form->addRow(tr("名称(&N)："), edtName);
    fields->AddRows(form, tr("数据(&D)："));
    lay(form, 420);
}

TCommand TCommandDialog::Entry() const
{
    const TSendFormat format = fields->Format();
    return { edtName->text().trimmed(), fields->edtText->text(), format.hex, format.ending,
        format.checksum };
}

QWidget *TCommandDialog::Mend() const
{
    return fields->edtText;
}

TCommandPanel::TCommandPanel(const Window &window, QWidget *parent)
    : TListPanel(window.dialogs, parent)
    , window_(window)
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
    lstCommands->setObjectName("lstCommands");
    lstCommands->setAccessibleName(tr("命令列表"));
    lstCommands->setToolTip(tr("单击命令左边的按钮发送它，或选中后按回车；Ctrl+1 … Ctrl+9 "
                               "发送前九条。"));
    // Four lines or so: the receive area keeps the rest of the room.
    lstCommands->setFixedHeight(112);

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
    lines->addLayout(listWithButtons(lstCommands,
        { btnAddCommand, btnEditCommand, btnRemoveCommand, btnCommandUp, btnCommandDown,
            btnImportCommands, btnExportCommands }));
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
    connect(btnRunCommands, &QPushButton::clicked, this,
        window_.dialogs.Guarded(this, &TCommandPanel::btnRunCommandsClick));
    connect(lstCommands, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) {
        window_.dialogs.Guard(this, [&] { SendCommand(size_t(lstCommands->row(item))); });
    });
    connect(&sequence_, &TCommandSequence::Step, this, &TCommandPanel::sequenceStep);
    connect(&sequence_, &TCommandSequence::Finished, this, &TCommandPanel::sequenceFinished);
    connect(&window_.session, &TPortSession::Closed, &sequence_, &TCommandSequence::Stop);
}

TEntryPanel::Words TCommandPanel::words() const
{
    return { tr("导入命令列表"), tr("导出命令列表"), tr("命令列表 (*.json)"),
        tr("大于 1 MiB，不是命令列表"), tr("无法导入 %1：%2。命令列表没有改动。"),
        tr("已从 %1 导入 %2 条新命令。"),
        tr("命令列表无法保存到设置文件 %1；本次运行中仍可使用，可导出保存。") };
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

void TCommandPanel::updateButtons()
{
    // Without a selection the buttons do nothing; only a sequence holds the list still.
    const bool running = sequence_.Running();
    for (QPushButton *button : { btnAddCommand, btnEditCommand, btnRemoveCommand, btnCommandUp,
             btnCommandDown, btnImportCommands })
        button->setEnabled(!running);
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
