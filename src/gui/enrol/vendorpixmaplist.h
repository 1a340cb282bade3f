#pragma once

#include "core/storage/vendorimagelist.h"

#include <QHash>
#include <QPixmap>

// The vendor image list as the windows use it: every icon is decoded into a
// picture when it is added (bytes that do not decode are refused, so the
// lookup answers "Unknown"), and "Unknown" has a picture of its own.
class VendorPixmapList : public VendorImageList
{
public:
    VendorPixmapList();

    // The picture under `key`, or the "Unknown" picture for any other key.
    QPixmap pixmap(const QString &key) const;
    QPixmap unknownPixmap() const { return mUnknown; }

protected:
    bool acceptIcon(const QString &key, const QByteArray &iconFile) override;
    void iconsCleared() override;

private:
    QHash<QString, QPixmap> mPixmaps;
    QPixmap mUnknown;
};
