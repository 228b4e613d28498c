/*
 * relation_writers_test.cpp
 *	  The relation, default, constraint and index-constraint writers on the
 *	  test cluster: the column-type checks of relation creation, defaults
 *	  cooked and stored (or not), CHECK constraints named, merged and
 *	  counted in relchecks, constraint rows with their dependencies, the
 *	  lookups, renaming and removal of constraints, the rows that tie an
 *	  index to its constraint, and the removal of an index.
 */
#include "vq_analysis_harness.h"
#include "guc_test_support.h"
#include "vq_test_xact.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/dependency.h"
#include "catalog/heap.h"
#include "catalog/index.h"
#include "catalog/vq_attrdef.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_class.h"
#include "catalog/vq_constraint.h"
#include "catalog/vq_constraint_lookup.h"
#include "catalog/vq_constraint_writer.h"
#include "catalog/vq_depend.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type_oids.h"
#include "catalog/vq_type_writer.h"
#include "nodes/nodetags.h"
#include "nodes/primnodes.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "nodes/makefuncs.h"
#include "nodes/parsenodes.h"
#include "parser/parser.h"
#include "storage/smgr.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/lsyscache_rels.h"
#include "utils/lsyscache_types.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/syscache.h"

namespace
{

constexpr Oid kPublic = namespace_oid::public_;
constexpr Oid kInt4Eq = 96;		/* int4 = int4 */

using DependRow = std::tuple<Oid, Oid, int32, Oid, Oid, int32, char>;

/* The vq_depend rows whose depender is the object, sorted. */
std::vector<DependRow>
depends_of(Oid classId, Oid objectId)
{
	std::vector<DependRow> out;

	vq_test_scan_catalog(relation_oid::vq_depend, [&](HeapTuple tup, TupleDesc) {
		const auto *d = vq_row_fixed_part<FormData_vq_depend>(tup);

		if (d->classid == classId && d->objid == objectId)
			out.emplace_back(d->classid, d->objid, d->objsubid, d->refclassid, d->refobjid, d->refobjsubid,
							 d->deptype);
	});
	std::sort(out.begin(), out.end());
	return out;
}

/* The raw expression of the one select-list item of "SELECT <sql>". */
Node *
raw_expression(const char *sql)
{
	const std::string text = std::string("SELECT ") + sql;
	List	   *stmts = raw_parser(text.c_str());
	const SelectStmt *stmt = static_cast<const SelectStmt *>(lfirst(list_head(stmts)));

	return static_cast<const ResTarget *>(lfirst(list_head(stmt->targetList)))->val;
}

/* A CHECK constraint as the grammar gives it (name null: unnamed). */
Constraint *
check(const char *name, const char *sql, bool noinherit = false)
{
	Constraint *c = makeNode(Constraint);

	c->contype = CONSTR_CHECK;
	c->conname = name != nullptr ? pstrdup(name) : nullptr;
	c->raw_expr = raw_expression(sql);
	c->is_no_inherit = noinherit;
	c->initially_valid = true;
	return c;
}

/* The class row's relchecks. */
int
relchecks(Oid relid)
{
	HeapTuple	tup = SearchSysCache(RelationByOid, ObjectIdGetDatum(relid));

	if (tup == nullptr)
		elog(ERROR, "no class row for %u", relid);

	const int	n = vq_row_fixed_part<FormData_vq_class>(tup)->relchecks;

	ReleaseSysCache(tup);
	return n;
}

/* Names of the table's constraint rows, sorted. */
std::vector<std::string>
constraint_names(Oid relid)
{
	std::vector<std::string> out;

	vq_test_scan_catalog(relation_oid::vq_constraint, [&](HeapTuple tup, TupleDesc) {
		const auto *c = vq_row_fixed_part<FormData_vq_constraint>(tup);

		if (c->conrelid == relid)
			out.emplace_back(c->conname.data);
	});
	std::sort(out.begin(), out.end());
	return out;
}

/* The columns that have a vq_attrdef row, ascending. */
std::vector<int>
default_columns(Oid relid)
{
	std::vector<int> out;

	vq_test_scan_catalog(relation_oid::vq_attrdef, [&](HeapTuple tup, TupleDesc desc) {
		bool		isnull;

		if (DatumGetObjectId(heap_getattr(tup, Anum_vq_attrdef_adrelid, desc, &isnull)) == relid)
			out.push_back(DatumGetInt16(heap_getattr(tup, Anum_vq_attrdef_adnum, desc, &isnull)));
	});
	std::sort(out.begin(), out.end());
	return out;
}

/* Whether the column's row says it has a default. */
bool
column_has_default(Oid relid, int16 attnum)
{
	HeapTuple	tup = SearchSysCache(AttributeByNumber, ObjectIdGetDatum(relid), Int16GetDatum(attnum));

	if (tup == nullptr)
		elog(ERROR, "no column %d of %u", attnum, relid);

	const bool	hasdef = vq_row_fixed_part<AttributeRecord>(tup)->atthasdef;

	ReleaseSysCache(tup);
	return hasdef;
}

/* A constraint row straight through the writer on the given columns; a CHECK one checks true. */
Oid
check_row(const char *name, Oid relid, const std::vector<int16> &keys, char type = 'c')
{
	Node	   *expr = type == 'c' ? makeBoolConst(true, false) : nullptr;
	char	   *bin = expr != nullptr ? nodeToString(expr) : nullptr;

	return CreateConstraintEntry(name, kPublic, type, false, false, true, relid, keys.data(),
								 static_cast<int>(keys.size()), InvalidOid, InvalidOid, InvalidOid, nullptr, nullptr,
								 nullptr, nullptr, 0, ' ', ' ', ' ', nullptr, expr, bin, bin, true, 0, false, false);
}

class RelationWritersTest : public VqAnalysisTest
{
protected:
	void TearDown() override
	{
		VqAnalysisTest::TearDown();
		/* The next test starts from the same OID counter: no emptied file may be left to take its number. */
		smgrpreckpt();
		smgrpostckpt();
	}

