/*
 * Keeps vendor icon bytes by key after screening them. add refuses empty or reserved keys and
 * unrecognised bytes, and lets a subclass veto through acceptIcon. The first icon given for a key
 * is the one kept.
 */
#include "core/storage/vendorimagelist.h"

VendorImageList::~VendorImageList() = default;

bool VendorImageList::add(const QString &key, const QByteArray &iconFile)
{
    if (key.isEmpty() || key == unknownKey())
        return false;
    // An existing key returns true before its new bytes are examined.
    if (mIcons.contains(key))
        return true;
    if (!LooksLikePictureFile(iconFile) || !acceptIcon(key, iconFile))
        return false;
    mIcons.insert(key, iconFile);
    return true;
}

void VendorImageList::clear()
{
    mIcons.clear();
    iconsCleared();
}

bool VendorImageList::acceptIcon(const QString &key, const QByteArray &iconFile)
{
    Q_UNUSED(key);
    Q_UNUSED(iconFile);
    return true;
}

bool LooksLikePictureFile(const QByteArray &bytes)
{
    // At least six bytes are required because the ICO check reads bytes 4 and 5.
    if (bytes.size() < 6)
        return false;
    // ICO: reserved 0, type 1 (icon), at least one image.
    if (bytes.startsWith(QByteArray("\x00\x00\x01\x00", 4)) && (bytes.at(4) != 0 || bytes.at(5) != 0))
        return true;
    return bytes.startsWith("\x89PNG\r\n\x1a\n") || bytes.startsWith("BM") || bytes.startsWith("GIF8")
           || bytes.startsWith("\xff\xd8\xff");
}
