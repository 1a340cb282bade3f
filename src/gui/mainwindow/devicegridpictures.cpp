/*
 * Supplies the grid's pictures: two 16×16 status circles drawn once at construction, and vendor
 * icons found by object identifier. vendorIconKey remembers every identifier it has resolved, and
 * picture serves the two status keys itself and hands any other key to the vendor icon list.
 */
#include "gui/mainwindow/devicegridpictures.h"

#include "core/storage/discoverydb.h"
#include "core/storage/vendorimagelist.h"

#include <QPainter>
#include <QPainterPath>
#include <QTransform>

DeviceGridPictures::DeviceGridPictures()
    : mUp(statusPicture(QColor(0, 160, 0), true))
    , mDown(statusPicture(QColor(210, 0, 0), false))
{}

QString DeviceGridPictures::vendorIconKey(const QString &sysObjectID)
{
    const auto it = mKeyOfOID.constFind(sysObjectID);
    if (it != mKeyOfOID.cend())
        return it.value();
    // Found and unknown results alike are cached; an empty identifier maps to the unknown key
    // without a lookup.
    const QString key =
        sysObjectID.isEmpty() ? VendorImageList::unknownKey() : LookupVendorIcon(sysObjectID, mVendorIcons);
    mKeyOfOID.insert(sysObjectID, key);
    return key;
}

QPixmap DeviceGridPictures::picture(const QString &key) const
{
    if (key == QLatin1String("Up"))
        return mUp;
    if (key == QLatin1String("Down"))
        return mDown;
    return mVendorIcons.pixmap(key);
}

QPixmap DeviceGridPictures::statusPicture(const QColor &colour, bool up)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(colour.darker(150));
    painter.setBrush(colour);
    // The half-pixel offset puts the one-pixel antialiased outline on pixel centres.
    painter.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    // The arrow points up; the down picture is its mirror image.
    QPainterPath arrow;
    arrow.moveTo(8, 3);
    for (const QPointF &corner : {QPointF(13, 9), QPointF(10, 9), QPointF(10, 13), QPointF(6, 13), QPointF(6, 9),
                                  QPointF(3, 9)})
        arrow.lineTo(corner);
    arrow.closeSubpath();
    if (!up)
        arrow = QTransform(1, 0, 0, -1, 0, 16).map(arrow);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawPath(arrow);
    return pixmap;
}
