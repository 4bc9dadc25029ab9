// The command list in the window: editing it through its dialog, keeping it across a restart and
// through a command file, refusing a file that is not one, and sending commands, alone and in
// order, with their checksums; and the send box's own checksum. A pseudo-terminal pinned as COM1
// plays the device.

#include "CommandPanel.h"
#include "EventLoop.h"
#include "OptionRow.h"
#include "PtyWindow.h"
#include "ReceiveView.h"
#include "StatusBar.h"

#include <QAccessible>
#include <QComboBox>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

void PrintTo(const TCommand &c, std::ostream *out)
{
    *out << '{' << c.name.toStdString() << ", " << c.text.toStdString() << ", hex " << c.hex
         << ", ending " << int(c.ending) << ", checksum " << int(c.checksum) << '}';
}

namespace {

using namespace std::chrono_literals;
using Icon = TDialogs::Icon;

const TCommand modbusRead { "读寄存器", "01 03 00 00 00 0A", true, TLineEnding::None,
    TChecksum::Crc16Modbus };
const TCommand atCommand { "", "AT+GMR", false, TLineEnding::CrLf, TChecksum::Sum8 };
const TCommand wake { "唤醒", "55 AA", true, TLineEnding::None, TChecksum::Xor8 };

class CommandPanelTest : public PtyWindowTest
{
protected:
    // Keys reach shortcuts only in the active window.
    void activate()
    {
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    TCommandPanel &panel() { return *form->pnlCommands; }

    // Adds command through the dialog, as the user fills it in.
    void add(const TCommand &command)
    {
        dialogs.user = [&](QDialog &dialog) { fill(dialog, command); };
        panel().btnAddCommand->click();
        dialogs.user = nullptr;
    }

    static void fill(QDialog &dialog, const TCommand &command)
    {
        auto &d = dynamic_cast<TCommandDialog &>(dialog);
        d.edtName->setText(command.name);
        d.fields->edtText->setText(command.text);
        d.fields->chkHex->setChecked(command.hex);
        d.fields->cbEnding->setCurrentIndex(int(command.ending));
        d.fields->cbChecksum->setCurrentIndex(int(command.checksum));
        d.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    }

    std::vector<TCommand> commands() { return panel().Commands().Commands(); }

    QString tempFile(const char *name) { return QString::fromStdString((dir.path() / name).string()); }

    TempDir dir;
};

TEST_F(CommandPanelTest, IsHiddenUntilItsToggleOrCtrlLShowsIt)
{
    EXPECT_FALSE(panel().isVisible());
    QToolButton *toggle = form->pnlExtras->btnCommands;
    EXPECT_EQ(toggle->text(), "命令");
    EXPECT_FALSE(toggle->accessibleName().isEmpty());
    activate();
    QTest::keyClick(form.get(), Qt::Key_L, Qt::ControlModifier);
    // A button's shortcut clicks it a moment later, as the mouse does.
    EXPECT_TRUE(PumpUntil([&] { return panel().isVisible(); }));
    EXPECT_TRUE(toggle->isChecked());
    // Under the send box, above the receive area.
    EXPECT_GT(panel().y(), form->edtSendData->mapTo(form.get(), QPoint()).y());
    EXPECT_LT(panel().geometry().bottom(), form->memReceive->y());
    // Tab reaches the send box's checksum, the toggles and the shown list after the window's
    // other controls; each has a name a screen reader can say.
    QWidget *w = form->btnPlot;
    for (QWidget *expected :
        QList<QWidget *> { form->pnlExtras->cbChecksum, toggle, form->pnlExtras->btnReplies }
            + panel().FocusOrder()) {
        const QWidget *previous = w;
        do // past the edit inside a spin box
            w = w->nextInFocusChain();
        while (w->focusPolicy() == Qt::NoFocus || !w->isVisibleTo(form.get())
            || previous->isAncestorOf(w));
        EXPECT_EQ(w, expected) << w->objectName().toStdString();
        const QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(accessible, nullptr);
        EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty()) << w->objectName().toStdString();
    }
    toggle->click();
    EXPECT_FALSE(panel().isVisible());
}

TEST_F(CommandPanelTest, TheListIsEditedThroughItsDialogAndSurvivesARestart)
{
    add(modbusRead);
    add(atCommand);
    add(wake);
    EXPECT_EQ(commands(), (std::vector { modbusRead, atCommand, wake }));

    // A refused command keeps the dialog open with one message; the list is unchanged.
    dialogs.user = [&](QDialog &dialog) {
        fill(dialog, { "坏", "0G", true });
        EXPECT_TRUE(dialog.isVisible());
    };
    panel().btnAddCommand->click();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "无效的十六进制数。");
    EXPECT_EQ(commands().size(), 3u);

