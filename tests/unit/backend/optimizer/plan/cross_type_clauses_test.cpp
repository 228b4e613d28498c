/*
 * cross_type_clauses_test.cpp
 *	  Comparisons across the integer, float and date/time types, as the
 *	  analyser resolves them over the cluster's built-in catalog, and what
 *	  the planner asks of their operators: a column compared with a
 *	  constant of another type of its family keeps the column bare and
 *	  uses an operator of the column's B-tree family (what matching a
 *	  clause to an index column needs), and an equality joining two types
 *	  of one family is merge-joinable through that family and hashable.
 */
#include "vq_analysis_harness.h"

#include <cstring>
#include <string>
#include <vector>

#include "catalog/vq_type_oids.h"
#include "commands/defrem.h"
#include "nodes/vq_list.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache_ops.h"

namespace
{

class CrossTypeClausesTest : public VqAnalysisTest
{
protected:
	void SetUp() override
	{
		VqAnalysisTest::SetUp();
		if (HasFatalFailure())
			return;
		make_table("x", {{"i2", type_oid::int2}, {"i4", type_oid::int4}, {"i8", type_oid::int8},
						 {"f4", type_oid::float4}, {"f8", type_oid::float8}, {"d", type_oid::date},
						 {"ts", type_oid::timestamp}, {"tz", type_oid::timestamptz}});
	}

	/* The family of the default B-tree class of a type. */
	static Oid btree_family(Oid type)
	{
		return get_opclass_family(GetDefaultOpClass(type, get_am_oid("btree", false)));
	}
};

/* The operator of the analysed WHERE clause (an OpExpr), from its node text; 0 when there is none. */
Oid
where_operator(const std::string &analysed)
{
	const size_t at = analysed.find("WHERE {OPEXPR :opno ");

	if (at == std::string::npos)
		return InvalidOid;
	return static_cast<Oid>(std::stoul(analysed.substr(at + strlen("WHERE {OPEXPR :opno "))));
}

TEST_F(CrossTypeClausesTest, ColumnAgainstAnotherTypeOfItsFamily)
{
	struct Case
	{
		const char *sql;
		Oid			column;		/* the column's type: the left operand, uncast */
		Oid			other;		/* the right operand's type */
		Oid			support;	/* the family's comparison of the two */
	};
	const Case	cases[] = {
		{"SELECT 1 FROM x WHERE i8 = 5", type_oid::int8, type_oid::int4, fn_oid::btint84cmp},
		{"SELECT 1 FROM x WHERE i2 < 70000", type_oid::int2, type_oid::int4, fn_oid::btint24cmp},
		{"SELECT 1 FROM x WHERE i4 >= 5000000000", type_oid::int4, type_oid::int8, fn_oid::btint48cmp},
		{"SELECT 1 FROM x WHERE f4 = 1.5::float8", type_oid::float4, type_oid::float8, fn_oid::btfloat48cmp},
		{"SELECT 1 FROM x WHERE d < timestamp '2001-01-01 10:00'", type_oid::date, type_oid::timestamp,
		 fn_oid::date_cmp_timestamp},
		{"SELECT 1 FROM x WHERE ts <= timestamptz '2001-01-01 10:00'", type_oid::timestamp,
		 type_oid::timestamptz, fn_oid::timestamp_cmp_timestamptz},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.sql);
		const std::string analysed = analyze(c.sql);
		const Oid	opno = where_operator(analysed);

		ASSERT_TRUE(OidIsValid(opno)) << analysed;
		/* the column is the bare left operand: no conversion wraps it */
		EXPECT_NE(analysed.find("WHERE {OPEXPR :opno " + std::to_string(opno)), std::string::npos);
		EXPECT_NE(analysed.find(":args ({VAR "), std::string::npos) << analysed;

		Oid			left = InvalidOid, right = InvalidOid;

		op_input_types(opno, &left, &right);
		EXPECT_EQ(left, c.column);
		EXPECT_EQ(right, c.other);

		const Oid	family = btree_family(c.column);

		EXPECT_GT(get_op_opfamily_strategy(opno, family), 0) << "a member of the column's family";
		EXPECT_EQ(get_opfamily_proc(family, c.column, c.other, 1), c.support);
	}
}

TEST_F(CrossTypeClausesTest, EqualityAcrossTypesJoinsByMergeAndHash)
{
	struct Case
	{
		const char *sql;
		Oid			left;
		bool		hashable;	/* the two types hash equal values alike */
	};
	const Case	cases[] = {
		{"SELECT 1 FROM x WHERE i4 = i8", type_oid::int4, true},
		{"SELECT 1 FROM x WHERE i8 = i2", type_oid::int8, true},
		{"SELECT 1 FROM x WHERE f8 = f4", type_oid::float8, true},
		{"SELECT 1 FROM x WHERE d = tz", type_oid::date, false},
		{"SELECT 1 FROM x WHERE tz = ts", type_oid::timestamptz, false},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.sql);
		const std::string analysed = analyze(c.sql);
		const Oid	opno = where_operator(analysed);

		ASSERT_TRUE(OidIsValid(opno)) << analysed;
		EXPECT_TRUE(op_mergejoinable(opno, c.left));

		List	   *families = get_mergejoin_opfamilies(opno);

		EXPECT_TRUE(list_member_oid(families, btree_family(c.left)));
		EXPECT_EQ(op_hashjoinable(opno, c.left), c.hashable);
	}
}

}							/* namespace */
