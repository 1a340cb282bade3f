#pragma once

#include <QRect>
#include <QString>

// Remembering where a window was: its normal rectangle (in twips, 1/1440 inch)
// and whether it was maximised, stored as text values in the current user's
// "Software\Tessaly\Mirelant\Settings" key:
//   FormSize_<window name><suffix>     "left,top,width,height" ("0,0,0,0": nothing saved)
//   WindowState_<window name><suffix>  "0" normal, "1" minimised, "2" maximised

enum class PlacementState {
    Normal = 0,
    Minimised = 1,
    Maximised = 2,
};

// What the placement functions need of a window, in twips. The widget adapter
// lives with the windows (WidgetPlacement); tests use a stand-in.
class PlacementWindow
{
public:
    virtual ~PlacementWindow();

    virtual QString placementName() const = 0;
    virtual int left() const = 0;
    virtual int top() const = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual PlacementState state() const = 0;
    // Moves and sizes the window (normal state).
    virtual void move(int left, int top, int width, int height) = 0;
    virtual void maximise() = 0;
};

// Restores the saved placement of `window` on a screen whose rectangle in
// twips is `screen`. A saved rectangle that overlaps the screen by at least
// 401 twips in both directions is used as it is; a smaller overlap keeps its
// size at 400, 400; without a usable saved rectangle the window goes to 400,
// 400 at screen size less 800 by 1500 twips, unless `keepDesignPosition`. A
// saved maximised state maximises the window afterwards. A size text that
// cannot be read counts as nothing saved.
void RestoreFormPlacement(PlacementWindow &window, const QString &nameSuffix, bool keepDesignPosition,
                          const QRect &screen);

// Saves the window's rectangle (only while it is in the normal state) and its state.
void SaveFormPlacement(const PlacementWindow &window, const QString &nameSuffix);

// The key the placement values live under.
QString PlacementKeyPath();
