/*
 * Keeps one decoded picture per vendor key, filled through the base list's acceptIcon hook and
 * emptied through iconsCleared. A lookup of a key that has no picture falls back to a grey square
 * that is drawn once, in the constructor.
 */
#include "gui/enrol/vendorpixmaplist.h"

#include <QPainter>

namespace {

constexpr int kIconSize = 16;

// A plain grey rounded square: a device whose vendor has no icon.
QPixmap drawUnknown()
{
    QPixmap pixmap(kIconSize, kIconSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(0x80, 0x80, 0x80));
    painter.setBrush(QColor(0xD0, 0xD0, 0xD0));
    painter.drawRoundedRect(QRectF(0.5, 0.5, kIconSize - 1.0, kIconSize - 1.0), 3.0, 3.0);
    return pixmap;
}

} // namespace

VendorPixmapList::VendorPixmapList()
    : mUnknown(drawUnknown())
{
}

QPixmap VendorPixmapList::pixmap(const QString &key) const
{
    // value returns the default for a missing key, so a vendor whose icon was refused shows the
    // grey square.
    return mPixmaps.value(key, mUnknown);
}

bool VendorPixmapList::acceptIcon(const QString &key, const QByteArray &iconFile)
{
    QPixmap picture;
    // Bytes that do not decode return false and leave any earlier picture under that key in place.
    if (!picture.loadFromData(iconFile) || picture.isNull())
        return false;
    mPixmaps.insert(key, picture);
    return true;
}

void VendorPixmapList::iconsCleared()
{
    mPixmaps.clear();
}
