/*
 * parse_coerce_test.cpp
 *	  Type coercion over the casts, categories and preferred types of the
 *	  run's cluster: the pathway of (source, target, context) as a table,
 *	  length functions, the node built for each pathway, untyped literals
 *	  read at analysis, common types, clause coercions and row values
 *	  converted to named composite types.
 *
 * Each test runs alone in a fresh process that starts a stand-alone server
 * over its own copy of the cluster and works inside one transaction.
 */
#include "node_checks.h"
#include "vq_test.h"
#include "vq_test_catalog.h"
#include "vq_test_child.h"
#include "vq_test_datadir.h"
#include "vq_test_dirs.h"
#include "vq_test_fixture.h"

#include <fstream>
#include <string>
#include <vector>

#include "access/heapam.h"
#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/heap.h"
#include "catalog/inheritance.h"
#include "catalog/indexing.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_inherits.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_class.h"
#include "catalog/vq_type.h"
#include "catalog/vq_type_oids.h"
#include "catalog/vq_type_writer.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "parser/parse_coerce.h"
#include "parser/parse_node.h"
#include "storage/lock.h"
#include "utils/builtins.h"
#include "utils/errcodes.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache_rels.h"
#include "utils/lsyscache_types.h"
#include "utils/rel.h"
#include "utils/syscache.h"

namespace
{

// The helpers create their domains and tables here. Nothing in these tests commits, so what they
// create lives in the test's own transaction, inside the scratch copy of the cluster.
constexpr Oid kPublic = namespace_oid::public_;
// A varchar modifier is the declared length plus this header size, so varchar(5) carries 9. The
// tests write 5 + kVarHeader to keep the declared length readable.
constexpr int32 kVarHeader = 4;

/*
 * In the fresh process: a stand-alone server over a copy of the run's
 * cluster, inside a transaction.  False (after a failure) when it could
 * not be had.
 */
bool
start_session(std::string *area)
{
	*area = make_scratch_dir("coerce");
	// An empty name is how a failed scratch directory shows. ADD_FAILURE records the failure
	// without returning, which a function with a bool result needs: the fatal ASSERT macros return
	// nothing and so compile in void functions alone.
	if (area->empty())
	{
		ADD_FAILURE() << "no scratch directory";
		return false;
	}

	const std::string dir = *area + "/data";

	// The copy has to be in place first: the settings below are appended to a file inside it, and
	// the server is started on it.
	if (!vq_test_fixture_copy(dir))
		return false;
	{
		// The inner block closes the stream, so the added line is written out before the server
		// starts and reads the file. Append mode keeps the settings that came with the copy.
		std::ofstream conf(dir + "/vortaq.conf", std::ios::app);

		conf << "fsync = off\n";
	}
	vq_test_start_standalone(dir.c_str(), (*area + "/log").c_str());

	// The context that is current before the transaction starts is put back afterwards, so the
	// nodes and lists a test builds are allocated there and not in whatever context
	// StartTransactionCommand leaves current.
	MemoryContext mine = CurrentMemoryContext;

	SetCurrentStatementStartTimestamp();
	StartTransactionCommand();
	SwitchToMemoryContext(mine);
	return true;
}

// Fixture for the tests below. A test body starts with session() and returns at once when it is
// false, because the catalogs, the memory context and the transaction that everything else needs
// exist after a true answer and not before.
class CoercionTest : public ::testing::Test
{
protected:
	/* Whether this is the fresh process with its session; the caller returns when not. */
	bool session()
	{
		// False at this point is no failure: the body is meant to run in the fresh process, and
		// anywhere else it has nothing to do.
		if (!vq_test_in_fresh_process())
			return false;
		return start_session(&area_);
	}

