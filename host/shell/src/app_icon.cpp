/*
 * Paints the program's icon as a square image of any size: a dark rounded body with a raised block
 * on top and a light ring around a dark centre, on a transparent background.
 */
#include "shell/app_icon.h"

#include <QColor>
#include <QPainter>

QImage DrawApplicationIcon(int size) {
    QImage picture(size, size, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // Every shape sits on a 16-unit grid scaled to size; at size 32 the unit is 2, so the body
    // spans x 2 to 30.
    const double unit = size / 16.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(40, 60, 90));
    painter.drawRoundedRect(QRectF(1 * unit, 4 * unit, 14 * unit, 10 * unit), unit, unit);
    painter.drawRect(QRectF(5 * unit, 2 * unit, 6 * unit, 3 * unit));
    painter.setBrush(QColor(214, 224, 236));
    painter.drawEllipse(QPointF(8 * unit, 9 * unit), 3.6 * unit, 3.6 * unit);
    painter.setBrush(QColor(40, 60, 90));
    painter.drawEllipse(QPointF(8 * unit, 9 * unit), 2 * unit, 2 * unit);
    return picture;
}