    // Edit the second, move the last up, remove the first.
    TCommand edited = atCommand;
    edited.text = "AT";
    panel().lstCommands->setCurrentRow(1);
    dialogs.user = [&](QDialog &dialog) { fill(dialog, edited); };
    panel().btnEditCommand->click();
    panel().lstCommands->setCurrentRow(2);
    panel().btnCommandUp->click();
    EXPECT_EQ(panel().lstCommands->currentRow(), 1);
    panel().lstCommands->setCurrentRow(0);
    panel().btnRemoveCommand->click();
    const std::vector<TCommand> kept { wake, edited };
    EXPECT_EQ(commands(), kept);

    form.reset();
    form = std::make_unique<TfrmMain>(dialogs);
    EXPECT_EQ(commands(), kept);
    EXPECT_EQ(panel().lstCommands->count(), 2);
}

// In the dialog each drop-down list is read by its choice and named by its label, and the bytes
// the checksum adds are read as they show; in the list a command reads its name, then what it
// sends.
TEST_F(CommandPanelTest, ScreenReadersHearTheDialogsChoicesAndEachCommandWhole)
{
    dialogs.user = [&](QDialog &dialog) {
        auto &d = dynamic_cast<TCommandDialog &>(dialog);
        d.fields->edtText->setText("01 03 00 00 00 0A");
        d.fields->chkHex->setChecked(true);
        d.fields->cbChecksum->setCurrentIndex(int(TChecksum::Crc16Modbus));
        for (QComboBox *box : { d.fields->cbEnding, d.fields->cbChecksum }) {
            SCOPED_TRACE(box->objectName().toStdString());
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(box);
            ASSERT_NE(accessible, nullptr);
            EXPECT_EQ(accessible->text(QAccessible::Name), box->currentText());
            EXPECT_EQ(accessible->text(QAccessible::Value), box->currentText());
            const auto labels = accessible->relations(QAccessible::Label);
            ASSERT_EQ(labels.size(), 1);
            EXPECT_EQ(qobject_cast<QLabel *>(labels[0].first->object())->buddy(), box);
        }
        EXPECT_EQ(d.fields->cbChecksum->currentText(), "CRC-16/MODBUS");
        QAccessibleInterface *bytes
            = QAccessible::queryAccessibleInterface(d.fields->lblChecksumBytes);
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(bytes->text(QAccessible::Name), "+ C5 CD");
    };
    panel().btnAddCommand->click();
    EXPECT_TRUE(commands().empty());

    add(modbusRead);
    add(atCommand);
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(panel().lstCommands);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->tableInterface(), nullptr);
    const QString read[] = { "读寄存器：01 03 00 00 00 0A  [十六进制]  [CRC-16/MODBUS]",
        "AT+GMR  [CR LF]  [SUM-8]" };
    for (int i = 0; i < 2; ++i) {
        QAccessibleInterface *item = list->tableInterface()->cellAt(i, 0);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(QAccessible::Name), read[i]);
    }
}