	// The scratch directory of this test, with the cluster copy under "data" and the server's
	// output in "log".
	std::string area_;
};

// This and the next two helpers hand out list members by position, counted from 0 underneath. The
// list must be long enough, and the caller casts the untyped pointer or compares it with a node it
// already holds.
void *
first_of(List *l)
{
	return list_nth(l, 0);
}

void *
second_of(List *l)
{
	return list_nth(l, 1);
}

void *
third_of(List *l)
{
	return list_nth(l, 2);
}

// A column reference to stand for an expression of the given type. It is column 1 of range table
// entry 1 at the current query level, without a collation; a typmod of -1 means no modifier and a
// location of -1 no known position. Each call makes a new node, so comparing pointers tells
// whether a conversion returned its input or wrapped it.
Node *
var_of(Oid type, int32 typmod = -1, int location = -1)
{
	Var		   *v = makeVar(1, 1, type, typmod, InvalidOid, 0);

	v->location = location;
	return reinterpret_cast<Node *>(v);
}

// An untyped string literal as the parser would make it: its type is unknown until a coercion
// reads it. The text is copied, so the node does not point into the C++ string constant.
Node *
literal(const char *text, int location = -1)
{
	return reinterpret_cast<Node *>(make_const(nullptr, makeString(pstrdup(text)), location));
}

// Names a pathway so that a failed comparison prints words instead of enum numbers. The switch has
// no default, which lets a compiler warn about an enumerator without a case; a value outside the
// enum comes out as "?".
const char *
path_name(VqCoercionPath p)
{
	switch (p)
	{
		case VQ_PATH_NONE:
			return "none";
		case VQ_PATH_FUNCTION:
			return "function";
		case VQ_PATH_RELABEL:
			return "relabel";
		case VQ_PATH_ARRAY_ELEMENTS:
			return "array elements";
		case VQ_PATH_VIA_IO:
			return "via I/O";
	}
	return "?";
}

/* A domain over base with the base's modifier typmod, in public. */
Oid
create_domain(const char *name, Oid base, int32 typmod)
{
	char		category;
	bool		preferred;
	int16		len;
	bool		byval;
	char		align;
	Oid			input;
	Oid			ioparam;
	Oid			output;
	bool		varlena;

	// A domain value is stored just as a value of its base type, so length, passing by value,
	// alignment, storage, collation and output function are taken from the base. The category is
	// copied as well, which is why a domain over int4 counts as numeric.
	get_type_category_preferred(base, &category, &preferred);
	get_typlenbyvalalign(base, &len, &byval, &align);
	getTypeInputInfo(base, &input, &ioparam);
	getTypeOutputInfo(base, &output, &varlena);

	// Type kind 'd' makes this a domain, with base and typmod recorded as what it stands for:
	// create_domain("code", varchar, 9) is a domain over varchar(5). Input goes through domain_in
	// instead of the base's input function. The domain is not marked preferred, whatever its base
	// is.
	const Oid	oid = TypeCreate(InvalidOid, name, kPublic, InvalidOid, 0, role_oid::bootstrap_superuser, len, 'd', category, false,
								 ',', fn_oid::domain_in, output, InvalidOid, InvalidOid, InvalidOid,
								 InvalidOid, InvalidOid, InvalidOid, false, InvalidOid, base, nullptr,
								 nullptr, byval, align, get_typstorage(base), typmod, 0, false,
								 get_typcollation(base));

	// Rows written by the current command are invisible to it. Without this step the lookups that
	// follow in the same transaction would not find the new type.
	CommandCounterIncrement();
	return oid;
}

/* A table of the given columns in public; its row type. */
Oid
create_table(const char *name, const std::vector<std::pair<const char *, Oid>> &cols,
			 Oid oftype = InvalidOid)
{
	TupleDesc	desc = CreateTemplateTupleDesc(static_cast<int>(cols.size()), false);

	for (size_t i = 0; i < cols.size(); i++)
	{
		// Attribute numbers start at 1, hence i + 1. Columns get no modifier, and the next line
		// gives each the default collation of its type.
		TupleDescInitEntry(desc, static_cast<int>(i + 1), cols[i].first, cols[i].second, -1, 0);
		TupleDescInitEntryCollation(desc, static_cast<int>(i + 1), get_typcollation(cols[i].second));
	}

	// A valid oftype makes this a typed table, declared as being of that composite type. The
	// coercion functions work on types, so the callers get the row type back and not the table's
	// own oid.
	const Oid	relid = heap_create_with_catalog(name, kPublic, 0, InvalidOid, InvalidOid, oftype,
												 role_oid::bootstrap_superuser, desc,
												 NIL, RELKIND_RELATION, RELPERSISTENCE_PERMANENT, false,
												 false, true, 0, ONCOMMIT_NOOP, 0, true, false, false);

	CommandCounterIncrement();
	return get_rel_type_id(relid);
}

/* Records that child's table inherits from parent's (row types given). */
void
inherit(Oid childType, Oid parentType)
{
	// Inheritance links tables, not types, so both row types are first traced back to the tables
	// they belong to.
	const Oid	child = get_typ_typrelid(childType);
	const Oid	parent = get_typ_typrelid(parentType);
	Relation	inh = heap_open(relation_oid::vq_inherits, RowExclusiveLock);
	Datum		values[Natts_vq_inherits] = {};
	bool		nulls[Natts_vq_inherits] = {};

	values[Anum_vq_inherits_inhrelid - 1] = ObjectIdGetDatum(child);
	values[Anum_vq_inherits_inhparent - 1] = ObjectIdGetDatum(parent);
	// The sequence number gives the parent's place among the child's parents. It is fixed at 1,
	// which fits a child with a single parent; a second parent of the same child would need the
	// next number.
	values[Anum_vq_inherits_inhseqno - 1] = Int32GetDatum(1);

	HeapTuple	tup = heap_form_tuple(RelationGetDescr(inh), values, nulls);

	simple_heap_insert(inh, tup);
	// Inserting the heap row leaves the catalog's indexes untouched. Without this call an index
	// lookup would not find the new link.
	CatalogUpdateIndexes(inh, tup);
	relation_close(inh, RowExclusiveLock);

	Relation	cls = heap_open(relation_oid::vq_class, RowExclusiveLock);
	// A copy is needed because the row is changed below; the cached tuple itself is shared and
	// must not be written to.
	HeapTuple	row = SearchSysCacheCopy(RelationByOid, ObjectIdGetDatum(parent));

	// A fatal failure returns from this helper alone, and the calling test goes on.
	ASSERT_NE(row, nullptr);
	// The row's columns start t_hoff bytes after the tuple header, and the fixed-width leading
	// ones can be laid over the catalog struct. The flag marks the parent as a table that may have
	// children; the link row was inserted directly, so nothing else here sets it.
	reinterpret_cast<FormData_vq_class *>(reinterpret_cast<char *>(row->t_data) + row->t_data->t_hoff)
		->relhassubclass = true;
	simple_heap_update(cls, &row->t_self, row);
	CatalogUpdateIndexes(cls, row);
	relation_close(cls, RowExclusiveLock);
	// Makes both the link and the changed parent row visible to the inheritance checks that
	// follow.
	CommandCounterIncrement();
}

// Runs one table of conversions through two functions: find_coercion_pathway must name the path
// and the function, and can_coerce_type must say yes exactly where a path exists. Binary
// coercibility, the conversions accepted without a path, and type categories follow.
TEST_F(CoercionTest, PathwaysFollowTheClusterCasts)
{
	if (!session())
		return;

	// The domain has no modifier and no default, so in the table it shows just the step down to
	// its base: to int8 it uses int48, the cast function of int4.
	const Oid	dom = create_domain("posint", type_oid::int4, -1);
	struct Case
	{
		// One conversion and its expected answer. func is 0 where no function is called: for no
		// path, a relabelling, the text form, or arrays whose elements need just a relabelling.
		Oid			source;
		Oid			target;
		CoercionContext context;
		VqCoercionPath path;
		Oid			func;
	};
	const CoercionContext I = COERCION_IMPLICIT;
	const CoercionContext A = COERCION_ASSIGNMENT;
	const CoercionContext E = COERCION_EXPLICIT;
	const std::vector<Case> cases = {
		/* a function cast usable from its own context up */
		{type_oid::int4, type_oid::int8, I, VQ_PATH_FUNCTION, fn_oid::int48},
		{type_oid::int8, type_oid::int4, I, VQ_PATH_NONE, 0},
		{type_oid::int8, type_oid::int4, A, VQ_PATH_FUNCTION, fn_oid::int84},
		{type_oid::int8, type_oid::int4, E, VQ_PATH_FUNCTION, fn_oid::int84},
		{type_oid::bool_, type_oid::int4, A, VQ_PATH_NONE, 0},
		{type_oid::bool_, type_oid::int4, E, VQ_PATH_FUNCTION, fn_oid::bool_int4},
		/* binary casts */
		{type_oid::int4, type_oid::oid, I, VQ_PATH_RELABEL, 0},
		{type_oid::oid, type_oid::int4, I, VQ_PATH_NONE, 0},
		{type_oid::oid, type_oid::int4, A, VQ_PATH_RELABEL, 0},
		{type_oid::text, type_oid::varchar, I, VQ_PATH_RELABEL, 0},
		{type_oid::int4, type_oid::int4, I, VQ_PATH_RELABEL, 0},
		/* a domain converts as its base type, both ways */
		{dom, type_oid::int4, I, VQ_PATH_RELABEL, 0},
		{type_oid::int4, dom, I, VQ_PATH_RELABEL, 0},
		{dom, type_oid::int8, I, VQ_PATH_FUNCTION, fn_oid::int48},
		{type_oid::int8, dom, A, VQ_PATH_FUNCTION, fn_oid::int84},
		/* no cast row: through the text form into a string type, or out of one explicitly */
		{type_oid::int4, type_oid::text, I, VQ_PATH_NONE, 0},
		{type_oid::int4, type_oid::text, A, VQ_PATH_VIA_IO, 0},
		{type_oid::int4, type_oid::text, E, VQ_PATH_VIA_IO, 0},
		{type_oid::text, type_oid::int4, A, VQ_PATH_NONE, 0},
		{type_oid::text, type_oid::int4, E, VQ_PATH_VIA_IO, 0},
		{type_oid::int4, type_oid::bool_, A, VQ_PATH_NONE, 0},
		/* an explicit-only cast row blocks the text-form path to a string type */
		{type_oid::int4, type_oid::char_, A, VQ_PATH_NONE, 0},
		{type_oid::int4, type_oid::char_, E, VQ_PATH_FUNCTION, fn_oid::i4tochar},
		{type_oid::xml, type_oid::text, A, VQ_PATH_NONE, 0},
		{type_oid::xml, type_oid::text, E, VQ_PATH_FUNCTION, fn_oid::xmltotext},
		{type_oid::int8, type_oid::char_, A, VQ_PATH_VIA_IO, 0},
		/* arrays element by element */
		{type_oid::_int4, type_oid::_int8, I, VQ_PATH_ARRAY_ELEMENTS, fn_oid::int48},
		{type_oid::_int8, type_oid::_int4, I, VQ_PATH_NONE, 0},
		{type_oid::_int8, type_oid::_int4, A, VQ_PATH_ARRAY_ELEMENTS, fn_oid::int84},
		{type_oid::_text, type_oid::_varchar, I, VQ_PATH_ARRAY_ELEMENTS, 0},
		{type_oid::_oid, type_oid::_int4, A, VQ_PATH_ARRAY_ELEMENTS, 0},
		/* an element path through the text form makes the whole array go that way */
		{type_oid::_int4, type_oid::_text, A, VQ_PATH_VIA_IO, 0},
		{type_oid::_int4, type_oid::_text, I, VQ_PATH_NONE, 0},
		/* the vector types are never converted element by element */
		{type_oid::_int4, type_oid::_int2, A, VQ_PATH_ARRAY_ELEMENTS, fn_oid::i4toi2},
		{type_oid::_int4, type_oid::int2vector, A, VQ_PATH_NONE, 0},
		{type_oid::_int4, type_oid::int2vector, E, VQ_PATH_NONE, 0},
		{type_oid::_oid, type_oid::oidvector, A, VQ_PATH_NONE, 0},
		{type_oid::_int4, type_oid::oidvector, E, VQ_PATH_NONE, 0},
	};

	for (const Case &c : cases)
	{
		// A value that no case expects. Where 0 is expected, it proves that the lookup cleared the
		// function itself and did not just leave the variable alone.
		Oid			func = 12345;
		// The target comes before the source here, the reverse of the order in the table and in
		// can_coerce_type.
		const VqCoercionPath path = find_coercion_pathway(c.target, c.source, c.context, &func);

		EXPECT_STREQ(path_name(path), path_name(c.path))
			<< format_type_be(c.source) << " -> " << format_type_be(c.target) << " in context " << c.context;
		EXPECT_EQ(func, c.func) << format_type_be(c.source) << " -> " << format_type_be(c.target);

		/* can_coerce_type agrees for plain types */
		Oid			in = c.source;
		// can_coerce_type takes arrays of types, so a single pair is passed as the addresses of
		// two variables.
		Oid			out = c.target;

		// The two functions can be held to the same answer because the table has no untyped
		// literals, pseudo-types or row types, which can_coerce_type accepts on other grounds.
		EXPECT_EQ(can_coerce_type(1, &in, &out, c.context), c.path != VQ_PATH_NONE)
			<< format_type_be(c.source) << " -> " << format_type_be(c.target);
	}

	/* Binary coercibility: equal, domain to base, pseudo-types, implicit binary casts only. */
	struct Binary
	{
		// Binary coercibility is stricter than a relabel pathway and runs one way. int4 to the
		// domain is a relabel in the table above yet false here, while the domain to int4 is true;
		// oid to int4 is false because its cast needs assignment context.
		Oid			source;
		Oid			target;
		bool		expected;
	};
	const std::vector<Binary> binary = {
		{type_oid::int4, type_oid::int4, true},
		{dom, type_oid::int4, true},
		{type_oid::int4, dom, false},
		{type_oid::int4, type_oid::oid, true},
		{type_oid::oid, type_oid::int4, false},
		{type_oid::text, type_oid::varchar, true},
		{type_oid::int4, type_oid::int8, false},
		{type_oid::_int4, type_oid::anyarray, true},
		{type_oid::int4, type_oid::anyarray, false},
		{type_oid::int4, type_oid::anynonarray, true},
		{type_oid::_int4, type_oid::anynonarray, false},
		{type_oid::int4, type_oid::anyenum, false},
		{type_oid::int4, type_oid::record, false},
	};

	for (const Binary &b : binary)
		EXPECT_EQ(IsBinaryCoercible(b.source, b.target), b.expected)
			<< format_type_be(b.source) << " -> " << format_type_be(b.target);

	/* What can_coerce_type accepts without a path. */
	Oid			unknown = type_oid::unknown;
	Oid			any = type_oid::any;
	Oid			int4 = type_oid::int4;
	Oid			anyelem = type_oid::anyelement;
	Oid			text = type_oid::text;

	// An untyped literal is accepted for int4 before its text is looked at; whether it reads as a
	// number shows later, when it is coerced. The polymorphic and "any" targets take a value of a
	// concrete type as it stands.
	EXPECT_TRUE(can_coerce_type(1, &unknown, &int4, COERCION_IMPLICIT));
	EXPECT_TRUE(can_coerce_type(1, &text, &any, COERCION_IMPLICIT));
	EXPECT_TRUE(can_coerce_type(1, &int4, &anyelem, COERCION_IMPLICIT));

	Oid			inputs[2] = {type_oid::int4, type_oid::text};
	Oid			targets[2] = {type_oid::int8, type_oid::int4};

	// One pair that fails makes the whole argument list fail. int4 to int8 is implicit but text to
	// int4 is not, so two arguments give false, while the same arrays cut to the first pair give
	// true.
	EXPECT_FALSE(can_coerce_type(2, inputs, targets, COERCION_IMPLICIT));
	EXPECT_TRUE(can_coerce_type(1, inputs, targets, COERCION_IMPLICIT));

	/* Categories and preferred types as the cluster's type rows have them. */
	EXPECT_EQ(TypeCategory(type_oid::text), 'S');
	EXPECT_EQ(TypeCategory(type_oid::int4), 'N');
	EXPECT_EQ(TypeCategory(type_oid::_int4), 'A');
	EXPECT_EQ(TypeCategory(dom), 'N');
	EXPECT_TRUE(IsPreferredType('S', type_oid::text));
	// A zero category matches whatever category the type has, so this asks just whether float8 is
	// preferred. With a category given both must hold: text is preferred but not in 'N', and
	// varchar is in 'S' but not preferred.
	EXPECT_TRUE(IsPreferredType('\0', type_oid::float8));
	EXPECT_FALSE(IsPreferredType('N', type_oid::text));
	EXPECT_FALSE(IsPreferredType('S', type_oid::varchar));
}

/*
 * Pathways are kept per process: a repeated lookup is answered from what
 * was kept, and a new cast row or a changed type row makes the next lookup
 * read the catalogs again.
 */
TEST_F(CoercionTest, KeptPathwaysGoWithCastAndTypeChanges)
{
	if (!session())
		return;

	Oid			func = 12345;

	/* no cast row from bool to int2, and int2 is no string type */
	EXPECT_STREQ(path_name(find_coercion_pathway(type_oid::int2, type_oid::bool_, COERCION_EXPLICIT, &func)),
				 "none");

	// The counter is read after the first lookup, so the repeated one must raise it by exactly 1.
	// The kept answer is "none", which shows that failed lookups are kept too.
	uint64		hits = vq_coercion_path_cache_hits();

	EXPECT_STREQ(path_name(find_coercion_pathway(type_oid::int2, type_oid::bool_, COERCION_EXPLICIT, &func)),
				 "none");
	EXPECT_EQ(vq_coercion_path_cache_hits(), hits + 1);

	/* a new cast row is seen at once: the kept answer is gone */
	vq_test_catalog_add_cast(60960, type_oid::bool_, type_oid::int2, InvalidOid, 'e', 'i');
	// Read again once the cast row is in, so that just the next lookup is measured. An unchanged
	// counter afterwards means the answer came from the catalogs. The row added has explicit
	// context and the text-form method, hence "via I/O" without a function.
	hits = vq_coercion_path_cache_hits();
	EXPECT_STREQ(path_name(find_coercion_pathway(type_oid::int2, type_oid::bool_, COERCION_EXPLICIT, &func)),
				 "via I/O");
	EXPECT_EQ(func, InvalidOid);
	EXPECT_EQ(vq_coercion_path_cache_hits(), hits);

	/* a domain over int4 reaches int8 through int4's cast, until its base type becomes int8 */
	const Oid	dom = create_domain("kept_dom", type_oid::int4, -1);

	EXPECT_STREQ(path_name(find_coercion_pathway(type_oid::int8, dom, COERCION_IMPLICIT, &func)), "function");
	EXPECT_EQ(func, fn_oid::int48);
	hits = vq_coercion_path_cache_hits();
	EXPECT_STREQ(path_name(find_coercion_pathway(type_oid::int8, dom, COERCION_IMPLICIT, &func)), "function");
	EXPECT_EQ(vq_coercion_path_cache_hits(), hits + 1);

	// Changes the domain's base type directly in its catalog row. Nothing but typbasetype is
	// altered: the length and the other storage facts remain those of int4, so the domain now
	// serves for pathway lookups and not for holding values.
	Relation	types = heap_open(relation_oid::vq_type, RowExclusiveLock);
	HeapTuple	row = SearchSysCacheCopy(TypeByOid, ObjectIdGetDatum(dom));

	ASSERT_NE(row, nullptr);
	reinterpret_cast<FormData_vq_type *>(reinterpret_cast<char *>(row->t_data) + row->t_data->t_hoff)->typbasetype =
		type_oid::int8;
	simple_heap_update(types, &row->t_self, row);
	CatalogUpdateIndexes(types, row);
	relation_close(types, RowExclusiveLock);
	// Makes the changed row visible and lets the change reach what the process has kept; the
	// lookup below depends on both.
	CommandCounterIncrement();

	func = 12345;
	hits = vq_coercion_path_cache_hits();
	// The domain's base is now int8 itself, so source and target are the same type underneath: a
	// relabelling, with the function reset from 12345 to 0.
	EXPECT_STREQ(path_name(find_coercion_pathway(type_oid::int8, dom, COERCION_IMPLICIT, &func)), "relabel");
	EXPECT_EQ(func, InvalidOid);
	EXPECT_EQ(vq_coercion_path_cache_hits(), hits);
}

// A length function is a cast from a type to itself that applies a modifier, such as varchar to
// varchar(5). An array type answers with the function of its element type and the element-wise
// path; a type without such a cast gives no path and function 0.
TEST_F(CoercionTest, LengthFunctionsComeFromTheTypesOwnCastRow)
{
	if (!session())
		return;

	struct Case
	{
		Oid			type;
		VqCoercionPath path;
		Oid			func;
	};
	const std::vector<Case> cases = {
		{type_oid::varchar, VQ_PATH_FUNCTION, fn_oid::varchar},
		{type_oid::bpchar, VQ_PATH_FUNCTION, fn_oid::bpchar},
		{type_oid::numeric, VQ_PATH_FUNCTION, fn_oid::numeric},
		{type_oid::interval, VQ_PATH_FUNCTION, fn_oid::interval_scale},
		{type_oid::_varchar, VQ_PATH_ARRAY_ELEMENTS, fn_oid::varchar},
		{type_oid::_numeric, VQ_PATH_ARRAY_ELEMENTS, fn_oid::numeric},
		{type_oid::int4, VQ_PATH_NONE, 0},
		{type_oid::_int4, VQ_PATH_NONE, 0},
		{type_oid::text, VQ_PATH_NONE, 0},
	};

	for (const Case &c : cases)
	{
		Oid			func = 12345;

		EXPECT_STREQ(path_name(find_typmod_coercion_function(c.type, &func)), path_name(c.path))
			<< format_type_be(c.type);
		EXPECT_EQ(func, c.func) << format_type_be(c.type);
	}
}

// coerce_to_target_type converts the type first and then applies the modifier, so the expected
// trees nest from the inside out. The parse state is null until the hook test, since nothing
// before it needs one. The same input nodes are used again and again, which works because a
// conversion wraps its input and leaves it unchanged.
TEST_F(CoercionTest, EachPathwayBuildsItsNode)
{
	if (!session())
		return;

	/* function */
	Node	   *arg = var_of(type_oid::int4);
	FuncExpr   *f = as_node<FuncExpr>(coerce_to_target_type(nullptr, arg, type_oid::int4, type_oid::int8, -1,
													   COERCION_IMPLICIT, COERCE_EXPLICIT_CAST, 17),
								 T_FuncExpr);

	// Stops the test before a null pointer is used, should the coercion have built another kind of
	// node.
	ASSERT_NE(f, nullptr);
	EXPECT_EQ(f->funcid, fn_oid::int48);
	EXPECT_EQ(f->funcresulttype, type_oid::int8);
	EXPECT_EQ(f->funcformat, COERCE_EXPLICIT_CAST);
	// The position is that of the cast, 17; the column reference inside has none.
	EXPECT_EQ(f->location, 17);
	ASSERT_EQ(list_length(f->args), 1);
	EXPECT_EQ(first_of(f->args), arg);

	/* relabel */
	RelabelType *r = as_node<RelabelType>(coerce_to_target_type(nullptr, arg, type_oid::int4, type_oid::oid, -1,
														   COERCION_IMPLICIT, COERCE_IMPLICIT_CAST, 5),
									 T_RelabelType);

	ASSERT_NE(r, nullptr);
	EXPECT_EQ(r->resulttype, type_oid::oid);
	EXPECT_EQ(r->resulttypmod, -1);
	EXPECT_EQ(r->relabelformat, COERCE_IMPLICIT_CAST);
	EXPECT_EQ(r->location, 5);
	EXPECT_EQ(reinterpret_cast<Node *>(r->arg), arg);

	/* via I/O */
	CoerceViaIO *io = as_node<CoerceViaIO>(coerce_to_target_type(nullptr, arg, type_oid::int4, type_oid::text, -1,
															COERCION_ASSIGNMENT, COERCE_IMPLICIT_CAST, -1),
									  T_CoerceViaIO);

	// Assignment context is needed to get here: the pathway table has no implicit path from int4
	// to text.
	ASSERT_NE(io, nullptr);
	EXPECT_EQ(io->resulttype, type_oid::text);
	EXPECT_EQ(reinterpret_cast<Node *>(io->arg), arg);

	/* array elements, with and without a length step */
	Node	   *arr = var_of(type_oid::_int4);
	ArrayCoerceExpr *ac = as_node<ArrayCoerceExpr>(coerce_to_target_type(nullptr, arr, type_oid::_int4,
																	 type_oid::_int8, -1, COERCION_IMPLICIT,
																	 COERCE_EXPLICIT_CAST, 3),
											  T_ArrayCoerceExpr);

	// The function recorded is the one applied to an element, int48, while the result type is the
	// array type.
	ASSERT_NE(ac, nullptr);
	EXPECT_EQ(ac->elemfuncid, fn_oid::int48);
	EXPECT_EQ(ac->resulttype, type_oid::_int8);
	EXPECT_EQ(ac->resulttypmod, -1);
	EXPECT_TRUE(ac->isExplicit);
	EXPECT_EQ(ac->location, 3);

	Node	   *varr = var_of(type_oid::_varchar);

	// Source and target type are the same, so the modifier 9 is the sole reason for a node. One
	// array node holds the element's length function and the modifier.
	ac = as_node<ArrayCoerceExpr>(coerce_to_target_type(nullptr, varr, type_oid::_varchar, type_oid::_varchar,
												   5 + kVarHeader, COERCION_ASSIGNMENT, COERCE_IMPLICIT_CAST, -1),
							 T_ArrayCoerceExpr);
	ASSERT_NE(ac, nullptr);
	EXPECT_EQ(ac->elemfuncid, fn_oid::varchar);
	EXPECT_EQ(ac->resulttypmod, 5 + kVarHeader);
	EXPECT_FALSE(ac->isExplicit);

	/* the length function gets the modifier and whether the cast is explicit */
	for (const CoercionForm form : {COERCE_EXPLICIT_CAST, COERCE_IMPLICIT_CAST})
	{
		// Both rounds use assignment context and differ in the form alone, so the third argument
		// is shown to follow the form. It decides what varchar does with a value that is too long:
		// an explicit cast cuts it to 3 characters, an implicit one raises an error unless the
		// excess is blanks.
		Node	   *v = var_of(type_oid::varchar);

		f = as_node<FuncExpr>(coerce_to_target_type(nullptr, v, type_oid::varchar, type_oid::varchar, 3 + kVarHeader,
											   COERCION_ASSIGNMENT, form, -1),
						 T_FuncExpr);
		ASSERT_NE(f, nullptr);
		EXPECT_EQ(f->funcid, fn_oid::varchar);
		// The arguments are the value, the modifier as an int4 constant and the explicit flag as a
		// boolean constant.
		ASSERT_EQ(list_length(f->args), 3);
		EXPECT_EQ(first_of(f->args), v);

		Const	   *mod = as_node<Const>(static_cast<Node *>(second_of(f->args)), T_Const);
		Const	   *isexplicit = as_node<Const>(static_cast<Node *>(third_of(f->args)), T_Const);

		ASSERT_NE(mod, nullptr);
		ASSERT_NE(isexplicit, nullptr);
		EXPECT_EQ(mod->consttype, type_oid::int4);
		EXPECT_EQ(DatumGetInt32(mod->constvalue), 3 + kVarHeader);
		EXPECT_EQ(isexplicit->consttype, type_oid::bool_);
		EXPECT_EQ(DatumGetBool(isexplicit->constvalue), form != COERCE_IMPLICIT_CAST);
	}

	/* the same modifier again: no length step */
	Node	   *v5 = var_of(type_oid::varchar, 5 + kVarHeader);

	// Both modifiers are 9, so neither step has work to do and the very same node comes back.
	EXPECT_EQ(coerce_to_target_type(nullptr, v5, type_oid::varchar, type_oid::varchar, 5 + kVarHeader,
									COERCION_ASSIGNMENT, COERCE_IMPLICIT_CAST, -1),
			  v5);

	/* a type step below a length step is shown as implicit */
	f = as_node<FuncExpr>(coerce_to_target_type(nullptr, arg, type_oid::int4, type_oid::varchar, 5 + kVarHeader,
										   COERCION_ASSIGNMENT, COERCE_EXPLICIT_CAST, -1),
					 T_FuncExpr);
	// Two steps for one written cast: the text form turns the int4 into a varchar, then the length
	// function limits it to 5. Just the outer step keeps the explicit form, so the expression
	// displays as a single cast.
	ASSERT_NE(f, nullptr);
	EXPECT_EQ(f->funcid, fn_oid::varchar);
	EXPECT_EQ(f->funcformat, COERCE_EXPLICIT_CAST);
	io = as_node<CoerceViaIO>(static_cast<Node *>(first_of(f->args)), T_CoerceViaIO);
	ASSERT_NE(io, nullptr);
	EXPECT_EQ(io->coerceformat, COERCE_IMPLICIT_CAST);
	EXPECT_EQ(io->resulttype, type_oid::varchar);

	/* not allowed: null, the caller words the error */
	EXPECT_EQ(coerce_to_target_type(nullptr, arg, type_oid::int4, type_oid::bool_, -1, COERCION_ASSIGNMENT,
									COERCE_IMPLICIT_CAST, -1),
			  nullptr);

	/* COLLATE stays on top, the outermost one alone */
	Node	   *t = var_of(type_oid::text);
	// Two COLLATE clauses are stacked, default below and C on top, to show which one survives a
	// conversion.
	CollateClauseExpr *inner = makeNode(CollateClauseExpr);
	CollateClauseExpr *outer = makeNode(CollateClauseExpr);

	inner->arg = reinterpret_cast<Expr *>(t);
	inner->collOid = collation_oid::default_;
	inner->location = 1;
	outer->arg = reinterpret_cast<Expr *>(inner);
	outer->collOid = collation_oid::C;
	outer->location = 2;

	CollateClauseExpr *top = as_node<CollateClauseExpr>(
		coerce_to_target_type(nullptr, reinterpret_cast<Node *>(outer), type_oid::text, type_oid::varchar,
							  4 + kVarHeader, COERCION_ASSIGNMENT, COERCE_IMPLICIT_CAST, -1),
		T_CollateClauseExpr);

	ASSERT_NE(top, nullptr);
	// The clause on top is a new node with the old collation and position; the tree passed in is
	// not modified.
	EXPECT_NE(top, outer);
	EXPECT_EQ(top->collOid, collation_oid::C);
	EXPECT_EQ(top->location, 2);
	// Below the clause stands the length call, then the relabelling from text to varchar, then the
	// bare column. The inner COLLATE is gone, since the outermost clause alone settles the
	// collation.
	f = as_node<FuncExpr>(reinterpret_cast<Node *>(top->arg), T_FuncExpr);
	ASSERT_NE(f, nullptr);
	EXPECT_EQ(f->funcid, fn_oid::varchar);
	r = as_node<RelabelType>(static_cast<Node *>(first_of(f->args)), T_RelabelType);
	ASSERT_NE(r, nullptr);
	EXPECT_EQ(reinterpret_cast<Node *>(r->arg), t);

	/* coerce_type itself pushes a conversion under a COLLATE */
	top = as_node<CollateClauseExpr>(coerce_type(nullptr, reinterpret_cast<Node *>(inner), type_oid::text,
											type_oid::varchar, -1, COERCION_IMPLICIT, COERCE_IMPLICIT_CAST, -1),
								T_CollateClauseExpr);
	ASSERT_NE(top, nullptr);
	EXPECT_EQ(top->collOid, collation_oid::default_);
	EXPECT_EQ(nodeTag(top->arg), T_RelabelType);

	/* pseudo-types: unchanged, a domain relabelled to its base for anyarray */
	EXPECT_EQ(coerce_type(nullptr, arg, type_oid::int4, type_oid::anyelement, -1, COERCION_IMPLICIT,
						  COERCE_IMPLICIT_CAST, -1),
			  arg);
	// An array already fits anyarray, and a pseudo-type gives nothing concrete to convert to, so
	// the node itself is returned.
	EXPECT_EQ(coerce_type(nullptr, arr, type_oid::_int4, type_oid::anyarray, -1, COERCION_IMPLICIT,
						  COERCE_IMPLICIT_CAST, -1),
			  arr);

	// A domain over an array is not itself an array type. It is therefore relabelled, and to
	// int4[], the base type, not to anyarray.
	const Oid	intarr = create_domain("intarr", type_oid::_int4, -1);
	Node	   *darr = var_of(intarr);

	r = as_node<RelabelType>(coerce_type(nullptr, darr, intarr, type_oid::anyarray, -1, COERCION_IMPLICIT,
									COERCE_IMPLICIT_CAST, 9),
						T_RelabelType);
	ASSERT_NE(r, nullptr);
	EXPECT_EQ(r->resulttype, type_oid::_int4);
	EXPECT_EQ(r->location, 9);

	/* domains: the check above the conversion, the base's length step below it */
	const Oid	code = create_domain("code", type_oid::varchar, 5 + kVarHeader);
	// The call passes -1 as modifier; the 9 comes from the domain's own definition. From the top
	// the tree reads domain check, varchar limited to 5, text-form conversion, int4 column. The
	// check has to be outermost so that it sees the finished value.
	CoerceToDomain *d = as_node<CoerceToDomain>(coerce_to_target_type(nullptr, arg, type_oid::int4, code, -1,
																 COERCION_ASSIGNMENT, COERCE_IMPLICIT_CAST, 4),
										   T_CoerceToDomain);

	ASSERT_NE(d, nullptr);
	EXPECT_EQ(d->resulttype, code);
	EXPECT_EQ(d->resulttypmod, -1);
	EXPECT_EQ(d->location, 4);
	f = as_node<FuncExpr>(reinterpret_cast<Node *>(d->arg), T_FuncExpr);
	ASSERT_NE(f, nullptr);
	EXPECT_EQ(f->funcid, fn_oid::varchar);
	EXPECT_EQ(DatumGetInt32(reinterpret_cast<Const *>(second_of(f->args))->constvalue), 5 + kVarHeader);
	io = as_node<CoerceViaIO>(static_cast<Node *>(first_of(f->args)), T_CoerceViaIO);
	ASSERT_NE(io, nullptr);
	EXPECT_EQ(io->resulttype, type_oid::varchar);

	/* binary-compatible into a domain: the check, no relabelling */
	d = as_node<CoerceToDomain>(coerce_to_target_type(nullptr, t, type_oid::text, code, -1, COERCION_IMPLICIT,
												 COERCE_EXPLICIT_CAST, -1),
						   T_CoerceToDomain);
	// Text can stand for varchar without conversion, so the length call takes the column directly.
	// The same step in the COLLATE case above has a relabel node in between. The explicit form
	// belongs to the domain node and the length call below is implicit.
	ASSERT_NE(d, nullptr);
	f = as_node<FuncExpr>(reinterpret_cast<Node *>(d->arg), T_FuncExpr);
	ASSERT_NE(f, nullptr);
	EXPECT_EQ(f->funcformat, COERCE_IMPLICIT_CAST);
	EXPECT_EQ(first_of(f->args), t);
	// Text is no domain, so there is nothing to check and the argument comes back as it is.
	EXPECT_EQ(coerce_to_domain(t, InvalidOid, -1, type_oid::text, COERCE_IMPLICIT_CAST, -1, false, false), t);

	/* a parameter hook's answer replaces the conversion */
	ParseState *pstate = make_parsestate(nullptr);
	Param	   *param = makeNode(Param);
	static Node *hooked;

	// The variable is static so that the lambda needs no capture; a lambda without captures can
	// serve as a plain function pointer.
	hooked = var_of(type_oid::int8);
	param->paramtype = type_oid::unknown;
	pstate->param_coercion_hook = [](ParseState *, Param *, Oid target, int32, int) -> Node * {
		return target == type_oid::int8 ? hooked : nullptr;
	};
	// The hook answers for int8, and its node is returned as it stands, with no cast built on top.
	EXPECT_EQ(coerce_type(pstate, reinterpret_cast<Node *>(param), type_oid::int4, type_oid::int8, -1,
						  COERCION_IMPLICIT, COERCE_IMPLICIT_CAST, -1),
			  hooked);
	// For oid the hook returns null, which means it has no answer. The ordinary path from int4 to
	// oid then applies, a relabelling.
	param->paramtype = type_oid::int4;
	EXPECT_EQ(nodeTag(coerce_type(pstate, reinterpret_cast<Node *>(param), type_oid::int4, type_oid::oid, -1,
								  COERCION_IMPLICIT, COERCE_IMPLICIT_CAST, -1)),
			  T_RelabelType);

	/* asked for a conversion it cannot make: an internal error */
	CaughtError e = catch_error([&] {
		(void) coerce_type(nullptr, t, type_oid::text, type_oid::int4, -1, COERCION_IMPLICIT,
						   COERCE_IMPLICIT_CAST, -1);
	});

	// coerce_type expects a conversion that is known to exist, so a caller checks with
	// can_coerce_type first. coerce_to_target_type makes that check itself and returns null, as
	// the int4 to boolean case above shows.
	EXPECT_EQ(e.message, "failed to find conversion function from text to integer");
}

// An untyped literal is run through the target type's input function while the query is analysed,
// so the result is a constant and a malformed value fails at that moment. The cases differ in
// where the modifier is applied and in which position is kept.
TEST_F(CoercionTest, UntypedLiteralsAreReadDuringAnalysis)
{
	if (!session())
		return;

	ParseState *pstate = make_parsestate(nullptr);

	// Error positions are worked out from this text. The literal starts at offset 7, counted from
	// 0, and a reported cursor position counts from 1.
	pstate->source_text = "SELECT 'abc'::int4";

	/* a literal: a new constant of the target type, at the literal's place */
	Node	   *lit = literal("42", 7);
	Const	   *c = as_node<Const>(coerce_to_target_type(pstate, lit, type_oid::unknown, type_oid::int4, -1,
													COERCION_EXPLICIT, COERCE_EXPLICIT_CAST, 11),
							  T_Const);

	ASSERT_NE(c, nullptr);
	EXPECT_NE(reinterpret_cast<Node *>(c), lit);
	EXPECT_EQ(c->consttype, type_oid::int4);
	EXPECT_EQ(c->consttypmod, -1);
	EXPECT_EQ(c->constlen, 4);
	EXPECT_TRUE(c->constbyval);
	EXPECT_FALSE(c->constisnull);
	EXPECT_EQ(DatumGetInt32(c->constvalue), 42);
	// The literal's 7 is kept and not the cast's 11, unlike the function node in the previous
	// test, which takes the position of the cast.
	EXPECT_EQ(c->location, 7);

	/* text gets its collation */
	c = as_node<Const>(coerce_type(pstate, literal("x"), type_oid::unknown, type_oid::text, -1, COERCION_IMPLICIT,
							  COERCE_IMPLICIT_CAST, -1),
				  T_Const);
	ASSERT_NE(c, nullptr);
	EXPECT_EQ(c->constcollid, collation_oid::default_);

	/* a null literal stays null */
	Value	   *nullval = makeInteger(0);

	// Retagging the value turns it into a null for make_const; the integer 0 it was made with
	// plays no part.
	nullval->type = T_Null;

	Node	   *null = reinterpret_cast<Node *>(make_const(nullptr, nullval, 3));

	c = as_node<Const>(coerce_type(pstate, null, type_oid::unknown, type_oid::int8, -1, COERCION_IMPLICIT,
							  COERCE_IMPLICIT_CAST, -1),
				  T_Const);
	ASSERT_NE(c, nullptr);
	EXPECT_TRUE(c->constisnull);
	EXPECT_EQ(c->consttype, type_oid::int8);

	/* an input error is raised now, at the literal */
	CaughtError e = catch_error([&] {
		(void) coerce_to_target_type(pstate, literal("abc", 7), type_oid::unknown, type_oid::int4, -1,
									 COERCION_EXPLICIT, COERCE_EXPLICIT_CAST, 12);
	});

	EXPECT_EQ(e.message, "invalid input syntax for integer: \"abc\"");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_INVALID_TEXT_REPRESENTATION);
	// Offset 7 becomes position 8. The cast's own location, 12, would have given 13.
	EXPECT_EQ(e.cursorpos, 8);
	// Reading a literal may push an error context entry to supply the position. After the error
	// has been caught, none may be left on the stack.
	EXPECT_EQ(error_context_stack, nullptr);

