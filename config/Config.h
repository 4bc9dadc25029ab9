// The communication settings dialog: the line settings of the main window's port, and beside
// the port box the device the typed name leads to.
#pragma once

#include "Port.h"

#include <QDialog>

#include <optional>
#include <string>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

class TCfgForm : public QDialog
{
    Q_OBJECT
public:
    explicit TCfgForm(QWidget *parent = nullptr);

    // The controls, in the order the dialog declares them.
    QGroupBox *GroupBox1;
    QComboBox *cbPort;
    QComboBox *cbBaudRate;
    QComboBox *cbParity;
    QComboBox *cbByteSize;
    QComboBox *cbStopBits;
    QGroupBox *GroupBox2;
    QCheckBox *chHw;
    QCheckBox *chSw;
    QPushButton *CfgOK;
    QPushButton *CfgCancel;
    QGroupBox *GroupBox3;
    QCheckBox *chDtr;
    QCheckBox *chRts;
    // Beside cbPort: the device the name leads to, or why there is none.
    QLabel *lblDevice;

    // Shows the port's settings.
    void LoadFrom(const TPort &port);
    // Writes every setting through the port's setters, the name first, so that an open port
    // receives each one again. A name that does not convert throws EConvertError before any
    // other setting is written.
    void StoreTo(TPort &port) const;
    // The text of cbPort, as typed.
    std::string PortName() const;
    // The speed chosen or typed in cbBaudRate; nothing while the text is no speed (OK is then
    // disabled).
    std::optional<int32_t> TypedSpeed() const;

protected:
    // Offers the ports present now and centres the dialog on the screen.
    void showEvent(QShowEvent *event) override;

private:
    void buildControls();
    void FormCreate();
    void chHwClick();
    void RefreshPortList();
    void ShowDevice();
};
