/*
 * combocid.cpp
 *	  Combo command ids (utils/combocid.h).
 *
 * The pairs are kept in an array indexed by the combo id, and a hash table
 * finds the id of a pair already used, so that a transaction deleting many
 * tuples it inserted in one command needs one pair for all of them.  Both
 * live in TopTransactionContext and are simply forgotten at transaction
 * end, when that context goes.
 */
#include "vortaq.h"

#include "utils/combocid.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"
#include "utils/tqual.h"

namespace
{

struct ComboCidPair
{
	CommandId	cmin;
	CommandId	cmax;
};

struct ComboCidEntry
{
	ComboCidPair key;
	CommandId	combocid;
};

constexpr int kInitialPairs = 100;

DynaHashTable *combo_hash = nullptr;
ComboCidPair *combo_pairs = nullptr;
int			used_pairs = 0;
int			size_pairs = 0;

/* The combo id of the pair, made on first use of the pair in this transaction. */
CommandId
get_combo_command_id(CommandId cmin, CommandId cmax)
{
	if (combo_hash == nullptr)
	{
		DynaHashControl ctl = {};

		ctl.key_size = sizeof(ComboCidPair);
		ctl.entry_size = sizeof(ComboCidEntry);
		ctl.hash = tag_hash;
		ctl.context = TopTransactionContext;
		combo_hash = hash_create("Combo CIDs", kInitialPairs, &ctl,
								 DHC_ENTRY_SIZES | DHC_HASH_FUNCTION | DHC_MEMORY_CONTEXT);
		combo_pairs = static_cast<ComboCidPair *>(
			MemoryContextAlloc(TopTransactionContext, kInitialPairs * sizeof(ComboCidPair)));
		size_pairs = kInitialPairs;
		used_pairs = 0;
	}

	/* Room for one more before the lookup, so that entering the pair cannot leave it without a slot. */
	if (used_pairs >= size_pairs)
	{
		int			newsize = size_pairs * 2;

		combo_pairs = static_cast<ComboCidPair *>(
			repalloc(combo_pairs, static_cast<Size>(newsize) * sizeof(ComboCidPair)));
		size_pairs = newsize;
	}

	ComboCidPair key = {cmin, cmax};
	bool		found;
	auto	   *entry = static_cast<ComboCidEntry *>(hash_search(combo_hash, &key, HASH_ACTION_ENTER,
																  &found));

	if (found)
		return entry->combocid;

	CommandId	combocid = static_cast<CommandId>(used_pairs);

	combo_pairs[used_pairs++] = key;
	entry->combocid = combocid;
	return combocid;
}

inline const ComboCidPair &
pair_of(CommandId combocid)
{
	Assert(static_cast<int>(combocid) < used_pairs);
	return combo_pairs[combocid];
}

}								/* namespace */

CommandId
HeapTupleHeaderGetCmin(HeapTupleHeader tuple)
{
	CommandId	cid = tuple->t_choice.t_heap.t_field3.t_cid;

	return (tuple->t_infomask & HEAP_COMBOCID) ? pair_of(cid).cmin : cid;
}

CommandId
HeapTupleHeaderGetCmax(HeapTupleHeader tuple)
{
	CommandId	cid = tuple->t_choice.t_heap.t_field3.t_cid;

	return (tuple->t_infomask & HEAP_COMBOCID) ? pair_of(cid).cmax : cid;
}

void
HeapTupleHeaderAdjustCmax(HeapTupleHeader tuple, CommandId *cmax, bool *made_combo)
{
	/*
	 * Only a tuple this transaction inserted still needs its cmin: for any
	 * other the inserter's command does not matter to anyone that can see
	 * the deletion.
	 */
	if (!(tuple->t_infomask & HEAP_XMIN_COMMITTED) &&
		visibility_status->is_current_transaction(tuple->t_choice.t_heap.t_xmin))
	{
		CommandId	cmin = HeapTupleHeaderGetCmin(tuple);

		*cmax = get_combo_command_id(cmin, *cmax);
		*made_combo = true;
	}
	else
		*made_combo = false;
}

void
AtEOXact_ComboCid(void)
{
	/* The memory goes with TopTransactionContext. */
	combo_hash = nullptr;
	combo_pairs = nullptr;
	used_pairs = 0;
	size_pairs = 0;
}
