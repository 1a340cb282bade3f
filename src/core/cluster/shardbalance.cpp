/*
 * Pure arithmetic for balancing: fairShare splits the shards evenly by rank, and adjustment turns
 * a holding into a claim or a release.
 */
#include "core/cluster/shardbalance.h"

#include <algorithm>

namespace ShardBalance {

int fairShare(int shards, int live, int rank)
{
    if (live <= 0 || rank < 0 || rank >= live)
        return 0;
    // 10 shards over 3 live collectors give ranks 0, 1 and 2 shares of 4, 3 and 3.
    return shards / live + (rank < shards % live ? 1 : 0);
}

int adjustment(int held, int target, int free, int threshold)
{
    if (held > target + threshold)
        return target - held;
    return std::min(std::max(target - held, 0), std::max(free, 0));
}

} // namespace ShardBalance
