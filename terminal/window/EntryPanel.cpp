#include "EntryPanel.h"

#include "Application.h"
#include "CommandList.h"
#include "OptionRow.h"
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
#include <QVBoxLayout>

namespace {

// A file larger than this is none of ours.
constexpr qint64 kMaxEntryFileBytes = 1 << 20;

} // namespace

TSendFields::TSendFields(const QString &text, const TSendFormat &format, QWidget *parent)
    : QObject(parent)
    , encoding_(format.encoding)
{
    edtText = new QLineEdit(text, parent);
    edtText->setMaxLength(int(TCommandList::kTotalChars));
    edtText->setToolTip(tr("十六进制时每个十六进制数据之间用空格隔开，如 01 03 00 00 00 0A。"));
    chkHex = new QCheckBox(tr("十六进制"), parent);
    chkHex->setChecked(format.hex);
    cbEnding = new QComboBox(parent);
    cbEnding->addItems({ tr("无"), "CR", "LF", "CR LF" });
    cbEnding->setCurrentIndex(int(format.ending));
    cbEnding->setToolTip(tr("纯文本末尾加上的行尾；十六进制不加。"));
    cbEnding->setEnabled(!format.hex);
    cbChecksum = new QComboBox(parent);
    TOptionRow::AddChecksums(cbChecksum);
    cbChecksum->setCurrentIndex(int(format.checksum));
    // Read by its text, the bytes themselves.
    lblChecksumBytes = new QLabel(parent);
    lblChecksumBytes->setAccessibleDescription(tr("附加的校验字节"));
    for (auto [widget, name] : std::initializer_list<std::pair<QObject *, const char *>> {
             { edtText, "edtText" }, { chkHex, "chkHex" }, { cbEnding, "cbEnding" },
             { cbChecksum, "cbChecksum" }, { lblChecksumBytes, "lblChecksumBytes" } })
        widget->setObjectName(name);
    connect(edtText, &QLineEdit::textChanged, this, &TSendFields::showChecksum);
    connect(chkHex, &QCheckBox::toggled, this, &TSendFields::showChecksum);
    connect(
        chkHex, &QCheckBox::toggled, cbEnding, [this](bool hex) { cbEnding->setEnabled(!hex); });
    connect(cbChecksum, &QComboBox::currentIndexChanged, this, &TSendFields::showChecksum);
    showChecksum();
}

void TSendFields::AddRows(QFormLayout *form, const QString &textLabel)
{
    auto *checksumRow = new QHBoxLayout;
    checksumRow->addWidget(cbChecksum);
    checksumRow->addWidget(lblChecksumBytes, 1);
    // A row of two widgets gets no buddy of its own: the label names the list, which screen
    // readers say by its choice.
    auto *lblChecksum = new QLabel(tr("校验(&C)："), lblChecksumBytes->parentWidget());
    lblChecksum->setBuddy(cbChecksum);
    form->addRow(textLabel, edtText);
    form->addRow(QString(), chkHex);
    form->addRow(tr("行尾(&E)："), cbEnding);
    form->addRow(lblChecksum, checksumRow);
}

TSendFormat TSendFields::Format() const
{
    return { chkHex->isChecked(), encoding_, TLineEnding(cbEnding->currentIndex()),
        TChecksum(cbChecksum->currentIndex()) };
}

void TSendFields::showChecksum()
{
    lblChecksumBytes->setText(ChecksumPreview(edtText->text(), Format()));
}

TEntryDialog::TEntryDialog(TDialogs &dialogs, QWidget *parent)
    : QDialog(parent)
    , dialogs_(dialogs)
{
}

void TEntryDialog::lay(QFormLayout *form, int width)
{
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    resize(width, sizeHint().height());
}

void TEntryDialog::acceptUnless(const QString &why, QWidget *focus)
{
    if (why.isEmpty()) {
        QDialog::accept();
        return;
    }
    dialogs_.Message(this, windowTitle(), why + tr("。"), TDialogs::Icon::Warning);
    focus->setFocus();
}

TEntryPanel::TEntryPanel(TDialogs &dialogs, QWidget *parent)
    : QWidget(parent)
    , dialogs_(dialogs)
{
}

QPushButton *TEntryPanel::button(const QString &caption, const char *name, const QString &tip)
{
    auto *b = new QPushButton(caption, this);
    b->setObjectName(name);
    b->setToolTip(tip);
    return b;
}

