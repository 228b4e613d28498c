/*
 * parse_relation_test.cpp
 *	  Range-table entries and name spaces on tables of a copy of the run's
 *	  cluster: name conflicts between FROM items, column aliases over a
 *	  dropped column, VALUES and function entries, ambiguous table and
 *	  column references, the SELECT-privilege marks (whole rows, through a
 *	  join), the reports of missing tables and columns with their hints,
 *	  column expansion with and without dropped columns, and the column
 *	  facts of entries and relations (system columns included).
 */
#include "vq_analysis_harness.h"

#include <string>
#include <vector>

#include "access/heapam.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_type_oids.h"
#include "nodes/bitmapset.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "parser/parse_node.h"
#include "parser/parse_relation.h"
#include "parser/parsetree.h"
#include "storage/lock.h"
#include "utils/acl.h"
#include "utils/errcodes.h"
#include "utils/fmgroids.h"
#include "utils/rel.h"

namespace
{

namespace ty = type_oid;

// The OIDs are fixed so that cases can open a table directly and compare relid with a known
// number. The value 40402 is also spelled out in the expected "cache lookup failed for attribute 9
// of relation 40402" text, so that constant and that string have to change together.
constexpr Oid kT2 = 40400;		/* t2(a int4, b text) */
constexpr Oid kU = 40401;		/* u(a int4, x int4) */
constexpr Oid kDropped = 40402; /* d(a int4, [dropped], c text) */
constexpr Oid kWithOids = 40403;	/* w(a int4) with OIDs */
constexpr Oid kS1T = 40404;		/* s1.t(a int4) */
constexpr Oid kS2T = 40405;		/* s2.t(a int4) */
constexpr Oid kTemp = 40406;	/* tmp(a int4), temporary */

/* "SQLSTATE: message", then " DETAIL: ...", " HINT: ...", " @position" when present; "" when nothing was raised. */
template <typename F>
std::string
raised(F &&f)
{
	// The callable runs inside catch_error, so a raised report comes back as a value, and a case
	// can compare SQLSTATE, message, detail, hint and position in one string. A callable that
	// assigns a local leaves it at its initial value when the report is raised before the
	// assignment.
	CaughtError e = catch_error(f);

	if (!e.raised)
		return "";
	std::string out = std::string(unpack_sql_state(e.sqlerrcode)) + ": " + e.message;

	if (!e.detail.empty())
		out += " DETAIL: " + e.detail;
	if (!e.hint.empty())
		out += " HINT: " + e.hint;
	// Positions in reports count from 1 while node locations count from 0, so location 14 is
	// expected as "@15". A location of -1 leaves the cursor position at 0 and no suffix is
	// written. Cases that expect a suffix for a location above 0 give the state a source text that
	// reaches that far.
	if (e.cursorpos != 0)
		out += " @" + std::to_string(e.cursorpos);
	return out;
}

/* The report of get_rte_attribute_type for the column, "" when it has a type. */
std::string
attribute_type_error(RangeTblEntry *rte, int16 attnum)
{
	return raised([&] {
		Oid			type;
		int32		typmod;
		Oid			coll;

		// The three output arguments have to be supplied but their values are thrown away; the
		// callers compare just the report.
		get_rte_attribute_type(rte, attnum, &type, &typmod, &coll);
	});
}

List *
strings(const std::vector<std::string> &v)
{
	List	   *out = NIL;

	// Each string is copied with pstrdup because the vectors passed in are often temporaries, and
	// the nodes must outlive them. An empty vector gives NIL, which makeAlias takes as an alias
	// without column names.
	for (const std::string &s : v)
		out = lappend(out, makeString(pstrdup(s.c_str())));
	return out;
}

std::vector<std::string>
names_of(List *l)
{
	std::vector<std::string> out;
	ListElement *c;

	// The elements must be String nodes, since strVal is applied without a tag check. The empty
	// name that holds the place of a dropped column comes out as "", so it stays visible in
	// comparisons.
	foreach(c, l)
		out.push_back(strVal(lfirst(c)));
	return out;
}

/* "name" of a schema-qualified "s.name", with an optional alias "name a" or "name a(x,y)". */
RangeVar *
range_var(const char *schema, const char *name, const char *alias = nullptr,
		  const std::vector<std::string> &colnames = {}, int location = -1)
{
	RangeVar   *r = makeRangeVar(schema != nullptr ? pstrdup(schema) : nullptr, pstrdup(name), location);

	// The reference is marked permanent whatever the table is, even for tmp. The
	// temporary-relation case therefore depends on the persistence of the table that is opened,
	// not on this mark.
	r->relpersistence = 'p';
	// Column names take effect only together with an alias; colnames given with a null alias are
	// ignored.
	if (alias != nullptr)
		r->alias = makeAlias(alias, strings(colnames));
	return r;
}

/* The column attribute numbers of an expansion; 0 for a null constant (a dropped column). */
std::vector<int>
attnums_of(List *vars)
{
	std::vector<int> out;
	ListElement *c;

	foreach(c, vars)
	{
		Node	   *n = static_cast<Node *>(lfirst(c));

		if (IsA(n, Var))
			out.push_back(reinterpret_cast<Var *>(n)->varattno);
		else
		{
			// Anything that is not a Var has to be a null constant of type int4, whatever type the
			// dropped column had. The check is an EXPECT, so a wrong node is reported and the walk
			// goes on. The 0 pushed below cannot be mistaken for a user column, as those count
			// from 1.
			EXPECT_TRUE(IsA(n, Const) && reinterpret_cast<Const *>(n)->constisnull &&
						reinterpret_cast<Const *>(n)->consttype == ty::int4);
			out.push_back(0);
		}
	}
	return out;
}

/* The column numbers marked in selectedCols (0 the whole row). */
std::vector<int>
selected(const RangeTblEntry *rte)
{
	std::vector<int> out;

	// A bitmap set cannot hold negative members, so attribute numbers are stored shifted by
	// FirstLowInvalidHeapAttributeNumber, and adding it back restores them: ctid reads as -1, the
	// whole row as 0, the second column as 2. Walking the bits upwards gives ascending numbers,
	// which is why the expected vectors are written sorted. Members from bit 64 on would be
	// missed.
	for (int bit = 0; bit < 64; bit++)
		if (bms_is_member(bit, rte->selectedCols))
			out.push_back(bit + FirstLowInvalidHeapAttributeNumber);
	return out;
}

/* The tables of the cases, made in the transaction the harness's fixture holds open. */
class ParseRelationTest : public VqAnalysisTest
{
protected:
	void SetUp() override
	{
		VqAnalysisTest::SetUp();
		// A fatal assertion in the base SetUp returns from that function only, so it has to be
		// tested for here; otherwise the tables would be created on a harness that did not come
		// up.
		if (HasFatalFailure())
			return;
		// The schemas come first because their OIDs are passed as relnamespace below. They allow
		// two tables called t, which the name conflict and qualified reference cases need.
		Oid			s1 = make_schema("s1");
		Oid			s2 = make_schema("s2");

		vq_test_catalog_add_table({.relid = kT2, .name = "t2", .columns = {{"a", ty::int4}, {"b", ty::text}}});
		vq_test_catalog_add_table({.relid = kU, .name = "u", .columns = {{"a", ty::int4}, {"x", ty::int4}}});
		vq_test_catalog_add_table({.relid = kDropped, .name = "d",
								   .columns = {{"a", ty::int4}, {"b", ty::int4}, {"c", ty::text}}});
		vq_test_catalog_add_table({.relid = kWithOids, .name = "w", .columns = {{"a", ty::int4}},
								   .hasoids = true});
		vq_test_catalog_add_table({.relid = kS1T, .name = "t", .columns = {{"a", ty::int4}}, .relnamespace = s1});
		vq_test_catalog_add_table({.relid = kS2T, .name = "t", .columns = {{"a", ty::int4}}, .relnamespace = s2});
		vq_test_catalog_add_table({.relid = kTemp, .name = "tmp", .columns = {{"a", ty::int4}},
								   .persistence = 't'});
		// The column is dropped after the table exists, so that attribute 2 stays behind as a gap
		// and c keeps number 3. Creating d with just a and c would give c number 2 and leave
		// nothing for the dropped-column cases to test.
		drop_column(kDropped, 2);
	}

