// A drop-down list that screen readers know by its accessible name, with the chosen item as its
// value. Qt on Linux names a combo box after its current text and leaves its label to a
// relation, so that a reader that takes the name hears "UTF-8" where it should hear "编码".
#pragma once

#include <QComboBox>

class TNamedComboBox : public QComboBox
{
    Q_OBJECT
public:
    TNamedComboBox(const QString &accessibleName, QWidget *parent);
};