	/* Runs f in a subtransaction that is rolled back, returning what it raised. */
	template <typename F>
	CaughtError in_rolled_back_subtransaction(F &&f)
	{
		vq_test_begin_subtransaction();

		CaughtError e = catch_error(f);

		vq_test_end_subtransaction(false);
		return e;
	}

	/* A domain over int4 of the test. */
	static Oid make_domain(const char *name, Oid base = type_oid::int4)
	{
		int16		len;
		bool		byval;
		char		align;

		get_typlenbyvalalign(base, &len, &byval, &align);

		const Oid	oid = TypeCreate(InvalidOid, name, kPublic, InvalidOid, 0, 10, len, 'd', 'N', false, ',', 2597, 43,
									 2598, 2407, InvalidOid, InvalidOid, InvalidOid, InvalidOid, false, InvalidOid,
									 base, nullptr, nullptr, byval, align, 'p', -1, 0, false, InvalidOid);

		CommandCounterIncrement();
		return oid;
	}

	/* Stores the defaults through the writer; what it prepared. */
	static List *add_default(Oid relid, int16 attnum, const char *sql)
	{
		Relation	rel = relation_open(relid, AccessExclusiveLock);
		PendingColumnDefault *req = palloc0_object<PendingColumnDefault>();

		req->attnum = attnum;
		req->raw_default = raw_expression(sql);

		List	   *result = AddRelationNewConstraints(rel, lappend(NIL, req), NIL, false, true, false);

		relation_close(rel, NoLock);
		CommandCounterIncrement();
		return result;
	}

