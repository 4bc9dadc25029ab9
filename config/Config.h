// The communication settings dialog.
#pragma once

#include <QDialog>

class TCfgForm : public QDialog
{
    Q_OBJECT
public:
    explicit TCfgForm(QWidget *parent = nullptr);
};
