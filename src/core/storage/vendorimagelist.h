#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

// The vendor icons of the device grid, keyed "V:" + enterprise number. Each
// entry holds the bytes of an icon file as read from the vendors file; the
// windows turn them into pictures (see VendorPixmapList). The key "Unknown"
// stands for devices without a vendor icon and is never stored here.
class VendorImageList
{
public:
    VendorImageList() = default;
    virtual ~VendorImageList();
    VendorImageList(const VendorImageList &) = delete;
    VendorImageList &operator=(const VendorImageList &) = delete;

    static QString unknownKey() { return QStringLiteral("Unknown"); }

    bool contains(const QString &key) const { return mIcons.contains(key); }
    QByteArray iconData(const QString &key) const { return mIcons.value(key); }
    QStringList keys() const { return mIcons.keys(); }
    int count() const { return int(mIcons.size()); }

    // Adds the bytes of an icon file under `key`. Returns false, and adds
    // nothing, when the bytes are empty, are not a picture file, or the key
    // is empty or "Unknown". An existing key keeps its icon (returns true).
    bool add(const QString &key, const QByteArray &iconFile);
    void clear();

protected:
    // Last check before an icon is stored; a list that shows pictures decodes
    // them here and refuses bytes it cannot read.
    virtual bool acceptIcon(const QString &key, const QByteArray &iconFile);
    // Called when the list is cleared.
    virtual void iconsCleared() {}

private:
    QHash<QString, QByteArray> mIcons;
};

// True when `bytes` start like a picture file Qt can read (ICO, PNG, BMP, GIF or JPEG).
bool LooksLikePictureFile(const QByteArray &bytes);