	/* Stores the CHECK constraints through the writer; what it prepared. */
	static List *add_checks(Oid relid, List *constraints, bool allow_merge = false, bool is_local = true)
	{
		Relation	rel = relation_open(relid, AccessExclusiveLock);
		List	   *result = AddRelationNewConstraints(rel, NIL, constraints, allow_merge, is_local, false);

		relation_close(rel, NoLock);
		CommandCounterIncrement();
		return result;
	}
};

/*
 * A column type is checked through domains, arrays and composite types: a
 * row type that would contain itself is refused however deep, unknown only
 * warns, and a table without OIDs may name a column oid.
 */
TEST_F(RelationWritersTest, ColumnTypesAreCheckedThroughDomainsArraysAndRowTypes)
{
	IsUnderVqmaster = true;		/* row types get array types */

	const Oid	c = make_table("c", {{"x", type_oid::int4}});
	const Oid	ctype = row_type(c);
	const Oid	carray = get_array_type(ctype);
	const Oid	cdomain = make_domain("cdom", ctype);
	const Oid	outer = make_table("outer_c", {{"inner", ctype}});

	IsUnderVqmaster = false;
	ASSERT_NE(carray, InvalidOid);

	const std::string refusal = "composite type c cannot be made a member of itself";
	struct Case
	{
		const char *what;
		Oid			type;
		const char *error;		/* null: accepted */
	};
	const Case	cases[] = {
		{"its own row type", ctype, refusal.c_str()},
		{"an array of it", carray, refusal.c_str()},
		{"a domain over it", cdomain, refusal.c_str()},
		{"another row type containing it", row_type(outer), refusal.c_str()},
		{"an unrelated row type", row_type(make_table("other", {{"y", type_oid::int4}})), nullptr},
	};

	/* As adding a column to c's row type checks it: c is the enclosing type. */
	for (const Case &k : cases)
	{
		CaughtError e = catch_error([&] { CheckAttributeType("y", k.type, InvalidOid, lappend_oid(NIL, ctype), false); });

		EXPECT_EQ(e.message, k.error != nullptr ? k.error : "") << k.what;
		if (k.error != nullptr)
		{
			EXPECT_EQ(e.sqlerrcode, ERRCODE_INVALID_TABLE_DEFINITION) << k.what;
		}
	}

	ReportRecorder reports;
	const Oid	u = make_table("u", {{"v", type_oid::unknown}, {"oid", type_oid::int4}});

	EXPECT_EQ(reports.messages_at(WARNING), std::vector<std::string>{"column \"v\" has type \"unknown\""});
	EXPECT_EQ(get_attnum(u, "oid"), 2);
}

/*
 * Defaults: a null default of a plain column is no default, of a domain
 * column it is; column references, sets and types that cannot be
 * assigned are refused.
 */
TEST_F(RelationWritersTest, DefaultsAreStoredOnlyWhenTheyMeanSomething)
{
	const Oid	dom = make_domain("d4");
	const Oid	t = make_table("dt", {{"a", type_oid::int4}, {"b", type_oid::int4}, {"c", dom}});

	struct Case
	{
		int16		attnum;
		const char *sql;
		int			prepared;	/* entries returned */
		const char *error;		/* null: none */
		const char *hint;
	};
	const Case	cases[] = {
		{1, "NULL", 0, nullptr, nullptr},
		{3, "NULL", 1, nullptr, nullptr},
		{2, "1 + 1", 1, nullptr, nullptr},
		{1, "b + 1", 0, "cannot use column references in default expression", nullptr},
		{1, "generate_series(1, 3)", 0, "default expression must not return a set", nullptr},
		{1, "'x'::text", 0, "column \"a\" is of type integer but default expression is of type text",
		 "You will need to rewrite or cast the expression."},
	};

	for (const Case &k : cases)
	{
		int			prepared = -1;
		CaughtError e = in_rolled_back_subtransaction([&] {
			List	   *result = add_default(t, k.attnum, k.sql);

			prepared = list_length(result);
			/* Every default prepared has its row, and its column says so. */
			EXPECT_EQ(default_columns(t), prepared == 0 ? std::vector<int>{} : std::vector<int>{k.attnum}) << k.sql;
			EXPECT_EQ(column_has_default(t, k.attnum), prepared > 0) << k.sql;
		});

		EXPECT_EQ(e.message, k.error != nullptr ? k.error : "") << k.sql;
		EXPECT_EQ(e.hint, k.hint != nullptr ? k.hint : "") << k.sql;
		if (k.error == nullptr)
		{
			EXPECT_EQ(prepared, k.prepared) << k.sql;
		}
	}

	/* Removal by OID takes the row and the column's flag. */
	(void) add_default(t, 2, "7");

	Oid			attrdef = InvalidOid;

	vq_test_scan_catalog(relation_oid::vq_attrdef, [&](HeapTuple tup, TupleDesc desc) {
		bool		isnull;

		if (DatumGetObjectId(heap_getattr(tup, Anum_vq_attrdef_adrelid, desc, &isnull)) == t)
			attrdef = HeapTupleGetOid(tup);
	});
	ASSERT_NE(attrdef, InvalidOid);
	EXPECT_EQ(depends_of(relation_oid::vq_attrdef, attrdef),
			  (std::vector<DependRow>{{relation_oid::vq_attrdef, attrdef, 0, relation_oid::vq_class, t, 2, 'a'}}));
	RemoveAttrDefaultById(attrdef);
	CommandCounterIncrement();
	EXPECT_EQ(default_columns(t), std::vector<int>{});
	EXPECT_FALSE(column_has_default(t, 2));
	EXPECT_EQ(catch_error([&] { RemoveAttrDefaultById(attrdef); }).message,
			  "could not find tuple for attrdef " + std::to_string(attrdef));
}

/*
 * Unnamed CHECK constraints are named after their table and their one
 * column, avoiding every name of the schema; named ones clash within one
 * call, merge with an identical one when allowed, and relchecks counts
 * what was stored.
 */
TEST_F(RelationWritersTest, CheckConstraintsAreNamedMergedAndCounted)
{
	const Oid	t = make_table("t", {{"a", type_oid::int4}, {"b", type_oid::int4}});

	(void) add_checks(t, lappend(lappend(lappend(lappend(NIL, check(nullptr, "a > 0")), check(nullptr, "a < 10")),
										 check(nullptr, "a < b")),
								 check("bpos", "b > 0")));
	EXPECT_EQ(constraint_names(t), (std::vector<std::string>{"bpos", "t_a_check", "t_a_check1", "t_check"}));
	EXPECT_EQ(relchecks(t), 4);

	/* The names of the schema count, whatever table has them; so do the ones to avoid. */
	EXPECT_STREQ(ChooseConstraintName("t", "a", "check", kPublic, NIL), "t_a_check2");
	EXPECT_STREQ(ChooseConstraintName("t", "a", "check", kPublic, lappend(NIL, pstrdup("t_a_check2"))),
				 "t_a_check3");
	EXPECT_STREQ(ChooseConstraintName("t", "a", "check", make_schema("elsewhere"), NIL), "t_a_check");

	struct Case
	{
		const char *what;
		List	   *constraints;
		bool		allow_merge;
		const char *error;
		int			sqlerrcode;
	};
	const Case	cases[] = {
		{"one name twice in one call", lappend(lappend(NIL, check("dup", "a > 1")), check("dup", "a > 2")), false,
		 "check constraint \"dup\" already exists", ERRCODE_DUPLICATE_OBJECT},
		{"an existing name with another expression", lappend(NIL, check("bpos", "b > 1")), true,
		 "constraint \"bpos\" for relation \"t\" already exists", ERRCODE_DUPLICATE_OBJECT},
		{"an identical one without merging", lappend(NIL, check("bpos", "b > 0")), false,
		 "constraint \"bpos\" for relation \"t\" already exists", ERRCODE_DUPLICATE_OBJECT},
	};

	for (const Case &k : cases)
	{
		CaughtError e = in_rolled_back_subtransaction([&] { (void) add_checks(t, k.constraints, k.allow_merge); });

		EXPECT_EQ(e.message, k.error) << k.what;
		EXPECT_EQ(e.sqlerrcode, k.sqlerrcode) << k.what;
	}

	/* An identical inherited definition merges: nothing stored, nothing counted. */
	ReportRecorder reports;
	List	   *merged = add_checks(t, lappend(NIL, check("bpos", "b > 0")), true, false);

	EXPECT_EQ(merged, NIL);
	EXPECT_EQ(reports.messages_at(NOTICE),
			  std::vector<std::string>{"merging constraint \"bpos\" with inherited definition"});
	EXPECT_EQ(relchecks(t), 4);

	int			inhcount = -1;

	vq_test_scan_catalog(relation_oid::vq_constraint, [&](HeapTuple tup, TupleDesc) {
		const auto *c = vq_row_fixed_part<FormData_vq_constraint>(tup);

		if (c->conrelid == t && strcmp(c->conname.data, "bpos") == 0)
			inhcount = c->coninheritcount;
	});
	EXPECT_EQ(inhcount, 1);

	/* A NO INHERIT constraint takes no inherited definition. */
	(void) add_checks(t, lappend(NIL, check("local", "a <> 5", true)));
	CaughtError e = in_rolled_back_subtransaction(
		[&] { (void) add_checks(t, lappend(NIL, check("local", "a <> 5")), true, false); });

	EXPECT_EQ(e.message, "constraint \"local\" conflicts with non-inherited constraint on relation \"t\"");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_INVALID_OBJECT_DEFINITION);
	EXPECT_EQ(relchecks(t), 5);
}

