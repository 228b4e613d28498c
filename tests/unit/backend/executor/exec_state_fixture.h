/*
 * exec_state_fixture.h
 *	  A session in a transaction with an executor state whose query memory
 *	  is current and one expression context of it; and rows of integer
 *	  columns held in slots as heap rows, so that reading them deforms.
 */
#ifndef VQ_TEST_EXEC_STATE_FIXTURE_H
#define VQ_TEST_EXEC_STATE_FIXTURE_H

#include "vq_test_cluster.h"

#include <string>
#include <vector>

#include "access/tupdesc.h"
#include "catalog/vq_type_oids.h"
#include "executor/execstate.h"
#include "executor/tupleslot.h"

/* Marks a null column in the row tables of the tests. */
constexpr int64 kNullColumn = INT32_MIN;

class ExecStateTest : public VqClusterSessionTest
{
protected:
	void SetUp() override
	{
		VqClusterSessionTest::SetUp();
		if (HasFatalFailure())
			return;
		begin();
		estate_ = CreateExecutorState();
		saved_ = SwitchToMemoryContext(estate_->query_memory);
		econtext_ = CreateExprContext(estate_);
	}
	void TearDown() override
	{
		if (estate_ != nullptr)
		{
			SwitchToMemoryContext(saved_);
			FreeExecutorState(estate_);
		}
		VqClusterSessionTest::TearDown();
	}

public:
	/* Columns c1, c2, ... of the given types. */
	static TupleDesc desc_of(const std::vector<Oid> &types)
	{
		TupleDesc	desc = CreateTemplateTupleDesc(static_cast<int>(types.size()), false);

		for (size_t i = 0; i < types.size(); i++)
			TupleDescInitEntry(desc, static_cast<int>(i + 1), ("c" + std::to_string(i + 1)).c_str(),
							   types[i], -1, 0);
		return desc;
	}

	static TupleDesc int4_desc(int natts)
	{
		return desc_of(std::vector<Oid>(static_cast<size_t>(natts), type_oid::int4));
	}

	/* A heap row of int4 or int8 columns (by the descriptor) stored into slot. */
	static TupleTableSlot *store_row(TupleTableSlot *slot, const std::vector<int64> &values)
	{
		TupleDesc	desc = slot->descriptor;
		std::vector<Datum> datums(values.size());
		bool		nulls[16];

		for (size_t i = 0; i < values.size(); i++)
		{
			nulls[i] = values[i] == kNullColumn;
			datums[i] = desc->attrs[i]->atttypid == type_oid::int8 ? Int64GetDatum(values[i])
				: Int32GetDatum(static_cast<int32>(values[i]));
		}
		return ExecStoreTuple(heap_form_tuple(desc, datums.data(), nulls), slot, InvalidBuffer, true);
	}

	static TupleTableSlot *slot_of(TupleDesc desc, const std::vector<int64> &values)
	{
		return store_row(MakeSingleTupleTableSlot(desc), values);
	}

	/* "a,b,..." of a slot's row of int4 columns, "null" for nulls. */
	static std::string text_of(TupleTableSlot *slot)
	{
		std::string s;

		slot_getallattrs(slot);
		for (int i = 0; i < slot->descriptor->natts; i++)
			s += (i ? "," : "") + (slot->nulls[i] ? std::string("null")
								   : std::to_string(DatumGetInt32(slot->values[i])));
		return s;
	}

protected:
	ExecutorState *estate_ = nullptr;
	ExprContext *econtext_ = nullptr;
	MemoryContext saved_ = nullptr;
};

#endif							/* VQ_TEST_EXEC_STATE_FIXTURE_H */
