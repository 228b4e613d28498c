/*
 * Tests of row descriptors (creation, copies with and without constraints,
 * equality, reference counts, building from column definitions and lists)
 * and of conversion maps by position and by name.
 */
#include "vq_test_cluster.h"
#include "tuple_test_support.h"

#include <algorithm>
#include <string>

#include "vq_test_acl.h"

#include "access/tupconvert.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_type_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "nodes/value.h"
#include "port/vq_strings.h"
#include "utils/resowner.h"

using namespace tuple_test;

namespace
{

// Checks the descriptor functions by building small descriptors, changing single fields, and
// comparing the results with literal values. The helpers below make the inputs: a constraint block
// to hang on a descriptor, and the lists and column nodes that the Build functions read. Failures
// go through catch_error, which turns a raised error into a value whose message, detail and SQL
// code can be compared. The two table-driven tests build fresh descriptors for each case, because
// a case's change function modifies them in place. CurrentResourceOwner, the global that one test
// replaces, is put back before that test ends.
class TupleDescTest : public VqCatalogContextTest
{
};

/* A constraint block with the given checks (name, expression) and defaults (column, expression). */
TupleConstraints *
make_constraints(std::vector<std::pair<const char *, const char *>> checks,
				 std::vector<std::pair<int, const char *>> defaults)
{
	// Zeroed memory leaves has_not_null false. A test that wants it sets it on the returned block.
	TupleConstraints *c = palloc0_object<TupleConstraints>();

	c->num_check = static_cast<uint16>(checks.size());
	// At least one entry is allocated, so check points at real memory even for an empty list,
	// while num_check still says 0. The defaults below are handled the same way.
	c->check = palloc0_array<CheckConstraintEntry>(Max(checks.size(), static_cast<size_t>(1)));
	for (size_t i = 0; i < checks.size(); i++)
	{
		// Each string gets its own palloc'd chunk, so the block holds no pointers into string
		// literals and its parts can be freed one by one.
		c->check[i].ccname = pstrdup(checks[i].first);
		c->check[i].ccbin = pstrdup(checks[i].second);
		c->check[i].ccvalid = true;
	}
	c->num_defval = static_cast<uint16>(defaults.size());
	c->defval = palloc0_array<ColumnDefaultEntry>(Max(defaults.size(), static_cast<size_t>(1)));
	for (size_t i = 0; i < defaults.size(); i++)
	{
		// adnum is the column number counted from 1: the pair {2, "{CONST}"} is the default of
		// attrs[1].
		c->defval[i].adnum = static_cast<int16>(defaults[i].first);
		c->defval[i].adbin = pstrdup(defaults[i].second);
	}
	return c;
}

// Appends in argument order, and an empty argument list gives NIL. Items are untyped pointers, so
// the same helper serves column definitions, strings and integers.
List *
plist(std::initializer_list<void *> items)
{
	List	   *l = NIL;

	for (void *item : items)
		l = lappend(l, item);
	return l;
}

// The ids are stored in the list cells themselves, so the result must be read as an OID list and
// not as a list of pointers.
List *
olist(std::initializer_list<Oid> items)
{
	List	   *l = NIL;

	for (Oid item : items)
		l = lappend_oid(l, item);
	return l;
}

// An integer list, with the values held in the cells; -1 goes in unchanged as "no modifier".
List *
ilist(std::initializer_list<int> items)
{
	List	   *l = NIL;

	for (int item : items)
		l = lappend_int(l, item);
	return l;
}

// Builds the node a column definition would parse to, with an unqualified type name that is looked
// up later, so a name that doesn't exist fails in BuildDescForRelation and not here. A storage of
// 0 means that none was given, which leaves the type's own storage in force.
ColumnDef *
column(const char *name, const char *type, bool notnull, char storage = 0, bool setof = false)
{
	ColumnDef  *def = makeNode(ColumnDef);
	TypeName   *tn = makeNode(TypeName);

	tn->names = plist({makeString(pstrdup(type))});
	// This has to be set explicitly: the zero left by makeNode would count as a modifier, while -1
	// means there is none.
	tn->typemod = -1;
	tn->setof = setof;
	def->colname = pstrdup(name);
	def->typeName = tn;
	def->is_local = true;
	def->is_not_null = notnull;
	def->storage = storage;
	return def;
}

}								/* namespace */

