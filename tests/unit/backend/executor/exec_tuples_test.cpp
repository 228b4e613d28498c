/*
 * exec_tuples_test.cpp
 *	  Tuple table slots over shared and local buffers and in memory: the
 *	  slot's own buffer pin, copies and fetches in every form, materialising,
 *	  the all-null row and the tuple table; row types from expression lists
 *	  and column names; rows built from text; and the tuple output with its
 *	  receiver calls, through a receiver that records them.
 */
#include "vq_test_cluster.h"
#include "vq_test_relation.h"

#include <string>
#include <vector>

#include "access/tupdesc.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type_oids.h"
#include "executor/execstate.h"
#include "executor/rowoutput.h"
#include "executor/rowtype.h"
#include "executor/tupleslot.h"
#include "funcapi.h"
#include "nodes/makefuncs.h"
#include "nodes/value.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "storage/smgr.h"
#include "tcop/dest.h"
#include "utils/builtins.h"
#include "utils/errcodes.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/typcache.h"

namespace
{

/* A list of the given cells, in order. */
template <typename... T>
List *
list_of(T *...cells)
{
	// lappend creates the list when it is handed NIL and may return a new pointer, so every step
	// stores its result back. The comma fold runs left to right, which keeps the cells in argument
	// order. With no arguments the result stays NIL.
	List	   *l = NIL;

	((l = lappend(l, cells)), ...);
	return l;
}

/* The pins this process holds on a buffer, shared or local. */
int32
pins_of(Buffer buffer)
{
	// Local buffers have negative numbers and shared ones positive, both counted from one: buffer
	// -1 is LocalRefCount[0] and buffer 1 is PrivateRefCount[0]. InvalidBuffer is 0 and would
	// index before the array, so pass a real buffer.
	return buffer < 0 ? LocalRefCount[-buffer - 1] : PrivateRefCount[buffer - 1];
}

/* A receiver that records its calls and the text of every row. */
struct RecordingReceiver
{
	// Must stay the first member: the callbacks receive a pointer to this field and cast it back
	// to the whole struct.
	DestReceiver pub;
	// Both vectors belong to the test and are borrowed here, so they must outlive the last call
	// made through the receiver.
	std::vector<std::string> *calls;
	std::vector<std::string> *rows;
};

// Reads every non-null column as text, whatever the descriptor says. A test that sends a row with
// another column type must therefore set that column to null.
void
record_row(TupleTableSlot *slot, DestReceiver *self)
{
	auto	   *r = reinterpret_cast<RecordingReceiver *>(self);
	std::string row;

	// Fills the values and nulls arrays for every column, which lets the loop read them directly
	// whatever form the slot's row has.
	slot_getallattrs(slot);
	for (int i = 0; i < slot->descriptor->natts; i++)
	{
		if (i > 0)
			row += "|";
		row += slot->nulls[i] ? "<null>"
			: text_to_cstring(reinterpret_cast<text *>(DatumGetPointer(slot->values[i])));
	}
	r->calls->push_back("row");
	r->rows->push_back(row);
}

// Writes the operation number and then the column count, so "startup 1 1" is operation 1 with a
// row type of one column.
void
record_startup(DestReceiver *self, int operation, TupleDescData *typeinfo)
{
	reinterpret_cast<RecordingReceiver *>(self)->calls->push_back(
		"startup " + std::to_string(operation) + " " + std::to_string(typeinfo->natts));
}

void
record_shutdown(DestReceiver *self)
{
	reinterpret_cast<RecordingReceiver *>(self)->calls->push_back("shutdown");
}

// Frees nothing, because the tests keep the receiver on the stack. The recorded word lets a test
// notice a destroy call it did not expect.
void
record_destroy(DestReceiver *self)
{
	reinterpret_cast<RecordingReceiver *>(self)->calls->push_back("destroy");
}

// Gives each test a session and a two-column row type, int4 "n" and text "t", with helpers that
// form such rows and print them as "n|t", so rows in different forms can be compared as strings.
class ExecTuplesTest : public VqClusterSessionTest
{
protected:
	void SetUp() override
	{
		VqClusterSessionTest::SetUp();
		// A fatal failure in the base SetUp returns only from that function, so it has to be
		// checked here before anything relies on the session.
		if (HasFatalFailure())
			return;
		begin();
		desc_ = CreateTemplateTupleDesc(2, false);
		TupleDescInitEntry(desc_, 1, "n", type_oid::int4, -1, 0);
		TupleDescInitEntry(desc_, 2, "t", type_oid::text, -1, 0);
	}