	static ParseState *state(const char *text = "")
	{
		ParseState *pstate = make_parsestate(nullptr);

		// Only the pointer is stored, so the text must live as long as the state; the callers pass
		// string literals.
		pstate->source_text = text;
		return pstate;
	}

	/* A FROM item as the clause analysis adds it: checked against the name space, then visible. */
	static RangeTblEntry *from(ParseState *pstate, RangeVar *r)
	{
		// This already appends the entry to the state's range table, so the order of from() calls
		// fixes the varno that later expectations use. The entry is not yet visible to name
		// look-ups.
		RangeTblEntry *rte = addRangeTableEntry(pstate, r, r->alias, true, true);
		// The item lives on the stack and serves just the conflict check; addRTEtoQuery is given
		// the entry itself, not this item.
		NameSpaceItem item = {rte, true, true, false, true};

		// The check has to run before the entry becomes visible. Afterwards the name space would
		// already hold the same table under the same name, and the entry would be reported as a
		// conflict with itself.
		checkNameSpaceConflicts(pstate, lappend(NIL, &item), pstate->name_space);
		addRTEtoQuery(pstate, rte, true, true, true);
		return rte;
	}
};

}								/* namespace */

// Two items with the same visible name conflict unless both are unaliased and stand for different
// tables. So s1.t and s2.t (40404 and 40405) may stand together, but giving s1.t the alias t makes
// the same pair clash, and t2 against public.t2 clashes because both are table 40400.
TEST_F(ParseRelationTest, FromItemNameConflicts)
{
	const struct
	{
		std::vector<RangeVar *> items;
		const char *error;
	}			cases[] = {
		{{range_var(nullptr, "t2"), range_var(nullptr, "t2")},
		 "42712: table name \"t2\" specified more than once"},
		/* one name in two schemas, both unaliased: told apart */
		{{range_var("s1", "t"), range_var("s2", "t")}, ""},
		/* the same table twice through two spellings */
		{{range_var(nullptr, "t2"), range_var("public", "t2")},
		 "42712: table name \"t2\" specified more than once"},
		{{range_var(nullptr, "t2", "a"), range_var(nullptr, "u", "a")},
		 "42712: table name \"a\" specified more than once"},
		{{range_var(nullptr, "t2", "x"), range_var(nullptr, "t2", "x")},
		 "42712: table name \"x\" specified more than once"},
		/* an alias against the other table's own name, and one aliased s1.t against s2.t */
		{{range_var(nullptr, "t2"), range_var(nullptr, "u", "t2")},
		 "42712: table name \"t2\" specified more than once"},
		{{range_var("s1", "t", "t"), range_var("s2", "t")}, "42712: table name \"t\" specified more than once"},
		{{range_var(nullptr, "t2"), range_var(nullptr, "t2", "x")}, ""},
	};

	for (const auto &c : cases)
	{
		// A new state for each case keeps the names of one case from clashing with those of the
		// next.
		ParseState *pstate = state();

		EXPECT_EQ(raised([&] {
			for (RangeVar *r : c.items)
				from(pstate, r);
		}), c.error);
	}
}

TEST_F(ParseRelationTest, OpeningByName)
{
	const char *text = "SELECT * FROM nosuch";
	ParseState *pstate = state(text);

	EXPECT_EQ(raised([&] { from(pstate, range_var(nullptr, "nosuch", nullptr, {}, 14)); }),
			  "42P01: relation \"nosuch\" does not exist @15");
	EXPECT_EQ(raised([&] { from(pstate, range_var("s1", "nosuch", nullptr, {}, 14)); }),
			  "42P01: relation \"s1.nosuch\" does not exist @15");

	/* a WITH item of the list being analysed, not visible yet */
	CommonTableExpr *cte = makeNode(CommonTableExpr);

	cte->ctename = pstrdup("later");
	// The item is put on the pending list and not among the visible ones. The relation look-up
	// still fails with 42P01, and the matching pending name is what adds the DETAIL and HINT to
	// the plain message.
	pstate->pending_ctes = lappend(NIL, cte);
	EXPECT_EQ(raised([&] { from(pstate, range_var(nullptr, "later", nullptr, {}, 14)); }),
			  "42P01: relation \"later\" does not exist DETAIL: There is a WITH item named \"later\", but it "
			  "cannot be referenced from this part of the query. HINT: Use WITH RECURSIVE, or re-order the "
			  "WITH items to remove forward references. @15");
	/* the pending item of an outer level counts too */
	ParseState *child = make_parsestate(pstate);

	EXPECT_TRUE(isNotYetVisibleCTE(child, "later"));
	EXPECT_FALSE(isNotYetVisibleCTE(child, "t2"));
}

TEST_F(ParseRelationTest, LockedNames)
{
	// The steps build on one another: no clause locks nothing, a clause with a list locks the
	// names in it, and a clause without a list locks any name. The false answer for u has to be
	// taken before the second clause is added.
	ParseState *pstate = state();
	LockingClause *named = makeNode(LockingClause);
	LockingClause *all = makeNode(LockingClause);

	named->lockedRels = lappend(NIL, range_var(nullptr, "t2"));
	EXPECT_FALSE(isLockedRefname(pstate, "t2"));
	pstate->raw_locking_clauses = lappend(NIL, named);
	EXPECT_TRUE(isLockedRefname(pstate, "t2"));
	EXPECT_FALSE(isLockedRefname(pstate, "u"));
	pstate->raw_locking_clauses = lappend(pstate->raw_locking_clauses, all);
	EXPECT_TRUE(isLockedRefname(pstate, "u"));
	// The clauses are cleared so that the last true answer can come from locked_by_parent alone.
	pstate->raw_locking_clauses = NIL;
	pstate->locked_by_parent = true;
	EXPECT_TRUE(isLockedRefname(pstate, "u"));
}

