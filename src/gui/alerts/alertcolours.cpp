/*
 * Gives each alert severity a fixed pale background colour; None yields an invalid QVariant so
 * views keep their own background.
 */
#include "gui/alerts/alertcolours.h"

#include <QColor>

namespace AlertColours {

QVariant background(AlertSeverity severity)
{
    switch (severity) {
    case AlertSeverity::Warning:
        return QColor(255, 236, 179);
    case AlertSeverity::Critical:
        return QColor(255, 205, 205);
    case AlertSeverity::NotResponding:
        return QColor(215, 215, 215);
    case AlertSeverity::SnmpNotResponding:
        return QColor(205, 220, 240);
    case AlertSeverity::None:
        break;
    }
    return {};
}

} // namespace AlertColours