	// Forms a separately allocated heap tuple with its own copy of the text. Whoever calls this
	// frees it or hands it to a slot. The string must not be null.
	HeapTuple row(int32 n, const char *t)
	{
		Datum		values[2] = {Int32GetDatum(n), PointerGetDatum(cstring_to_text(t))};
		bool		nulls[2] = {false, false};

		return heap_form_tuple(desc_, values, nulls);
	}

	/* "n|t" of a slot's row. */
	static std::string text_of(TupleTableSlot *slot)
	{
		bool		isnull;
		// The null flag of column 1 is overwritten by the next fetch, so rows printed here need a
		// non-null "n".
		const int32 n = DatumGetInt32(slot_getattr(slot, 1, &isnull));
		Datum		t = slot_getattr(slot, 2, &isnull);

		return std::to_string(n) + "|" + (isnull ? "<null>" : text_to_cstring(reinterpret_cast<text *>(DatumGetPointer(t))));
	}

	// Reads the tuple without a slot, so a copy can be checked independently of slot code. The
	// arrays hold two entries, so the descriptor must not have more columns than that.
	static std::string text_of_tuple(HeapTuple tuple, TupleDesc desc)
	{
		Datum		values[2];
		bool		nulls[2];

		heap_deform_tuple(tuple, desc, values, nulls);
		return std::to_string(DatumGetInt32(values[0])) + "|" +
			(nulls[1] ? "<null>" : text_to_cstring(reinterpret_cast<text *>(DatumGetPointer(values[1]))));
	}

	/* A one-block temporary relation of this session, read into a local buffer. */
	Buffer local_buffer()
	{
		static FormData_vq_class *cls = vq_test_class_row("slot temp", RELPERSISTENCE_TEMP);

		// The relation is built by hand, so every field not set below must start as zero or null.
		// The cast to void pointer tells the compiler that overwriting the raw bytes is intended.
		memset(static_cast<void *>(&temp_rel_), 0, sizeof(temp_rel_));
		temp_rel_.classRow = cls;
		temp_rel_.fileLocator = RelFileNode{tablespace_oid::vq_default, kVqClusterDb, 97001};
		// Marking the relation as this backend's own temporary one is what makes ReadBuffer use a
		// local buffer, with a negative number, instead of a shared one.
		temp_rel_.tempBackend = MyBackendId;
		temp_rel_.isLocalTemp = true;

		SMgrRelation smgr = smgropen(temp_rel_.fileLocator, MyBackendId);
		// The page header is accessed as a structure through this array, which a plain char array
		// would not be aligned for.
		alignas(8) char page[BLCKSZ];

		// The file must exist before it can be extended, and block 0 must be written before
		// ReadBuffer can read it.
		smgrcreate(smgr, MAIN_FORKNUM, false);
		memset(page, 0, BLCKSZ);
		PageInit(page, BLCKSZ, 0);
		smgrextend(smgr, MAIN_FORKNUM, 0, page, true);
		// The buffer comes back pinned, and the caller has to release it.
		return ReadBuffer(&temp_rel_, 0);
	}

