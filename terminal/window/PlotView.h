// The curves of the plot window, drawn with QCustomPlot from a sample store.
//
// Draw brings the curves up to the store: samples that arrived since the last call are added and
// those the store no longer holds are taken away, so that a call costs what arrived, not what is
// shown; a store that started again, or that moved on by more than it holds, is drawn afresh. The
// key axis always spans as many sample numbers as the store holds at most, from its oldest one:
// curves fill it from the left and then scroll. The picture is painted once per turn of the event
// loop however often Draw is called. A value further from 0 than the library can draw is drawn at
// PlotReach (PlotAxis.h); the cursor reads it from the store as it is.
#pragma once

#include <qcustomplot.h>

#include <bitset>
#include <cstdint>
#include <optional>

class TSampleStore;

class TPlotView : public QCustomPlot
{
    Q_OBJECT
public:
    explicit TPlotView(QWidget *parent = nullptr);

    static QColor SeriesColor(int series);

    void Draw(const TSampleStore &samples);
    void SetSeriesVisible(int series, bool visible);
    bool SeriesVisible(int series) const;
    // A value axis fixed from min to max; otherwise it fits the values of the visible curves
    // (PlotAxis.h).
    void SetFixedAxis(std::optional<QCPRange> range);
    // The current value axis, fitted or fixed.
    QCPRange ValueRange() const { return yAxis->range(); }

    // The cursor: a vertical line at a sample number, or none.
    void SetCursor(std::optional<uint64_t> index);
    std::optional<uint64_t> Cursor() const { return cursor_; }
    // The sample number nearest to x, a position in the widget, within the samples last drawn.
    std::optional<uint64_t> IndexAt(double x) const;

signals:
    // The user moved the cursor with the mouse or the keys.
    void CursorMoved(std::optional<uint64_t> index);

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void fitValueAxis();
    void moveCursor(std::optional<uint64_t> index);

    std::optional<QCPRange> fixed_;
    std::bitset<8> hidden_; // by series, kept for curves that come later
    uint64_t generation_ = 0;
    uint64_t first_ = 0; // what the curves hold: sample numbers first_ to end_ - 1
    uint64_t end_ = 0;
    bool drawnOnce_ = false;
    std::optional<uint64_t> cursor_;
    QCPItemStraightLine *cursorLine_;
};