/* A constraint row depends on what it constrains, refers to and calls, and nothing more. */
TEST_F(RelationWritersTest, ConstraintRowsRecordTheirDependencies)
{
	const Oid	t = make_table("ct", {{"a", type_oid::int4}, {"b", type_oid::int4}});
	const Oid	r = make_table("rt", {{"k", type_oid::int4}});
	const Oid	dom = make_domain("cd4");
	const int16 keys[] = {1, 2};
	const int16 fkeys[] = {1};
	const int16 fcol[] = {2};
	const Oid	eqop[] = {kInt4Eq};

	const Oid	oncols = check_row("oncols", t, {1, 2});
	const Oid	whole = check_row("whole", t, {});
	const Oid	ondomain = CreateConstraintEntry("ondom", kPublic, 'c', false, false, true, InvalidOid, nullptr, 0, dom,
												 InvalidOid, InvalidOid, nullptr, nullptr, nullptr, nullptr, 0, ' ', ' ',
												 ' ', nullptr, nullptr, nullptr, nullptr, true, 0, false, false);
	const Oid	fk = CreateConstraintEntry("fk", kPublic, 'f', false, false, true, t, fcol, 1, InvalidOid, 1234, r,
										   fkeys, eqop, eqop, eqop, 1, 'a', 'a', 's', nullptr, nullptr, nullptr, nullptr,
										   true, 0, false, false);
	const Oid	unique = CreateConstraintEntry("uq", kPublic, 'u', false, false, true, t, keys, 1, InvalidOid, 1234,
											   InvalidOid, nullptr, nullptr, nullptr, nullptr, 0, ' ', ' ', ' ', nullptr,
											   nullptr, nullptr, nullptr, true, 0, false, false);

	CommandCounterIncrement();

	constexpr Oid kCon = relation_oid::vq_constraint;
	constexpr Oid kClass = relation_oid::vq_class;
	struct Case
	{
		const char *what;
		Oid			con;
		std::vector<DependRow> rows;
	};
	const Case	cases[] = {
		{"columns", oncols, {{kCon, oncols, 0, kClass, t, 1, 'a'}, {kCon, oncols, 0, kClass, t, 2, 'a'}}},
		{"no columns: the table", whole, {{kCon, whole, 0, kClass, t, 0, 'a'}}},
		{"a domain", ondomain, {{kCon, ondomain, 0, relation_oid::vq_type, dom, 0, 'a'}}},
		/* the referenced column, the index and the operator once (all three are the same) */
		{"a foreign key", fk,
		 {{kCon, fk, 0, kClass, t, 2, 'a'}, {kCon, fk, 0, kClass, r, 1, 'n'}, {kCon, fk, 0, kClass, 1234, 0, 'n'},
		  {kCon, fk, 0, relation_oid::vq_operator, kInt4Eq, 0, 'n'}}},
		/* its index depends on it, not the other way round */
		{"a unique constraint", unique, {{kCon, unique, 0, kClass, t, 1, 'a'}}},
	};

	for (const Case &k : cases)
	{
		std::vector<DependRow> expected = k.rows;

		std::sort(expected.begin(), expected.end());
		EXPECT_EQ(depends_of(kCon, k.con), expected) << k.what;
	}

	Oid			conrelid = InvalidOid;
	Oid			confrelid = InvalidOid;

	get_constraint_relation_oids(fk, &conrelid, &confrelid);
	EXPECT_EQ(std::make_pair(conrelid, confrelid), std::make_pair(t, r));
}

