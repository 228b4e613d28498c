/*
 * tstoreReceiver.cpp
 *	  The destination receiver that stores a query's rows in a tuple store.
 *
 * A portal that runs its query to completion before the rows are fetched
 * fills its hold store this way with rows stored as they come.  A cursor
 * that outlives its transaction asks for detoasting: every out-of-line
 * value is fetched into an in-line copy before the row is stored, so that
 * the stored rows stay readable after the table data they pointed into is
 * gone.  Only row types with a variable-length column that is not dropped
 * take that slower path; the others are stored unchanged.
 */
#include "vortaq.h"

#include "access/tuptoaster.h"
#include "executor/executor.h"
#include "executor/tstoreReceiver.h"
#include "utils/memutils.h"
#include "utils/tuplestore.h"

namespace
{

struct TuplestoreReceiver
{
	DestReceiver pub;			/* first: the receiver is used through its head */
	TupleStoreHandle *tstore;	/* where the rows go */
	MemoryContext cxt;			/* the context the rows are stored in */
	bool		detoast;		/* fetch out-of-line values inline */
	Datum	   *outvalues;		/* work array of the detoasting store, or null */
	Datum	   *tofree;			/* the fetched copies to free after a row, or null */
};

TuplestoreReceiver *
receiver_of(DestReceiver *self)
{
	return reinterpret_cast<TuplestoreReceiver *>(self);
}

void
tstore_receive_plain(TupleTableSlot *slot, DestReceiver *self)
{
	tuplestore_puttupleslot(receiver_of(self)->tstore, slot);
}

void
tstore_receive_detoast(TupleTableSlot *slot, DestReceiver *self)
{
	TuplestoreReceiver *myState = receiver_of(self);
	TupleDesc	typeinfo = slot->descriptor;
	const int	natts = typeinfo->natts;
	int			nfree = 0;

	slot_getallattrs(slot);
	for (int i = 0; i < natts; i++)
	{
		Datum		val = slot->values[i];
		const AttributeRecord *attr = typeinfo->attrs[i];

		if (!attr->attisdropped && attr->attlen == -1 && !slot->nulls[i] &&
			VARATT_IS_EXTERNAL(DatumGetPointer(val)))
		{
			val = PointerGetDatum(heap_tuple_fetch_attr(reinterpret_cast<struct varlena *>(DatumGetPointer(val))));
			myState->tofree[nfree++] = val;
		}
		myState->outvalues[i] = val;
	}

	MemoryContext oldcxt = SwitchToMemoryContext(myState->cxt);

	tuplestore_putvalues(myState->tstore, typeinfo, myState->outvalues, slot->nulls);
	SwitchToMemoryContext(oldcxt);

	for (int i = 0; i < nfree; i++)
		pfree(DatumGetPointer(myState->tofree[i]));
}

void
tstore_startup(DestReceiver *self, int operation, TupleDescData *typeinfo)
{
	TuplestoreReceiver *myState = receiver_of(self);
	bool		needtoast = false;

	if (myState->detoast)
	{
		for (int i = 0; i < typeinfo->natts; i++)
		{
			const AttributeRecord *attr = typeinfo->attrs[i];

			if (!attr->attisdropped && attr->attlen == -1)
			{
				needtoast = true;
				break;
			}
		}
	}

	if (needtoast)
	{
		const size_t natts = static_cast<size_t>(typeinfo->natts);

		myState->pub.accept_row = tstore_receive_detoast;
		myState->outvalues = static_cast<Datum *>(MemoryContextAlloc(myState->cxt, natts * sizeof(Datum)));
		myState->tofree = static_cast<Datum *>(MemoryContextAlloc(myState->cxt, natts * sizeof(Datum)));
	}
	else
	{
		myState->pub.accept_row = tstore_receive_plain;
		myState->outvalues = nullptr;
		myState->tofree = nullptr;
	}
}

void
tstore_shutdown(DestReceiver *self)
{
	TuplestoreReceiver *myState = receiver_of(self);

	if (myState->outvalues != nullptr)
		pfree(myState->outvalues);
	myState->outvalues = nullptr;
	if (myState->tofree != nullptr)
		pfree(myState->tofree);
	myState->tofree = nullptr;
}

void
tstore_destroy(DestReceiver *self)
{
	pfree(self);
}

}								/* namespace */

DestReceiver *
CreateTuplestoreDestReceiver(void)
{
	TuplestoreReceiver *self = palloc0_object<TuplestoreReceiver>();

	self->pub.accept_row = tstore_receive_plain;
	self->pub.begin_rows = tstore_startup;
	self->pub.end_rows = tstore_shutdown;
	self->pub.destroy = tstore_destroy;
	self->pub.dest_kind = DestTuplestore;
	return &self->pub;
}

void
SetTuplestoreDestReceiverParams(DestReceiver *self, TupleStoreHandle *tStore,
								MemoryContext tContext, bool detoast)
{
	TuplestoreReceiver *myState = receiver_of(self);

	Assert(myState->pub.dest_kind == DestTuplestore);
	myState->tstore = tStore;
	myState->cxt = tContext;
	myState->detoast = detoast;
}