TEST_F(ParseRelationTest, RelationEntryAliases)
{
	const struct
	{
		Oid			relid;
		const char *name;
		const char *alias;
		std::vector<std::string> colnames;
		// Names of the entry as the query sees them, one for each attribute, including an empty
		// one for a dropped column.
		std::vector<std::string> eref;
		// The alias's own list after the entry is built. For d with t(x,y) it becomes x, "", y:
		// the empty name is put in at attribute 2 so that y lines up with attribute 3. With t(x)
		// the given names have run out before the gap, so the list stays x.
		std::vector<std::string> user_list;
		// Dropped columns do not count as available. Table d has three attributes but two live
		// columns, so t(x,y,z) is refused with "2 columns available but 3 columns specified".
		const char *error;
	}			cases[] = {
		{kT2, "t2", nullptr, {}, {"a", "b"}, {}, ""},
		{kT2, "t2", "x", {"p"}, {"p", "b"}, {"p"}, ""},
		{kT2, "t2", "x", {"p", "q", "r"}, {}, {},
		 "42P10: table \"x\" has 2 columns available but 3 columns specified"},
		/* the dropped column keeps its place, with an empty name in both lists */
		{kDropped, "d", "t", {"x", "y"}, {"x", "", "y"}, {"x", "", "y"}, ""},
		{kDropped, "d", "t", {"x"}, {"x", "", "c"}, {"x"}, ""},
		{kDropped, "d", nullptr, {}, {"a", "", "c"}, {}, ""},
		{kDropped, "d", "t", {"x", "y", "z"}, {}, {},
		 "42P10: table \"t\" has 2 columns available but 3 columns specified"},
	};

	for (const auto &c : cases)
	{
		ParseState *pstate = state();
		RangeTblEntry *rte = nullptr;
		RangeVar   *r = range_var(nullptr, c.name, c.alias, c.colnames);

		EXPECT_EQ(raised([&] { rte = addRangeTableEntry(pstate, r, r->alias, true, true); }), c.error)
			<< c.name;
		// A refused alias list leaves rte null, so there is no entry to look at.
		if (*c.error != '\0')
			continue;
		ASSERT_NE(rte, nullptr);
		EXPECT_EQ(rte->relid, c.relid);
		EXPECT_EQ(rte->requiredPerms, ACL_SELECT);
		EXPECT_EQ(std::string(rte->eref->aliasname), c.alias != nullptr ? c.alias : c.name);
		EXPECT_EQ(names_of(rte->eref->colnames), c.eref) << c.name;
		// The user's alias list is read only when the case gave an alias, since an entry without
		// one has no such list to compare.
		if (c.alias != nullptr)
		{
			EXPECT_EQ(names_of(rte->alias->colnames), c.user_list) << c.name;
		}
		EXPECT_EQ(list_length(pstate->range_table), 1);
	}

	/* from an opened relation: the relation's own name without an alias */
	Relation	rel = relation_open(kT2, AccessShareLock);
	// With a null state the entry is just returned and joins no range table, so this form works
	// without any query being analysed.
	RangeTblEntry *rte = addRangeTableEntryForRelation(nullptr, rel, nullptr, false, true);

	relation_close(rel, AccessShareLock);
	EXPECT_EQ(std::string(rte->eref->aliasname), "t2");
	EXPECT_EQ(names_of(rte->eref->colnames), (std::vector<std::string>{"a", "b"}));
}

/*
 * A column of a relation entry: the relation's own names are unique, but
 * column aliases can repeat a name or give one that a later column keeps,
 * and then the name is ambiguous.
 */
TEST_F(ParseRelationTest, ColumnsOfRelationEntries)
{
	// Two outcomes share attno 0: a name that is not there gives a null result without a report,
	// and a name that matches twice raises 42702. The error column tells them apart. With x(b) the
	// first column takes the name b while the second keeps its own b, hence the ambiguity; with
	// x(q) the name a is gone altogether.
	const struct
	{
		const char *alias;
		std::vector<std::string> colnames;
		const char *column;
		int			attno;			/* 0: none */
		const char *error;
	}			cases[] = {
		{nullptr, {}, "a", 1, ""},
		{nullptr, {}, "b", 2, ""},
		{nullptr, {}, "c", 0, ""},
		{"x", {}, "b", 2, ""},
		{"x", {"q"}, "b", 2, ""},
		{"x", {"q"}, "a", 0, ""},
		{"x", {"b"}, "b", 0, "42702: column reference \"b\" is ambiguous @8"},
		{"x", {"q", "q"}, "q", 0, "42702: column reference \"q\" is ambiguous @8"},
	};

	for (const auto &c : cases)
	{
		// The text only has to be long enough for location 7, which the ambiguity reports give as
		// @8; it is not parsed.
		ParseState *pstate = state("SELECT column FROM t2");
		RangeVar   *r = range_var(nullptr, "t2", c.alias, c.colnames);
		RangeTblEntry *rte = addRangeTableEntry(pstate, r, r->alias, true, true);
		Node	   *found = nullptr;

		addRTEtoQuery(pstate, rte, true, true, true);
		EXPECT_EQ(raised([&] { found = colNameToVar(pstate, const_cast<char *>(c.column), false, 7); }), c.error)
			<< c.column;
		if (c.attno == 0)
		{
			EXPECT_EQ(found, nullptr) << c.column;
			continue;
		}
		ASSERT_NE(found, nullptr) << c.column;
		ASSERT_TRUE(IsA(found, Var));
		EXPECT_EQ(reinterpret_cast<Var *>(found)->varattno, c.attno) << c.column;
	}
}

