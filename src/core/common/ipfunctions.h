#pragma once

#include <QString>

// True for a dotted IPv4 address: four parts, each a number from 0 to 255
// (leading zeros allowed).
bool IsValidIPAddress(const QString &text);

// A number whose order is the numeric order of dotted addresses (base 1000 per
// part: 10.1.2.3 gives 10001002003); 0 for text without four parts.
double IPSortKey(const QString &text);