	/* interval reads its modifier: full range, no fractional seconds */
	const int32 second0 = (0x7FFF << 16) | 0;

	c = as_node<Const>(coerce_to_target_type(pstate, literal("1.6 seconds"), type_oid::unknown, type_oid::interval,
										second0, COERCION_EXPLICIT, COERCE_EXPLICIT_CAST, -1),
				  T_Const);
	// The result is a bare constant that carries the modifier, with no length call above it: the
	// interval input function has already applied it.
	ASSERT_NE(c, nullptr);
	EXPECT_EQ(c->consttypmod, second0);

	// With no fractional digits 1.6 seconds rounds to 2. The result is compared with the output
	// for "2 seconds" and not with a fixed string, so the interval output style does not matter;
	// the reading with -1 shows that the modifier caused the rounding.
	const std::string rounded = OidOutputFunctionCall(fn_oid::interval_out, c->constvalue);
	const std::string exact = OidOutputFunctionCall(
		fn_oid::interval_out, OidInputFunctionCall(fn_oid::interval_in, const_cast<char *>("1.6 seconds"),
												   type_oid::interval, -1));

	EXPECT_EQ(rounded, OidOutputFunctionCall(fn_oid::interval_out,
											 OidInputFunctionCall(fn_oid::interval_in, const_cast<char *>("2 seconds"),
																  type_oid::interval, -1)));
	EXPECT_NE(rounded, exact);

