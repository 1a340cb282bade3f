/*
 * Saves and restores a window's rectangle and state under the current user's registry key, in
 * values named after the window's placementName() plus a suffix. SaveFormPlacement writes the
 * rectangle only in the normal state, so a maximised window keeps its last normal rectangle.
 * RestoreFormPlacement applies the saved rectangle when enough of it lies on the given screen,
 * falls back to a default place otherwise, and maximises last when that was the saved state.
 */
#include "core/common/placement.h"

#include "core/common/registry.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <optional>

namespace {

const QString kProgramTitle = QStringLiteral("Mirelant");
// Default for a missing size value; finding it means nothing was saved.
const QString kNothingSaved = QStringLiteral("0,0,0,0");
// Smallest overlap with the screen, in each direction, that lets the saved rectangle be used as it
// is.
constexpr int kMinimumVisible = 401;
constexpr int kDefaultOffset = 400;

struct TwipsRect
{
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

QString sizeValueName(const PlacementWindow &window, const QString &suffix)
{
    return QStringLiteral("FormSize_") + window.placementName() + suffix;
}

QString stateValueName(const PlacementWindow &window, const QString &suffix)
{
    return QStringLiteral("WindowState_") + window.placementName() + suffix;
}

// "left,top,width,height": four whole numbers of twips; nothing when the text has
// another shape. Fractions (a rectangle saved as Single values) are rounded.
std::optional<TwipsRect> parseSize(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4)
        return std::nullopt;
    std::array<int, 4> numbers{};
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        bool ok = false;
        const double value = parts.at(qsizetype(i)).trimmed().toDouble(&ok);
        if (!ok || value < -1e9 || value > 1e9)
            return std::nullopt;
        numbers[i] = qRound(value);
    }
    return TwipsRect{numbers[0], numbers[1], numbers[2], numbers[3]};
}

} // namespace

PlacementWindow::~PlacementWindow() = default;

QString PlacementKeyPath()
{
    return MakerKeyPath(kProgramTitle, QStringLiteral("Settings"));
}

void RestoreFormPlacement(PlacementWindow &window, const QString &nameSuffix, bool keepDesignPosition,
                          const QRect &screen)
{
    const QString key = PlacementKeyPath();
    const QString sizeText =
        GetRegistryString(RegistryHive::CurrentUser, key, sizeValueName(window, nameSuffix), kNothingSaved);
    bool stateIsNumber = false;
    int savedState = GetRegistryString(RegistryHive::CurrentUser, key, stateValueName(window, nameSuffix),
                                       QStringLiteral("0"))
                         .trimmed()
                         .toInt(&stateIsNumber);
    // State text that is not a number counts as 0.
    if (!stateIsNumber)
        savedState = 0;

    bool defaultPlacement = true;
    bool tooSmall = false;
    TwipsRect saved;
    if (sizeText != kNothingSaved) {
        if (const std::optional<TwipsRect> parsed = parseSize(sizeText)) {
            saved = *parsed;
            // Work in 64 bits: a saved rectangle far off the screen must not overflow.
            const qint64 screenRight = qint64(screen.x()) + screen.width();
            const qint64 screenBottom = qint64(screen.y()) + screen.height();
            const qint64 overlapLeft = std::max<qint64>(saved.left, screen.x());
            const qint64 overlapTop = std::max<qint64>(saved.top, screen.y());
            const qint64 overlapRight = std::min<qint64>(qint64(saved.left) + saved.width, screenRight);
            const qint64 overlapBottom = std::min<qint64>(qint64(saved.top) + saved.height, screenBottom);
            const qint64 overlapWidth = overlapRight - overlapLeft;
            const qint64 overlapHeight = overlapBottom - overlapTop;
            // Example: with screen 0,0,19200,10800 and saved left 19000, width 5000, the overlap
            // runs from 19000 to 19200, 200 wide and below 401, so only the size is kept. With no
            // overlap at all, the default placement applies.
            if (overlapWidth > 0 && overlapHeight > 0) {
                if (overlapWidth >= kMinimumVisible && overlapHeight >= kMinimumVisible) {
                    window.move(saved.left, saved.top, saved.width, saved.height);
                    defaultPlacement = false;
                } else {
                    tooSmall = true;
                }
            }
        }
    }

    // Maximised wins over the rest. After a usable rectangle was applied, un-maximising returns
    // there; without one, the default move is skipped.
    if (savedState == int(PlacementState::Maximised)) {
        window.maximise();
        return;
    }
    if (!defaultPlacement)
        return;
    if (tooSmall) {
        // Keeps the saved size but places the window 400 in from the screen's top-left corner.
        window.move(screen.x() + kDefaultOffset, screen.y() + kDefaultOffset, saved.width, saved.height);
    } else if (!keepDesignPosition) {
        // Default size is the screen less 800 in width and 1500 in height, in the units of the
        // screen rectangle.
        window.move(screen.x() + kDefaultOffset, screen.y() + kDefaultOffset, screen.width() - 800,
                    screen.height() - 1500);
    }
}

void SaveFormPlacement(const PlacementWindow &window, const QString &nameSuffix)
{
    const QString key = PlacementKeyPath();
    const PlacementState state = window.state();
    // The rectangle is saved only in the normal state, while the state itself is saved whatever it
    // is.
    if (state == PlacementState::Normal) {
        const QString size = QStringLiteral("%1,%2,%3,%4")
                                 .arg(window.left())
                                 .arg(window.top())
                                 .arg(window.width())
                                 .arg(window.height());
        SetRegistryValue(RegistryHive::CurrentUser, key, sizeValueName(window, nameSuffix), size);
    }
    SetRegistryValue(RegistryHive::CurrentUser, key, stateValueName(window, nameSuffix),
                     QString::number(int(state)));
}
