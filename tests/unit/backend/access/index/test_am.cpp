/*
 * The tests' own index method: its routines, called by the generic layer
 * through the plug-in, work on the list of entries of vq_test_am.
 */
#include "index_fixture.h"

// Implements a small in-memory index method over the entry list that this pointer names. Each call
// arrives in one dispatcher, which counts it by routine number and then works on the list.
// Beginscan attaches a private state to the descriptor, rescan sets the key, and fetches, mark and
// restore move a position through the list. Every routine dereferences the pointer unchecked, so
// it must be set before the first call.
TestAm	   *vq_test_am = nullptr;

namespace
{

/* A scan's position: the entry returned last (-1 none), the marked one, and the key. */
struct TestAmScan
{
	// While this is false, pos means nothing and the next fetch picks its starting end from the
	// direction.
	bool		started;
	long		pos;
	long		returned;
	bool		markStarted;
	long		mark;
	bool		hasKey;
	int32		key;
};

bool
matches(IndexScanDescriptor scan, const TestAmScan *s, const TestAmEntry &e)
{
	// Killed entries stay in the list; a scan that does not ignore them still gets them.
	if (scan->ignoreKilledTuples && e.killed)
		return false;
	return !s->hasKey || e.key == s->key;
}

Datum
gettuple(IndexScanDescriptor scan, int direction)
{
	auto	   *s = static_cast<TestAmScan *>(scan->methodState);
	TestAm	   &am = *vq_test_am;
	long		n = static_cast<long>(am.entries.size());

	// The kill request concerns the entry returned by the previous call, so it is handled before
	// returned is reset and the position moves.
	if (scan->killPriorTuple && s->returned >= 0)
		am.entries[static_cast<size_t>(s->returned)].killed = true;
	s->returned = -1;
	for (;;)
	{
		if (!s->started)
		{
			// With three entries a forward scan starts at 0 and a backward one at 2; an empty list
			// fails the range check below either way.
			s->pos = direction > 0 ? 0 : n - 1;
			s->started = true;
		}
		else
			s->pos += direction;
		if (s->pos < 0 || s->pos >= n)
			return BoolGetDatum(false);

		const TestAmEntry &e = am.entries[static_cast<size_t>(s->pos)];

		if (!matches(scan, s, e))
			continue;
		s->returned = s->pos;
		am.handedOut.push_back(static_cast<size_t>(s->pos));
		scan->heapTuple.t_self = e.tid;
		scan->recheck = e.lossy;
		return BoolGetDatum(true);
	}
}

}								/* namespace */

extern "C" Datum vq_test_am_call(int routine, FunctionCallFrame *fcinfo);