	/* other types read with -1 and get their modifier from the length function */
	for (const CoercionForm form : {COERCE_EXPLICIT_CAST, COERCE_IMPLICIT_CAST})
	{
		FuncExpr   *f = as_node<FuncExpr>(coerce_to_target_type(pstate, literal("abcdef"), type_oid::unknown,
														   type_oid::varchar, 3 + kVarHeader,
														   COERCION_ASSIGNMENT, form, -1),
									 T_FuncExpr);

		// For varchar(3) the constant still holds the whole "abcdef" with modifier -1. Shortening
		// it, or refusing it when the cast is implicit, is left to the length call above, which is
		// told by its third argument which applies.
		ASSERT_NE(f, nullptr);
		EXPECT_EQ(f->funcid, fn_oid::varchar);
		c = as_node<Const>(static_cast<Node *>(first_of(f->args)), T_Const);
		ASSERT_NE(c, nullptr);
		EXPECT_EQ(c->consttype, type_oid::varchar);
		EXPECT_EQ(c->consttypmod, -1);
		EXPECT_EQ(DatumGetBool(reinterpret_cast<Const *>(third_of(f->args))->constvalue),
				  form == COERCE_EXPLICIT_CAST);
	}

	/* a domain whose base has a modifier: the check above an implicit length call */
	const Oid	code = create_domain("code", type_oid::varchar, 5 + kVarHeader);
	CoerceToDomain *d = as_node<CoerceToDomain>(coerce_to_target_type(pstate, literal("abc"), type_oid::unknown,
																 code, -1, COERCION_ASSIGNMENT,
																 COERCE_EXPLICIT_CAST, -1),
										   T_CoerceToDomain);

