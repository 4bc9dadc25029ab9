#include "PlotView.h"

#include "PlotAxis.h"
#include "SampleStore.h"

#include <algorithm>

TPlotView::TPlotView(QWidget *parent)
    : QCustomPlot(parent)
{
    setAccessibleName(tr("波形图"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    xAxis->setLabel(tr("样本"));
    xAxis->setRange(0, TSampleStore::DefaultCapacity - 1);
    yAxis->setRange(0, 1);
    cursorLine_ = new QCPItemStraightLine(this);
    cursorLine_->setPen(QPen(Qt::darkGray, 0, Qt::DashLine));
    cursorLine_->setSelectable(false);
    cursorLine_->setVisible(false);
}

QColor TPlotView::SeriesColor(int series)
{
    static const QColor colors[] = { QColor(0x1f, 0x77, 0xb4), QColor(0xff, 0x7f, 0x0e),
        QColor(0x2c, 0xa0, 0x2c), QColor(0xd6, 0x27, 0x28), QColor(0x94, 0x67, 0xbd),
        QColor(0x8c, 0x56, 0x4b), QColor(0xe3, 0x77, 0xc2), QColor(0x17, 0xbe, 0xcf) };
    return colors[size_t(series) % std::size(colors)];
}

void TPlotView::Draw(const TSampleStore &samples)
{
    const bool afresh = !drawnOnce_ || samples.Generation() != generation_
        || samples.EndIndex() < end_ || samples.FirstIndex() > end_;
    while (graphCount() > samples.SeriesCount())
        removeGraph(graphCount() - 1);
    while (graphCount() < samples.SeriesCount()) {
        QCPGraph *graph = addGraph();
        graph->setPen(QPen(SeriesColor(graphCount() - 1), 1));
        graph->setSelectable(QCP::stNone);
        graph->setVisible(!hidden_[size_t(graphCount() - 1)]);
    }
    const uint64_t from = afresh ? samples.FirstIndex() : std::max(end_, samples.FirstIndex());
    for (int s = 0; s < graphCount(); ++s) {
        QCPGraphDataContainer &data = *graph(s)->data();
        if (afresh)
            data.clear();
        for (uint64_t i = from; i < samples.EndIndex(); ++i)
            data.add(QCPGraphData(double(i), OnPlotAxis(samples.Value(s, i))));
        data.removeBefore(double(samples.FirstIndex()));
    }
    drawnOnce_ = true;
    generation_ = samples.Generation();
    first_ = samples.FirstIndex();
    end_ = samples.EndIndex();
    xAxis->setRange(double(first_), double(first_ + uint64_t(samples.Capacity()) - 1));
    if (cursor_ && (*cursor_ < first_ || *cursor_ >= end_))
        moveCursor(std::nullopt);
    fitValueAxis();
    replot(rpQueuedReplot);
}

void TPlotView::SetSeriesVisible(int series, bool visible)
{
    hidden_[size_t(series)] = !visible;
    if (series < graphCount())
        graph(series)->setVisible(visible);
    fitValueAxis();
    replot(rpQueuedReplot);
}

bool TPlotView::SeriesVisible(int series) const
{
    return !hidden_[size_t(series)];
}

void TPlotView::SetFixedAxis(std::optional<QCPRange> range)
{
    fixed_ = range;
    fitValueAxis();
    replot(rpQueuedReplot);
}

void TPlotView::fitValueAxis()
{
    if (fixed_) {
        yAxis->setRange(*fixed_);
        return;
    }
    QCPRange range;
    bool any = false;
    for (int s = 0; s < graphCount(); ++s) {
        if (!graph(s)->visible())
            continue;
        bool found = false;
        const QCPRange values = graph(s)->getValueRange(found);
        if (!found)
            continue;
        range = any
            ? QCPRange(std::min(range.lower, values.lower), std::max(range.upper, values.upper))
            : values;
        any = true;
    }
    if (!any)
        return;
    const auto [lower, upper] = FitPlotAxis(range.lower, range.upper);
    yAxis->setRange(lower, upper);
}

void TPlotView::SetCursor(std::optional<uint64_t> index)
{
    cursor_ = index;
    cursorLine_->setVisible(bool(index));
    if (index) {
        cursorLine_->point1->setCoords(double(*index), 0);
        cursorLine_->point2->setCoords(double(*index), 1);
    }
    replot(rpQueuedReplot);
}

std::optional<uint64_t> TPlotView::IndexAt(double x) const
{
    if (end_ == first_)
        return std::nullopt;
    const double key = std::round(xAxis->pixelToCoord(x));
    return uint64_t(std::clamp(key, double(first_), double(end_ - 1)));
}

void TPlotView::moveCursor(std::optional<uint64_t> index)
{
    if (index == cursor_)
        return;
    SetCursor(index);
    emit CursorMoved(index);
}

void TPlotView::mouseMoveEvent(QMouseEvent *event)
{
    QCustomPlot::mouseMoveEvent(event);
    if (axisRect()->rect().contains(event->position().toPoint()))
        moveCursor(IndexAt(event->position().x()));
}

void TPlotView::mousePressEvent(QMouseEvent *event)
{
    QCustomPlot::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    if (axisRect()->rect().contains(event->position().toPoint()))
        moveCursor(IndexAt(event->position().x()));
}

void TPlotView::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (key == Qt::Key_Escape && cursor_) {
        moveCursor(std::nullopt);
        return;
    }
    static constexpr int moves[] = { Qt::Key_Left, Qt::Key_Right, Qt::Key_PageUp, Qt::Key_PageDown,
        Qt::Key_Home, Qt::Key_End };
    if (end_ == first_ || std::find(std::begin(moves), std::end(moves), key) == std::end(moves)) {
        QCustomPlot::keyPressEvent(event);
        return;
    }
    const uint64_t last = end_ - 1;
    const uint64_t page = std::max<uint64_t>(1, (end_ - first_) / 10);
    // Without a cursor, the first key shows it: at the oldest sample for Home, else the newest.
    uint64_t at = key == Qt::Key_Home ? first_ : last;
    if (cursor_) {
        at = *cursor_;
        switch (key) {
        case Qt::Key_Left:
            at = at > first_ ? at - 1 : first_;
            break;
        case Qt::Key_Right:
            at = std::min(at + 1, last);
            break;
        case Qt::Key_PageUp:
            at = at - first_ > page ? at - page : first_;
            break;
        case Qt::Key_PageDown:
            at = std::min(at + page, last);
            break;
        case Qt::Key_Home:
            at = first_;
            break;
        default:
            at = last;
        }
    }
    moveCursor(at);
}