TEST_F(TupleDescTest, TemplatesAndEntries)
{
	TupleDesc	empty1 = CreateTemplateTupleDesc(0, false);
	TupleDesc	empty2 = CreateTemplateTupleDesc(0, false);

	EXPECT_EQ(empty1->attrs, nullptr);
	EXPECT_TRUE(equalTupleDescs(empty1, empty2));
	EXPECT_EQ(empty1->tdtypeid, type_oid::record);
	EXPECT_EQ(empty1->tdtypmod, -1);
	EXPECT_EQ(empty1->tdrefcount, -1);

	TupleDesc	desc = make_desc({type_oid::int4, type_oid::text, type_oid::name});
	// attrs is indexed from 0 but columns are numbered from 1, so attrs[1] is column 2, named
	// "c2".
	const AttributeRecord *text = desc->attrs[1];

	EXPECT_EQ(reinterpret_cast<uintptr_t>(desc->attrs[0]) % 8, 0u);
	EXPECT_STREQ(text->attname, "c2");
	EXPECT_EQ(text->atttypid, type_oid::text);
	EXPECT_EQ(text->attlen, -1);
	EXPECT_FALSE(text->attbyval);
	EXPECT_EQ(text->attalign, 'i');
	EXPECT_EQ(text->attstorage, 'x');
	EXPECT_EQ(text->attcollation, collation_oid::default_);
	EXPECT_EQ(text->attnum, 2);
	EXPECT_EQ(text->attcacheoff, -1);
	EXPECT_EQ(text->attstattarget, -1);
	EXPECT_TRUE(text->attislocal);
	EXPECT_EQ(desc->attrs[2]->attlen, 64);
	/* name is not collatable: its values compare as bytes */
	EXPECT_EQ(desc->attrs[2]->attcollation, InvalidOid);

	// Fills column 1 a second time, this time with no name, modifier 5 and two dimensions, to show
	// that the entry takes the new values.
	TupleDescInitEntry(desc, 1, nullptr, type_oid::int4, 5, 2);
	EXPECT_EQ(desc->attrs[0]->attname[0], '\0');
	EXPECT_EQ(desc->attrs[0]->atttypmod, 5);
	EXPECT_EQ(desc->attrs[0]->attndims, 2);
	// The collation is set after the entry because TupleDescInitEntry assigns the type's default;
	// in the other order the C collation would be lost.
	TupleDescInitEntryCollation(desc, 1, collation_oid::C);
	EXPECT_EQ(desc->attrs[0]->attcollation, collation_oid::C);

	// The failed call may leave column 1 partly written, so the rest of the test uses column 2.
	EXPECT_EQ(catch_error([&] { TupleDescInitEntry(desc, 1, "x", 999999, -1, 0); }).message,
			  "cache lookup failed for type 999999");

	/* a descriptor over the caller's records uses them as they are */
	AttributeRecord *recs[1] = {desc->attrs[1]};
	TupleDesc	over = CreateTupleDesc(1, true, recs);

	EXPECT_EQ(over->attrs[0], desc->attrs[1]);
	EXPECT_TRUE(over->tdhasoid);
}

/* A column's name fills its whole field: the name cut to NAMEDATALEN - 1 bytes, then zeros. */
TEST_F(TupleDescTest, EntryNamesAreCutAndZeroPadded)
{
	const std::string long_name(100, 'n');

	// The lengths lie on both sides of the limit: NAMEDATALEN - 1 is the longest name kept whole,
	// and NAMEDATALEN is the first to lose a byte.
	for (size_t length : {size_t(0), size_t(1), size_t(NAMEDATALEN - 2), size_t(NAMEDATALEN - 1),
						  size_t(NAMEDATALEN), size_t(100)})
	{
		SCOPED_TRACE(length);
		TupleDesc	desc = CreateTemplateTupleDesc(1, false);
		const std::string name = long_name.substr(0, length);

		/* Whatever the field held before is overwritten. */
		memset(desc->attrs[0]->attname, 0x7F, NAMEDATALEN);
		TupleDescInitEntry(desc, 1, name.c_str(), type_oid::int4, -1, 0);
		for (size_t i = 0; i < NAMEDATALEN; i++)
		{
			// The fill byte 0x7F is neither 'n' nor zero, so a byte the call leaves unwritten
			// fails at its own position. For length 100 the first NAMEDATALEN - 1 bytes must be
			// 'n' and the last one zero.
			const char	expected = i < std::min(length, size_t(NAMEDATALEN - 1)) ? 'n' : '\0';

			ASSERT_EQ(desc->attrs[0]->attname[i], expected) << "byte " << i;
		}
	}

	TupleDesc	unnamed = CreateTemplateTupleDesc(1, false);

	memset(unnamed->attrs[0]->attname, 0x7F, NAMEDATALEN);
	TupleDescInitEntry(unnamed, 1, nullptr, type_oid::int4, -1, 0);
	for (size_t i = 0; i < NAMEDATALEN; i++)
		ASSERT_EQ(unnamed->attrs[0]->attname[i], '\0') << "byte " << i;
}