TEST_F(ParseRelationTest, ValuesAndJoinEntryNames)
{
	List	   *row = lappend(lappend(NIL, makeNullConst(ty::int4, -1, InvalidOid)),
							  makeNullConst(ty::text, -1, 100));
	List	   *rows = lappend(NIL, row);
	// The collations run parallel to the columns of a row, one element each: none for the int4
	// column and the default one for the text column.
	List	   *collations = lappend_oid(lappend_oid(NIL, InvalidOid), collation_oid::default_);
	// Columns without an alias name are called columnN after their place in the row, not after the
	// number of names still lacking: v(a) gives a and column2.
	const struct
	{
		const char *alias;
		std::vector<std::string> colnames;
		std::vector<std::string> eref;
		const char *error;
	}			cases[] = {
		{nullptr, {}, {"column1", "column2"}, ""},
		{"v", {"a"}, {"a", "column2"}, ""},
		{"v", {"a", "b", "c"}, {},
		 "42P10: VALUES lists \"v\" have 2 columns available but 3 columns specified"},
	};

	for (const auto &c : cases)
	{
		RangeTblEntry *rte = nullptr;
		Alias	   *alias = c.alias != nullptr ? makeAlias(c.alias, strings(c.colnames)) : nullptr;

		EXPECT_EQ(raised([&] {
			rte = addRangeTableEntryForValues(state(), rows, collations, alias, false, true);
		}), c.error);
		if (*c.error != '\0')
			continue;
		EXPECT_EQ(std::string(rte->eref->aliasname), c.alias != nullptr ? c.alias : "*VALUES*");
		EXPECT_EQ(names_of(rte->eref->colnames), c.eref);

		List	   *vars;

		// The entry is passed directly, so 3 and 1 need not point at a real range table slot or
		// level; they are simply carried into the Vars as varno and varlevelsup, and 7 as their
		// location.
		expandRTE(rte, 3, 1, 7, false, nullptr, &vars);
		ASSERT_EQ(list_length(vars), 2);
		Var		   *second = static_cast<Var *>(list_nth(vars, 1));

		EXPECT_EQ(second->varno, 3u);
		EXPECT_EQ(second->varlevelsup, 1u);
		EXPECT_EQ(second->vartype, ty::text);
		EXPECT_EQ(second->varcollid, collation_oid::default_);
		EXPECT_EQ(second->location, 7);
	}

	/* a join: the alias's names, then the given names beyond them */
	Var		   *a = makeVar(1, 1, ty::int4, -1, InvalidOid, 0);
	Var		   *b = makeVar(2, 1, ty::text, -1, 100, 0);
	// The list of column expressions has a null in the second place, which makes that column a
	// dropped one. The name list still has three elements, so the alias name p replaces a and the
	// names b and c fill the places after it.
	RangeTblEntry *join = addRangeTableEntryForJoin(nullptr, strings({"a", "b", "c"}), JOIN_INNER,
													lappend(lappend(lappend(NIL, a), nullptr), b),
													makeAlias("j", strings({"p"})), true);

	EXPECT_EQ(names_of(join->eref->colnames), (std::vector<std::string>{"p", "b", "c"}));
	// The join itself asks for no privilege; access is marked on the tables below it, as the
	// privilege marks cases show.
	EXPECT_EQ(join->requiredPerms, 0u);

	List	   *names;
	List	   *vars;

	/* the null alias expression is a dropped column */
	expandRTE(join, 3, 0, -1, false, &names, &vars);
	EXPECT_EQ(names_of(names), (std::vector<std::string>{"p", "c"}));
	// Leaving out the dropped column does not renumber the others: c is still attribute 3.
	EXPECT_EQ(attnums_of(vars), (std::vector<int>{1, 3}));
	expandRTE(join, 3, 0, -1, true, &names, &vars);
	EXPECT_EQ(names_of(names), (std::vector<std::string>{"p", "", "c"}));
	EXPECT_EQ(attnums_of(vars), (std::vector<int>{1, 0, 3}));
	EXPECT_TRUE(get_rte_attribute_is_dropped(join, 2));
	EXPECT_FALSE(get_rte_attribute_is_dropped(join, 3));
	// The join has three columns, so 4 is out of range and is reported as an internal error
	// instead of being answered with false.
	EXPECT_EQ(raised([&] { get_rte_attribute_is_dropped(join, 4); }), "XX000: invalid varattno 4");
	EXPECT_EQ(std::string(get_rte_attribute_name(join, 1)), "p");
	EXPECT_EQ(std::string(get_rte_attribute_name(join, 3)), "c");
	EXPECT_EQ(raised([&] { get_rte_attribute_name(join, 4); }),
			  "XX000: invalid attnum 4 for rangetable entry j");
}

TEST_F(ParseRelationTest, SubqueryAndFunctionEntries)
{
	/* SELECT 1 AS x, 2 AS x: both columns are x */
	Query	   *sub = makeNode(Query);

	sub->commandType = CMD_SELECT;
	for (int16 i = 1; i <= 2; i++)
		sub->targetList = lappend(sub->targetList,
								  makeTargetEntry(reinterpret_cast<Expr *>(makeNullConst(ty::int4, -1, InvalidOid)),
												  i, pstrdup("x"), false));
	// The third target is junk and must not be seen from outside. That is why the names are just x
	// and x, an alias with three names is refused with 2 available, and attribute 3 is reported as
	// not existing.
	sub->targetList = lappend(sub->targetList,
							  makeTargetEntry(reinterpret_cast<Expr *>(makeNullConst(ty::text, -1, 100)), 3,
											  pstrdup("junk"), true));

	ParseState *pstate = state("SELECT x FROM (SELECT 1 AS x, 2 AS x) s");
	RangeTblEntry *rte = addRangeTableEntryForSubquery(pstate, sub, makeAlias("s", NIL), false, true);

	addRTEtoQuery(pstate, rte, true, true, true);
	EXPECT_EQ(names_of(rte->eref->colnames), (std::vector<std::string>{"x", "x"}));
	EXPECT_EQ(raised([&] { colNameToVar(pstate, const_cast<char *>("x"), false, 7); }),
			  "42702: column reference \"x\" is ambiguous @8");
	EXPECT_EQ(raised([&] {
		// The null state keeps this attempt out of the range table, and the same sub-select can be
		// used again because the refused call is the only other user of it.
		addRangeTableEntryForSubquery(nullptr, sub, makeAlias("s", strings({"p", "q", "r"})), false, true);
	}), "42P10: table \"s\" has 2 columns available but 3 columns specified");
	EXPECT_FALSE(get_rte_attribute_is_dropped(rte, 1));
	EXPECT_EQ(attribute_type_error(rte, 3), "XX000: subquery s does not have attribute 3");

	/* functions in FROM, by the class of their result */
	FuncExpr   *scalar = makeFuncExpr(fn_oid::int4abs_1397, ty::int4, lappend(NIL, makeNullConst(ty::int4, -1, InvalidOid)),
									  InvalidOid, InvalidOid, COERCE_EXPLICIT_CALL);
	// The function is given no arguments because the expression is not executed here; the declared
	// result type record is what the cases depend on.
	FuncExpr   *record = makeFuncExpr(fn_oid::record_in, ty::record, NIL, InvalidOid, InvalidOid, COERCE_EXPLICIT_CALL);

	// Both expressions get location 14, which is where the @15 in the expected reports comes from.
	scalar->location = 14;
	record->location = 14;

	ColumnDef  *coldef = makeNode(ColumnDef);

	coldef->colname = pstrdup("k");
	coldef->typeName = makeTypeNameFromOid(ty::int4, -1);

	const struct
	{
		FuncExpr   *expr;
		const char *alias;
		std::vector<std::string> colnames;
		// Whether the case passes the single column definition "k int4". It is required for a
		// record result and refused for a scalar one, so the two mismatched pairs end in an error.
		bool		coldefs;
		// A scalar result has one column, named by the first of these that is given: the alias's
		// column name, the alias, the function name. So f(v) gives v, f gives f, and no alias
		// gives abs. A record result takes its names from the column definitions.
		std::vector<std::string> eref;
		const char *error;
	}			cases[] = {
		{scalar, nullptr, {}, false, {"abs"}, ""},
		{scalar, "f", {}, false, {"f"}, ""},
		{scalar, "f", {"v"}, false, {"v"}, ""},
		{scalar, "f", {"v", "w"}, false, {}, "42P10: too many column aliases specified for function abs @15"},
		{scalar, nullptr, {}, true, {},
		 "42601: a column definition list is only allowed for functions returning \"record\" @15"},
		{record, nullptr, {}, false, {},
		 "42601: a column definition list is required for functions returning \"record\" @15"},
		{record, nullptr, {}, true, {"k"}, ""},
	};

	// The entries pile up in the same state from case to case. This does no harm, because they are
	// not put into the name space and so are not checked for conflicts.
	for (const auto &c : cases)
	{
		RangeFunction *rf = makeNode(RangeFunction);
		RangeTblEntry *frte = nullptr;

		if (c.alias != nullptr)
			rf->alias = makeAlias(c.alias, strings(c.colnames));
		if (c.coldefs)
			rf->coldeflist = lappend(NIL, coldef);
		EXPECT_EQ(raised([&] {
			// The name "abs" is passed for the record function as well; its column name k still
			// comes from the column definition and not from here.
			frte = addRangeTableEntryForFunction(pstate, const_cast<char *>("abs"),
												 reinterpret_cast<Node *>(c.expr), rf, false, true);
		}), c.error);
		if (*c.error != '\0')
			continue;
		EXPECT_EQ(names_of(frte->eref->colnames), c.eref);

		List	   *vars;

		expandRTE(frte, 2, 0, -1, false, nullptr, &vars);
		ASSERT_EQ(list_length(vars), 1);
		EXPECT_EQ(static_cast<Var *>(list_nth(vars, 0))->vartype, ty::int4);
		EXPECT_FALSE(get_rte_attribute_is_dropped(frte, 1));
	}
}

