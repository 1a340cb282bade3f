#pragma once

#include "gui/enrol/vendorpixmaplist.h"
#include "gui/mainwindow/devicegridmodel.h"

#include <QHash>
#include <QPixmap>
#include <QString>

// The grid's pictures: the status pictures drawn here and the vendor icons of
// the vendors file, with the icon key of each object identifier remembered.
class DeviceGridPictures : public GridPictures
{
public:
    DeviceGridPictures();

    QString vendorIconKey(const QString &sysObjectID) override;
    QPixmap picture(const QString &key) const override;

private:
    // A round badge with an arrow pointing up (answering) or down (silent).
    static QPixmap statusPicture(const QColor &colour, bool up);

    VendorPixmapList mVendorIcons;
    QHash<QString, QString> mKeyOfOID;
    QPixmap mUp;
    QPixmap mDown;
};
