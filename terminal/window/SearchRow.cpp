#include "SearchRow.h"

#include "ReceiveView.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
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

TSearchRow::TSearchRow(TReceiveView &area, QWidget *window)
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
    // Each key would otherwise search the whole area again.
    typing_.setSingleShot(true);
    typing_.setInterval(TypingPauseMs);
    connect(&typing_, &QTimer::timeout, this, &TSearchRow::restart);
    connect(edtSearch, &QLineEdit::textChanged, this, [this] { typing_.start(); });
    connect(chkSearchHex, &QCheckBox::toggled, this, &TSearchRow::restart);
    connect(&area_, &TReceiveView::TextReplaced, this, &TSearchRow::textReplaced);
    connect(&area_, &TReceiveView::TextChanged, this, &TSearchRow::textEdited);
    connect(&area_, &TReceiveView::Scrolled, this, &TSearchRow::highlight);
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
    typing_.stop();
    results_.Clear();
    area_.SetMarks({});
    // The area follows the end again once the user goes there.
    area_.ClearSelection();
    area_.setFocus();
}

std::optional<TReceiveSearch> TSearchRow::pattern() const
{
    return TReceiveSearch::Make(edtSearch->text(), chkSearchHex->isChecked());
}

void TSearchRow::SearchNow()
{
    if (typing_.isActive())
        restart();
}

void TSearchRow::restart()
{
    typing_.stop();
    if (isHidden())
        return;
    catchUp_.stop();
    dirtyFrom_ = -1;
    std::optional<TReceiveSearch> search = pattern();
    invalid_ = !search && chkSearchHex->isChecked() && !edtSearch->text().trimmed().isEmpty();
    if (!search) {
        results_.Clear();
    } else {
        area_.Search(*search);
        // From the top of what the user sees.
        results_.Reset(search->Finish(), area_.VisibleRange().first);
    }
    showCount();
    highlight();
    selectCurrent();
}

void TSearchRow::textEdited(int position, int removed, int added)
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
    // From the start of a line far enough back to hold a match reaching into the change.
    const TLineStore &store = area_.Store();
    const int from
        = int(store.LineStart(store.LineAt(std::max(dirtyFrom_ - search->Context(), 0))));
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
    // Enter right after typing goes to the first match of what was typed.
    if (typing_.isActive()) {
        restart();
        return;
    }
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
    area_.SetSelection(m.start, m.end);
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
    const auto [from, to] = area_.VisibleRange();
    auto [first, end] = results_.Within(from, to + 1);
    end = std::min(end, first + kMostHighlighted);
    std::vector<TReceiveView::Mark> marks;
    for (int i = first; i < end; ++i) {
        const TSearchMatch &m = results_.Matches()[i];
        marks.push_back({ m.start, m.end, i == results_.Current() });
    }
    area_.SetMarks(std::move(marks));
}