TEST_F(ParseRelationTest, TableReferencesAcrossLevels)
{
	// The order of the calls below sets the positions: s1.t is 1, s2.t is 2 and x is 3 at this
	// level, and u is 1 at the inner level. The expected varno values depend on it.
	ParseState *top = state("SELECT t.a FROM s1.t, s2.t, t2 x");
	RangeTblEntry *s1t = from(top, range_var("s1", "t"));
	RangeTblEntry *s2t = from(top, range_var("s2", "t"));
	RangeTblEntry *x = from(top, range_var(nullptr, "t2", "x"));
	ParseState *child = make_parsestate(top);
	RangeTblEntry *u = from(child, range_var(nullptr, "u"));
	// The start value is not a possible level, so the first check of levels shows that the look-up
	// wrote it.
	int			levels = -1;

	/* qualified names find unaliased entries by OID, at any level */
	EXPECT_EQ(refnameRangeTblEntry(child, "s2", "t", -1, &levels), s2t);
	EXPECT_EQ(levels, 1);
	EXPECT_EQ(refnameRangeTblEntry(child, "s1", "t", -1, &levels), s1t);
	/* an alias hides the table: neither by OID nor by name */
	EXPECT_EQ(refnameRangeTblEntry(child, "public", "t2", -1, &levels), nullptr);
	EXPECT_EQ(refnameRangeTblEntry(child, nullptr, "t2", -1, &levels), nullptr);
	EXPECT_EQ(refnameRangeTblEntry(child, nullptr, "x", -1, &levels), x);
	EXPECT_EQ(levels, 1);
	/* without a counter only the current level is searched */
	EXPECT_EQ(refnameRangeTblEntry(child, nullptr, "x", -1, nullptr), nullptr);
	EXPECT_EQ(refnameRangeTblEntry(child, nullptr, "u", -1, &levels), u);
	EXPECT_EQ(levels, 0);
	// An unknown schema counts as no match and gives a null result; nothing is raised.
	EXPECT_EQ(refnameRangeTblEntry(child, "nosuchschema", "t", -1, &levels), nullptr);
	// The inner level has no t, so the search goes up and meets both s1.t and s2.t there. Neither
	// has an alias, and without a schema they cannot be told apart.
	EXPECT_EQ(raised([&] { refnameRangeTblEntry(child, nullptr, "t", 7, &levels); }),
			  "42P09: table reference \"t\" is ambiguous @8");

	/* positions and Vars from an inner level */
	EXPECT_EQ(RTERangeTablePosn(child, x, &levels), 3);
	EXPECT_EQ(levels, 1);
	EXPECT_EQ(GetRTEByRangeTablePosn(child, 3, 1), x);
	// Without a level counter the search stays in the inner level, where x is not listed, so it
	// ends in the internal error.
	EXPECT_EQ(raised([&] { RTERangeTablePosn(child, x, nullptr); }), "XX000: RTE not found (internal error)");

	// Table u has no column b, so the search goes one level up, where only x offers it. The
	// resulting Var is number 3, column 2, one level up.
	Var		   *b = reinterpret_cast<Var *>(colNameToVar(child, const_cast<char *>("b"), false, -1));

	ASSERT_NE(b, nullptr);
	EXPECT_EQ(b->varno, 3u);
	EXPECT_EQ(b->varattno, 2);
	EXPECT_EQ(b->varlevelsup, 1u);
	EXPECT_EQ(b->vartype, ty::text);
	// With the local-only flag set the search stops after u, and the same name gives a null
	// result.
	EXPECT_EQ(colNameToVar(child, const_cast<char *>("b"), true, -1), nullptr);
	/* the inner level's a wins over the outer ones */
	Var		   *a = reinterpret_cast<Var *>(colNameToVar(child, const_cast<char *>("a"), false, -1));

	ASSERT_NE(a, nullptr);
	EXPECT_EQ(a->varlevelsup, 0u);
	// Asked from the outer level, a is found in s1.t, s2.t and x at once. The location of -1 is
	// why the expected text has no position.
	EXPECT_EQ(raised([&] { colNameToVar(top, const_cast<char *>("a"), false, -1); }),
			  "42702: column reference \"a\" is ambiguous");
}