extern "C" Datum
vq_test_am_call(int routine, FunctionCallFrame *fcinfo)
{
	TestAm	   &am = *vq_test_am;

	am.calls[static_cast<size_t>(routine)]++;
	switch (routine)
	{
		case TestAmInsert:
			{
				auto	   *values = reinterpret_cast<Datum *>(VQ_GETARG_POINTER(1));
				auto	   *nulls = reinterpret_cast<bool *>(VQ_GETARG_POINTER(2));
				auto	   *tid = reinterpret_cast<ItemPointer>(VQ_GETARG_POINTER(3));
				auto		mode = static_cast<UniqueCheckMode>(VQ_GETARG_INT32(5));

				// Only the first column is kept, and a null is stored as key 0, so a scan for 0
				// finds it too.
				am.entries.push_back({*tid, nulls[0] ? 0 : DatumGetInt32(values[0])});
				am.lastMode = mode;
				/* Partial checks are answered "maybe not unique", to show the answer travels. */
				VQ_RETURN_BOOL(mode != UNIQUE_CHECK_PARTIAL);
			}
		case TestAmBeginscan:
			{
				auto		index = reinterpret_cast<Relation>(VQ_GETARG_POINTER(0));
				IndexScanDescriptor scan = RelationGetIndexScan(index, VQ_GETARG_INT32(1), VQ_GETARG_INT32(2));

				scan->methodState = palloc0(sizeof(TestAmScan));
				// Zero is a valid position, so the zeroed state needs -1 to mean that no entry can
				// be killed yet.
				static_cast<TestAmScan *>(scan->methodState)->returned = -1;
				VQ_RETURN_POINTER(scan);
			}
		case TestAmGettuple:
			return gettuple(reinterpret_cast<IndexScanDescriptor>(VQ_GETARG_POINTER(0)), VQ_GETARG_INT32(1));
		case TestAmGetbitmap:
			{
				auto		scan = reinterpret_cast<IndexScanDescriptor>(VQ_GETARG_POINTER(0));
				auto	   *bitmap = reinterpret_cast<TIDBitmap *>(VQ_GETARG_POINTER(1));
				auto	   *s = static_cast<TestAmScan *>(scan->methodState);
				int64		count = 0;

				// Walks the whole list regardless of the scan's position: keys 7, 8, 7, 7 with the
				// last killed give 2 for key 7.
				for (const TestAmEntry &e : am.entries)
					if (matches(scan, s, e))
					{
						tbm_add_tuples(bitmap, &e.tid, 1, false);
						count++;
					}
				return Int64GetDatum(count);
			}
		case TestAmRescan:
			{
				auto		scan = reinterpret_cast<IndexScanDescriptor>(VQ_GETARG_POINTER(0));
				auto	   *keys = reinterpret_cast<ScanKey>(VQ_GETARG_POINTER(1));
				int			count = VQ_GETARG_INT32(2);
				auto	   *s = static_cast<TestAmScan *>(scan->methodState);

				s->started = false;
				s->returned = -1;
				s->hasKey = count > 0;
				// The key array is read only when there are keys, since callers pass null with a
				// count of 0.
				if (count > 0)
				{
					if (keys[0].sk_attno != 1)
						elog(ERROR, "the test index has one column, asked for column %d", keys[0].sk_attno);
					am.rescanAttno = keys[0].sk_attno;
					s->key = DatumGetInt32(keys[0].sk_argument);
				}
				VQ_RETURN_VOID();
			}
		case TestAmEndscan:
			pfree(reinterpret_cast<IndexScanDescriptor>(VQ_GETARG_POINTER(0))->methodState);
			VQ_RETURN_VOID();
		case TestAmMarkpos:
		case TestAmRestrpos:
			{
				auto	   *s = static_cast<TestAmScan *>(
					reinterpret_cast<IndexScanDescriptor>(VQ_GETARG_POINTER(0))->methodState);

				if (routine == TestAmMarkpos)
				{
					// Saving the flag with the position lets a mark taken before the first fetch
					// restore to an unstarted scan.
					s->markStarted = s->started;
					s->mark = s->pos;
				}
				else
				{
					s->started = s->markStarted;
					s->pos = s->mark;
					// Prevents a later kill request from hitting an entry returned before the
					// restore.
					s->returned = -1;
				}
				VQ_RETURN_VOID();
			}
		case TestAmBulkdelete:
		case TestAmVacuumcleanup:
			{
				auto	   *stats = reinterpret_cast<IndexVacuumStats *>(VQ_GETARG_POINTER(1));

				// Cleanup continues the statistics of bulk deletion when given them, and otherwise
				// starts from zeros.
				if (stats == nullptr)
					stats = static_cast<IndexVacuumStats *>(palloc0(sizeof(IndexVacuumStats)));
				if (routine == TestAmBulkdelete)
				{
					auto		callback = reinterpret_cast<IndexBulkDeleteCallback>(VQ_GETARG_POINTER(2));
					void	   *state = VQ_GETARG_POINTER(3);
					size_t		before = am.entries.size();

					std::erase_if(am.entries, [&](TestAmEntry &e) { return callback(&e.tid, state); });
					// Removals add up over repeated calls, while tupleCount below is replaced: six
					// entries with three doomed give 3 and 3.
					stats->tuplesRemoved += static_cast<double>(before - am.entries.size());
				}
				stats->tupleCount = static_cast<double>(am.entries.size());
				stats->pageCount = 1;
				VQ_RETURN_POINTER(stats);
			}
		case TestAmCanreturn:
			VQ_RETURN_BOOL(true);
		default:
			elog(ERROR, "no test method routine %d", routine);
	}
	__builtin_unreachable();
}