/*
 * By name, a table's constraints are one each or an error; renaming keeps
 * names apart per table; removal lowers relchecks for CHECK constraints
 * only.
 */
TEST_F(RelationWritersTest, ConstraintsByNameRenamedAndRemoved)
{
	const Oid	t = make_table("nt", {{"a", type_oid::int4}});
	const Oid	other = make_table("other_nt", {{"a", type_oid::int4}});
	const Oid	first = check_row("dup", t, {1});
	const Oid	second = check_row("dup", t, {1});
	const Oid	single = check_row("single", t, {1});
	const Oid	unique = check_row("uq", t, {1}, 'u');

	(void) check_row("taken", other, {1});

	/* relchecks as AddRelationNewConstraints would have left them. */
	for (const auto &[relid, n] : {std::make_pair(t, 3), std::make_pair(other, 1)})
	{
		Relation	rel = relation_open(relid, AccessExclusiveLock);

		SetRelationNumChecks(rel, n);
		relation_close(rel, NoLock);
	}
	CommandCounterIncrement();

	CaughtError e = catch_error([&] { (void) get_relation_constraint_oid(t, "dup", false); });

	EXPECT_EQ(e.message, "table \"nt\" has multiple constraints named \"dup\"");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_DUPLICATE_OBJECT);
	EXPECT_EQ(get_relation_constraint_oid(t, "single", false), single);
	EXPECT_EQ(get_relation_constraint_oid(t, "nope", true), InvalidOid);
	e = catch_error([&] { (void) get_relation_constraint_oid(t, "nope", false); });
	EXPECT_EQ(e.message, "constraint \"nope\" for table \"nt\" does not exist");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_UNDEFINED_OBJECT);

	EXPECT_TRUE(ConstraintNameIsUsed(CONSTRAINT_RELATION, t, kPublic, "single"));
	EXPECT_FALSE(ConstraintNameIsUsed(CONSTRAINT_RELATION, t, kPublic, "taken"));

	e = catch_error([&] { RenameConstraintById(single, "dup"); });
	EXPECT_EQ(e.message, "constraint \"dup\" for relation \"nt\" already exists");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_DUPLICATE_OBJECT);
	RenameConstraintById(single, "taken");
	CommandCounterIncrement();
	EXPECT_EQ(get_relation_constraint_oid(t, "taken", false), single);

	/* Only CHECK constraints are counted. */
	struct Step
	{
		Oid			con;
		int			relchecks;
	};
	for (const Step &step : {Step{unique, 3}, Step{first, 2}, Step{second, 1}, Step{single, 0}})
	{
		RemoveConstraintById(step.con);
		CommandCounterIncrement();
		EXPECT_EQ(relchecks(t), step.relchecks) << step.con;
	}
	EXPECT_EQ(constraint_names(t), std::vector<std::string>{});
	EXPECT_EQ(catch_error([&] { RemoveConstraintById(first); }).message,
			  "cache lookup failed for constraint " + std::to_string(first));
}

