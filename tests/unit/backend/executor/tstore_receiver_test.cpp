/*
 * tstore_receiver_test.cpp
 *	  The tuple-store receiver over a table whose long value lies out of
 *	  line: rows stored unchanged without detoasting or without a
 *	  variable-length column in use (a dropped one does not count), an
 *	  out-of-line value fetched inline with detoasting, a null left null,
 *	  and a second run after shut-down.
 */
#include "../access/heap/toast_test_support.h"

#include <string>
#include <vector>

#include "access/heapam.h"
#include "access/tupdesc.h"
#include "access/tuptoaster.h"
#include "access/xact.h"
#include "catalog/toasting.h"
#include "catalog/vq_type_oids.h"
#include "executor/tstoreReceiver.h"
#include "executor/tupleslot.h"
#include "funcapi.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "utils/rel.h"
#include "utils/tuplestore.h"

namespace
{

class TstoreReceiverTest : public VqTableSessionTest
{
protected:
	/* The stored form of the long value of a new row of a table whose value goes out of line. */
	struct varlena *stored_external(const std::string &data)
	{
		Relation	rel = toasted_table(16900 + tables_made_++, 'e');

		if (rel == nullptr)
			return nullptr;
		begin();

		HeapTuple	tup = row(rel, 1, PointerGetDatum(vq_toast_test_plain(data)));

		heap_insert(rel, tup, GetCurrentCommandId(true), 0, nullptr);
		CommandCounterIncrement();
		return stored_value(rel, tup->t_self);
	}