TEST_F(CommandPanelTest, ACommandFileTakesTheListToAnotherWindowAndBack)
{
    add(modbusRead);
    add(atCommand);
    // A name with a % in it is the file's name, whole, in the message.
    const QString file = tempFile("team%2.json");
    dialogs.nextFileName = file;
    panel().btnExportCommands->click();
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray text = written.readAll();
    for (const char *part : { "\"format\": \"serialdesk-commands\"", "\"version\": 1",
             "\"checksum\": \"CRC-16/MODBUS\"", "\"line_ending\": \"CRLF\"", "\"hex\": true" })
        EXPECT_TRUE(text.contains(part)) << part;

    while (!commands().empty()) {
        panel().lstCommands->setCurrentRow(0);
        panel().btnRemoveCommand->click();
    }
    panel().btnImportCommands->click();
    EXPECT_EQ(commands(), (std::vector { modbusRead, atCommand }));
    // Importing it again adds nothing twice.
    panel().btnImportCommands->click();
    EXPECT_EQ(commands(), (std::vector { modbusRead, atCommand }));
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[0].text, "已从 " + file + " 导入 2 条新命令。");
    EXPECT_EQ(dialogs.messages[1].icon, Icon::Information);
}

TEST_F(CommandPanelTest, AFileThatIsNoCommandFileChangesNothing)
{
    add(modbusRead);
    const QByteArray settingsBefore = [] {
        QFile f(PreferencesFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_FALSE(settingsBefore.isEmpty());
    const QByteArray good = R"({ "format": "serialdesk-commands", "version": 1, "commands": [
        { "name": "a", "text": "01", "hex": true, "line_ending": "none", "checksum": "none" },
        BAD ] })";
    const std::pair<QByteArray, const char *> files[] = {
        { "{ \"format\": \"serialdesk-commands\", ", "不是 JSON 文件" },
        { "[1, 2]", "不是 Serial Desk 的命令列表" },
        { R"({ "commands": [] })", "不是 Serial Desk 的命令列表" },
        { R"({ "format": "serialdesk-commands", "version": 2, "commands": [] })", "版本是 2" },
        { R"({ "format": "serialdesk-commands", "version": 1 })", "commands" },
        // The first command would do; the second spoils the whole file.
        { QByteArray(good).replace("BAD", R"({ "name": "b", "text": "0G", "hex": true,
              "line_ending": "none", "checksum": "none" })"), "第 2 条命令：无效的十六进制数" },
        { QByteArray(good).replace("BAD", R"({ "name": "b", "text": "x", "hex": false,
              "line_ending": "none", "checksum": "MD5" })"), "第 2 条命令：未知的校验“MD5”" },
        { QByteArray(good).replace("BAD", R"({ "name": "b", "text": "x", "hex": "no",
              "line_ending": "none", "checksum": "none" })"), "第 2 条命令：应有字段" },
        { QByteArray(good).replace("BAD", R"({ "name": "b", "text": "", "hex": false,
              "line_ending": "none", "checksum": "none" })"), "第 2 条命令：没有要发送的数据" },
    };
    const QString path = tempFile("bad.json");
    dialogs.nextFileName = path;
    for (const auto &[content, why] : files) {
        SCOPED_TRACE(content.toStdString());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        dialogs.messages.clear();
        panel().btnImportCommands->click();
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].icon, Icon::Warning);
        EXPECT_TRUE(dialogs.messages[0].text.contains(QString::fromUtf8(why)))
            << dialogs.messages[0].text.toStdString();
        EXPECT_TRUE(dialogs.messages[0].text.endsWith("命令列表没有改动。"));
        EXPECT_EQ(commands(), std::vector { modbusRead });
    }
    QFile settings(PreferencesFile());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_EQ(settings.readAll(), settingsBefore);
}