TEST_F(ParseRelationTest, SelectPrivilegeMarks)
{
	ParseState *pstate = state();
	RangeTblEntry *t2 = from(pstate, range_var(nullptr, "t2"));
	RangeTblEntry *u = from(pstate, range_var(nullptr, "u"));

	// Building the entry already asks for ACL_SELECT, so the field is cleared first; otherwise the
	// check after the column look-up would pass even if the look-up marked nothing.
	t2->requiredPerms = 0;
	ASSERT_NE(scanRTEForColumn(pstate, t2, const_cast<char *>("b"), -1), nullptr);
	EXPECT_EQ(t2->requiredPerms, ACL_SELECT);
	EXPECT_EQ(selected(t2), (std::vector<int>{2}));
	// Without an entry the index finds it: 1 is t2. Column 0 marks the whole row and is added to
	// the set, leaving the earlier mark on column 2 in place.
	markRTEForSelectPriv(pstate, nullptr, 1, 0);
	EXPECT_EQ(selected(t2), (std::vector<int>{0, 2}));

	/* a join of t2 and u: its second column is u.x through an implicit relabelling */
	Var		   *ta = makeVar(1, 1, ty::int4, -1, InvalidOid, 0);
	Var		   *ux = makeVar(2, 2, ty::int4, -1, InvalidOid, 0);
	Node	   *relabelled = reinterpret_cast<Node *>(
		makeRelabelType(reinterpret_cast<Expr *>(ux), ty::oid, -1, InvalidOid, COERCE_IMPLICIT_CAST));
	Node	   *explicit_cast = reinterpret_cast<Node *>(
		makeRelabelType(reinterpret_cast<Expr *>(ta), ty::oid, -1, InvalidOid, COERCE_EXPLICIT_CAST));
	// The join becomes the third range table entry, which must agree with the rtindex 3 of the
	// JoinExpr below and with the 3 passed to the marking calls.
	RangeTblEntry *join = addRangeTableEntryForJoin(pstate, strings({"a", "x", "e"}), JOIN_INNER,
													lappend(lappend(lappend(NIL, ta), relabelled), explicit_cast),
													nullptr, true);
	JoinExpr   *j = makeNode(JoinExpr);
	RangeTblRef *left = makeNode(RangeTblRef);
	RangeTblRef *right = makeNode(RangeTblRef);

	left->rtindex = 1;
	right->rtindex = 2;
	j->larg = reinterpret_cast<Node *>(left);
	j->rarg = reinterpret_cast<Node *>(right);
	j->rtindex = 3;

	// Join column 2 is followed through the implicit relabelling to the Var (2, 2), so the mark
	// lands on u, column 2, and none is left on the join itself.
	markRTEForSelectPriv(pstate, join, 3, 2);
	EXPECT_EQ(selected(u), (std::vector<int>{2}));
	/* an explicit cast is not followed */
	markRTEForSelectPriv(pstate, join, 3, 3);
	EXPECT_EQ(selected(t2), (std::vector<int>{0, 2}));
	EXPECT_EQ(selected(join), (std::vector<int>{}));

	/* the join's whole row needs its JoinExpr */
	EXPECT_EQ(raised([&] { markRTEForSelectPriv(pstate, join, 3, 0); }),
			  "XX000: could not find JoinExpr for whole-row reference");
	// The list is looked up by range table position, so two nulls stand for t2 and u to bring the
	// JoinExpr to place 3.
	pstate->join_nodes = lappend(lappend(lappend(NIL, nullptr), nullptr), j);
	// A whole-row mark on the join goes down both arms to the entries 1 and 2 and adds column 0 to
	// each. For t2 it was already there, so its set does not change.
	markRTEForSelectPriv(pstate, join, 3, 0);
	EXPECT_EQ(selected(t2), (std::vector<int>{0, 2}));
	EXPECT_EQ(selected(u), (std::vector<int>{0, 2}));

	/* from an inner level, the Var's levels up lead to the right entry */
	ParseState *child = make_parsestate(pstate);
	Var		   *outer = makeVar(1, 1, ty::int4, -1, InvalidOid, 1);

	// The Var has one level up and varno 1, so the mark has to land on t2 of the outer state, not
	// on an entry of the empty inner one. Column 1 joins the marks already there.
	markVarForSelectPriv(child, outer, nullptr);
	EXPECT_EQ(selected(t2), (std::vector<int>{0, 1, 2}));

	/* the columns of t2.* */
	RangeTblEntry *d = from(pstate, range_var(nullptr, "d"));

	// Cleared for the same reason as for t2 above, so that the ACL_SELECT seen after the expansion
	// comes from the expansion.
	d->requiredPerms = 0;
	// Starting at 5 shows that the numbers are drawn from the state's counter. The two live
	// columns of d get 5 and 6, the dropped one uses up none, and the counter is left at 7.
	pstate->next_result_number = 5;

	List	   *tlist = expandRelAttrs(pstate, d, 4, 0, 9);

	EXPECT_EQ(d->requiredPerms, ACL_SELECT);
	// The dropped column 2 gets no mark, as it is not part of the expansion.
	EXPECT_EQ(selected(d), (std::vector<int>{1, 3}));
	ASSERT_EQ(list_length(tlist), 2);
	TargetEntry *c = static_cast<TargetEntry *>(list_nth(tlist, 1));

	EXPECT_EQ(c->resno, 6);
	EXPECT_EQ(std::string(c->resname), "c");
	EXPECT_EQ(pstate->next_result_number, 7);
	// The search goes by resno and not by place in the list: 6 finds the second element, and 7,
	// the next free number, finds nothing.
	EXPECT_EQ(get_tle_by_resno(tlist, 6), c);
	EXPECT_EQ(get_tle_by_resno(tlist, 7), nullptr);
}

TEST_F(ParseRelationTest, MissingTableReports)
{
	const char *text = "SELECT t2.a, q.a FROM t2 x";
	ParseState *pstate = state(text);
	RangeTblEntry *x = from(pstate, range_var(nullptr, "t2", "x"));
	RangeTblEntry *hidden = addRangeTableEntry(pstate, range_var(nullptr, "u"), nullptr, false, true);

	(void) x;
	(void) hidden;

	// Three kinds of miss are told apart: a table present under an alias suggests the alias, a
	// table in the range table but not visible says so, and an unknown name gets neither hint. A
	// schema on the reference does not change the text, which names just the table.
	const struct
	{
		RangeVar   *ref;
		const char *error;
	}			cases[] = {
		{range_var(nullptr, "t2", nullptr, {}, 7),
		 "42P01: invalid reference to FROM-clause entry for table \"t2\" HINT: Perhaps you meant to "
		 "reference the table alias \"x\". @8"},
		{range_var(nullptr, "q", nullptr, {}, 13), "42P01: missing FROM-clause entry for table \"q\" @14"},
		/* in the range table but not in the name space */
		{range_var(nullptr, "u", nullptr, {}, 13),
		 "42P01: invalid reference to FROM-clause entry for table \"u\" HINT: There is an entry for "
		 "table \"u\", but it cannot be referenced from this part of the query. @14"},
		{range_var("public", "u", nullptr, {}, 13),
		 "42P01: invalid reference to FROM-clause entry for table \"u\" HINT: There is an entry for "
		 "table \"u\", but it cannot be referenced from this part of the query. @14"},
	};

	for (const auto &c : cases)
		EXPECT_EQ(raised([&] { errorMissingRTE(pstate, c.ref); }), c.error);

	/* a reference from a sub-select to an unknown outer name: no hint */
	ParseState *child = make_parsestate(pstate);

	// The inner level gets a table of its own, so the look-ups below start from a level that has
	// an entry but not the wanted one, and the outer entries are reached only by going up.
	from(child, range_var(nullptr, "w"));
	EXPECT_EQ(raised([&] { errorMissingRTE(child, range_var(nullptr, "t1z", nullptr, {}, 0)); }),
			  "42P01: missing FROM-clause entry for table \"t1z\" @1");
	/* the alias seen from inside still suggests itself */
	EXPECT_EQ(raised([&] { errorMissingRTE(child, range_var(nullptr, "t2", nullptr, {}, 7)); }),
			  "42P01: invalid reference to FROM-clause entry for table \"t2\" HINT: Perhaps you meant to "
			  "reference the table alias \"x\". @8");
}

