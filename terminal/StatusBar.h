// The status bar under the receive area, which shows a TStatusModel: the port and what it is,
// what the device runs at where it differs, the state of reopening after a replug, the bytes
// received and sent (a click on them starts them again from nothing), the modem input lines and
// the choice to reopen a port whose device comes back.
#pragma once

#include "StatusModel.h"

#include <QStatusBar>

#include <array>

class QCheckBox;
class QLabel;
class QToolButton;
class TLamp;

class TStatusBar : public QStatusBar
{
    Q_OBJECT
public:
    explicit TStatusBar(const TStatusModel &model, QWidget *parent = nullptr);

    const TStatusModel &Model() const { return model_; }

    QLabel *lblPort;
    QLabel *lblRuns;
    QLabel *lblReplug;
    QToolButton *btnCounts;
    std::array<TLamp *, TStatusModel::ModemLines.size()> shpModem;
    QCheckBox *chkReopen;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void refreshCounts();
    void showPort();

    const TStatusModel &model_;
    std::array<QLabel *, TStatusModel::ModemLines.size()> modemNames_;
};
