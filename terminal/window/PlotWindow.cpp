#include "PlotWindow.h"

#include "Application.h"
#include "Dialogs.h"
#include "PlotCsv.h"
#include "PlotFeed.h"
#include "PlotView.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Steps of the fixed axis's bounds; they stay this far apart.
constexpr int kAxisDecimals = 3;
constexpr double kAxisStep = 0.001;

QIcon swatch(const QColor &color)
{
    QPixmap pixmap(12, 12);
    pixmap.fill(color);
    return QIcon(pixmap);
}

} // namespace

TPlotWindow::TPlotWindow(TPlotFeed &feed, TDialogs &dialogs, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , feed_(feed)
    , dialogs_(dialogs)
    , pacer_(feed, RedrawMs, [this] { redraw(); })
{
    setObjectName("frmPlot");
    setWindowTitle(tr("波形"));
    buildControls();
    loadSettings();
    connectHandlers();
    resize(720, 480);
}

void TPlotWindow::buildControls()
{
    btnPause = new QPushButton(tr("暂停"), this);
    btnPause->setToolTip(
        tr("暂停时图形保持不动，接收照常，新的样本仍然保留；继续后立即显示最新的样本。"));
    btnClearPlot = new QPushButton(tr("清空"), this);
    btnClearPlot->setToolTip(tr("清除所有样本和曲线。"));
    btnSavePicture = new QPushButton(tr("导出图片…"), this);
    btnSavePicture->setToolTip(tr("把当前显示的图形保存为 PNG 图片。"));
    btnSaveData = new QPushButton(tr("导出数据…"), this);
    btnSaveData->setToolTip(tr("把当前显示的样本保存为 CSV 文件。"));

    speSamples = new QSpinBox(this);
    speSamples->setRange(TSampleStore::MinCapacity, TSampleStore::MaxCapacity);
    speSamples->setSingleStep(100);
    speSamples->setKeyboardTracking(false);
    speSamples->setToolTip(tr("显示和保留最新的多少个样本（每行数字为一个样本）。"));
    auto *lblSamples = new QLabel(tr("样本数："), this);
    lblSamples->setBuddy(speSamples);

    cbAxis = new QComboBox(this);
    cbAxis->addItems({ tr("自动"), tr("固定") });
    cbAxis->setToolTip(tr("自动：纵轴随显示的曲线缩放；固定：纵轴取下面的上下限。"));
    auto *lblAxis = new QLabel(tr("纵轴："), this);
    lblAxis->setBuddy(cbAxis);
    speAxisMin = new QDoubleSpinBox(this);
    speAxisMax = new QDoubleSpinBox(this);
    for (QDoubleSpinBox *box : { speAxisMin, speAxisMax }) {
        box->setDecimals(kAxisDecimals);
        box->setRange(-TPlotFeed::AxisLimit, TPlotFeed::AxisLimit);
        box->setKeyboardTracking(false);
        box->setFixedWidth(110);
    }
    auto *lblMin = new QLabel(tr("下限："), this);
    lblMin->setBuddy(speAxisMin);
    auto *lblMax = new QLabel(tr("上限："), this);
    lblMax->setBuddy(speAxisMax);

    plot = new TPlotView(this);
    lblCursor = new QLabel(this);
    lblCursor->setAccessibleName(tr("光标读数"));
    lblCursor->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Eight long names wrap rather than widen the window; two lines are kept for them, so that
    // the curves do not jump as the cursor moves.
    lblCursor->setWordWrap(true);
    lblCursor->setMinimumHeight(2 * lblCursor->fontMetrics().lineSpacing());
    lblCursor->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    for (auto [widget, name] : std::initializer_list<std::pair<QObject *, const char *>> {
             { btnPause, "btnPause" }, { btnClearPlot, "btnClearPlot" },
             { btnSavePicture, "btnSavePicture" }, { btnSaveData, "btnSaveData" },
             { speSamples, "speSamples" }, { cbAxis, "cbAxis" }, { speAxisMin, "speAxisMin" },
             { speAxisMax, "speAxisMax" }, { plot, "plot" }, { lblCursor, "lblCursor" } })
        widget->setObjectName(name);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnPause);
    buttons->addWidget(btnClearPlot);
    buttons->addStretch();
    buttons->addWidget(btnSavePicture);
    buttons->addWidget(btnSaveData);

    auto *axis = new QHBoxLayout;
    axis->addWidget(lblSamples);
    axis->addWidget(speSamples);
    axis->addSpacing(12);
    axis->addWidget(lblAxis);
    axis->addWidget(cbAxis);
    axis->addWidget(lblMin);
    axis->addWidget(speAxisMin);
    axis->addWidget(lblMax);
    axis->addWidget(speAxisMax);
    axis->addStretch();

    auto *legend = new QHBoxLayout;
    for (int s = 0; s < TSampleStore::MaxSeries; ++s) {
        QCheckBox *box = new QCheckBox(this);
        box->setObjectName(QString("chbSeries%1").arg(s + 1));
        box->setChecked(true);
        box->setIcon(swatch(TPlotView::SeriesColor(s)));
        box->setToolTip(tr("显示或隐藏这条曲线。"));
        box->hide();
        legend->addWidget(box);
        chbSeries[size_t(s)] = box;
    }
    legend->addStretch();

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addLayout(axis);
    layout->addLayout(legend);
    layout->addWidget(plot, 1);
    layout->addWidget(lblCursor);

    QWidget *order[] = { btnPause, btnClearPlot, btnSavePicture, btnSaveData, speSamples, cbAxis,
        speAxisMin, speAxisMax };
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
    QWidget *previous = speAxisMax;
    for (QCheckBox *box : chbSeries)
        setTabOrder(std::exchange(previous, box), box);
    setTabOrder(previous, plot);
}