	ASSERT_NE(d, nullptr);
	EXPECT_EQ(d->resulttype, code);
	EXPECT_EQ(d->coercionformat, COERCE_EXPLICIT_CAST);

	FuncExpr   *len = as_node<FuncExpr>(reinterpret_cast<Node *>(d->arg), T_FuncExpr);

	ASSERT_NE(len, nullptr);
	EXPECT_EQ(len->funcid, fn_oid::varchar);
	EXPECT_EQ(len->funcformat, COERCE_IMPLICIT_CAST);
	EXPECT_EQ(DatumGetInt32(reinterpret_cast<Const *>(second_of(len->args))->constvalue), 5 + kVarHeader);
	// The flag is true although the call itself is marked implicit. The mark affects how the
	// expression is displayed; the flag follows the cast as it was written, which was explicit.
	EXPECT_TRUE(DatumGetBool(reinterpret_cast<Const *>(third_of(len->args))->constvalue));
	c = as_node<Const>(static_cast<Node *>(first_of(len->args)), T_Const);
	ASSERT_NE(c, nullptr);
	EXPECT_EQ(c->consttype, type_oid::varchar);

	/* anyelement takes the literal as it is; anyarray hands it to its input function */
	lit = literal("{1}", 7);
	EXPECT_EQ(coerce_type(pstate, lit, type_oid::unknown, type_oid::anyelement, -1, COERCION_IMPLICIT,
						  COERCE_IMPLICIT_CAST, -1),
			  lit);
	// The literal is still untyped afterwards, so a later step can settle its type.
	EXPECT_EQ(exprType(lit), type_oid::unknown);
	e = catch_error([&] {
		(void) coerce_type(pstate, lit, type_oid::unknown, type_oid::anyarray, -1, COERCION_IMPLICIT,
						   COERCE_IMPLICIT_CAST, -1);
	});
	// The input function of anyarray is expected to refuse, and the error points at the literal:
	// offset 7, position 8.
	EXPECT_TRUE(e.raised);
	EXPECT_EQ(e.cursorpos, 8);
}