/* A domain's constraints are looked up, renamed and moved between schemas as a table's are. */
TEST_F(RelationWritersTest, DomainConstraintsByNameAndSchemaMoves)
{
	const Oid	dom = make_domain("dc4");
	auto		domain_check = [&](const char *name) {
		Node	   *expr = makeBoolConst(true, false);
		char	   *bin = nodeToString(expr);

		return CreateConstraintEntry(name, kPublic, 'c', false, false, true, InvalidOid, nullptr, 0, dom, InvalidOid,
									 InvalidOid, nullptr, nullptr, nullptr, nullptr, 0, ' ', ' ', ' ', nullptr, expr,
									 bin, bin, true, 0, false, false);
	};
	(void) domain_check("dup");
	(void) domain_check("dup");

	const Oid	single = domain_check("single");

	CommandCounterIncrement();

	CaughtError e = catch_error([&] { (void) get_domain_constraint_oid(dom, "dup", false); });

	EXPECT_EQ(e.message, "domain \"dc4\" has multiple constraints named \"dup\"");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_DUPLICATE_OBJECT);
	e = catch_error([&] { (void) get_domain_constraint_oid(dom, "nope", false); });
	EXPECT_EQ(e.message, "constraint \"nope\" for domain \"dc4\" does not exist");
	EXPECT_EQ(get_domain_constraint_oid(dom, "single", false), single);
	EXPECT_TRUE(ConstraintNameIsUsed(CONSTRAINT_DOMAIN, dom, kPublic, "dup"));
	EXPECT_FALSE(ConstraintNameIsUsed(CONSTRAINT_RELATION, dom, kPublic, "dup"));
	EXPECT_EQ(catch_error([&] { RenameConstraintById(single, "dup"); }).message,
			  "constraint \"dup\" for domain dc4 already exists");

	/* Moved once: a second move with the same record of moved objects leaves them alone. */
	const Oid	elsewhere = make_schema("moved_to");
	ObjectAddresses *moved = new_object_addresses();
	const ObjectAddress singleAddr = {relation_oid::vq_constraint, single, 0};

	AlterConstraintNamespaces(dom, kPublic, elsewhere, true, moved);
	CommandCounterIncrement();
	EXPECT_EQ(moved->numrefs, 3);
	EXPECT_TRUE(object_address_present(&singleAddr, moved));
	EXPECT_FALSE(ConstraintNameIsUsed(CONSTRAINT_DOMAIN, dom, kPublic, "single"));
	EXPECT_TRUE(ConstraintNameIsUsed(CONSTRAINT_DOMAIN, dom, elsewhere, "single"));
	AlterConstraintNamespaces(dom, elsewhere, kPublic, true, moved);
	CommandCounterIncrement();
	EXPECT_EQ(moved->numrefs, 3);
	EXPECT_TRUE(ConstraintNameIsUsed(CONSTRAINT_DOMAIN, dom, elsewhere, "single"));
	free_object_addresses(moved);
}

