/*
 * txid.h
 *	  64-bit transaction ids (the 32-bit id extended by its wraparound
 *	  count, the epoch) and the txid_snapshot type built from them.
 */
#ifndef VQ_UTILS_TXID_H
#define VQ_UTILS_TXID_H

#include "c.h"
#include "vq_varlena.h"

/* A transaction id that never repeats: (epoch << 32) | xid. */
typedef uint64 txid;

/* The largest valid txid, the largest int8. */
constexpr txid MAX_TXID = 0x7FFFFFFFFFFFFFFFULL;

/* The next id to be assigned and its epoch, read together once per call. */
struct TxidEpochState
{
	TransactionId reference_xid;
	uint32		epoch;
};

/*
 * A txid_snapshot value: every txid below xmin is finished, every txid at
 * or above xmax had not started, and xip holds the ones in progress,
 * strictly ascending, each in [xmin, xmax).
 */
struct TxidSnapshotValue
{
	int32		vl_len_;		/* varlena header */
	uint32		xip_count;
	txid		xmin;
	txid		xmax;
	/* xip_count txids follow */
};

static_assert(offsetof(TxidSnapshotValue, xip_count) == 4 && offsetof(TxidSnapshotValue, xmin) == 8 &&
				  offsetof(TxidSnapshotValue, xmax) == 16 && sizeof(TxidSnapshotValue) == 24,
			  "txid_snapshot layout");

/* The in-progress txids, right after the fixed part. */
static inline txid *
txid_snapshot_xip_array(TxidSnapshotValue *snap)
{
	return reinterpret_cast<txid *>(reinterpret_cast<char *>(snap) + sizeof(TxidSnapshotValue));
}

static inline const txid *
txid_snapshot_xip_array(const TxidSnapshotValue *snap)
{
	return reinterpret_cast<const txid *>(reinterpret_cast<const char *>(snap) + sizeof(TxidSnapshotValue));
}

/* The stored size of a snapshot of n in-progress ids. */
static inline Size
txid_snapshot_size(uint32 n)
{
	return sizeof(TxidSnapshotValue) + sizeof(txid) * static_cast<Size>(n);
}

/* Snapshots with more in-progress ids than this are searched by bisection. */
constexpr uint32 TXID_SNAPSHOT_LINEAR_SEARCH_MAX = 30;

/* The largest xip_count whose value stays under the 1 GB allocation limit. */
constexpr uint32 TXID_SNAPSHOT_MAX_NXIP = 134217724;

/* The 64-bit form of a 32-bit id, seen from the state's next id and epoch. */
extern txid txid_from_xid(TransactionId xid, const TxidEpochState &state);

/* Whether the txid's effects are visible to the snapshot. */
extern bool txid_snapshot_sees(const TxidSnapshotValue *snap, txid value);

#endif							/* VQ_UTILS_TXID_H */
