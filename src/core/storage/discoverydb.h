#pragma once

#include <QString>
#include <QVariant>

class VendorImageList;

// Vendor names and vendor icons for SNMP enterprise object identifiers, from the
// read-only vendors file "TessalyDiscovery.cfg" shipped beside the program.

// Opens the vendors file once; true when it is open afterwards. On failure
// `errorDescription` (when given) says why, and a later call tries again.
bool OpenDiscoveryDB(QString *errorDescription = nullptr);

// Opens the vendors file at `path` (closing one that is open). Same result as
// OpenDiscoveryDB; used by OpenDiscoveryDB and by tests.
bool OpenDiscoveryDBFile(const QString &path, QString *errorDescription = nullptr);

// Closes the vendors file; the next lookup opens it again.
void CloseDiscoveryDB();

bool IsDiscoveryDBOpen();

// Vendor name for an object identifier (most specific listed prefix wins), or "Unknown".
QString LookupVendor(const QString &sysObjectID);

// Image-list key of the vendor icon of an object identifier ("V:" + enterprise
// number), loading the icon from the vendors file into `images` on first use;
// "Unknown" when there is no icon.
QString LookupVendorIcon(const QString &sysObjectID, VendorImageList &images);

// Adds the icon held in a "Small Icon" field (the bytes of an icon file) to
// `images` under `key`; returns the key, or "Unknown" when that fails.
QString LoadIconFromDatabase(const QVariant &iconField, const QString &key, VendorImageList &images);

// Number of queries run on the vendors file since start (for tests and measurements).
quint64 DiscoveryDBQueryCount();