/*
 * A constraint's index depends on the constraint internally, the
 * constraint on the columns; a plain index on its columns itself.  Removing an index takes its rows and leaves
 * the table's index list.
 */
TEST_F(RelationWritersTest, IndexesAreTiedToTheirConstraintsAndDropped)
{
	const Oid	t = make_table("it", {{"a", type_oid::int4}, {"b", type_oid::int4}});
	Relation	heap = relation_open(t, ShareLock);

	auto		make_index = [&](const char *name, bool isconstraint) {
		IndexInfo  *ii = makeNode(IndexInfo);
		Oid			collations[] = {InvalidOid};
		Oid			classes[] = {kVqInt4BtreeOpclass};
		int16		options[] = {0};

		ii->numKeys = 1;
		ii->keyAttrs[0] = 2;
		ii->unique = true;
		ii->readyForInserts = true;
		return index_create(heap, name, InvalidOid, InvalidOid, ii, lappend(NIL, pstrdup("b")), kVqBtreeAm,
							InvalidOid, collations, classes, options, 0, false, isconstraint, false, false, false,
							false, false, false);
	};
	const Oid	keyed = make_index("it_b_key", true);
	const Oid	plain = make_index("it_b_idx", false);

	relation_close(heap, NoLock);
	CommandCounterIncrement();

	const Oid	con = get_index_constraint(keyed);

	ASSERT_NE(con, InvalidOid);
	EXPECT_EQ(get_constraint_index(con), keyed);
	EXPECT_EQ(get_relation_constraint_oid(t, "it_b_key", false), con);

	constexpr Oid kClass = relation_oid::vq_class;

	/* The built-in operator class is pinned: no row for it. */
	EXPECT_EQ(depends_of(kClass, keyed),
			  (std::vector<DependRow>{{kClass, keyed, 0, relation_oid::vq_constraint, con, 0, 'i'}}));
	EXPECT_EQ(depends_of(relation_oid::vq_constraint, con),
			  (std::vector<DependRow>{{relation_oid::vq_constraint, con, 0, kClass, t, 2, 'a'}}));
	EXPECT_EQ(depends_of(kClass, plain), (std::vector<DependRow>{{kClass, plain, 0, kClass, t, 2, 'a'}}));

	/* The creation gave this transaction an id: a concurrent drop must come first. */
	CaughtError e = in_rolled_back_subtransaction([&] { index_drop(plain, true); });

	EXPECT_EQ(e.message, "DROP INDEX CONCURRENTLY must be first action in transaction");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_FEATURE_NOT_SUPPORTED);

	EXPECT_EQ(IndexGetRelation(plain, false), t);
	index_drop(plain, false);
	CommandCounterIncrement();
	EXPECT_EQ(IndexGetRelation(plain, true), InvalidOid);
	EXPECT_FALSE(SearchSysCacheExists(RelationByOid, ObjectIdGetDatum(plain)));
	EXPECT_EQ(get_attnum(plain, "b"), 0);	/* no column rows left */

	heap = relation_open(t, AccessShareLock);

	List	   *indexes = RelationGetIndexList(heap);

	EXPECT_EQ(list_length(indexes), 1);
	EXPECT_EQ(lfirst_oid(list_head(indexes)), keyed);
	relation_close(heap, AccessShareLock);
	EXPECT_EQ(catch_error([&] { (void) IndexGetRelation(plain, false); }).message,
			  "cache lookup failed for index " + std::to_string(plain));
}

/*
 * An index over an expression depends on its table, on the columns the
 * expression reads and on the user function it calls; the index of a
 * constraint cannot be dropped by itself; and dropping the table takes
 * its defaults, constraints and indexes with every row that described
 * them, through their own removal routines.
 */
