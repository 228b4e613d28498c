/*
 * typecmds_domain_test.cpp
 *	  The check of stored values when ALTER DOMAIN adds a CHECK constraint
 *	  or sets NOT NULL, over the types that depend on the domain: the
 *	  elements of a column whose type is an array of the domain are
 *	  checked one by one (a null element is a null domain value, a null
 *	  array holds none), while a fixed-size type that merely names the
 *	  domain as its element holds no domain values and is not read.  The
 *	  array type is written with TypeCreate, as CREATE TYPE with ELEMENT
 *	  would write it.
 */
#include "vq_test.h"
#include "vq_test_cluster.h"
#include "vq_test_utility.h"
#include "vq_test_xact.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "access/heapam.h"
#include "access/htup.h"
#include "access/xact.h"
#include "catalog/namespace.h"
#include "catalog/vq_constraint.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type.h"
#include "catalog/vq_type_writer.h"
#include "commands/tablecmds.h"
#include "miscadmin.h"
#include "utils/array.h"
#include "utils/errcodes.h"
#include "utils/fmgroids.h"
#include "utils/rel.h"
#include "utils/syscache.h"

namespace
{

class DomainStoredValuesTest : public VqCommandSessionTest
{
protected:
	void SetUp() override
	{
		VqCommandSessionTest::SetUp();
		if (HasFatalFailure())
			return;
		run("CREATE DOMAIN pos AS int CHECK (VALUE > 0)");
		pos_ = TypenameGetTypid("pos");
		ASSERT_TRUE(OidIsValid(pos_));

		HeapTuple	tup = SearchSysCache(TypeByOid, ObjectIdGetDatum(pos_));

		ASSERT_NE(tup, nullptr);
		const Oid	nsp = vq_row_fixed_part<FormData_vq_type>(tup)->typnamespace;

		ReleaseSysCache(tup);

		/* An array of the domain, with the array routines. */
		(void) TypeCreate(InvalidOid, "posarr", nsp, InvalidOid, 0, GetUserId(), -1, 'b', 'A', false, ',',
						  fn_oid::array_in, fn_oid::array_out, fn_oid::array_recv, fn_oid::array_send, InvalidOid,
						  InvalidOid, fn_oid::array_typanalyze, pos_, false, InvalidOid, InvalidOid, nullptr,
						  nullptr, false, 'i', 'x', -1, 0, false, InvalidOid);
		/* A fixed-size type that names the domain as its element without being an array of it. */
		(void) TypeCreate(InvalidOid, "posword", nsp, InvalidOid, 0, GetUserId(), 4, 'b', 'U', false, ',',
						  fn_oid::int4in, fn_oid::int4out, fn_oid::int4recv, fn_oid::int4send, InvalidOid,
						  InvalidOid, InvalidOid, pos_, false, InvalidOid, InvalidOid, nullptr, nullptr, true, 'i',
						  'p', -1, 0, false, InvalidOid);
		CommandCounterIncrement();
		run("CREATE TABLE ta (k int, v posarr)");
		run("CREATE TABLE tw (w posword)");
	}

	/* A row of ta whose array holds the elements (nullopt: a null element), or a null array. */
	void insert_array(const std::vector<std::optional<int>> *elements)
	{
		Relation	rel = heap_open(RelnameGetRelid("ta"), RowExclusiveLock);
		Datum		values[2] = {Int32GetDatum(1), 0};
		bool		nulls[2] = {false, elements == nullptr};

		if (elements != nullptr)
		{
			const int	n = static_cast<int>(elements->size());
			std::vector<Datum> elems(n);
			std::vector<char> elemnulls(n);
			int			dims[1] = {n};
			int			lbs[1] = {1};

			for (int i = 0; i < n; i++)
			{
				elemnulls[i] = !(*elements)[i].has_value();
				elems[i] = Int32GetDatum((*elements)[i].value_or(0));
			}
			values[1] = PointerGetDatum(construct_md_array(elems.data(), reinterpret_cast<bool *>(elemnulls.data()),
														   1, dims, lbs, pos_, 4, true, 'i'));
		}

		HeapTuple	tuple = heap_form_tuple(RelationGetDescr(rel), values, nulls);

		(void) heap_insert(rel, tuple, GetCurrentCommandId(true), 0, nullptr);
		heap_freetuple(tuple);
		relation_close(rel, NoLock);
		CommandCounterIncrement();
	}

