#include "gui/mainwindow/devicegridpictures.h"

#include "core/storage/discoverydb.h"
#include "core/storage/vendorimagelist.h"

#include <QPainter>
#include <QPainterPath>

DeviceGridPictures::DeviceGridPictures()
    : mUp(statusPicture(QColor(0, 160, 0), true))
    , mDown(statusPicture(QColor(210, 0, 0), false))
{}

QString DeviceGridPictures::vendorIconKey(const QString &sysObjectID)
{
    const auto it = mKeyOfOID.constFind(sysObjectID);
    if (it != mKeyOfOID.cend())
        return it.value();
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
    painter.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    QPainterPath arrow;
    if (up) {
        arrow.moveTo(8, 3);
        arrow.lineTo(13, 9);
        arrow.lineTo(10, 9);
        arrow.lineTo(10, 13);
        arrow.lineTo(6, 13);
        arrow.lineTo(6, 9);
        arrow.lineTo(3, 9);
    } else {
        arrow.moveTo(8, 13);
        arrow.lineTo(13, 7);
        arrow.lineTo(10, 7);
        arrow.lineTo(10, 3);
        arrow.lineTo(6, 3);
        arrow.lineTo(6, 7);
        arrow.lineTo(3, 7);
    }
    arrow.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawPath(arrow);
    return pixmap;
}
