#pragma once

#include <QDateTime>
#include <QtGlobal>

// One load sample of one device.
struct LoadSample
{
    qint32 deviceId = 0;
    qint16 load = 0;
    QDateTime when;

    bool operator==(const LoadSample &other) const = default;
};