	int			tables_made_ = 0;
};

TEST_F(TstoreReceiverTest, OutOfLineValuesAreFetchedOnlyWhenDetoastingAndNeeded)
{
	const std::string data = vq_toast_test_noise(3000, 17);
	struct varlena *external = stored_external(data);

	ASSERT_NE(external, nullptr);
	ASSERT_TRUE(VARATT_IS_EXTERNAL(external));

	enum Value
	{
		EXTERNAL,
		NULL_VALUE,
	};
	struct Case
	{
		const char *what;
		bool		detoast;
		bool		with_bytea;		/* the row type has the bytea column */
		bool		bytea_dropped;
		Value		value;
		bool		detoasting;		/* the receiver switched to the detoasting store */
		const char *stored;			/* "external", "inline" or "null" */
	};
	const Case	cases[] = {
		{"without detoasting the pointer is stored", false, true, false, EXTERNAL, false, "external"},
		{"detoasting fetches the value", true, true, false, EXTERNAL, true, "inline"},
		{"a null stays null", true, true, false, NULL_VALUE, true, "null"},
		{"no variable-length column: stored unchanged", true, false, false, EXTERNAL, false, nullptr},
		{"a dropped variable-length column does not count", true, true, true, NULL_VALUE, false, "null"},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		TupleDesc	desc = CreateTemplateTupleDesc(c.with_bytea ? 2 : 1, false);

		TupleDescInitEntry(desc, 1, "id", type_oid::int4, -1, 0);
		if (c.with_bytea)
		{
			TupleDescInitEntry(desc, 2, "v", type_oid::bytea, -1, 0);
			desc->attrs[1]->attisdropped = c.bytea_dropped;
		}

		TupleStoreHandle *store = tuplestore_begin_heap(false, false, work_mem);
		DestReceiver *receiver = CreateTuplestoreDestReceiver();
		auto const	plain_store = receiver->accept_row;

		EXPECT_EQ(receiver->dest_kind, DestTuplestore);
		SetTuplestoreDestReceiverParams(receiver, store, CurrentMemoryContext, c.detoast);

		TupleTableSlot *slot = MakeSingleTupleTableSlot(desc);

		/* Twice: after shut-down a second start-up works on fresh arrays. */
		for (int run = 1; run <= 2; run++)
		{
			receiver->begin_rows(receiver, CMD_SELECT, desc);
			EXPECT_EQ(receiver->accept_row != plain_store, c.detoasting);
			ExecClearTuple(slot);
			slot->values[0] = Int32GetDatum(run);
			slot->nulls[0] = false;
			if (c.with_bytea)
			{
				slot->values[1] = c.value == EXTERNAL ? PointerGetDatum(external) : Datum(0);
				slot->nulls[1] = c.value == NULL_VALUE;
			}
			ExecStoreVirtualTuple(slot);
			receiver->accept_row(slot, receiver);
			receiver->end_rows(receiver);
		}
		receiver->destroy(receiver);

		for (int run = 1; run <= 2; run++)
		{
			ASSERT_TRUE(tuplestore_gettupleslot(store, true, false, slot));
			bool		isnull;

			EXPECT_EQ(DatumGetInt32(slot_getattr(slot, 1, &isnull)), run);
			if (c.stored == nullptr)
				continue;

			Datum		v = slot_getattr(slot, 2, &isnull);

			if (std::string(c.stored) == "null")
				EXPECT_TRUE(isnull);
			else
			{
				ASSERT_FALSE(isnull);
				struct varlena *value = reinterpret_cast<struct varlena *>(DatumGetPointer(v));

				EXPECT_EQ(VARATT_IS_EXTERNAL(value), std::string(c.stored) == "external");
				struct varlena *plain = heap_tuple_untoast_attr(value);

				EXPECT_EQ(std::string(VARDATA(plain), VARSIZE(plain) - VARHDRSZ), data);
			}
		}
		EXPECT_FALSE(tuplestore_gettupleslot(store, true, false, slot));
		ExecDropSingleTupleTableSlot(slot);
		tuplestore_end(store);
	}
	commit();
}

TEST_F(TstoreReceiverTest, CompositeValuesCarryOutOfLineColumnsInLine)
{
	const std::string data = vq_toast_test_noise(3000, 23);
	struct varlena *external = stored_external(data);

	ASSERT_NE(external, nullptr);

	TupleDesc	desc = CreateTemplateTupleDesc(2, false);

	TupleDescInitEntry(desc, 1, "id", type_oid::int4, -1, 0);
	TupleDescInitEntry(desc, 2, "v", type_oid::bytea, -1, 0);
	BlessTupleDesc(desc);

	struct Case
	{
		const char *what;
		bool		external;
	};
	const Case	cases[] = {{"all in line: the header itself", false}, {"an out-of-line column: a flat copy", true}};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		Datum		values[2] = {Int32GetDatum(1),
			c.external ? PointerGetDatum(external) : PointerGetDatum(vq_toast_test_plain(data))};
		bool		nulls[2] = {false, false};
		HeapTuple	tuple = heap_form_tuple(desc, values, nulls);

		HeapTupleHeaderSetDatumLength(tuple->t_data, tuple->t_len);
		tuple->t_data->t_choice.t_datum.datum_typeid = desc->tdtypeid;
		tuple->t_data->t_choice.t_datum.datum_typmod = desc->tdtypmod;

		auto	   *header = reinterpret_cast<HeapTupleHeader>(DatumGetPointer(HeapTupleHeaderGetDatum(tuple->t_data)));

		EXPECT_EQ(header == tuple->t_data, !c.external);
		EXPECT_FALSE(header->t_infomask & HEAP_HASEXTERNAL);

		HeapTupleData flat;
		Datum		out[2];
		bool		outnulls[2];

		flat.t_len = static_cast<uint32>(HeapTupleHeaderGetDatumLength(header));
		flat.t_data = header;
		heap_deform_tuple(&flat, desc, out, outnulls);

		struct varlena *v = reinterpret_cast<struct varlena *>(DatumGetPointer(out[1]));

		EXPECT_FALSE(VARATT_IS_EXTERNAL(v));
		struct varlena *plain = heap_tuple_untoast_attr(v);

		EXPECT_EQ(std::string(VARDATA(plain), VARSIZE(plain) - VARHDRSZ), data);
	}
	commit();
}

}								/* namespace */
