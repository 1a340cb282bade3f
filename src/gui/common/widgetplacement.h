#pragma once

#include "core/common/placement.h"

class QScreen;
class QWidget;

// A top-level widget seen by the placement functions: position and size in
// twips (1440 per inch at the screen's logical resolution), the window's
// object name as its placement name.
class WidgetPlacement : public PlacementWindow
{
public:
    explicit WidgetPlacement(QWidget *widget);

    QString placementName() const override;
    int left() const override;
    int top() const override;
    int width() const override;
    int height() const override;
    PlacementState state() const override;
    void move(int left, int top, int width, int height) override;
    void maximise() override;

    // The rectangle of the widget's screen (the primary one when it has none yet) in twips.
    QRect screenTwips() const;

private:
    QScreen *screen() const;
    int toTwipsX(int pixels) const;
    int toTwipsY(int pixels) const;
    int toPixelsX(int twips) const;
    int toPixelsY(int twips) const;

    QWidget *mWidget;
};

// The main window's calls: restore on load, save on unload.
void RestoreFormPlacement(QWidget *widget, const QString &nameSuffix = QString(),
                          bool keepDesignPosition = false);
void SaveFormPlacement(QWidget *widget, const QString &nameSuffix = QString());
