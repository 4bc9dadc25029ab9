#include "Lamp.h"

#include <QPainter>

TLamp::TLamp(QWidget *parent) : QWidget(parent)
{
    setFixedSize(17, 17);
}

void TLamp::SetState(const QColor &color, const QString &hint)
{
    color_ = color;
    setToolTip(hint);
    setAccessibleDescription(hint);
    update();
}

void TLamp::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(color_);
    painter.setBrush(color_);
    painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}
