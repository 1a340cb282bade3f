#include "core/common/textpool.h"

#include <algorithm>

QString TextPool::shared(const QString &text)
{
    if (text.isEmpty())
        return {};
    const auto found = mTexts.constFind(text);
    if (found != mTexts.cend())
        return *found;
    if (mTexts.size() >= mDropAt)
        dropUnused();
    mTexts.insert(text);
    return text;
}

void TextPool::dropUnused()
{
    // A text the pool alone holds is referenced nowhere else.
    mTexts.removeIf([](const QString &text) { return text.isDetached(); });
    // Twice what is in use before the next sweep: the sweeps cost a constant
    // share of the insertions.
    mDropAt = std::max<qsizetype>(64, 2 * mTexts.size());
}