// select_common_type goes through the expressions from left to right with a candidate type and
// passes over untyped ones. A newcomer of the same category takes over when the candidate is not
// preferred and converts to it implicitly but not back. int2, int4, int8 moves twice and ends at
// int8, decided by index 2.
TEST_F(CoercionTest, CommonTypes)
{
	if (!session())
		return;

	ParseState *pstate = make_parsestate(nullptr);

	pstate->source_text = "SELECT CASE WHEN true THEN 1 ELSE 'x'::text END";

	const Oid	dom = create_domain("posint", type_oid::int4, -1);
	struct Case
	{
		// The inputs in order, counted from 0. For a domain followed by int4 the index is 0: the
		// domain is reduced to int4, so the second expression changes nothing.
		std::vector<Oid> types;
		Oid			expected;
		int			decided;	/* index of the expression that decided */
	};
	const Oid	U = type_oid::unknown;
	const std::vector<Case> cases = {
		{{U, U}, type_oid::text, 0},
		{{U, type_oid::int4, U}, type_oid::int4, 1},
		{{type_oid::int4, type_oid::int4}, type_oid::int4, 0},
		/* the first converts implicitly to the second, not back: the second wins */
		{{type_oid::int4, type_oid::int8}, type_oid::int8, 1},
		{{type_oid::int8, type_oid::int4}, type_oid::int8, 0},
		{{type_oid::int2, type_oid::int4, type_oid::int8}, type_oid::int8, 2},
		{{type_oid::int4, type_oid::oid}, type_oid::oid, 1},
		/* each converts implicitly to the other (bpchar with its blanks stripped): the first stays */
		{{type_oid::varchar, type_oid::bpchar}, type_oid::varchar, 0},
		{{type_oid::bpchar, type_oid::varchar}, type_oid::bpchar, 0},
		/* a preferred type never gives way */
		{{type_oid::text, type_oid::bpchar}, type_oid::text, 0},
		{{type_oid::float8, type_oid::numeric}, type_oid::float8, 0},
		{{type_oid::numeric, type_oid::float8}, type_oid::float8, 1},
		/* domains: kept when all agree, else their base types */
		{{dom, dom}, dom, 0},
		{{dom, type_oid::int4}, type_oid::int4, 0},
		{{dom, type_oid::int8}, type_oid::int8, 1},
	};

	for (const Case &c : cases)
	{
		List	   *exprs = NIL;

		// Typed entries become column references and unknown ones untyped literals, each a
		// separate node, so the deciding expression can be told by its pointer.
		for (Oid t : c.types)
			exprs = lappend(exprs, t == U ? literal("1") : var_of(t));

		Node	   *which = nullptr;

		EXPECT_EQ(select_common_type(pstate, exprs, "CASE", &which), c.expected)
			<< format_type_be(c.types[0]) << ", " << format_type_be(c.types[1]);
		EXPECT_EQ(which, list_nth(exprs, c.decided)) << format_type_be(c.types[0]) << ", "
			<< format_type_be(c.types[1]);
	}

	/* categories that do not meet: 0 without a construct, else an error at the newcomer */
	List	   *mixed = lappend(lappend(NIL, var_of(type_oid::int4, -1, 27)), var_of(type_oid::text, -1, 34));

	// Without a construct name the mismatch is reported by the return value, so a caller can try
	// something else. The last argument may be null when the deciding expression is of no
	// interest.
	EXPECT_EQ(select_common_type(pstate, mixed, nullptr, nullptr), InvalidOid);

	CaughtError e = catch_error([&] { (void) select_common_type(pstate, mixed, "CASE", nullptr); });

	EXPECT_EQ(e.message, "CASE types integer and text cannot be matched");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_DATATYPE_MISMATCH);
	// The error points at the text expression at offset 34, the one that did not fit, and not at
	// the integer at 27.
	EXPECT_EQ(e.cursorpos, 35);

	/* into the common type */
	Node	   *i4 = var_of(type_oid::int4);

	EXPECT_EQ(coerce_to_common_type(pstate, i4, type_oid::int4, "CASE/WHEN"), i4);

	FuncExpr   *f = as_node<FuncExpr>(coerce_to_common_type(pstate, i4, type_oid::int8, "CASE/WHEN"), T_FuncExpr);

	ASSERT_NE(f, nullptr);
	EXPECT_EQ(f->funcid, fn_oid::int48);
	EXPECT_EQ(f->funcformat, COERCE_IMPLICIT_CAST);
	// Nobody wrote this cast, so the node has no position of its own.
	EXPECT_EQ(f->location, -1);

	Const	   *c = as_node<Const>(coerce_to_common_type(pstate, literal("7"), type_oid::int8, "IN"), T_Const);

	ASSERT_NE(c, nullptr);
	EXPECT_EQ(c->consttype, type_oid::int8);

	e = catch_error([&] {
		(void) coerce_to_common_type(pstate, var_of(type_oid::text, -1, 34), type_oid::int4, "CASE/ELSE");
	});
	EXPECT_EQ(e.message, "CASE/ELSE could not convert type text to integer");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_CANNOT_COERCE);
	// Text to int4 has no implicit path. The position comes from the expression itself, offset 34,
	// as the function is given no location.
	EXPECT_EQ(e.cursorpos, 35);
}

