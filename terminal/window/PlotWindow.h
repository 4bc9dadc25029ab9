// The plot window ("波形"): the numbers the device sends, as curves of the last samples.
//
// It draws what the main window's plot feed holds (PlotFeed.h): collecting starts when the window
// is shown and ends when it is closed; the samples stay for the next time. The curves are
// redrawn at most 25 times a second, however fast lines come in.
//
// Pause holds the picture: receiving, capture and the feed go on, and the feed keeps the newest
// samples as always; the held picture is what the cursor reads and what is exported. Going on
// catches up at once with the newest samples. Clearing empties the feed and the picture.
#pragma once

#include "PlotFeed.h"
#include "PlotPacer.h"
#include "SampleStore.h"

#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QIODevice;
class QLabel;
class QPushButton;
class QSpinBox;
class TDialogs;
class TPlotView;

class TPlotWindow : public QWidget
{
    Q_OBJECT
public:
    static constexpr int RedrawMs = 40;
    long Redraws() const { return pacer_.Draws(); }

    TPlotWindow(TPlotFeed &feed, TDialogs &dialogs, QWidget *parent);

    QPushButton *btnPause;
    QPushButton *btnClearPlot;
    QPushButton *btnSavePicture;
    QPushButton *btnSaveData;
    QSpinBox *speSamples;
    QComboBox *cbAxis; // 自动 or 固定
    QDoubleSpinBox *speAxisMin;
    QDoubleSpinBox *speAxisMax;
    // The legend: one box a series, checked while its curve shows.
    std::array<QCheckBox *, TSampleStore::MaxSeries> chbSeries;
    TPlotView *plot;
    QLabel *lblCursor;

    bool Paused() const { return held_.has_value(); }
    // The samples the picture shows: held while paused, else the feed's.
    const TSampleStore &Shown() const;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildControls();
    void connectHandlers();
    void loadSettings();
    void storeSettings();
    // The bounds' limits and whether they can be edited, and the plot's value axis.
    void showAxis(const TPlotFeed::Settings &settings);
    void redraw();
    void btnPauseClick();
    void btnClearPlotClick();
    void btnSavePictureClick();
    void btnSaveDataClick();
    void cbAxisChange();
    void showCursor(std::optional<uint64_t> index);
    // Writes bytes to the file the user picks; a failure is told in a message.
    void saveFile(const QString &title, const QString &filter, const QString &suffix,
        const std::function<bool(QIODevice &)> &write);

    TPlotFeed &feed_;
    TDialogs &dialogs_;
    std::optional<TSampleStore> held_;
    TPlotPacer pacer_;
    QString folder_; // where the last export went
};