void TPlotWindow::connectHandlers()
{
    auto guarded
        = [this](void (TPlotWindow::*handler)()) { return dialogs_.Guarded(this, handler); };
    connect(btnPause, &QPushButton::clicked, this, guarded(&TPlotWindow::btnPauseClick));
    connect(btnClearPlot, &QPushButton::clicked, this, guarded(&TPlotWindow::btnClearPlotClick));
    connect(
        btnSavePicture, &QPushButton::clicked, this, guarded(&TPlotWindow::btnSavePictureClick));
    connect(btnSaveData, &QPushButton::clicked, this, guarded(&TPlotWindow::btnSaveDataClick));
    connect(cbAxis, &QComboBox::currentIndexChanged, this, guarded(&TPlotWindow::cbAxisChange));
    connect(speSamples, &QSpinBox::valueChanged, this, guarded(&TPlotWindow::storeSettings));
    connect(speAxisMin, &QDoubleSpinBox::valueChanged, this, guarded(&TPlotWindow::storeSettings));
    connect(speAxisMax, &QDoubleSpinBox::valueChanged, this, guarded(&TPlotWindow::storeSettings));
    for (int s = 0; s < TSampleStore::MaxSeries; ++s)
        connect(chbSeries[size_t(s)], &QCheckBox::toggled, this, [this, s](bool on) {
            plot->SetSeriesVisible(s, on);
            showCursor(plot->Cursor());
        });
    connect(plot, &TPlotView::CursorMoved, this, &TPlotWindow::showCursor);
}

void TPlotWindow::loadSettings()
{
    const TPlotFeed::Settings &s = feed_.GetSettings();
    {
        const QSignalBlocker a(speSamples), b(cbAxis), c(speAxisMin), d(speAxisMax);
        speSamples->setValue(s.samples);
        cbAxis->setCurrentIndex(s.fixedAxis ? 1 : 0);
        speAxisMin->setValue(s.axisMin);
        speAxisMax->setValue(s.axisMax);
    }
    showAxis(s);
    showCursor(std::nullopt);
}

void TPlotWindow::storeSettings()
{
    TPlotFeed::Settings s;
    s.samples = speSamples->value();
    s.fixedAxis = cbAxis->currentIndex() == 1;
    s.axisMin = speAxisMin->value();
    s.axisMax = speAxisMax->value();
    feed_.SetSettings(s);
    showAxis(feed_.GetSettings());
    redraw();
}

