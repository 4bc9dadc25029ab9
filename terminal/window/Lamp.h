// The port state lamp: a small filled circle.
#pragma once

#include <QColor>
#include <QWidget>

class TLamp : public QWidget
{
    Q_OBJECT
public:
    explicit TLamp(QWidget *parent = nullptr);
    QColor Color() const { return color_; }
    // Colour, tooltip and the accessible description that screen readers speak.
    void SetState(const QColor &color, const QString &hint);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor color_;
};
