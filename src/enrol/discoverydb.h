#pragma once

#include <QString>

// Vendor names and vendor icons for SNMP enterprise object identifiers, from the
// read-only vendors file "TessalyDiscovery.cfg" shipped beside the program.

// Opens the vendors file once; true when it is open afterwards. On failure
// `errorDescription` (when given) says why, and a later call tries again.
bool OpenDiscoveryDB(QString *errorDescription = nullptr);

// Vendor name for an object identifier (most specific listed prefix wins), or "Unknown".
QString LookupVendor(const QString &sysObjectID);