TEST_F(TupleDescTest, CopiesWithAndWithoutConstraints)
{
	TupleDesc	desc = make_desc({type_oid::int4, type_oid::text});

	desc->attrs[0]->attnotnull = true;
	desc->attrs[1]->atthasdef = true;
	desc->tdtypeid = 70000;
	desc->tdtypmod = 3;
	desc->constr = make_constraints({{"positive", "{OPEXPR}"}}, {{2, "{CONST}"}});
	// Set by hand to agree with attnotnull on the first column, as the helper doesn't derive it.
	desc->constr->has_not_null = true;

	TupleDesc	plain = CreateTupleDescCopy(desc);

	// The plain copy has no constraint block, so the column flags that refer to one must be
	// cleared with it. The row type and its modifier are kept.
	EXPECT_FALSE(plain->attrs[0]->attnotnull);
	EXPECT_FALSE(plain->attrs[1]->atthasdef);
	EXPECT_EQ(plain->constr, nullptr);
	EXPECT_EQ(plain->tdtypeid, 70000u);
	EXPECT_EQ(plain->tdtypmod, 3);
	EXPECT_NE(plain->attrs[0], desc->attrs[0]);

	TupleDesc	full = CreateTupleDescCopyConstr(desc);

	EXPECT_TRUE(full->attrs[0]->attnotnull);
	EXPECT_TRUE(full->attrs[1]->atthasdef);
	ASSERT_NE(full->constr, nullptr);
	// Different addresses with equal text show a deep copy, which is what lets full be freed below
	// without touching the strings of desc.
	EXPECT_NE(full->constr->check[0].ccname, desc->constr->check[0].ccname);
	EXPECT_STREQ(full->constr->check[0].ccname, "positive");
	EXPECT_STREQ(full->constr->defval[0].adbin, "{CONST}");
	EXPECT_TRUE(full->constr->has_not_null);
	EXPECT_TRUE(equalTupleDescs(full, desc));
	EXPECT_FALSE(equalTupleDescs(plain, desc));
	FreeTupleDesc(full);
	FreeTupleDesc(plain);
}

TEST_F(TupleDescTest, Equality)
{
	struct Case
	{
		const char *name;
		// A plain function pointer, so the lambdas in the table can't capture anything and work on
		// the descriptor they are given.
		void		(*change) (TupleDesc);
		bool		equal;
	};
	const Case cases[] = {
		{"identical", [](TupleDesc) {}, true},
		{"cache offsets, relation and number are not compared",
		 [](TupleDesc d) { d->attrs[0]->attcacheoff = 0; d->attrs[0]->attrelid = 5; d->attrs[0]->attnum = 9; }, true},
		{"checks in another order", [](TupleDesc d) {
			 // The same two checks at swapped indexes: comparing position by position would call
			 // these descriptors different, so checks have to be matched by content.
			 d->constr = make_constraints({{"b", "{B}"}, {"a", "{A}"}}, {{1, "{D}"}});
		 }, true},
		{"a default on another column", [](TupleDesc d) {
			 d->constr = make_constraints({{"a", "{A}"}, {"b", "{B}"}}, {{2, "{D}"}});
		 }, false},
		{"a check with another expression", [](TupleDesc d) {
			 d->constr = make_constraints({{"a", "{A}"}, {"b", "{C}"}}, {{1, "{D}"}});
		 }, false},
		{"no constraint block", [](TupleDesc d) { d->constr = nullptr; }, false},
		{"another name", [](TupleDesc d) { d->attrs[1]->attname[1] = 'z'; }, false},
		{"another modifier", [](TupleDesc d) { d->attrs[1]->atttypmod = 7; }, false},
		{"dropped", [](TupleDesc d) { d->attrs[0]->attisdropped = true; }, false},
		{"another row type", [](TupleDesc d) { d->tdtypeid = 1; }, false},
		{"with object ids", [](TupleDesc d) { d->tdhasoid = true; }, false},
	};

	for (const Case &c : cases)
	{
		TupleDesc	a = make_desc({type_oid::int4, type_oid::text});
		TupleDesc	b = make_desc({type_oid::int4, type_oid::text});

		a->constr = make_constraints({{"a", "{A}"}, {"b", "{B}"}}, {{1, "{D}"}});
		b->constr = make_constraints({{"a", "{A}"}, {"b", "{B}"}}, {{1, "{D}"}});
		c.change(b);
		EXPECT_EQ(equalTupleDescs(a, b), c.equal) << c.name;
		// Asked both ways round, since a comparison that walks one side's constraints could miss a
		// difference that shows from the other side.
		EXPECT_EQ(equalTupleDescs(b, a), c.equal) << c.name << " (swapped)";
	}
}