QLayout *TEntryPanel::listWithButtons(QListWidget *list, const Buttons &buttons)
{
    view_ = list;
    auto *column = new QGridLayout;
    column->setSpacing(2);
    const std::pair<QPushButton *, QPoint> places[]
        = { { buttons.add, { 0, 0 } }, { buttons.edit, { 1, 0 } }, { buttons.remove, { 0, 1 } },
              { buttons.up, { 1, 1 } }, { buttons.down, { 0, 2 } }, { buttons.import, { 1, 2 } },
              { buttons.exportFile, { 0, 3 } } };
    for (auto [b, at] : places) {
        b->setFixedWidth(56);
        column->addWidget(b, at.y(), at.x());
    }
    column->setRowStretch(4, 1);
    auto *row = new QHBoxLayout;
    row->setSpacing(4);
    row->addWidget(list, 1);
    row->addLayout(column);

    auto guarded
        = [this](void (TEntryPanel::*handler)()) { return dialogs_.Guarded(this, handler); };
    connect(buttons.add, &QPushButton::clicked, this,
        [this] { dialogs_.Guard(this, [&] { addEntry(); }); });
    connect(buttons.edit, &QPushButton::clicked, this, guarded(&TEntryPanel::edit));
    connect(buttons.remove, &QPushButton::clicked, this, guarded(&TEntryPanel::remove));
    connect(buttons.up, &QPushButton::clicked, this, [this] { move(true); });
    connect(buttons.down, &QPushButton::clicked, this, [this] { move(false); });
    connect(buttons.import, &QPushButton::clicked, this, guarded(&TEntryPanel::importFile));
    connect(buttons.exportFile, &QPushButton::clicked, this, guarded(&TEntryPanel::exportFile));
    return row;
}

int TEntryPanel::current() const
{
    return view_->currentRow();
}

void TEntryPanel::changed(int row)
{
    fill(row);
    keep();
}

void TEntryPanel::unsaved()
{
    // Once a run: the list still works, it only would not come back after a restart.
    if (!std::exchange(toldUnsaved_, true))
        dialogs_.Message(this, ApplicationTitle(), words().unsaved.arg(PreferencesFile()),
            TDialogs::Icon::Warning);
}

void TEntryPanel::edit()
{
    if (const int row = current(); row >= 0)
        editEntry(size_t(row));
}

void TEntryPanel::remove()
{
    const int row = current();
    if (row < 0)
        return;
    removeEntry(size_t(row));
    changed(row);
}

void TEntryPanel::move(bool up)
{
    const int row = current();
    if (row < 0 || (up && row == 0) || (!up && size_t(row) + 1 >= count()))
        return; // nothing selected, or nowhere to go
    moveEntry(size_t(row), up);
    changed(up ? row - 1 : row + 1);
}

void TEntryPanel::importFile()
{
    const Words w = words();
    const QString path = dialogs_.ChooseFileToSend(this, w.importTitle, folder_);
    if (path.isEmpty())
        return;
    folder_ = QFileInfo(path).absolutePath();
    const auto refuse = [&](const QString &why) {
        dialogs_.Message(
            this, ApplicationTitle(), w.refused.arg(path, why), TDialogs::Icon::Warning);
    };
    QFile file(path);
    if (!QFileInfo(path).isFile())
        return refuse(tr("不是普通文件"));
    if (file.size() > kMaxEntryFileBytes)
        return refuse(w.tooLarge);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(file.errorString());
    size_t added = 0;
    if (const QString why = import(file.read(kMaxEntryFileBytes + 1), &added); !why.isEmpty())
        return refuse(why);
    changed(current());
    dialogs_.Message(this, ApplicationTitle(), w.imported.arg(path, QString::number(added)),
        TDialogs::Icon::Information);
}

void TEntryPanel::exportFile()
{
    const Words w = words();
    const QString path
        = dialogs_.ChooseFileToSave(this, w.exportTitle, folder_, w.fileFilter, "json");
    if (path.isEmpty())
        return;
    folder_ = QFileInfo(path).absolutePath();
    // Written whole or not at all: a file that was there stays as it was on a failure.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(toFile()) < 0 || !file.commit())
        dialogs_.Message(this, ApplicationTitle(),
            tr("无法导出到 %1：%2。").arg(path, file.errorString()), TDialogs::Icon::Warning);
}
