#include "SearchRow.h"

#include "ReceiveArea.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>

#include <algorithm>
#include <climits>

namespace {

// Matches highlighted at once: more than any screen shows.
constexpr int kMostHighlighted = 4000;

QToolButton *toolButton(
    const QString &text, const QString &name, const QString &tip, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setText(text);
    b->setAutoRaise(true);
    b->setAccessibleName(name);
    b->setToolTip(tip);
    return b;
}

} // namespace

TSearchRow::TSearchRow(TReceiveArea &area, QWidget *window)
    : QWidget(window)
    , area_(area)
{
    setAccessibleName(tr("在接收区中查找"));
    auto *label = new QLabel(tr("查找："), this);
    edtSearch = new QLineEdit(this);
    edtSearch->setObjectName("edtSearch");
    edtSearch->setAccessibleName(tr("查找的内容"));
    edtSearch->setToolTip(tr("要查找的文字（不分大小写），或勾选“十六进制”后的字节，如 55 AA 03。"
                             "回车查找下一个，Shift+回车查找上一个，Esc 关闭。"));
    edtSearch->setClearButtonEnabled(true);
    label->setBuddy(edtSearch);
    chkSearchHex = new QCheckBox(tr("十六进制"), this);
    chkSearchHex->setObjectName("chkSearchHex");
    chkSearchHex->setAccessibleName(tr("按十六进制字节查找"));
    chkSearchHex->setToolTip(tr("在十六进制显示中查找字节，字节之间的空格和换行不影响查找"));
    btnPrevious = toolButton(QStringLiteral("▲"), tr("上一个匹配"), tr("上一个（Shift+F3）"), this);
    btnPrevious->setObjectName("btnPrevious");
    btnNext = toolButton(QStringLiteral("▼"), tr("下一个匹配"), tr("下一个（F3）"), this);
    btnNext->setObjectName("btnNext");
    lblMatches = new QLabel(this);
    lblMatches->setObjectName("lblMatches");
    lblMatches->setAccessibleName(tr("匹配数"));
    lblMatches->setMinimumWidth(lblMatches->fontMetrics().horizontalAdvance("00000 / 00000"));
    btnCloseSearch = toolButton(QStringLiteral("✕"), tr("关闭查找"), tr("关闭查找（Esc）"), this);
    btnCloseSearch->setObjectName("btnCloseSearch");

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    row->addWidget(label);
    row->addWidget(edtSearch, 1);
    row->addWidget(chkSearchHex);
    row->addWidget(btnPrevious);
    row->addWidget(btnNext);
    row->addWidget(lblMatches);
    row->addWidget(btnCloseSearch);
    hide();

    auto *open = new QShortcut(QKeySequence::Find, window);
    open->setContext(Qt::WindowShortcut);
    connect(open, &QShortcut::activated, this, &TSearchRow::Open);
    auto *close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    close->setContext(Qt::WidgetWithChildrenShortcut);
    connect(close, &QShortcut::activated, this, &TSearchRow::Close);
    for (auto [key, forward] : { std::pair { QKeySequence(Qt::Key_F3), true },
             std::pair { QKeySequence(Qt::SHIFT | Qt::Key_F3), false },
             std::pair { QKeySequence(Qt::SHIFT | Qt::Key_Return), false },
             std::pair { QKeySequence(Qt::SHIFT | Qt::Key_Enter), false } }) {
        auto *shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, forward] { step(forward); });
    }
    connect(edtSearch, &QLineEdit::returnPressed, this, [this] { step(true); });
    connect(btnNext, &QToolButton::clicked, this, [this] { step(true); });
    connect(btnPrevious, &QToolButton::clicked, this, [this] { step(false); });
    connect(btnCloseSearch, &QToolButton::clicked, this, &TSearchRow::Close);
    connect(edtSearch, &QLineEdit::textChanged, this, &TSearchRow::restart);
    connect(chkSearchHex, &QCheckBox::toggled, this, &TSearchRow::restart);
    connect(&area_, &TReceiveArea::TextReplaced, this, &TSearchRow::textReplaced);
    connect(area_.verticalScrollBar(), &QScrollBar::valueChanged, this, &TSearchRow::highlight);
    connect(area_.verticalScrollBar(), &QScrollBar::rangeChanged, this, &TSearchRow::highlight);
    catchUp_.setSingleShot(true);
    catchUp_.setInterval(CatchUpMs);
    connect(&catchUp_, &QTimer::timeout, this, &TSearchRow::CatchUp);
}

void TSearchRow::Open()
{
    show();
    edtSearch->setFocus();
    edtSearch->selectAll();
    restart();
}