TEST_F(TupleDescTest, ReferenceCountsAreTrackedByTheResourceOwner)
{
	ResourceOwner saved = CurrentResourceOwner;
	ResourceOwner owner = ResourceOwnerCreate(nullptr, "test");

	CurrentResourceOwner = owner;

	TupleDesc	desc = make_desc({type_oid::int4});

	// A new descriptor starts at -1, which means it isn't counted. Zero turns counting on, and
	// without it the increments below would not be allowed.
	desc->tdrefcount = 0;
	// Each increment also records the reference with CurrentResourceOwner, so the owner has to be
	// in place before this call.
	IncrTupleDescRefCount(desc);
	IncrTupleDescRefCount(desc);
	EXPECT_EQ(desc->tdrefcount, 2);
	DecrTupleDescRefCount(desc);
	EXPECT_EQ(desc->tdrefcount, 1);
	DecrTupleDescRefCount(desc);	/* frees it */
	// Both references were given back, so the owner no longer lists desc and forgetting it again
	// is an error. By now desc is just an address to look up and must not be read.
	EXPECT_TRUE(catch_error([&] { ResourceOwnerForgetTupleDesc(owner, desc); }).raised);

	// The old owner is restored first, because an owner must not be deleted while it is the
	// current one. It must also hold no references by then.
	CurrentResourceOwner = saved;
	ResourceOwnerDelete(owner);
}

TEST_F(TupleDescTest, BuildDescForRelation)
{
	/* The column types' USAGE is checked: the bootstrap superuser holds it without a catalog. */
	VqTestAsRole superuser(role_oid::bootstrap_superuser);
	List	   *schema = plist({column("id", "int4", true), column("body", "text", false, 'e'),
									 column("tags", "text", false)});

	// One array bound of -1, meaning no stated size, makes the third column a text array, hence
	// attndims 1 below.
	static_cast<ColumnDef *>(list_nth(schema, 2))->typeName->arrayBounds = plist({makeInteger(-1)});

	TupleDesc	desc = BuildDescForRelation(schema);

	ASSERT_EQ(desc->natts, 3);
	EXPECT_FALSE(desc->tdhasoid);
	EXPECT_STREQ(desc->attrs[0]->attname, "id");
	EXPECT_TRUE(desc->attrs[0]->attnotnull);
	EXPECT_EQ(desc->attrs[1]->attstorage, 'e');
	EXPECT_EQ(desc->attrs[1]->attcollation, collation_oid::default_);
	EXPECT_EQ(desc->attrs[2]->attndims, 1);
	ASSERT_NE(desc->constr, nullptr);
	// The NOT NULL on "id" is enough to create the constraint block, which then holds no checks.
	// The next call has no such column and gets no block at all.
	EXPECT_TRUE(desc->constr->has_not_null);
	EXPECT_EQ(desc->constr->num_check, 0);

	EXPECT_EQ(BuildDescForRelation(plist({column("a", "int4", false)}))->constr, nullptr);

	// int4 exists, so the error can come from SETOF alone and not from the type lookup.
	CaughtError setof = catch_error([&] { BuildDescForRelation(plist({column("s", "int4", false, 0, true)})); });

	EXPECT_EQ(setof.message, "column \"s\" cannot be declared SETOF");
	EXPECT_EQ(setof.sqlerrcode, ERRCODE_INVALID_TABLE_DEFINITION);

	CaughtError unknown = catch_error([&] { BuildDescForRelation(plist({column("u", "nosuchtype", false)})); });

	EXPECT_EQ(unknown.message, "type \"nosuchtype\" does not exist");
}