TEST_F(CommandPanelTest, ASequenceArrivesInOrderWithItsChecksumsAndCountsAsSent)
{
    add(modbusRead);
    add(atCommand);
    add(wake);
    open();
    panel().speCommandDelay->setValue(30);
    panel().speCommandRounds->setValue(2);
    panel().btnRunCommands->click();
    EXPECT_TRUE(panel().SequenceRunning());
    EXPECT_FALSE(panel().btnAddCommand->isEnabled());
    const std::string round = std::string("\x01\x03\x00\x00\x00\x0A\xC5\xCD", 8)
        + "AT+GMR\xA6\r\n" // the sum of "AT+GMR" is 0x1A6
        + "\x55\xAA\xFF";
    EXPECT_EQ(receive(2 * round.size()), round + round);
    EXPECT_TRUE(PumpUntil([&] { return !panel().SequenceRunning(); }));
    EXPECT_EQ(panel().btnRunCommands->text(), "按顺序发送");
    EXPECT_TRUE(PumpUntil([&] { return form->Session().Status().Sent() == 2 * round.size(); }));
    // Through the send box's way: into the history.
    EXPECT_EQ(form->pnlExtras->History().Entries().front().text, "55 AA");
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(CommandPanelTest, StoppingASequenceSendsNothingMore)
{
    add(wake);
    add(modbusRead);
    open();
    // A short pause, stopped within it, before the window's events run again: had the stop not
    // stopped, the second command would come well within the time watched.
    panel().speCommandDelay->setValue(100);
    panel().btnRunCommands->click();
    EXPECT_EQ(panel().lblSequence->text(), "第 1/2 条，第 1/1 轮");
    panel().btnRunCommands->click();
    EXPECT_FALSE(panel().SequenceRunning());
    EXPECT_TRUE(panel().btnAddCommand->isEnabled());
    EXPECT_EQ(receive(3), "\x55\xAA\xFF");
    Pump(1000ms);
    EXPECT_EQ(dev.receive(1, 10ms), "");
}

TEST_F(CommandPanelTest, AClickOrCtrlDigitSendsOneAndAClosedPortIsSaidOnce)
{
    add(modbusRead);
    add(wake);
    form->pnlExtras->btnCommands->click();
    panel().findChild<QToolButton *>("btnSendCommand2")->click();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "端口未打开。");
    open();
    panel().findChild<QToolButton *>("btnSendCommand2")->click();
    EXPECT_EQ(receive(3), "\x55\xAA\xFF");
    activate();
    QTest::keyClick(form.get(), Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(receive(8), std::string("\x01\x03\x00\x00\x00\x0A\xC5\xCD", 8));
    // A sequence stops when the port closes.
    panel().speCommandDelay->setValue(3'600'000);
    panel().btnRunCommands->click();
    EXPECT_EQ(receive(8).size(), 8u);
    form->btnClose->click();
    EXPECT_FALSE(panel().SequenceRunning());
    EXPECT_EQ(dialogs.messages.size(), 1u);
}

TEST_F(CommandPanelTest, TheSendBoxShowsAndSendsItsChecksum)
{
    QComboBox *box = form->pnlExtras->cbChecksum;
    QLabel *shown = form->pnlExtras->lblChecksumBytes;
    EXPECT_EQ(box->currentIndex(), 0);
    EXPECT_FALSE(shown->isVisible());
    box->setCurrentIndex(int(TChecksum::Crc16Modbus));
    form->ckbHexSend->setChecked(true);
    form->edtSendData->setText("01 03 00 00 00 0A");
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->text(), "+ C5 CD");
    form->edtSendData->setText("01 03 0");
    EXPECT_EQ(shown->text(), "");
    form->edtSendData->setText("01 03 00 00 00 0A");
    open();
    form->btnSend->click();
    EXPECT_EQ(receive(8), std::string("\x01\x03\x00\x00\x00\x0A\xC5\xCD", 8));
    // Plain text: over its encoded bytes, before the line ending.
    form->ckbHexSend->setChecked(false);
    form->pnlExtras->cbLineEnd->setCurrentIndex(int(TLineEnding::Cr));
    box->setCurrentIndex(int(TChecksum::Sum8));
    form->edtSendData->setText("ab");
    EXPECT_EQ(shown->text(), "+ C3");
    form->btnSend->click();
    EXPECT_EQ(receive(4), "ab\xC3\r");
}

} // namespace