TEST_F(RelationWritersTest, TablesGoWithTheirDefaultsConstraintsAndIndexes)
{
	constexpr Oid kUserFunction = 45990;

	vq_test_catalog_add_function({.oid = kUserFunction, .name = "plus2", .lang = 12,
								  .argtypes = {type_oid::int4, type_oid::int4}, .rettype = type_oid::int4,
								  .src = "int4pl"});

	const Oid	t = make_table("gt", {{"a", type_oid::int4}, {"b", type_oid::int4}});

	(void) add_default(t, 1, "5");
	(void) add_checks(t, lappend(NIL, check(nullptr, "a > b")));

	Relation	heap = relation_open(t, ShareLock);
	auto		make_index = [&](const char *name, int16 key, Node *expr, bool isconstraint) {
		IndexInfo  *ii = makeNode(IndexInfo);
		Oid			collations[] = {InvalidOid};
		Oid			classes[] = {kVqInt4BtreeOpclass};
		int16		options[] = {0};

		ii->numKeys = 1;
		ii->keyAttrs[0] = key;
		ii->expressions = expr != nullptr ? lappend(NIL, expr) : NIL;
		ii->unique = isconstraint;
		ii->readyForInserts = true;
		/* An expression key is not computed: the index stays unbuilt. */
		return index_create(heap, name, InvalidOid, InvalidOid, ii, lappend(NIL, pstrdup(name)), kVqBtreeAm,
							InvalidOid, collations, classes, options, 0, false, isconstraint, false, false, false,
							expr != nullptr, false, false);
	};
	List	   *args = lappend(lappend(NIL, makeVar(1, 1, type_oid::int4, -1, InvalidOid, 0)),
							   makeVar(1, 2, type_oid::int4, -1, InvalidOid, 0));
	const Oid	byexpr = make_index("gt_plus2", 0,
									reinterpret_cast<Node *>(makeFuncExpr(kUserFunction, type_oid::int4, args,
																		  InvalidOid, InvalidOid,
																		  COERCE_EXPLICIT_CALL)),
									false);
	const Oid	keyed = make_index("gt_b_key", 2, nullptr, true);

	relation_close(heap, NoLock);
	CommandCounterIncrement();

	constexpr Oid kClass = relation_oid::vq_class;

	EXPECT_EQ(depends_of(kClass, byexpr),
			  (std::vector<DependRow>{{kClass, byexpr, 0, relation_oid::vq_proc, kUserFunction, 0, 'n'},
									  {kClass, byexpr, 0, kClass, t, 0, 'a'},
									  {kClass, byexpr, 0, kClass, t, 1, 'a'},
									  {kClass, byexpr, 0, kClass, t, 2, 'a'}}));

	const Oid	con = get_index_constraint(keyed);
	const ObjectAddress keyedAddr = {kClass, keyed, 0};
	CaughtError e = in_rolled_back_subtransaction([&] { performDeletion(&keyedAddr, DROP_RESTRICT, 0); });

	EXPECT_EQ(e.message, "cannot drop index gt_b_key because constraint gt_b_key on table gt requires it");
	EXPECT_EQ(e.hint, "You can drop constraint gt_b_key on table gt instead.");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_DEPENDENT_OBJECTS_STILL_EXIST);

	const Oid	checkcon = get_relation_constraint_oid(t, "gt_check", false);
	const ObjectAddress tableAddr = {kClass, t, 0};

	/* Everything here depends on the table automatically or internally: no cascade needed. */
	ReportRecorder reports;

	performDeletion(&tableAddr, DROP_RESTRICT, 0);
	CommandCounterIncrement();
	EXPECT_EQ(reports.messages_at(NOTICE), std::vector<std::string>{});

	for (Oid relid : {t, byexpr, keyed})
	{
		EXPECT_FALSE(SearchSysCacheExists(RelationByOid, ObjectIdGetDatum(relid))) << relid;
		EXPECT_EQ(depends_of(kClass, relid), std::vector<DependRow>{}) << relid;
	}
	EXPECT_EQ(constraint_names(t), std::vector<std::string>{});
	EXPECT_EQ(default_columns(t), std::vector<int>{});
	for (Oid c : {con, checkcon})
		EXPECT_EQ(depends_of(relation_oid::vq_constraint, c), std::vector<DependRow>{}) << c;
	EXPECT_TRUE(SearchSysCacheExists(FunctionByOid, ObjectIdGetDatum(kUserFunction)));
}

}							/* namespace */