TEST_F(TupleDescTest, BuildDescFromLists)
{
	// The four lists run in parallel: names, types, modifiers and collations, one item per column.
	// int4 gets collation 0 as it has none, and the text column's C replaces its type's default.
	TupleDesc	desc = BuildDescFromLists(plist({makeString(pstrdup("a")), makeString(pstrdup("b"))}),
										  olist({type_oid::int4, type_oid::text}), ilist({-1, 12}), olist({0, collation_oid::C}));

	ASSERT_EQ(desc->natts, 2);
	EXPECT_STREQ(desc->attrs[1]->attname, "b");
	EXPECT_EQ(desc->attrs[1]->atttypmod, 12);
	EXPECT_EQ(desc->attrs[1]->attcollation, collation_oid::C);
	EXPECT_EQ(desc->attrs[0]->attndims, 0);
}

TEST_F(TupleDescTest, ConversionByPosition)
{
	const char *msg = "returned row structure does not match the structure of the table";

	struct Case
	{
		const char *name;
		std::vector<Oid> in;
		std::vector<Oid> out;
		void		(*change) (TupleDesc in, TupleDesc out);
		// Looked at in the cases without an error; a case with a detail leaves the loop body
		// before this is compared.
		bool		needs_map;
		const char *detail;		/* null: no error */
	};
	// Dropped columns don't count towards the column totals. With input int4, dropped int2, text
	// and output int4, text, both sides have two live columns and match, yet a map is needed
	// because text is column 3 on one side and column 2 on the other. The modifier case compares 1
	// with 2 on the same type, which is why its detail names integer twice.
	const Case cases[] = {
		{"same columns and type", {type_oid::int4, type_oid::text}, {type_oid::int4, type_oid::text}, [](TupleDesc, TupleDesc) {}, false, nullptr},
		{"output modifier -1 accepts any input modifier", {type_oid::int4, type_oid::text}, {type_oid::int4, type_oid::text},
		 [](TupleDesc in, TupleDesc) { in->attrs[1]->atttypmod = 20; }, false, nullptr},
		{"another row type needs a map", {type_oid::int4}, {type_oid::int4},
		 [](TupleDesc, TupleDesc out) { out->tdtypeid = 80000; }, true, nullptr},
		{"dropped input column skipped", {type_oid::int4, type_oid::int2, type_oid::text}, {type_oid::int4, type_oid::text},
		 [](TupleDesc in, TupleDesc) { in->attrs[1]->attisdropped = true; }, true, nullptr},
		{"type mismatch", {type_oid::int4, type_oid::text}, {type_oid::int4, type_oid::int8}, [](TupleDesc, TupleDesc) {}, false,
		 "Returned type text does not match expected type bigint in column 2."},
		{"modifier mismatch", {type_oid::int4}, {type_oid::int4},
		 [](TupleDesc in, TupleDesc out) { in->attrs[0]->atttypmod = 1; out->attrs[0]->atttypmod = 2; }, false,
		 "Returned type integer does not match expected type integer in column 1."},
		{"too few input columns", {type_oid::int4}, {type_oid::int4, type_oid::text}, [](TupleDesc, TupleDesc) {}, false,
		 "Number of returned columns (1) does not match expected column count (2)."},
		{"too many input columns", {type_oid::int4, type_oid::text, type_oid::int2}, {type_oid::int4}, [](TupleDesc, TupleDesc) {}, false,
		 "Number of returned columns (3) does not match expected column count (1)."},
	};

	for (const Case &c : cases)
	{
		TupleDesc	in = make_desc(c.in);
		TupleDesc	out = make_desc(c.out);
		RowConversionMap *map = nullptr;

		c.change(in, out);

		CaughtError err = catch_error([&] { map = convert_tuples_by_position(in, out, msg); });

		if (c.detail)
		{
			EXPECT_EQ(err.message, msg) << c.name;
			EXPECT_EQ(err.detail, c.detail) << c.name;
			EXPECT_EQ(err.sqlerrcode, ERRCODE_DATATYPE_MISMATCH) << c.name;
			continue;
		}
		ASSERT_FALSE(err.raised) << c.name << ": " << err.detail;
		// A null map is a valid result, meaning that rows can be passed on unconverted, so it is
		// freed only when there is one.
		EXPECT_EQ(map != nullptr, c.needs_map) << c.name;
		if (map)
			free_conversion_map(map);
	}
}

