#pragma once

// How many shards each of the live collectors of a group should hold, and
// what one of them does about it, with damping: a collector above its share
// gives shards back only when it is more than `threshold` above, so a
// collector joining or leaving moves about a fair share of shards and small
// differences move nothing.
namespace ShardBalance {

// The fair share of the collector at `rank` (0-based, in the order of the
// collectors' ids) among `live` collectors over `shards` shards: the shares
// differ by at most one and add up to `shards`.
int fairShare(int shards, int live, int rank);

// What a collector holding `held` with fair share `target` does while `free`
// shards are unheld: a positive number claims that many, a negative one
// releases that many, 0 keeps what it has. Unheld shards are taken up to the
// share only: a collector that died stops counting as live (its heartbeat
// goes stale) when its leases run out, and its shards are shared out then.
int adjustment(int held, int target, int free, int threshold);

} // namespace ShardBalance