// WHERE and LIMIT each demand one fixed type. A value that already has it is returned unchanged,
// an untyped literal is read as that type, and anything else must convert at assignment level. In
// the source text below x is at offset 15 and y at 23, which gives the positions 16 and 24.
TEST_F(CoercionTest, ClauseCoercions)
{
	if (!session())
		return;

	ParseState *pstate = make_parsestate(nullptr);

	pstate->source_text = "SELECT 1 WHERE x LIMIT y";

	Node	   *b = var_of(type_oid::bool_);

	EXPECT_EQ(coerce_to_boolean(pstate, b, "WHERE"), b);

	Const	   *c = as_node<Const>(coerce_to_boolean(pstate, literal("true"), "WHERE"), T_Const);

	ASSERT_NE(c, nullptr);
	EXPECT_TRUE(DatumGetBool(c->constvalue));

	/* an explicit-only cast is not enough: assignment context */
	CaughtError e = catch_error([&] { (void) coerce_to_boolean(pstate, var_of(type_oid::int4, -1, 15), "WHERE"); });

	EXPECT_EQ(e.message, "argument of WHERE must be type boolean, not type integer");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_DATATYPE_MISMATCH);
	EXPECT_EQ(e.cursorpos, 16);

	// The call is never run, so its missing argument does not matter. Its result is already
	// boolean, which shows that the test for sets applies even when no conversion is needed.
	FuncExpr   *srf = makeFuncExpr(fn_oid::boolin, type_oid::bool_, NIL, InvalidOid, InvalidOid,
								   COERCE_EXPLICIT_CALL);

	srf->funcretset = true;
	srf->location = 15;
	e = catch_error([&] { (void) coerce_to_boolean(pstate, reinterpret_cast<Node *>(srf), "WHERE"); });
	EXPECT_EQ(e.message, "argument of WHERE must not return a set");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_DATATYPE_MISMATCH);
	EXPECT_EQ(e.cursorpos, 16);

	FuncExpr   *f = as_node<FuncExpr>(coerce_to_specific_type(pstate, var_of(type_oid::int4), type_oid::int8, "LIMIT"),
								 T_FuncExpr);

	ASSERT_NE(f, nullptr);
	EXPECT_EQ(f->funcid, fn_oid::int48);
	EXPECT_EQ(f->funcformat, COERCE_IMPLICIT_CAST);

	/* assignment casts are allowed */
	f = as_node<FuncExpr>(coerce_to_specific_type(pstate, var_of(type_oid::numeric), type_oid::int8, "LIMIT"), T_FuncExpr);
	// numeric to int8 is an assignment cast. A clause accepts it, while the implicit rule used for
	// common types would not.
	ASSERT_NE(f, nullptr);
	EXPECT_EQ(f->funcid, fn_oid::numeric_int8);

	e = catch_error([&] {
		(void) coerce_to_specific_type(pstate, var_of(type_oid::bool_, -1, 23), type_oid::int8, "LIMIT");
	});
	EXPECT_EQ(e.message, "argument of LIMIT must be type bigint, not type boolean");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_DATATYPE_MISMATCH);
	EXPECT_EQ(e.cursorpos, 24);
}

