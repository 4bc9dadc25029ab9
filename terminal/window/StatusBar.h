// The status bar under the receive area, which shows a TStatusModel: the port and what it is,
// what the device runs at where it differs, the state of reopening after a replug, the bytes
// received and sent (a click on them starts them again from nothing), the modem input lines and
// the choice to reopen a port whose device comes back.
#pragma once

#include "StatusModel.h"

#include <QLabel>
#include <QStatusBar>

#include <array>

class QCheckBox;
class QToolButton;
class TLamp;

// A one-line label that shortens its text in the middle to the width it gets, so that a long
// text never widens the window; screen readers get the whole text.
class TElidedLabel : public QLabel
{
    Q_OBJECT
public:
    using QLabel::QLabel;
    void SetFullText(const QString &text);
    const QString &FullText() const { return full_; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void elide();

    QString full_;
};

class TStatusBar : public QStatusBar
{
    Q_OBJECT
public:
    explicit TStatusBar(const TStatusModel &model, QWidget *parent = nullptr);

    const TStatusModel &Model() const { return model_; }

    TElidedLabel *lblPort;
    TElidedLabel *lblRuns;
    TElidedLabel *lblReplug;
    QToolButton *btnCounts;
    std::array<TLamp *, TStatusModel::ModemLines.size()> shpModem;
    QCheckBox *chkReopen;

private:
    void refresh();
    void refreshCounts();

    const TStatusModel &model_;
    std::array<QLabel *, TStatusModel::ModemLines.size()> modemNames_;
};
