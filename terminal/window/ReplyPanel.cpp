#include "ReplyPanel.h"

#include "Preferences.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>

TReplyDialog::TReplyDialog(const TReplyRule &rule, TTextEncoding encoding, TDialogs &dialogs,
    Refusal refusal, QWidget *parent)
    : TEntryDialogOf(dialogs, std::move(refusal), parent)
{
    setObjectName("dlgReply");
    setWindowTitle(rule.match.isEmpty() ? tr("添加应答规则") : tr("编辑应答规则"));
    edtName = new QLineEdit(rule.name, this);
    edtName->setMaxLength(int(TReplyRules::kNameChars));
    edtName->setPlaceholderText(tr("可不填：列表中显示匹配的数据"));
    edtMatch = new QLineEdit(rule.match, this);
    edtMatch->setMaxLength(int(TReplyRules::kTotalChars));
    edtMatch->setToolTip(tr("收到的一帧（分帧时）或一行（不分帧时）与它相同或以它开头时应答。"
                            "十六进制时 ?? 表示任意字节，如 01 03 ?? ?? 00 0A ?? ??；"
                            "文字不计帧末的行尾。"));
    chkMatchHex = new QCheckBox(tr("十六进制"), this);
    chkMatchHex->setChecked(rule.matchHex);
    cbMatchKind = new QComboBox(this);
    cbMatchKind->addItems({ tr("完全相同"), tr("开头相同") });
    cbMatchKind->setCurrentIndex(rule.startsWith ? 1 : 0);
    reply = new TSendFields(rule.reply, rule.ReplyFormat(encoding), this);
    speDelay = new QSpinBox(this);
    speDelay->setRange(0, TReplyRule::kMaxDelayMs);
    speDelay->setValue(rule.delayMs);
    speDelay->setSuffix(tr(" 毫秒"));
    speDelay->setAccessibleName(tr("应答延时"));
    for (auto [widget, name] : std::initializer_list<std::pair<QObject *, const char *>> {
             { edtName, "edtName" }, { edtMatch, "edtMatch" }, { chkMatchHex, "chkMatchHex" },
             { cbMatchKind, "cbMatchKind" }, { speDelay, "speDelay" } })
        widget->setObjectName(name);

    auto *form = new QFormLayout;
    form->addRow(tr("名称(&N)："), edtName);
    form->addRow(tr("匹配(&M)："), edtMatch);
    form->addRow(QString(), chkMatchHex);
    form->addRow(tr("匹配方式(&K)："), cbMatchKind);
    reply->AddRows(form, tr("应答(&R)："));
    form->addRow(tr("延时(&D)："), speDelay);
    lay(form, 460);
}

TReplyRule TReplyDialog::Entry() const
{
    const TSendFormat format = reply->Format();
    return { edtName->text().trimmed(), edtMatch->text(), chkMatchHex->isChecked(),
        cbMatchKind->currentIndex() == 1, reply->edtText->text(), format.hex, format.ending,
        format.checksum, speDelay->value() };
}

QWidget *TReplyDialog::Mend() const
{
    return edtMatch;
}

TReplyPanel::TReplyPanel(const Window &window, QWidget *parent)
    : TListPanel(window.dialogs, parent)
    , window_(window)
{
    buildControls();
    ReadSettingsFile(PreferencesFile(), [this](QSettings &settings) { list_.Load(settings); });
    fill(0);
    connect(chkReplies, &QCheckBox::toggled, &window_.replies, &TAutoReply::SetEnabled);
    connect(&window_.replies, &TAutoReply::Stopped, chkReplies,
        [this] { chkReplies->setChecked(false); });
    connect(&window_.replies, &TAutoReply::Answered, this, [this](size_t rule) {
        if (QListWidgetItem *item = lstReplies->item(int(rule)))
            item->setText(describe(rule));
    });
}

void TReplyPanel::buildControls()
{
    chkReplies = new QCheckBox(tr("启用自动应答"), this);
    chkReplies->setObjectName("chkReplies");
    chkReplies->setToolTip(tr("收到的一帧与某条规则匹配时自动发送它的应答；从上往下找，只用"
                              "第一条匹配的规则。一秒内超过 %1 次应答时自动停止。")
                               .arg(TAutoReply::kMaxPerSecond));
    lstReplies = new QListWidget(this);
    lstReplies->setObjectName("lstReplies");
    lstReplies->setAccessibleName(tr("应答规则"));
    lstReplies->setFixedHeight(112);

    btnAddReply = button(tr("添加"), "btnAddReply", tr("添加一条应答规则"));
    btnEditReply = button(tr("编辑"), "btnEditReply", tr("编辑选中的规则"));
    btnRemoveReply = button(tr("删除"), "btnRemoveReply", tr("删除选中的规则"));
    btnReplyUp = button(tr("上移"), "btnReplyUp", tr("把选中的规则上移一行：先匹配的先应答"));
    btnReplyDown = button(tr("下移"), "btnReplyDown", tr("把选中的规则下移一行"));
    btnImportReplies = button(tr("导入…"), "btnImportReplies",
        tr("从应答文件（JSON）加入规则；已有的相同规则不重复加入。"));
    btnExportReplies = button(
        tr("导出…"), "btnExportReplies", tr("把应答规则保存为应答文件（JSON），供他人导入。"));

    auto *lines = new QVBoxLayout(this);
    lines->setContentsMargins(0, 4, 0, 4);
    lines->setSpacing(4);
    lines->addLayout(listWithButtons(lstReplies,
        { btnAddReply, btnEditReply, btnRemoveReply, btnReplyUp, btnReplyDown, btnImportReplies,
            btnExportReplies }));
    lines->addWidget(chkReplies);
}

TEntryPanel::Words TReplyPanel::words() const
{
    return { tr("导入应答规则"), tr("导出应答规则"), tr("应答规则 (*.json)"),
        tr("大于 1 MiB，不是应答规则"), tr("无法导入 %1：%2。应答规则没有改动。"),
        tr("已从 %1 导入 %2 条新应答规则。"),
        tr("应答规则无法保存到设置文件 %1；本次运行中仍可使用，可导出保存。") };
}

QList<QWidget *> TReplyPanel::FocusOrder() const
{
    return { lstReplies, btnAddReply, btnEditReply, btnRemoveReply, btnReplyUp, btnReplyDown,
        btnImportReplies, btnExportReplies, chkReplies };
}

QString TReplyPanel::describe(size_t index) const
{
    const TReplyRule &rule = list_[index];
    QString text = rule.Title() + QStringLiteral("  →  ") + rule.reply;
    if (rule.delayMs > 0)
        text += tr("  （延时 %1 毫秒）").arg(rule.delayMs);
    return text + tr("  已应答 %1 次").arg(window_.replies.Count(index));
}

void TReplyPanel::fill(int row)
{
    // New rules count from nothing; replies not sent yet are dropped.
    window_.replies.SetRules(list_.Entries());
    lstReplies->clear();
    for (size_t i = 0; i < list_.Size(); ++i) {
        auto *item = new QListWidgetItem(describe(i), lstReplies);
        const TReplyRule &rule = list_[i];
        item->setToolTip((rule.startsWith ? tr("开头相同：") : tr("完全相同：")) + rule.match);
    }
    if (list_.Size() > 0)
        lstReplies->setCurrentRow(std::clamp(row, 0, int(list_.Size()) - 1));
}
