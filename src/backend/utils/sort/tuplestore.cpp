/*
 * tuplestore.cpp
 *	  Tuple stores.
 *
 * Only the store's record exists yet: nothing can be put in it.
 */
#include "vortaq.h"

#include "utils/palloc.h"
#include "utils/tuplestore.h"

struct Tuplestorestate
{
	bool		random_access;
	bool		inter_xact;
	int64		max_bytes;
};

/* stand-in [tuplestore-record] until the tuple store */
Tuplestorestate *
tuplestore_begin_heap(bool randomAccess, bool interXact, int maxKBytes)
{
	Tuplestorestate *state = palloc0_object<Tuplestorestate>();

	state->random_access = randomAccess;
	state->inter_xact = interXact;
	state->max_bytes = int64(maxKBytes) * 1024;
	return state;
}

void
tuplestore_end(Tuplestorestate *state)
{
	pfree(state);
}