TEST_F(ParseRelationTest, MissingColumnReports)
{
	const char *text = "SELECT nosuch, x FROM t2";
	ParseState *pstate = state(text);

	// Table t2 is visible, while u on the next line goes into the range table alone. That
	// difference is what turns a plain "does not exist" for x into one with a hint.
	from(pstate, range_var(nullptr, "t2"));
	(void) addRangeTableEntry(pstate, range_var(nullptr, "u"), nullptr, false, true);

	const struct
	{
		const char *table;
		const char *column;
		int			location;
		const char *error;
	}			cases[] = {
		{"t2", "nosuch", 7, "42703: column t2.nosuch does not exist @8"},
		{nullptr, "nosuch", 7, "42703: column \"nosuch\" does not exist @8"},
		/* u.x exists, but u is not visible */
		{nullptr, "x", 15,
		 "42703: column \"x\" does not exist HINT: There is a column named \"x\" in table \"u\", but it "
		 "cannot be referenced from this part of the query. @16"},
	};

	// With a table name the report writes the column as t2.nosuch without quotes; with a null
	// table it quotes the bare column name.
	for (const auto &c : cases)
		EXPECT_EQ(raised([&] { errorMissingColumn(pstate, c.table, c.column, c.location); }), c.error);

	/* the visible entry resolves what the hidden one would */
	EXPECT_EQ(colNameToVar(pstate, const_cast<char *>("x"), false, -1), nullptr);
	EXPECT_NE(colNameToVar(pstate, const_cast<char *>("b"), false, -1), nullptr);
}

TEST_F(ParseRelationTest, ExpansionWithAndWithoutDroppedColumns)
{
	ParseState *pstate = state();
	// The alias names just the first column, so the expansion mixes p from the alias, the gap of
	// the dropped column, and c from the table.
	RangeTblEntry *d = from(pstate, range_var(nullptr, "d", "z", {"p"}));
	List	   *names;
	List	   *vars;

	expandRTE(d, 1, 0, 4, false, &names, &vars);
	EXPECT_EQ(names_of(names), (std::vector<std::string>{"p", "c"}));
	EXPECT_EQ(attnums_of(vars), (std::vector<int>{1, 3}));
	EXPECT_EQ(static_cast<Var *>(list_nth(vars, 1))->vartype, ty::text);
	EXPECT_EQ(static_cast<Var *>(list_nth(vars, 1))->location, 4);

	expandRTE(d, 1, 0, 4, true, &names, &vars);
	EXPECT_EQ(names_of(names), (std::vector<std::string>{"p", "", "c"}));
	EXPECT_EQ(attnums_of(vars), (std::vector<int>{1, 0, 3}));
	/* either output may be omitted */
	expandRTE(d, 1, 0, 4, true, nullptr, &vars);
	EXPECT_EQ(list_length(vars), 3);

	/* the dropped column never matches, not even by its own empty name */
	EXPECT_EQ(scanRTEForColumn(pstate, d, const_cast<char *>(""), -1), nullptr);
	EXPECT_EQ(scanRTEForColumn(pstate, d, const_cast<char *>("a"), -1), nullptr);
	EXPECT_TRUE(get_rte_attribute_is_dropped(d, 2));
	EXPECT_FALSE(get_rte_attribute_is_dropped(d, 3));
	// Only the first 14 characters are compared, which covers the SQLSTATE and the word "column"
	// with the space after it; the rest of the message is left open.
	EXPECT_EQ(attribute_type_error(d, 2).substr(0, 14), "42703: column ");
	// Attribute 2 still has a catalog row, although dropped, and can be answered. Attribute 9 has
	// none, so the look-up fails with an internal error.
	EXPECT_EQ(raised([&] { get_rte_attribute_is_dropped(d, 9); }),
			  "XX000: cache lookup failed for attribute 9 of relation 40402");

	/* a WITH reference: names from eref, Vars without a location */
	CommonTableExpr *cte = makeNode(CommonTableExpr);
	Query	   *q = makeNode(Query);

	q->commandType = CMD_SELECT;
	cte->ctename = pstrdup("c");
	cte->ctequery = reinterpret_cast<Node *>(q);
	// The four column lists run parallel and must have the same length: m is int4 without a
	// collation, n is text with the default one.
	cte->ctecolnames = strings({"m", "n"});
	cte->ctecoltypes = lappend_oid(lappend_oid(NIL, ty::int4), ty::text);
	cte->ctecoltypmods = lappend_int(lappend_int(NIL, -1), -1);
	cte->ctecolcollations = lappend_oid(lappend_oid(NIL, InvalidOid), collation_oid::default_);

	RangeTblEntry *ref = addRangeTableEntryForCTE(pstate, cte, 0, range_var(nullptr, "c", "k", {"mm"}), true);

	// Adding a reference counts it on the WITH item itself, so building the entry changes cte as
	// well as the range table.
	EXPECT_EQ(cte->cterefcount, 1);
	EXPECT_FALSE(ref->self_reference);
	expandRTE(ref, 2, 0, 4, false, &names, &vars);
	EXPECT_EQ(names_of(names), (std::vector<std::string>{"mm", "n"}));
	EXPECT_EQ(static_cast<Var *>(list_nth(vars, 1))->location, -1);
	EXPECT_EQ(static_cast<Var *>(list_nth(vars, 1))->varcollid, collation_oid::default_);
	// The entry was built from the item passed directly. Finding the item again from the entry
	// goes through the state, so it has to be listed as visible first.
	pstate->visible_ctes = lappend(NIL, cte);
	EXPECT_EQ(GetCTEForRTE(pstate, ref, -1), cte);

	// Any value other than 1 would do as a start; it shows that the search from the child state
	// wrote the count.
	uint32		levels = 9;

	EXPECT_EQ(scanNameSpaceForCTE(make_parsestate(pstate), "c", &levels), cte);
	EXPECT_EQ(levels, 1u);

	// The same query node is turned into a DELETE with no RETURNING list, which has no columns to
	// offer. This has to stay last, since the checks above use the item as a SELECT.
	q->commandType = CMD_DELETE;
	EXPECT_EQ(raised([&] { addRangeTableEntryForCTE(pstate, cte, 0, range_var(nullptr, "c", nullptr, {}, 0), true); }),
			  "0A000: WITH query \"c\" does not have a RETURNING clause @1");
}