void TPlotWindow::showAxis(const TPlotFeed::Settings &s)
{
    {
        // Each bound keeps clear of the other, so the range never turns empty.
        const QSignalBlocker a(speAxisMin), b(speAxisMax);
        speAxisMin->setMaximum(s.axisMax - kAxisStep);
        speAxisMax->setMinimum(s.axisMin + kAxisStep);
    }
    speAxisMin->setEnabled(s.fixedAxis);
    speAxisMax->setEnabled(s.fixedAxis);
    plot->SetFixedAxis(s.fixedAxis ? std::optional(QCPRange(s.axisMin, s.axisMax)) : std::nullopt);
}

void TPlotWindow::cbAxisChange()
{
    // A fixed axis starts from what the fitted one showed.
    if (cbAxis->currentIndex() == 1) {
        const QCPRange shown = plot->ValueRange();
        const double scale = std::pow(10.0, kAxisDecimals);
        const QSignalBlocker a(speAxisMin), b(speAxisMax);
        speAxisMin->setRange(-TPlotFeed::AxisLimit, TPlotFeed::AxisLimit);
        speAxisMax->setRange(-TPlotFeed::AxisLimit, TPlotFeed::AxisLimit);
        const double lower = std::floor(shown.lower * scale) / scale;
        speAxisMin->setValue(lower);
        speAxisMax->setValue(std::max(std::ceil(shown.upper * scale) / scale, lower + kAxisStep));
    }
    storeSettings();
}

const TSampleStore &TPlotWindow::Shown() const
{
    return held_ ? *held_ : feed_.Samples();
}

void TPlotWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous()) {
        feed_.SetCollecting(true);
        redraw();
    }
}

void TPlotWindow::closeEvent(QCloseEvent *event)
{
    feed_.SetCollecting(false);
    pacer_.Stop();
    QWidget::closeEvent(event);
}

void TPlotWindow::redraw()
{
    const TSampleStore &samples = Shown();
    plot->Draw(samples);
    for (int s = 0; s < TSampleStore::MaxSeries; ++s) {
        QCheckBox *box = chbSeries[size_t(s)];
        const bool used = s < samples.SeriesCount();
        if (used)
            box->setText(SeriesLabel(samples.Series(s)));
        box->setVisible(used);
    }
}

void TPlotWindow::btnPauseClick()
{
    if (held_) {
        held_.reset();
        btnPause->setText(tr("暂停"));
    } else {
        held_ = feed_.Samples();
        btnPause->setText(tr("继续"));
    }
    pacer_.SetHeld(Paused());
    redraw();
}

void TPlotWindow::btnClearPlotClick()
{
    feed_.Clear();
    if (held_)
        held_ = feed_.Samples();
    redraw();
}

void TPlotWindow::showCursor(std::optional<uint64_t> index)
{
    // The curves may be a redraw behind the samples, which may have let the marked one go.
    const TSampleStore &shown = Shown();
    if (!index || *index < shown.FirstIndex() || *index >= shown.EndIndex()) {
        lblCursor->setText(tr("在图上移动鼠标，或点一下图形后按左右方向键，读取各条曲线的数值。"));
        return;
    }
    lblCursor->setText(
        CursorReading(shown, *index, [this](int s) { return plot->SeriesVisible(s); }));
}

void TPlotWindow::saveFile(const QString &title, const QString &filter, const QString &suffix,
    const std::function<bool(QIODevice &)> &write)
{
    const QString name = dialogs_.ChooseFileToSave(this, title, folder_, filter, suffix);
    if (name.isEmpty())
        return;
    folder_ = QFileInfo(name).absolutePath();
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly) || !write(file) || !file.commit()) {
        dialogs_.Message(this, ApplicationTitle(),
            tr("无法保存文件 %1：%2").arg(QDir::toNativeSeparators(name), file.errorString()),
            TDialogs::Icon::Warning);
    }
}

void TPlotWindow::btnSavePictureClick()
{
    saveFile(tr("导出图片"), tr("PNG 图片 (*.png)"), "png",
        [this](QIODevice &file) { return plot->toPixmap().save(&file, "PNG"); });
}

void TPlotWindow::btnSaveDataClick()
{
    saveFile(tr("导出数据"), tr("CSV 文件 (*.csv)"), "csv", [this](QIODevice &file) {
        const QByteArray csv = PlotCsv(Shown());
        return file.write(csv) == csv.size();
    });
}