// Covers the ways a row gets a named type: field by field from a ROW expression, by expanding a
// whole-row reference, or as a whole between related row types. In the source text ROW is at
// offset 7, its second field at 14 and the type name at 18.
TEST_F(CoercionTest, RowValuesBecomeNamedCompositeTypes)
{
	if (!session())
		return;

	ParseState *pstate = make_parsestate(nullptr);

	pstate->source_text = "SELECT ROW(1, 2)::pair";

	// The three tables have the same columns on purpose. What sets them apart is identity: the
	// second is declared as of type pair and the third is unrelated to both.
	const Oid	pair = create_table("pair", {{"a", type_oid::int8}, {"b", type_oid::text}});
	const Oid	typed = create_table("typedpair", {{"a", type_oid::int8}, {"b", type_oid::text}}, pair);
	const Oid	other = create_table("other", {{"a", type_oid::int8}, {"b", type_oid::text}});

	// Builds a ROW expression of the anonymous type at offset 7; its form and position should be
	// replaced by those of the cast.
	auto row = [](std::vector<Node *> fields) {
		RowConstructorExpr *r = makeNode(RowConstructorExpr);

		for (Node *n : fields)
			r->args = lappend(r->args, n);
		r->row_typeid = type_oid::record;
		r->row_format = COERCE_IMPLICIT_CAST;
		r->location = 7;
		return reinterpret_cast<Node *>(r);
	};

	/* field by field, in the caller's context */
	Node	   *i4 = var_of(type_oid::int4);
	RowConstructorExpr *r = as_node<RowConstructorExpr>(
		coerce_to_target_type(pstate, row({i4, literal("x")}), type_oid::record, pair, -1, COERCION_EXPLICIT,
							  COERCE_EXPLICIT_CAST, 18),
		T_RowConstructorExpr);

	ASSERT_NE(r, nullptr);
	EXPECT_EQ(r->row_typeid, pair);
	// The row node takes over the explicit form and the position of the cast, while the conversion
	// inside a field is implicit, so one written cast is displayed once.
	EXPECT_EQ(r->row_format, COERCE_EXPLICIT_CAST);
	EXPECT_EQ(r->location, 18);
	ASSERT_EQ(list_length(r->args), 2);

	FuncExpr   *f = as_node<FuncExpr>(static_cast<Node *>(first_of(r->args)), T_FuncExpr);

	ASSERT_NE(f, nullptr);
	EXPECT_EQ(f->funcid, fn_oid::int48);
	EXPECT_EQ(f->funcformat, COERCE_IMPLICIT_CAST);
	EXPECT_EQ(exprType(static_cast<Node *>(second_of(r->args))), type_oid::text);

	/*
	 * The errors name the target type: a catalog's row type, whose name the
	 * built-in type facts give.
	 */
	const Oid	members = type_oid::vq_auth_members;	/* (oid, oid, oid, bool) */
	// A row that must be refused and the expected report. The target has four columns: one field
	// is too few and five are too many. In the last two cases the counts match, but boolean has no
	// implicit path to oid.
	struct Bad
	{
		std::vector<Node *> fields;
		CoercionContext context;
		int			location;
		std::string detail;
		int			cursorpos;
	};
	const std::vector<Bad> bad = {
		{{i4}, COERCION_EXPLICIT, 18, "Input has too few columns.", 19},
		{{i4, i4, i4, literal("t"), i4}, COERCION_EXPLICIT, 18, "Input has too many columns.", 19},
		{{i4, var_of(type_oid::bool_, -1, 14), i4, literal("t")}, COERCION_IMPLICIT, 18,
		 "Cannot cast type boolean to oid in column 2.", 19},
		/* without a location: the field's own position */
		{{i4, var_of(type_oid::bool_, -1, 14), i4, literal("t")}, COERCION_IMPLICIT, -1,
		 "Cannot cast type boolean to oid in column 2.", 15},
	};

	for (const Bad &b : bad)
	{
		// A new row is built for each case. With a cast location of 18 the error is at 19; with -1
		// it falls back to the offending field at 14, which gives 15.
		CaughtError e = catch_error([&] {
			(void) coerce_type(pstate, row(b.fields), type_oid::record, members, -1, b.context,
							   COERCE_EXPLICIT_CAST, b.location);
		});

		EXPECT_EQ(e.message, "cannot cast type record to vq_auth_members");
		EXPECT_EQ(e.detail, b.detail);
		EXPECT_EQ(e.sqlerrcode, ERRCODE_CANNOT_COERCE);
		EXPECT_EQ(e.cursorpos, b.cursorpos) << b.detail;
	}

	/* the same fields in order convert */
	r = as_node<RowConstructorExpr>(coerce_type(pstate, row({i4, i4, i4, literal("t")}), type_oid::record, members, -1,
										   COERCION_IMPLICIT, COERCE_IMPLICIT_CAST, -1),
							   T_RowConstructorExpr);
	ASSERT_NE(r, nullptr);
	// int4 to oid is a binary cast, so the fields are relabelled and no function is called.
	EXPECT_EQ(nodeTag(first_of(r->args)), T_RelabelType);
	EXPECT_EQ(exprType(static_cast<Node *>(third_of(r->args))), type_oid::oid);

	/* a value that is no row */
	CaughtError e = catch_error([&] {
		(void) coerce_type(pstate, var_of(type_oid::record, -1, 2), type_oid::record, members, -1,
						   COERCION_EXPLICIT, COERCE_EXPLICIT_CAST, -1);
	});

	// A plain column of type record has no field list that could be taken apart, so the cast is
	// refused without a detail about columns. Its own offset, 2, supplies the position 3.
	EXPECT_EQ(e.message, "cannot cast type record to vq_auth_members");
	EXPECT_EQ(e.detail, "");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_CANNOT_COERCE);
	EXPECT_EQ(e.cursorpos, 3);

	/* a whole-row reference is expanded into its columns */
	RangeTblEntry *rte = makeNode(RangeTblEntry);

	// The range table has this single entry, so varno 1 in the reference below means the table
	// behind pair.
	rte->rtekind = RTE_RELATION;
	rte->relid = get_typ_typrelid(pair);
	pstate->range_table = lappend(NIL, rte);

	// Attribute number 0 stands for the whole row.
	Var		   *whole = makeVar(1, 0, type_oid::record, -1, InvalidOid, 0);

	whole->location = 9;
	r = as_node<RowConstructorExpr>(coerce_type(pstate, reinterpret_cast<Node *>(whole), type_oid::record, other, -1,
										   COERCION_IMPLICIT, COERCE_IMPLICIT_CAST, -1),
							   T_RowConstructorExpr);
	ASSERT_NE(r, nullptr);
	// Both tables have the same column types, so each field stays a plain column reference. The
	// numbers run from 1, and the position 9 is inherited from the whole-row reference.
	ASSERT_EQ(list_length(r->args), 2);
	for (int i = 0; i < 2; i++)
	{
		Var		   *col = as_node<Var>(static_cast<Node *>(list_nth(r->args, i)), T_Var);

		ASSERT_NE(col, nullptr);
		EXPECT_EQ(col->varattno, i + 1);
		EXPECT_EQ(col->location, 9);
	}

	/* to and from the anonymous row type, and a typed table's rows */
	Oid			in = pair;
	Oid			out = type_oid::record;

	// Both directions are allowed by type alone. From record to a named type this is a promise
	// that coerce_type may still break once it sees the fields, as the refused rows above show;
	// the other way the node is returned unchanged.
	EXPECT_TRUE(can_coerce_type(1, &in, &out, COERCION_IMPLICIT));
	EXPECT_TRUE(can_coerce_type(1, &out, &in, COERCION_IMPLICIT));
	EXPECT_TRUE(IsBinaryCoercible(pair, type_oid::record));

	Node	   *p = var_of(pair);

	EXPECT_EQ(coerce_type(pstate, p, pair, type_oid::record, -1, COERCION_IMPLICIT, COERCE_IMPLICIT_CAST, -1), p);

	Oid			typed_in = typed;
	Oid			other_out = other;

	// A table declared as of pair converts to pair. Its columns match those of the unrelated table
	// just as well, but equal shape alone is not enough.
	EXPECT_TRUE(can_coerce_type(1, &typed_in, &in, COERCION_IMPLICIT));
	EXPECT_FALSE(can_coerce_type(1, &typed_in, &other_out, COERCION_IMPLICIT));

	ConvertRowtypeExpr *cv = as_node<ConvertRowtypeExpr>(coerce_type(pstate, var_of(typed), typed, pair, -1,
																COERCION_IMPLICIT, COERCE_IMPLICIT_CAST, 6),
													T_ConvertRowtypeExpr);

	// Related row types are converted as a whole, in one node, without being split into fields.
	ASSERT_NE(cv, nullptr);
	EXPECT_EQ(cv->resulttype, pair);
	EXPECT_EQ(cv->location, 6);
}

TEST_F(CoercionTest, DroppedColumnsAndInheritance)
{
	if (!session())
		return;

	ParseState *pstate = make_parsestate(nullptr);

	/* a dropped column gets a null placeholder and takes no field */
	const Oid	holes = create_table("holes", {{"a", type_oid::int8}, {"gone", type_oid::int4}, {"b", type_oid::text}});

	// Dropping a column leaves its attribute number in place: the type keeps three attributes,
	// with number 2 marked as dropped. The counter step makes that visible.
	RemoveAttributeById(get_typ_typrelid(holes), 2);
	CommandCounterIncrement();

	RowConstructorExpr *in = makeNode(RowConstructorExpr);

	// Two fields for the two live columns; none is supplied for the dropped one.
	in->args = lappend(lappend(NIL, var_of(type_oid::int4)), literal("x"));
	in->row_typeid = type_oid::record;

	RowConstructorExpr *r = as_node<RowConstructorExpr>(coerce_type(pstate, reinterpret_cast<Node *>(in), type_oid::record,
															   holes, -1, COERCION_IMPLICIT, COERCE_IMPLICIT_CAST, -1),
												   T_RowConstructorExpr);

	ASSERT_NE(r, nullptr);
	// Three results from two fields: the output is laid out by attribute number, so "x" moves from
	// second to third place and a null fills the gap. Without the filler the text would land in
	// the dropped column's slot.
	ASSERT_EQ(list_length(r->args), 3);
	EXPECT_EQ(nodeTag(first_of(r->args)), T_FuncExpr);

	Const	   *hole = as_node<Const>(static_cast<Node *>(second_of(r->args)), T_Const);

	ASSERT_NE(hole, nullptr);
	EXPECT_TRUE(hole->constisnull);
	EXPECT_EQ(hole->consttype, type_oid::int4);
	EXPECT_EQ(exprType(static_cast<Node *>(third_of(r->args))), type_oid::text);

	/* a child table's rows convert to its ancestors', not back */
	const Oid	base = create_table("base", {{"a", type_oid::int4}});
	const Oid	mid = create_table("mid", {{"a", type_oid::int4}});
	const Oid	leaf = create_table("leaf", {{"a", type_oid::int4}});
	const Oid	alone = create_table("alone", {{"a", type_oid::int4}});

	// Builds the chain base, mid, leaf. No row links leaf to base directly, so that case passes
	// just when the search climbs more than one level. The fourth table has the same column but no
	// link and must not convert.
	inherit(mid, base);
	inherit(leaf, mid);

	struct Case
	{
		Oid			source;
		Oid			target;
		bool		expected;
	};
	const std::vector<Case> cases = {
		{mid, base, true},
		{leaf, mid, true},
		{leaf, base, true},
		{base, mid, false},
		{base, leaf, false},
		{alone, base, false},
		{leaf, alone, false},
	};

	for (const Case &c : cases)
	{
		Oid			source = c.source;
		Oid			target = c.target;

		// The inheritance check and the coercion check must agree; nothing but inheritance could
		// allow a conversion between these tables.
		EXPECT_EQ(typeInheritsFrom(c.source, c.target), c.expected) << c.source << " -> " << c.target;
		EXPECT_EQ(can_coerce_type(1, &source, &target, COERCION_IMPLICIT), c.expected)
			<< c.source << " -> " << c.target;
	}

	ConvertRowtypeExpr *cv = as_node<ConvertRowtypeExpr>(coerce_type(pstate, var_of(leaf), leaf, base, -1,
																COERCION_IMPLICIT, COERCE_EXPLICIT_CAST, 4),
													T_ConvertRowtypeExpr);

	ASSERT_NE(cv, nullptr);
	// Two levels are crossed in a single node that goes straight to base, with no step through
	// mid.
	EXPECT_EQ(cv->resulttype, base);
	EXPECT_EQ(cv->convertformat, COERCE_EXPLICIT_CAST);
}

}								/* namespace */