TEST_F(ParseRelationTest, AttributeFacts)
{
	ParseState *pstate = state();
	RangeTblEntry *x = from(pstate, range_var(nullptr, "t2", "x", {"c"}));

	EXPECT_EQ(std::string(get_rte_attribute_name(x, 1)), "c");
	EXPECT_EQ(std::string(get_rte_attribute_name(x, 2)), "b");
	// Attribute 0 stands for the whole row and is named "*". Negative numbers are system columns,
	// which the alias list does not rename.
	EXPECT_EQ(std::string(get_rte_attribute_name(x, 0)), "*");
	EXPECT_EQ(std::string(get_rte_attribute_name(x, -1)), "ctid");

	Relation	t2 = relation_open(kT2, AccessShareLock);
	Relation	w = relation_open(kWithOids, AccessShareLock);
	Relation	d = relation_open(kDropped, AccessShareLock);
	const struct
	{
		Relation	rel;
		const char *name;
		// Whether system columns may match. With false, ctid gives 0, the same answer as for an
		// unknown name. The name oid matches only in w, which has OIDs, and gives 0 for t2 even
		// with true.
		bool		sysColOK;
		int			attnum;
	}			cases[] = {
		{t2, "a", true, 1},
		{t2, "b", false, 2},
		{t2, "ctid", true, -1},
		{t2, "ctid", false, 0},
		{t2, "oid", true, 0},
		{w, "oid", true, -2},
		{w, "ctid", true, -1},
		{w, "tableoid", true, -7},
		{d, "c", true, 3},
		{d, "nosuch", true, 0},
	};

	for (const auto &c : cases)
		EXPECT_EQ(attnameAttNum(c.rel, c.name, c.sysColOK), c.attnum) << c.name;
	// This look-up takes no relation, so a name that is not a system column, such as a, simply
	// gives 0.
	EXPECT_EQ(systemColumnNumber("xmin"), -3);
	EXPECT_EQ(systemColumnNumber("a"), 0);

	EXPECT_EQ(std::string(attnumAttName(t2, 2)), "b");
	EXPECT_EQ(std::string(attnumAttName(w, -2)), "oid");
	EXPECT_EQ(attnumTypeId(t2, 2), ty::text);
	EXPECT_EQ(attnumTypeId(t2, -1), ty::tid);
	EXPECT_EQ(attnumCollationId(t2, -1), InvalidOid);
	EXPECT_EQ(attnumCollationId(t2, 2), 100u);
	EXPECT_EQ(raised([&] { attnumAttName(t2, 3); }), "XX000: invalid attribute number 3");
	// The relations may be closed only here, because the cases and the checks above use the open
	// Relation pointers.
	relation_close(d, AccessShareLock);
	relation_close(w, AccessShareLock);
	relation_close(t2, AccessShareLock);

	/* system columns through a relation entry: the OID column only with OIDs */
	RangeTblEntry *wr = from(pstate, range_var(nullptr, "w"));
	Var		   *ctid = reinterpret_cast<Var *>(scanRTEForColumn(pstate, x, const_cast<char *>("ctid"), -1));

	ASSERT_NE(ctid, nullptr);
	EXPECT_EQ(ctid->varattno, -1);
	EXPECT_EQ(ctid->vartype, ty::tid);
	// System columns are recorded too, so reading ctid leaves the mark -1.
	EXPECT_EQ(selected(x), (std::vector<int>{-1}));
	EXPECT_EQ(scanRTEForColumn(pstate, x, const_cast<char *>("oid"), -1), nullptr);

	Var		   *oid = reinterpret_cast<Var *>(scanRTEForColumn(pstate, wr, const_cast<char *>("oid"), -1));

	ASSERT_NE(oid, nullptr);
	EXPECT_EQ(oid->varattno, -2);
	// The entry of w was added second to this state, after x, so its Vars carry varno 2.
	EXPECT_EQ(oid->varno, 2u);
}

TEST_F(ParseRelationTest, QueryTreeSearches)
{
	/* a temporary relation found only inside a sub-select of the target list */
	RangeTblEntry *tmp = addRangeTableEntry(nullptr, range_var(nullptr, "tmp"), nullptr, false, true);
	RangeTblEntry *t2 = addRangeTableEntry(nullptr, range_var(nullptr, "t2"), nullptr, false, true);
	Query	   *inner = makeNode(Query);
	Query	   *outer = makeNode(Query);
	SubLink    *sublink = makeNode(SubLink);

	inner->commandType = CMD_SELECT;
	outer->commandType = CMD_SELECT;
	// The outer query first refers to a permanent table alone, which gives the false answer. After
	// the sub-select is hung into its target list, a true answer can come only from descending
	// into that sub-select, because its own range table does not change.
	outer->rtable = lappend(NIL, t2);
	EXPECT_FALSE(isQueryUsingTempRelation(outer));
	inner->rtable = lappend(NIL, tmp);
	sublink->subselect = reinterpret_cast<Node *>(inner);
	outer->targetList = lappend(NIL, makeTargetEntry(reinterpret_cast<Expr *>(sublink), 1, pstrdup("s"), false));
	EXPECT_TRUE(isQueryUsingTempRelation(inner));
	EXPECT_TRUE(isQueryUsingTempRelation(outer));

	RowMarkClause *rc = makeNode(RowMarkClause);

	// The outer range table has a single entry, so the mark for index 2 shows that the search
	// compares the rti of the marks and does not consult the range table.
	rc->rti = 2;
	outer->rowMarks = lappend(NIL, rc);
	EXPECT_EQ(get_parse_rowmark(outer, 2), rc);
	EXPECT_EQ(get_parse_rowmark(outer, 1), nullptr);
}

TEST_F(ParseRelationTest, LateralVisibility)
{
	const char *text = "SELECT * FROM t2 FULL JOIN LATERAL (SELECT b) s";
	ParseState *pstate = state(text);
	RangeTblEntry *t2 = addRangeTableEntry(pstate, range_var(nullptr, "t2"), nullptr, true, true);

	addRTEtoQuery(pstate, t2, true, true, true);

	// This is the item held in the state's own name space, so changing its flags below directly
	// changes what the following look-ups see.
	NameSpaceItem *item = static_cast<NameSpaceItem *>(list_nth(pstate->name_space, 0));

	// The two flags together describe an entry that can be seen just from a LATERAL item and may
	// not be referenced from there, as on the left of the FULL JOIN in the text.
	item->only_in_lateral = true;
	item->lateral_allowed = false;
	/* outside a LATERAL item the entry is not there at all */
	EXPECT_EQ(colNameToVar(pstate, const_cast<char *>("b"), false, 44), nullptr);
	EXPECT_EQ(refnameRangeTblEntry(pstate, nullptr, "t2", 44, nullptr), nullptr);

	// The entry is now found but may not be used, so the look-ups raise a report where they gave a
	// null result before.
	pstate->in_lateral_item = true;

	// Column and table look-ups are expected to raise the same report, so the text is shared.
	// Location 44 appears as @45.
	const char *refused = "42P10: invalid reference to FROM-clause entry for table \"t2\" DETAIL: The combining "
		"JOIN type must be INNER or LEFT for a LATERAL reference. @45";

	EXPECT_EQ(raised([&] { colNameToVar(pstate, const_cast<char *>("b"), false, 44); }), refused);
	EXPECT_EQ(raised([&] { refnameRangeTblEntry(pstate, nullptr, "t2", 44, nullptr); }), refused);
	/* the target of the statement gets a hint instead */
	pstate->target_rte = t2;
	EXPECT_EQ(raised([&] { check_lateral_ref_ok(pstate, item, 44); }),
			  "42P10: invalid reference to FROM-clause entry for table \"t2\" HINT: There is an entry for table "
			  "\"t2\", but it cannot be referenced from this part of the query. @45");

	/* allowed from a lateral position: resolved */
	item->lateral_allowed = true;
	// The statement's target is still set at this point; once the reference is allowed, that no
	// longer matters and both look-ups succeed.
	EXPECT_NE(colNameToVar(pstate, const_cast<char *>("b"), false, 44), nullptr);
	EXPECT_EQ(refnameRangeTblEntry(pstate, nullptr, "t2", 44, nullptr), t2);

	/* an item without visible columns is skipped by column look-ups */
	item->columns_visible = false;
	EXPECT_EQ(colNameToVar(pstate, const_cast<char *>("b"), false, 44), nullptr);
	// Column and table names have separate flags. Hiding the columns above is followed by a column
	// look-up, and this second flag is needed for the table name to disappear as well.
	item->table_name_visible = false;
	EXPECT_EQ(refnameRangeTblEntry(pstate, nullptr, "t2", 44, nullptr), nullptr);
}