	void insert_word(int value)
	{
		Relation	rel = heap_open(RelnameGetRelid("tw"), RowExclusiveLock);
		Datum		values[1] = {Int32GetDatum(value)};
		bool		nulls[1] = {false};
		HeapTuple	tuple = heap_form_tuple(RelationGetDescr(rel), values, nulls);

		(void) heap_insert(rel, tuple, GetCurrentCommandId(true), 0, nullptr);
		heap_freetuple(tuple);
		relation_close(rel, NoLock);
		CommandCounterIncrement();
	}

	/* Whether the domain's constraint of that name is marked validated. */
	bool validated(const char *conname) const
	{
		Relation	conrel = heap_open(relation_oid::vq_constraint, AccessShareLock);
		bool		result = false;
		ListElement *cell;

		foreach(cell, vq_domain_constraints(conrel, pos_))
		{
			const auto *con = vq_row_fixed_part<FormData_vq_constraint>(static_cast<HeapTuple>(lfirst(cell)));

			if (strcmp(NameStr(con->conname), conname) == 0)
				result = con->convalidated;
		}
		relation_close(conrel, AccessShareLock);
		return result;
	}

	Oid			pos_ = InvalidOid;
};

TEST_F(DomainStoredValuesTest, ArrayElementsAreCheckedAndOtherDependentTypesAreNot)
{
	using Elements = std::vector<std::optional<int>>;
	const Elements above = {3, 12};
	const Elements within = {3, 4};
	const Elements with_null = {3, std::nullopt};
	const char *add_small = "ALTER DOMAIN pos ADD CONSTRAINT pos_small CHECK (VALUE < 10)";
	const char *violates = "column \"v\" of table \"ta\" contains values that violate the new constraint";
	const char *has_nulls = "column \"v\" of table \"ta\" contains null values";

	struct Case
	{
		const char *what;
		const Elements *array;	/* the row of ta; null: a null array */
		int			word;		/* the row of tw, 0: none */
		const char *sql;
		int			sqlstate;	/* 0: the statement succeeds */
		const char *message;
	};
	const Case	cases[] = {
		{"an element above the new bound", &above, 0, add_small, ERRCODE_CHECK_VIOLATION, violates},
		{"every element within it", &within, 0, add_small, 0, nullptr},
		{"NOT VALID reads nothing", &above, 0, "ALTER DOMAIN pos ADD CONSTRAINT pos_small CHECK (VALUE < 10) NOT VALID",
		 0, nullptr},
		{"a null element under NOT NULL", &with_null, 0, "ALTER DOMAIN pos SET NOT NULL", ERRCODE_NOT_NULL_VIOLATION,
		 has_nulls},
		{"a null element passes a CHECK", &with_null, 0, add_small, 0, nullptr},
		{"a null array holds no values", nullptr, 0, "ALTER DOMAIN pos SET NOT NULL", 0, nullptr},
		{"a fixed-size type naming the domain is not read", &within, 12, add_small, 0, nullptr},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		vq_test_begin_subtransaction("s");
		insert_array(c.array);
		if (c.word != 0)
			insert_word(c.word);

		const CaughtError e = catch_error([&] { run(c.sql); });

		vq_test_end_subtransaction(false);
		EXPECT_EQ(e.raised, c.sqlstate != 0);
		if (c.sqlstate != 0)
		{
			EXPECT_EQ(e.sqlerrcode, c.sqlstate);
			EXPECT_EQ(e.message, c.message);
			EXPECT_EQ(e.table, "ta");
			EXPECT_EQ(e.column, "v");
		}
	}
}

/* VALIDATE CONSTRAINT reads array columns too, and marks the constraint validated once they pass. */
TEST_F(DomainStoredValuesTest, ValidateReadsArrayColumns)
{
	const std::vector<std::optional<int>> above = {3, 12};
	const std::vector<std::optional<int>> within = {1, 9};

	insert_array(&above);
	run("ALTER DOMAIN pos ADD CONSTRAINT pos_small CHECK (VALUE < 10) NOT VALID");
	EXPECT_FALSE(validated("pos_small"));

	vq_test_begin_subtransaction("s");
	CaughtError e = catch_error([&] { run("ALTER DOMAIN pos VALIDATE CONSTRAINT pos_small"); });

	vq_test_end_subtransaction(false);
	EXPECT_TRUE(e.raised);
	EXPECT_EQ(e.sqlerrcode, ERRCODE_CHECK_VIOLATION);
	EXPECT_EQ(e.column, "v");
	EXPECT_FALSE(validated("pos_small"));

	run("TRUNCATE ta");
	insert_array(&within);
	e = catch_error([&] { run("ALTER DOMAIN pos VALIDATE CONSTRAINT pos_small"); });
	EXPECT_FALSE(e.raised) << e.message;
	EXPECT_TRUE(validated("pos_small"));
}

}								/* namespace */