TEST_F(TupleDescTest, ConversionByNameAndConvertingTuples)
{
	const char *msg = "could not convert row type";
	TupleDesc	in = make_desc({type_oid::int4, type_oid::text, type_oid::int2});
	TupleDesc	out = make_desc({type_oid::int2, type_oid::int4});

	/* the output takes c3 then c1 of the input, by name */
	strlcpy(out->attrs[0]->attname, "c3", NAMEDATALEN);
	strlcpy(out->attrs[1]->attname, "c1", NAMEDATALEN);
	// A row type of its own for the output, so that the header of the converted tuple can be told
	// from that of the input.
	out->tdtypeid = 81000;

	RowConversionMap *map = convert_tuples_by_name(in, out, msg);

	ASSERT_NE(map, nullptr);
	// attrMap is indexed by output column from 0 and holds input column numbers from 1: output
	// "c3" reads input column 3 and output "c1" reads input column 1.
	EXPECT_EQ(map->attrMap[0], 3);
	EXPECT_EQ(map->attrMap[1], 1);

	Datum		values[3] = {Int32GetDatum(11), text_value("t"), Int16GetDatum(33)};
	bool		isnull[3] = {false, false, false};
	HeapTuple	tuple = heap_form_tuple(in, values, isnull);

	// Gives the input a real position, so that the invalid block number checked below shows the
	// converted tuple didn't inherit it.
	ItemPointerSet(&tuple->t_self, 1, 1);

	HeapTuple	converted = do_convert_tuple(tuple, map);
	bool		null;

	EXPECT_EQ(DatumGetInt16(heap_getattr(converted, 1, out, &null)), 33);
	EXPECT_EQ(DatumGetInt32(heap_getattr(converted, 2, out, &null)), 11);
	EXPECT_EQ(converted->t_data->t_choice.t_datum.datum_typeid, 81000u);
	EXPECT_EQ(ItemPointerGetBlockNumber(&converted->t_self), InvalidBlockNumber);
	free_conversion_map(map);

	/* a dropped output column is fed by the null slot */
	TupleDesc	withDropped = make_desc({type_oid::int4, type_oid::int8});

	// The input's c2 is text and this one is int8; being dropped, the column isn't matched by
	// name, so the difference raises no error.
	withDropped->attrs[1]->attisdropped = true;
	map = convert_tuples_by_name(in, withDropped, msg);
	ASSERT_NE(map, nullptr);
	converted = do_convert_tuple(tuple, map);
	EXPECT_TRUE(heap_attisnull(converted, 2));

	/* by name, modifiers must match exactly; a missing column is an error */
	TupleDesc	typmod = make_desc({type_oid::int4});

	// The types agree and the input's modifier is -1, so 4 against -1 is the one mismatch. Both
	// descriptors are anonymous rows, hence "type record" twice in the detail.
	typmod->attrs[0]->atttypmod = 4;
	EXPECT_EQ(catch_error([&] { convert_tuples_by_name(in, typmod, msg); }).detail,
			  "Attribute \"c1\" of type record does not match corresponding attribute of type record.");

	TupleDesc	missing = make_desc({type_oid::int4});

	strlcpy(missing->attrs[0]->attname, "nope", NAMEDATALEN);

	CaughtError err = catch_error([&] { convert_tuples_by_name(in, missing, msg); });

	EXPECT_EQ(err.message, msg);
	EXPECT_EQ(err.detail, "Attribute \"nope\" of type record does not exist in type record.");
	EXPECT_EQ(err.sqlerrcode, ERRCODE_DATATYPE_MISMATCH);

	/* identical columns of the same type: no map */
	EXPECT_EQ(convert_tuples_by_name(in, make_desc({type_oid::int4, type_oid::text, type_oid::int2}), msg), nullptr);
}
