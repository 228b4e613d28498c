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
#include "executor/tstoreReceiver.h"
#include "executor/tupleslot.h"
#include "utils/memutils.h"
#include "utils/tuplestore.h"

namespace
{

struct TuplestoreReceiver
{
	DestReceiver pub;			/* first: the receiver is used through its head */
	TupleStoreHandle *store;	/* where the rows go */
	MemoryContext context;		/* the context the rows are stored in */
	bool		detoast;		/* fetch out-of-line values inline */
	Datum	   *values;			/* work array of the detoasting store, or null */
	Datum	   *to_free;		/* the fetched copies to free after a row, or null */
};

TuplestoreReceiver *
receiver_of(DestReceiver *self)
{
	return reinterpret_cast<TuplestoreReceiver *>(self);
}

void
store_row_unchanged(TupleTableSlot *slot, DestReceiver *self)
{
	tuplestore_puttupleslot(receiver_of(self)->store, slot);
}

void
store_row_detoasted(TupleTableSlot *slot, DestReceiver *self)
{
	TuplestoreReceiver *receiver = receiver_of(self);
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
			receiver->to_free[nfree++] = val;
		}
		receiver->values[i] = val;
	}

	MemoryContext oldcxt = SwitchToMemoryContext(receiver->context);

	tuplestore_putvalues(receiver->store, typeinfo, receiver->values, slot->nulls);
	SwitchToMemoryContext(oldcxt);

	for (int i = 0; i < nfree; i++)
		pfree(DatumGetPointer(receiver->to_free[i]));
}

void
receiver_startup(DestReceiver *self, int operation, TupleDescData *typeinfo)
{
	TuplestoreReceiver *receiver = receiver_of(self);
	bool		detoasting = false;

	if (receiver->detoast)
	{
		for (int i = 0; i < typeinfo->natts; i++)
		{
			const AttributeRecord *attr = typeinfo->attrs[i];

			if (!attr->attisdropped && attr->attlen == -1)
			{
				detoasting = true;
				break;
			}
		}
	}

	if (detoasting)
	{
		const size_t natts = static_cast<size_t>(typeinfo->natts);

		receiver->pub.accept_row = store_row_detoasted;
		receiver->values = static_cast<Datum *>(MemoryContextAlloc(receiver->context, natts * sizeof(Datum)));
		receiver->to_free = static_cast<Datum *>(MemoryContextAlloc(receiver->context, natts * sizeof(Datum)));
	}
	else
	{
		receiver->pub.accept_row = store_row_unchanged;
		receiver->values = nullptr;
		receiver->to_free = nullptr;
	}
}

void
receiver_shutdown(DestReceiver *self)
{
	TuplestoreReceiver *receiver = receiver_of(self);

	if (receiver->values != nullptr)
		pfree(receiver->values);
	receiver->values = nullptr;
	if (receiver->to_free != nullptr)
		pfree(receiver->to_free);
	receiver->to_free = nullptr;
}

void
receiver_destroy(DestReceiver *self)
{
	pfree(self);
}

}								/* namespace */

DestReceiver *
CreateTuplestoreDestReceiver(void)
{
	TuplestoreReceiver *receiver = palloc0_object<TuplestoreReceiver>();

	receiver->pub.accept_row = store_row_unchanged;
	receiver->pub.begin_rows = receiver_startup;
	receiver->pub.end_rows = receiver_shutdown;
	receiver->pub.destroy = receiver_destroy;
	receiver->pub.dest_kind = DestTuplestore;
	return &receiver->pub;
}

void
SetTuplestoreDestReceiverParams(DestReceiver *self, TupleStoreHandle *store,
								MemoryContext context, bool detoast)
{
	TuplestoreReceiver *receiver = receiver_of(self);

	Assert(receiver->pub.dest_kind == DestTuplestore);
	receiver->store = store;
	receiver->context = context;
	receiver->detoast = detoast;
}