void TSearchRow::Close()
{
    hide();
    catchUp_.stop();
    disconnect(edits_);
    results_.Clear();
    area_.setExtraSelections({});
    // The area follows the end again once the user goes there.
    QTextCursor cursor = area_.textCursor();
    if (cursor.hasSelection()) {
        cursor.clearSelection();
        area_.setTextCursor(cursor);
    }
    area_.setFocus();
}

std::optional<TReceiveSearch> TSearchRow::pattern() const
{
    return TReceiveSearch::Make(edtSearch->text(), chkSearchHex->isChecked());
}

void TSearchRow::watchDocument()
{
    disconnect(edits_);
    edits_ = connect(
        area_.document(), &QTextDocument::contentsChange, this, &TSearchRow::documentEdited);
}

void TSearchRow::restart()
{
    if (isHidden())
        return;
    catchUp_.stop();
    dirtyFrom_ = -1;
    watchDocument();
    std::optional<TReceiveSearch> search = pattern();
    invalid_ = !search && chkSearchHex->isChecked() && !edtSearch->text().trimmed().isEmpty();
    if (!search) {
        results_.Clear();
    } else {
        area_.Search(*search);
        // From the top of what the user sees.
        results_.Reset(search->Finish(), area_.cursorForPosition(QPoint(0, 0)).position());
    }
    showCount();
    highlight();
    selectCurrent();
}

void TSearchRow::documentEdited(int position, int removed, int added)
{
    if (isHidden() || invalid_ || edtSearch->text().isEmpty())
        return;
    results_.Edited(position, removed, added);
    if (added > 0)
        dirtyFrom_ = dirtyFrom_ < 0 ? position : std::min(dirtyFrom_, position);
    else if (dirtyFrom_ > position)
        dirtyFrom_ = std::max(position, dirtyFrom_ - removed);
    if (dirtyFrom_ >= 0 && !catchUp_.isActive())
        catchUp_.start();
    showCount();
}

void TSearchRow::textReplaced()
{
    results_.Clear();
    if (!isHidden())
        restart();
}

void TSearchRow::CatchUp()
{
    catchUp_.stop();
    std::optional<TReceiveSearch> search = pattern();
    if (dirtyFrom_ < 0 || !search || isHidden())
        return;
    // From the start of a paragraph far enough back to hold a match reaching into the change.
    const int from
        = area_.document()->findBlock(std::max(dirtyFrom_ - search->Context(), 0)).position();
    dirtyFrom_ = -1;
    // After the last match kept, which may reach past from.
    const int kept = results_.Within(from, from).second;
    search->StartAfter(kept > 0 ? results_.Matches()[kept - 1].end : -1);
    area_.Search(*search, from);
    results_.Replace(from, search->Finish());
    showCount();
    highlight();
}

void TSearchRow::step(bool forward)
{
    if (results_.Count() == 0)
        return;
    forward ? results_.Next() : results_.Previous();
    showCount();
    highlight();
    selectCurrent();
}

void TSearchRow::selectCurrent()
{
    if (results_.Current() < 0)
        return;
    const TSearchMatch &m = results_.Matches()[results_.Current()];
    QTextCursor cursor(area_.document());
    cursor.setPosition(m.start);
    cursor.setPosition(m.end, QTextCursor::KeepAnchor);
    area_.setTextCursor(cursor);
}

void TSearchRow::showCount()
{
    if (invalid_)
        lblMatches->setText(tr("无效的十六进制数"));
    else if (edtSearch->text().isEmpty())
        lblMatches->clear();
    else
        lblMatches->setText(
            QStringLiteral("%1 / %2").arg(results_.Current() + 1).arg(results_.Count()));
    lblMatches->setAccessibleDescription(lblMatches->text());
}

void TSearchRow::highlight()
{
    if (isHidden())
        return;
    const QRect view = area_.viewport()->rect();
    const int from = area_.cursorForPosition(view.topLeft()).block().position();
    const QTextBlock last = area_.cursorForPosition(view.bottomRight()).block();
    const int to = last.position() + last.length();
    auto [first, end] = results_.Within(from, to);
    end = std::min(end, first + kMostHighlighted);
    QList<QTextEdit::ExtraSelection> marks;
    QTextCharFormat any;
    any.setBackground(QColor(255, 235, 120));
    QTextCharFormat current;
    current.setBackground(QColor(255, 150, 50));
    for (int i = first; i < end; ++i) {
        const TSearchMatch &m = results_.Matches()[i];
        QTextCursor cursor(area_.document());
        cursor.setPosition(m.start);
        cursor.setPosition(m.end, QTextCursor::KeepAnchor);
        marks.append({ cursor, i == results_.Current() ? current : any });
    }
    area_.setExtraSelections(marks);
}