	TupleDesc	desc_ = nullptr;
	// A member and not a local of local_buffer(), so that it still exists while the test uses the
	// buffer read through it.
	RelationData temp_rel_;
};

TEST_F(ExecTuplesTest, TheSlotHoldsOnePinOfItsOwnOnTheTuplesBuffer)
{
	Relation	classrel = RelationIdGetRelation(relation_oid::vq_class);

	ASSERT_NE(classrel, nullptr);
	RelationOpenSmgr(classrel);

	struct Case
	{
		const char *what;
		Buffer		buffer;
	};
	// Each ReadBuffer leaves a pin that belongs to the test. It is held through the whole case and
	// released at the end of the loop body.
	const Case	cases[] = {
		{"shared buffer", ReadBuffer(classrel, 0)},
		{"local buffer", local_buffer()},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		// Pins are compared with this starting count, not with fixed numbers. If the test holds 1,
		// the count is 2 while the slot refers to the page and 1 again once it lets go.
		const int32 caller_pins = pins_of(c.buffer);
		TupleTableSlot *slot = MakeSingleTupleTableSlot(desc_);
		HeapTuple	t1 = row(1, "page row");
		HeapTuple	t2 = row(2, "memory row");

		ExecClearTuple(slot);
		EXPECT_TRUE(slot->is_empty) << "clearing an empty slot is harmless";

		// The row was formed in memory and does not lie on the page. The slot takes the buffer it
		// is given and pins it, which is all this test needs. With false, the row stays the test's
		// and can be stored again later.
		ExecStoreTuple(t1, slot, c.buffer, false);
		EXPECT_EQ(pins_of(c.buffer), caller_pins + 1);
		ExecStoreTuple(t1, slot, c.buffer, false);
		EXPECT_EQ(pins_of(c.buffer), caller_pins + 1) << "the same page: no pin change";
		EXPECT_EQ(slot->buffer, c.buffer);

		/* Materialising copies the row out of the page and lets go of it. */
		bool		isnull;

		(void) slot_getattr(slot, 2, &isnull);
		// Fetching column 2 also extracts column 1, so both now count as valid.
		EXPECT_EQ(slot->valid_count, 2);
		HeapTuple	own = ExecMaterializeSlot(slot);

		EXPECT_NE(own, t1);
		EXPECT_EQ(pins_of(c.buffer), caller_pins);
		// The extracted text value pointed into the old row, so the arrays must be forgotten when
		// the row is copied. The next fetch reads them again from the copy.
		EXPECT_EQ(slot->valid_count, 0);
		EXPECT_EQ(text_of(slot), "1|page row");

		ExecStoreTuple(t1, slot, c.buffer, false);
		EXPECT_EQ(pins_of(c.buffer), caller_pins + 1);
		// The slot now owns this row and frees it when t1 is stored again below.
		ExecStoreTuple(t2, slot, InvalidBuffer, true);
		EXPECT_EQ(pins_of(c.buffer), caller_pins) << "a row in memory releases the page";
		EXPECT_EQ(slot->buffer, InvalidBuffer);

		ExecStoreTuple(t1, slot, c.buffer, false);
		// The slot still refers to the page here, so dropping it has to release the pin as well as
		// the slot itself.
		ExecDropSingleTupleTableSlot(slot);
		EXPECT_EQ(pins_of(c.buffer), caller_pins) << "dropping the slot releases its pin";
		// Gives back the test's own pin from ReadBuffer, after the count was checked against it.
		ReleaseBuffer(c.buffer);
	}
	RelationClose(classrel);
}

/* The blocks of memory given back while count_release is the release hook. */
int			released_blocks = 0;

// Stands in for the allocator's release hook, so it must really free the block as well as count
// it.
void
count_release(void *block)
{
	released_blocks++;
	free(block);
}

/*
 * Storing a row frees the row the slot owned, also when both rows are in
 * memory (no buffer, so no pin to move).  The owned row is larger than a
 * chunk, so it has a block of its own, given back when it is freed.
 */
TEST_F(ExecTuplesTest, StoringARowFreesTheRowTheSlotOwned)
{
	const std::string large(64 * 1024, 'x');

	// The unowned round is the control: the same store must release no block, so a count of 1 in
	// the owned round comes from freeing the first row.
	for (bool owned : {true, false})
	{
		SCOPED_TRACE(owned ? "owned" : "not owned");
		TupleTableSlot *slot = MakeSingleTupleTableSlot(desc_);
		HeapTuple	first = row(1, large.c_str());
		HeapTuple	second = row(2, "memory row");
		const AllocSetBlockHooks saved = alloc_set_block_hooks;

		ExecStoreTuple(first, slot, InvalidBuffer, owned);
		// Counter and hook are set right before the one store being measured, and the hooks are
		// put back right after it, so memory freed by the checks or the cleanup is not counted.
		released_blocks = 0;
		alloc_set_block_hooks.release = count_release;
		ExecStoreTuple(second, slot, InvalidBuffer, false);
		alloc_set_block_hooks = saved;
		EXPECT_EQ(released_blocks, owned ? 1 : 0);
		EXPECT_EQ(text_of(slot), "2|memory row");
		// In the unowned round the slot has let go of the row without freeing it, so the test must
		// do it. In the owned round this would be a double free.
		if (!owned)
			heap_freetuple(first);
		ExecDropSingleTupleTableSlot(slot);
		// Stored without ownership in both rounds, so it is freed here, once the slot no longer
		// refers to it.
		heap_freetuple(second);
	}
}

TEST_F(ExecTuplesTest, EveryFormCopiesAndFetchesTheSameRow)
{
	enum Form
	{
		PHYSICAL,
		MINIMAL,
		VIRTUAL
	};
	const Form	forms[] = {PHYSICAL, MINIMAL, VIRTUAL};

	for (Form form : forms)
	{
		SCOPED_TRACE(form);
		TupleTableSlot *slot = MakeSingleTupleTableSlot(desc_);
		HeapTuple	source = row(7, "seven");

		switch (form)
		{
			case PHYSICAL:
				ExecStoreTuple(source, slot, InvalidBuffer, true);
				break;
			case MINIMAL:
				// The slot receives a minimal copy that it owns. The source heap tuple is not
				// handed over.
				ExecStoreMinimalTuple(minimal_tuple_from_heap_tuple(source), slot, true);
				EXPECT_EQ(slot->tuple, &slot->min_header);
				// The header's data pointer is set MINIMAL_TUPLE_OFFSET bytes before the minimal
				// tuple, where a full tuple header would start. That lets code for heap tuples
				// read the minimal one in place, without a copy.
				EXPECT_EQ(reinterpret_cast<char *>(slot->min_header.t_data) + MINIMAL_TUPLE_OFFSET,
						  reinterpret_cast<char *>(slot->min_tuple));
				break;
			case VIRTUAL:
				// A virtual row has an order of calls: clear the slot, fill values and nulls, then
				// store. The store marks all columns of the descriptor as valid, so each entry
				// must be set before it.
				ExecClearTuple(slot);
				slot->values[0] = Int32GetDatum(7);
				slot->values[1] = PointerGetDatum(cstring_to_text("seven"));
				slot->nulls[0] = slot->nulls[1] = false;
				ExecStoreVirtualTuple(slot);
				EXPECT_EQ(slot->valid_count, 2);
				break;
		}
		EXPECT_EQ(text_of(slot), "7|seven");

		HeapTuple	copy = ExecCopySlotTuple(slot);

		EXPECT_EQ(text_of_tuple(copy, desc_), "7|seven");

		MinimalTuple mcopy = ExecCopySlotMinimalTuple(slot);
		HeapTuple	from_min = heap_tuple_from_minimal_tuple(mcopy);

		EXPECT_EQ(text_of_tuple(from_min, desc_), "7|seven");

		/* The fetched minimal tuple belongs to the slot; the slot's other contents stay. */
		HeapTuple	before = slot->tuple;
		// The first fetch may have to form the tuple, but the slot keeps it, so the second fetch
		// must return the same pointer.
		MinimalTuple fetched = ExecFetchSlotMinimalTuple(slot);

		EXPECT_EQ(ExecFetchSlotMinimalTuple(slot), fetched) << "a second fetch gives the same";
		EXPECT_EQ(slot->tuple, before);
		if (form == PHYSICAL)
		{
			// A physical slot now holds two tuples, the heap tuple it was given and the minimal
			// one formed by the fetch, and must free the latter too.
			EXPECT_TRUE(slot->should_free_min);
		}

		/* The composite value carries the row type. */
		Datum		composite = ExecFetchSlotTupleDatum(slot);
		auto	   *header = reinterpret_cast<HeapTupleHeader>(DatumGetPointer(composite));

		EXPECT_EQ(header->t_choice.t_datum.datum_typeid, desc_->tdtypeid);

		TupleTableSlot *other = MakeSingleTupleTableSlot(desc_);

		ExecCopySlot(other, slot);
		EXPECT_TRUE(other->should_free);
		EXPECT_NE(other->tuple, slot->tuple);
		// The source goes first on purpose: if the copy still pointed into its memory, the read
		// after this would fail.
		ExecDropSingleTupleTableSlot(slot);
		EXPECT_EQ(text_of(other), "7|seven") << "the copy outlives its source";
		ExecDropSingleTupleTableSlot(other);
	}
}

TEST_F(ExecTuplesTest, MaterialisingReusesAnOwnedTupleAndFormsOneForAVirtualRow)
{
	TupleTableSlot *slot = MakeSingleTupleTableSlot(desc_);
	HeapTuple	owned = row(3, "owned");

	ExecStoreTuple(owned, slot, InvalidBuffer, true);
	EXPECT_EQ(ExecMaterializeSlot(slot), owned) << "no copy of an owned tuple";
	EXPECT_EQ(ExecFetchSlotTuple(slot), owned);

	ExecClearTuple(slot);
	slot->values[0] = Int32GetDatum(4);
	slot->values[1] = PointerGetDatum(cstring_to_text("virtual"));
	slot->nulls[0] = false;
	// The value is set but flagged null. The formed tuple must follow the flag, hence "4|<null>"
	// and not "4|virtual".
	slot->nulls[1] = true;
	ExecStoreVirtualTuple(slot);

	HeapTuple	formed = ExecMaterializeSlot(slot);

	EXPECT_TRUE(slot->should_free);
	EXPECT_EQ(slot->valid_count, 0);
	EXPECT_EQ(text_of_tuple(formed, desc_), "4|<null>");

	/* A borrowed minimal tuple is forgotten; an owned one stays in the slot. */
	HeapTuple	h = row(5, "min");
	// Lent to the slot without ownership, so the test frees it at the end, after the slot is gone.
	MinimalTuple borrowed = minimal_tuple_from_heap_tuple(h);

	ExecStoreMinimalTuple(borrowed, slot, false);
	(void) ExecMaterializeSlot(slot);
	EXPECT_EQ(slot->min_tuple, nullptr);
	ExecStoreMinimalTuple(minimal_tuple_from_heap_tuple(h), slot, true);
	MinimalTuple kept = slot->min_tuple;

	(void) ExecMaterializeSlot(slot);
	EXPECT_EQ(slot->min_tuple, kept);
	EXPECT_EQ(text_of(slot), "5|min");
	ExecDropSingleTupleTableSlot(slot);
	heap_free_minimal_tuple(borrowed);
}

/*
 * A slot keeps the arrays of a narrow row in itself and allocates them for
 * a wider one; whatever the order of the descriptors it is given, each row
 * reads back whole, and the arrays it allocated are freed (the slot's own
 * are not: memory checking refuses a pointer that is no chunk).
 */
TEST_F(ExecTuplesTest, NarrowRowsUseTheSlotsOwnArrays)
{
	// Starts without a descriptor, so the same slot can be given a new one on each round.
	TupleTableSlot *slot = MakeSingleTupleTableSlot(nullptr);

	// The order goes up and down on purpose: through zero columns, past the inline limit by one,
	// and back to one, so that the slot has to move to allocated arrays and return to its own.
	for (int natts : {1, 3, 2, 0, 5, VQ_SLOT_INLINE_COLUMNS + 1, 1})
	{
		SCOPED_TRACE(natts);
		TupleDesc	desc = CreateTemplateTupleDesc(natts, false);

		for (int i = 1; i <= natts; i++)
			TupleDescInitEntry(desc, i, "c", type_oid::int4, -1, 0);
		ExecSetSlotDescriptor(slot, desc);
		// Max(natts, 1) treats a row of no columns like one of a single column, so it also uses
		// the inline arrays.
		EXPECT_EQ(slot->values == slot->inline_values, Max(natts, 1) <= VQ_SLOT_INLINE_COLUMNS);
		EXPECT_EQ(slot->nulls == slot->inline_nulls, Max(natts, 1) <= VQ_SLOT_INLINE_COLUMNS);
		for (int i = 0; i < natts; i++)
		{
			slot->values[i] = Int32GetDatum(100 + i);
			// Every second column is null: three columns give 100, null, 102. A mix-up between
			// columns or between the two arrays would show.
			slot->nulls[i] = i % 2 == 1;
		}
		ExecStoreVirtualTuple(slot);

		HeapTuple	copy = ExecCopySlotTuple(slot);
		std::vector<Datum> values(static_cast<size_t>(Max(natts, 1)));
		// vector<bool> packs its bits and has no bool array to pass on, so the flags are kept as
		// chars and cast. At least one element is allocated, so data() points at real storage for
		// zero columns too.
		std::vector<char> nulls(static_cast<size_t>(Max(natts, 1)));

		heap_deform_tuple(copy, desc, values.data(), reinterpret_cast<bool *>(nulls.data()));
		for (int i = 0; i < natts; i++)
		{
			EXPECT_EQ(nulls[static_cast<size_t>(i)] != 0, i % 2 == 1) << "column " << i + 1;
			if (i % 2 == 0)
			{
				EXPECT_EQ(DatumGetInt32(values[static_cast<size_t>(i)]), 100 + i) << "column " << i + 1;
			}
		}
		heap_freetuple(copy);
		ExecClearTuple(slot);
	}
	ExecDropSingleTupleTableSlot(slot);
}

TEST_F(ExecTuplesTest, AllNullRowsAndTheTupleTable)
{
	ExecutorState *estate = CreateExecutorState();
	TupleDesc	counted = CreateTupleDescCopy(desc_);

	// The copy starts as a descriptor without reference counting. Zero turns counting on, the
	// test's reference makes it 1 and the slot's makes it 2.
	counted->tdrefcount = 0;
	IncrTupleDescRefCount(counted);	/* the test's own reference */

	TupleTableSlot *nullslot = ExecInitNullTupleSlot(estate, counted);

	EXPECT_FALSE(nullslot->is_empty);
	EXPECT_EQ(nullslot->valid_count, 2);
	EXPECT_TRUE(nullslot->nulls[0] && nullslot->nulls[1]);
	EXPECT_EQ(counted->tdrefcount, 2) << "the slot pins a counted descriptor";

	TupleTableSlot *extra = ExecInitExtraTupleSlot(estate);

	/* The tuple table chains its slots newest first. */
	EXPECT_EQ(estate->tuple_table, extra);
	EXPECT_EQ(extra->next_in_table, nullslot);
	EXPECT_EQ(nullslot->next_in_table, nullptr);
	EXPECT_EQ(extra->memory, estate->query_memory);

	TupleTableSlot *empty_row = MakeSingleTupleTableSlot(CreateTemplateTupleDesc(0, false));

	ExecStoreAllNullTuple(empty_row);
	EXPECT_FALSE(empty_row->is_empty) << "a row of no columns is still a row";
	EXPECT_EQ(empty_row->valid_count, 0);
	ExecDropSingleTupleTableSlot(empty_row);

	// With false the slots themselves are not freed, which is why nullslot can still be inspected
	// below. Its descriptor reference is dropped, taking the count from 2 to 1.
	ExecResetTupleTable(estate->tuple_table, false);
	EXPECT_TRUE(nullslot->is_empty);
	EXPECT_EQ(nullslot->descriptor, nullptr);
	EXPECT_EQ(counted->tdrefcount, 1);
	DecrTupleDescRefCount(counted);
	FreeExecutorState(estate);
}

TEST_F(ExecTuplesTest, RowTypesFromExpressionsAndColumnNames)
{
	List	   *exprs = list_of(makeConst(type_oid::int4, -1, InvalidOid, 4, Int32GetDatum(1), false, true),
								   makeConst(type_oid::text, -1, 100, -1, Datum(0), true, false));
	// One name for two columns: names are handed out from the left, and a column without one gets
	// an empty name.
	TupleDesc	desc = ExecTypeFromExprList(exprs, list_of(makeString(pstrdup("first"))));

	ASSERT_EQ(desc->natts, 2);
	EXPECT_STREQ(desc->attrs[0]->attname, "first");
	EXPECT_STREQ(desc->attrs[1]->attname, "") << "no name left for the second column";
	EXPECT_EQ(desc->attrs[1]->atttypid, type_oid::text);
	EXPECT_EQ(desc->attrs[1]->attcollation, collation_oid::default_);

	/* Target lists: every entry, or only those that are not junk. */
	List	   *tlist = list_of(makeTargetEntry(reinterpret_cast<Expr *>(makeVar(1, 1, type_oid::text, -1, 100, 0)), 1,
												pstrdup("shown"), false),
								makeTargetEntry(reinterpret_cast<Expr *>(makeVar(1, 2, type_oid::varchar, 14, 100, 0)), 2,
												pstrdup("ctid"), true),
								makeTargetEntry(reinterpret_cast<Expr *>(makeVar(1, 3, type_oid::int4, -1, 0, 0)), 3,
												pstrdup("n"), false));
	TupleDesc	full = ExecTypeFromTL(tlist, true);
	// Leaving out the junk entry renumbers what follows it: "n" is entry 3 of the list but column
	// 2 of this row type.
	TupleDesc	clean = ExecCleanTypeFromTL(tlist, false);

	ASSERT_EQ(full->natts, 3);
	EXPECT_TRUE(full->tdhasoid);
	EXPECT_STREQ(full->attrs[1]->attname, "ctid");
	EXPECT_EQ(full->attrs[1]->atttypmod, 14);
	ASSERT_EQ(clean->natts, 2);
	EXPECT_STREQ(clean->attrs[1]->attname, "n");
	EXPECT_EQ(clean->attrs[1]->atttypid, type_oid::int4);
	EXPECT_EQ(clean->attrs[0]->attcollation, collation_oid::default_);

	/* Named columns keep their names; an empty name names nothing. */
	desc->tdtypeid = type_oid::int4;	/* pretend a named row type */
	// Column 1 already has a name, so "other" is not used, and column 2 is offered an empty one.
	// As no column changes, the row type must be left as it was.
	ExecTypeSetColNames(desc, list_of(makeString(pstrdup("other")), makeString(pstrdup(""))));
	EXPECT_STREQ(desc->attrs[0]->attname, "first");
	EXPECT_STREQ(desc->attrs[1]->attname, "");
	EXPECT_EQ(desc->tdtypeid, type_oid::int4) << "nothing was named";

	ExecTypeSetColNames(desc, list_of(makeString(pstrdup("x")), makeString(pstrdup("second"))));
	EXPECT_STREQ(desc->attrs[1]->attname, "second");
	// Once a column gets a new name the row no longer matches the named type, so it falls back to
	// an anonymous record with no typmod.
	EXPECT_EQ(desc->tdtypeid, type_oid::record);
	EXPECT_EQ(desc->tdtypmod, -1);

	/* Blessing registers the anonymous row type once. */
	TupleDesc	same = CreateTupleDescCopy(desc);

	BlessTupleDesc(desc);
	// Copied before the first blessing, so it still has typmod -1 here. It must be matched to the
	// registered type by its columns and receive the same number.
	BlessTupleDesc(same);
	EXPECT_GE(desc->tdtypmod, 0);
	EXPECT_EQ(same->tdtypmod, desc->tdtypmod);
	EXPECT_EQ(lookup_rowtype_tupdesc(type_oid::record, desc->tdtypmod)->natts, 2);
}

TEST_F(ExecTuplesTest, RowsBuiltFromTextWithNullsAndDroppedColumns)
{
	TupleDesc	desc = CreateTemplateTupleDesc(3, false);

	TupleDescInitEntry(desc, 1, "n", type_oid::int4, -1, 0);
	TupleDescInitEntry(desc, 2, "gone", type_oid::int4, -1, 0);
	// The type modifier of varchar includes the length header, so a limit of 3 characters is
	// written as 3 + VARHDRSZ.
	TupleDescInitEntry(desc, 3, "v", type_oid::varchar, 3 + VARHDRSZ, 0);
	desc->attrs[1]->attisdropped = true;

	AttInMetadata *meta = TupleDescGetAttInMetadata(desc);

	EXPECT_GE(desc->tdtypmod, 0) << "the anonymous row type is registered";
	EXPECT_EQ(meta->typmods[2], 3 + VARHDRSZ);

	struct Case
	{
		const char *n;
		const char *v;
		const char *expected;	/* "n|gone|v", or the error */
	};
	const Case	cases[] = {
		{"42", "abc", "42|<null>|abc"},
		{nullptr, "ab", "<null>|<null>|ab"},
		{"-1", nullptr, "-1|<null>|<null>"},
		{"x", "abc", "invalid input syntax for integer: \"x\""},
		{"1", "abcd", "value too long for type character varying(3)"},
	};

	for (const Case &c : cases)
	{
		// "ignored" is not a valid integer, so the row can be built only if the text for the
		// dropped column is never parsed.
		char	   *values[3] = {const_cast<char *>(c.n), const_cast<char *>("ignored"), const_cast<char *>(c.v)};
		std::string got;
		// When building fails, the error leaves the lambda before anything is put in got, and the
		// message is compared instead.
		CaughtError e = catch_error([&] {
			HeapTuple	t = BuildTupleFromCStrings(meta, values);
			Datum		d[3];
			bool		nulls[3];

			heap_deform_tuple(t, desc, d, nulls);
			got = nulls[0] ? "<null>" : std::to_string(DatumGetInt32(d[0]));
			// A dropped column must come out as null. The "?" matches no expected string, so any
			// other result fails the comparison.
			got += nulls[1] ? "|<null>" : "|?";
			got += nulls[2] ? "|<null>" : "|" + std::string(text_to_cstring(reinterpret_cast<text *>(DatumGetPointer(d[2]))));
		});

		EXPECT_EQ(e.raised ? e.message : got, c.expected);
	}
}

TEST_F(ExecTuplesTest, TupleOutputSendsOneRowPerLine)
{
	struct Case
	{
		const char *what;
		const char *text;
		std::vector<std::string> rows;
	};
	// A newline ends a line instead of separating two: "a\n\nb\n" gives three rows with no empty
	// one at the end, a lone newline gives one empty row, and an empty string gives none.
	const Case	cases[] = {
		{"an empty line in the middle", "a\n\nb\n", {"a", "", "b"}},
		{"an empty string", "", {}},
		{"no final newline", "a\nlast", {"a", "last"}},
		{"a lone newline", "\n", {""}},
	};
	TupleDesc	desc = CreateTemplateTupleDesc(1, false);

	TupleDescInitEntry(desc, 1, "QUERY PLAN", type_oid::text, -1, 0);
	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		std::vector<std::string> calls, rows;
		// The callbacks are listed in the order of DestReceiver's fields: row, startup, shutdown
		// and destroy.
		RecordingReceiver r = {{record_row, record_startup, record_shutdown, record_destroy, DestNone}, &calls, &rows};
		RowOutputState *out = begin_tup_output_tupdesc(&r.pub, desc);

		do_text_output_multiline(out, c.text);
		end_tup_output(out);

		// The calls must be one startup, one "row" for each line and one shutdown. With no lines,
		// startup and shutdown still come.
		std::vector<std::string> expected_calls = {"startup 1 1"};

		for (size_t i = 0; i < c.rows.size(); i++)
			expected_calls.push_back("row");
		expected_calls.push_back("shutdown");
		EXPECT_EQ(calls, expected_calls) << "the receiver is not destroyed";
		EXPECT_EQ(rows, c.rows);
	}

	/* do_tup_output takes values and nulls as given. */
	std::vector<std::string> calls, rows;
	RecordingReceiver r = {{record_row, record_startup, record_shutdown, record_destroy, DestNone}, &calls, &rows};
	RowOutputState *out = begin_tup_output_tupdesc(&r.pub, desc_);
	// Column 1 is int4, which record_row would misread as text, so it is sent as null. Its value
	// of 0 must not show in the output.
	Datum		values[2] = {Int32GetDatum(0), PointerGetDatum(cstring_to_text("x"))};
	bool		nulls[2] = {true, false};

	do_tup_output(out, values, nulls);
	// Checked before end_tup_output, because the output state may not be used after that call.
	EXPECT_TRUE(out->slot->is_empty) << "cleared after sending";
	end_tup_output(out);
	EXPECT_EQ(rows, std::vector<std::string>({"<null>|x"}));
}

}								/* namespace */
