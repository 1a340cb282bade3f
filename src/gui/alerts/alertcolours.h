#pragma once

#include "core/alerts/alertevaluator.h"

#include <QVariant>

// Row colours of alerts, shared by the device grid and the Alerts window.
namespace AlertColours {

// A pale background for a device's alert; invalid (the view's own) without one.
QVariant background(AlertSeverity severity);

} // namespace AlertColours
