/*
 * Tests of relation options: one case per message of the parser, merge and
 * reset of the stored array, the records and the offsets of their fields,
 * options and kinds added at run time, and reading a class row's options.
 */
#include "vq_test_cluster.h"
#include "tuple_test_support.h"
#include "vq_test_child.h"

#include "access/reloptions.h"
#include "catalog/vq_type_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/parsenodes.h"
#include "nodes/value.h"
#include "utils/array.h"

using namespace tuple_test;

namespace
{

// Adds nothing to the base fixture. The tests need a catalog context because they build arrays,
// nodes and tuples.
class RelOptionsTest : public VqCatalogContextTest
{
};

/* A stored options array of the elements. */
Datum
stored(std::vector<std::string> elements)
{
	std::vector<Datum> elems;

	for (const std::string &e : elements)
		elems.push_back(text_value(e));
	// No elements gives a null Datum rather than an array of length zero, so heap_opts({}) hands
	// the parser the same thing as a relation without stored options.
	if (elems.empty())
		return 0;
	return PointerGetDatum(construct_array(elems.data(), static_cast<int>(elems.size()), type_oid::text, -1, false, 'i'));
}

// The inverse of stored(): a null Datum comes back as an empty vector. An array of length zero
// would look the same here, so a caller that cares about the difference has to test the Datum
// itself.
std::vector<std::string>
elements_of(Datum array)
{
	std::vector<std::string> out;

	if (array == 0)
		return out;

	Datum	   *elems;
	int			n;

	// The element length, by-value flag and alignment must repeat those given to construct_array
	// in stored(), because they decide where each element starts.
	deconstruct_array(reinterpret_cast<ArrayHeader *>(DatumGetPointer(array)), type_oid::text, -1, false, 'i', &elems,
					  nullptr, &n);
	for (int i = 0; i < n; i++)
		out.push_back(text_to_cstring(reinterpret_cast<text *>(DatumGetPointer(elems[i]))));
	return out;
}

// A null value leaves the argument of the definition null. That is how the tests write both a
// RESET entry and an option named without a value; a null nsp means the entry has no namespace.
DefElem *
def(const char *name, const char *value, const char *nsp = nullptr)
{
	DefElem    *d = makeDefElem(pstrdup(name), value ? reinterpret_cast<Node *>(makeString(pstrdup(value))) : nullptr);

	d->defnamespace = nsp ? pstrdup(nsp) : nullptr;
	return d;
}

// Keeps the order of the items, which shows in the result: transformRelOptions adds new elements
// in list order.
List *
defs(std::initializer_list<DefElem *> items)
{
	List	   *l = NIL;

	for (DefElem *d : items)
		l = lappend(l, d);
	return l;
}

// With validate set, a bad element raises an error; without it the element is passed over and a
// record still comes back. Cases where heap_reloptions returns null call it directly instead.
StandardRelOptions *
heap_opts(std::vector<std::string> elements, bool validate = true, char relkind = 'r')
{
	return reinterpret_cast<StandardRelOptions *>(heap_reloptions(relkind, stored(elements), validate));
}

}								/* namespace */

TEST_F(RelOptionsTest, OneCasePerParserMessage)
{
	struct Case
	{
		std::vector<std::string> elements;
		const char *message;
		// Empty when the error is expected to carry no detail.
		const char *detail;
		int			sqlstate;
	};
	// Option names match without regard to case and are reported in lower case, so "FillFactor=60"
	// after "fillfactor=50" counts as a repeat of "fillfactor". A bad value is quoted as it was
	// written (101), while the floating-point bounds are printed with six decimals.
	const Case cases[] = {
		{{"fillfactor=5"}, "value 5 out of bounds for option \"fillfactor\"",
		 "Valid values are between \"10\" and \"100\".", ERRCODE_INTERNAL_ERROR},
		{{"fillfactor=50", "FillFactor=60"}, "parameter \"fillfactor\" specified more than once", "",
		 ERRCODE_INVALID_PARAMETER_VALUE},
		{{"nosuch=1"}, "unrecognized parameter \"nosuch\"", "", ERRCODE_INVALID_PARAMETER_VALUE},
		{{"autovacuum_enabled=maybe"}, "invalid value for boolean option \"autovacuum_enabled\": maybe", "",
		 ERRCODE_INTERNAL_ERROR},
		{{"fillfactor=abc"}, "invalid value for integer option \"fillfactor\": abc", "", ERRCODE_INTERNAL_ERROR},
		{{"fillfactor=50kB"}, "invalid value for integer option \"fillfactor\": 50kB", "", ERRCODE_INTERNAL_ERROR},
		{{"autovacuum_vacuum_scale_factor=x"},
		 "invalid value for floating point option \"autovacuum_vacuum_scale_factor\": x", "", ERRCODE_INTERNAL_ERROR},
		{{"autovacuum_vacuum_scale_factor=101"}, "value 101 out of bounds for option \"autovacuum_vacuum_scale_factor\"",
		 "Valid values are between \"0.000000\" and \"100.000000\".", ERRCODE_INTERNAL_ERROR},
		{{"autovacuum_vacuum_cost_limit=0"}, "value 0 out of bounds for option \"autovacuum_vacuum_cost_limit\"",
		 "Valid values are between \"1\" and \"10000\".", ERRCODE_INTERNAL_ERROR},
	};

	// Each case runs twice, first with validation for the error and then without it, where the
	// same elements must raise nothing.
	for (const Case &c : cases)
	{
		CaughtError err = catch_error([&] { heap_opts(c.elements); });

		EXPECT_EQ(err.message, c.message) << c.elements[0];
		EXPECT_EQ(err.detail, c.detail) << c.elements[0];
		EXPECT_EQ(err.sqlerrcode, c.sqlstate) << c.elements[0];

		/* without validation the same elements are ignored or left unset */
		StandardRelOptions *opts = nullptr;

		// The record is assigned inside the lambda, so a pointer that is still null afterwards
		// means the call gave no record.
		EXPECT_FALSE(catch_error([&] { opts = heap_opts(c.elements, false); }).raised) << c.elements[0];
		ASSERT_NE(opts, nullptr);
	}

	/* unset when unparsable: the default stays */
	EXPECT_EQ(heap_opts({"fillfactor=abc"}, false)->fillfactor, 100);
	/* the last of two occurrences wins without validation */
	EXPECT_EQ(heap_opts({"fillfactor=50", "FILLFACTOR=60"}, false)->fillfactor, 60);
}

TEST_F(RelOptionsTest, DefaultsAndRecordsByKind)
{
	StandardRelOptions *defaults = heap_opts({});

	ASSERT_NE(defaults, nullptr);
	// The size is exactly that of the struct because no string option adds bytes behind it; the
	// run-time test below shows a record that does grow.
	EXPECT_EQ(VARSIZE(defaults), sizeof(StandardRelOptions));
	EXPECT_EQ(defaults->fillfactor, 100);
	EXPECT_TRUE(defaults->autovacuum_enabled);
	// With nothing stored, -1 stands for "no setting of the table's own", which keeps it apart
	// from a real 0.
	EXPECT_EQ(defaults->autovacuum_vacuum_threshold, -1);
	EXPECT_EQ(defaults->autovacuum_freeze_max_age, -1);
	EXPECT_EQ(defaults->autovacuum_multixact_freeze_table_age, -1);
	EXPECT_EQ(defaults->autovacuum_vacuum_scale_factor, -1);
	EXPECT_FALSE(defaults->security_barrier);

	struct
	{
		relopt_kind kind;
		int			fillfactor;
	}			index_kinds[] = {
		{RELOPT_KIND_BTREE, 90}, {RELOPT_KIND_HASH, 75}, {RELOPT_KIND_GIST, 90}, {RELOPT_KIND_SPGIST, 80},
	};

	// Only GiST is read without validation. For the other three kinds the call would fail if one
	// of their options had no field in the record.
	for (const auto &k : index_kinds)
	{
		/* GiST's "buffering" has no field in the standard record, which only validation minds */
		StandardRelOptions *o = reinterpret_cast<StandardRelOptions *>(
			default_reloptions(0, k.kind != RELOPT_KIND_GIST, k.kind));

		EXPECT_EQ(o->fillfactor, k.fillfactor) << k.kind;
	}

	/* a TOAST table always has fill factor 100 and is never analysed */
	StandardRelOptions *toast = heap_opts({"fillfactor=50", "autovacuum_vacuum_threshold=7"}, false, 't');

	// The stored 50 is overridden, while the vacuum threshold of 7 is taken over as given.
	EXPECT_EQ(toast->fillfactor, 100);
	EXPECT_EQ(toast->autovacuum_vacuum_threshold, 7);
	EXPECT_EQ(toast->autovacuum_analyze_threshold, -1);
	EXPECT_EQ(toast->autovacuum_analyze_scale_factor, -1);
	// With validation, an analyze option on a TOAST table is refused as an unknown name, not as a
	// value out of range.
	EXPECT_EQ(catch_error([&] { heap_opts({"autovacuum_analyze_threshold=5"}, true, 't'); }).message,
			  "unrecognized parameter \"autovacuum_analyze_threshold\"");

	EXPECT_TRUE(heap_opts({"security_barrier=on"}, true, 'v')->security_barrier);
	EXPECT_EQ(heap_opts({"fillfactor=50"}, true, 'm')->fillfactor, 50);
	// An index relkind gives null here even with a valid fillfactor, and without an error.
	EXPECT_EQ(heap_reloptions('i', stored({"fillfactor=50"}), true), nullptr);
	EXPECT_EQ(heap_reloptions('S', 0, true), nullptr);

	const ColumnOptions *col = reinterpret_cast<const ColumnOptions *>(
		attribute_reloptions(stored({"n_distinct=-0.5"}), true));

	// -0.5 and the 2.5 below are exact in binary, so comparing the doubles with EXPECT_EQ is
	// sound.
	EXPECT_EQ(col->n_distinct, -0.5);
	EXPECT_EQ(col->n_distinct_inherited, 0);

	const TablespaceOptions *spc = reinterpret_cast<const TablespaceOptions *>(
		tablespace_reloptions(stored({"random_page_cost=2.5"}), true));

	EXPECT_EQ(spc->random_page_cost, 2.5);
	EXPECT_EQ(spc->seq_page_cost, -1);
	EXPECT_EQ(index_reloptions(InvalidOid, 0, true), nullptr);
}

TEST_F(RelOptionsTest, EveryOptionLandsInItsField)
{
	// Every number differs, so two options swapped in the parse table would show up. The two max
	// ages carry on the run in their last digits (17 and 20), and autovacuum_enabled is set to the
	// opposite of its default.
	StandardRelOptions *o = heap_opts({
		"fillfactor=11", "autovacuum_enabled=off", "autovacuum_vacuum_threshold=12",
		"autovacuum_analyze_threshold=13", "autovacuum_vacuum_cost_delay=14", "autovacuum_vacuum_cost_limit=15",
		"autovacuum_freeze_min_age=16", "autovacuum_freeze_max_age=100017", "autovacuum_freeze_table_age=18",
		"autovacuum_multixact_freeze_min_age=19", "autovacuum_multixact_freeze_max_age=10020",
		"autovacuum_multixact_freeze_table_age=21", "autovacuum_vacuum_scale_factor=0.22",
		"autovacuum_analyze_scale_factor=0.23"});

	EXPECT_EQ(o->fillfactor, 11);
	EXPECT_FALSE(o->autovacuum_enabled);
	EXPECT_EQ(o->autovacuum_vacuum_threshold, 12);
	EXPECT_EQ(o->autovacuum_analyze_threshold, 13);
	EXPECT_EQ(o->autovacuum_vacuum_cost_delay, 14);
	EXPECT_EQ(o->autovacuum_vacuum_cost_limit, 15);
	EXPECT_EQ(o->autovacuum_freeze_min_age, 16);
	EXPECT_EQ(o->autovacuum_freeze_max_age, 100017);
	EXPECT_EQ(o->autovacuum_freeze_table_age, 18);
	EXPECT_EQ(o->autovacuum_multixact_freeze_min_age, 19);
	EXPECT_EQ(o->autovacuum_multixact_freeze_max_age, 10020);
	EXPECT_EQ(o->autovacuum_multixact_freeze_table_age, 21);
	EXPECT_EQ(o->autovacuum_vacuum_scale_factor, 0.22);
	EXPECT_EQ(o->autovacuum_analyze_scale_factor, 0.23);

	/* the record's bytes at the fields' offsets */
	const char *raw = reinterpret_cast<const char *>(o);
	int32		ff;
	double		vsf;

	// Fixed offsets pin the layout itself: moving a field would still pass the checks by name
	// above but fail here. memcpy reads the values without casting a byte pointer to another type.
	memcpy(&ff, raw + 4, 4);
	memcpy(&vsf, raw + 40, 8);
	EXPECT_EQ(ff, 11);
	EXPECT_EQ(vsf, 0.22);
	EXPECT_EQ(raw[8], 0);		/* autovacuum_enabled off */
	EXPECT_EQ(heap_opts({"security_barrier=true"}, true, 'v')->security_barrier, true);
	EXPECT_EQ(reinterpret_cast<const char *>(heap_opts({"security_barrier=true"}, true, 'v'))[56], 1);
}

TEST_F(RelOptionsTest, MergeAndReset)
{
	Datum		old = stored({"fillfactor=50", "autovacuum_enabled=false"});
	// The list of valid namespaces ends with a null pointer.
	const char *const validnsps[] = {"toast", nullptr};

	struct Case
	{
		const char *name;
		List	   *list;
		const char *nsp;
		bool		ignoreOids;
		bool		isReset;
		// Old elements that survive come first in their stored order, followed by the new ones.
		std::vector<std::string> expected;
	};
	// In the second case "fillfactor=50" is dropped, "autovacuum_enabled=false" stays, and
	// "FILLFACTOR=70" is appended in the spelling of the definition. In the namespace case "TOAST"
	// matches "toast", and x is left out because it has no namespace.
	const Case cases[] = {
		{"an empty list keeps the array", NIL, nullptr, false, false, {"fillfactor=50", "autovacuum_enabled=false"}},
		{"a new value replaces the old, ignoring case", defs({def("FILLFACTOR", "70")}), nullptr, false, false,
		 {"autovacuum_enabled=false", "FILLFACTOR=70"}},
		{"an option without a value is true", defs({def("security_barrier", nullptr)}), nullptr, false, false,
		 {"fillfactor=50", "autovacuum_enabled=false", "security_barrier=true"}},
		{"reset removes the element", defs({def("fillfactor", nullptr)}), nullptr, false, true,
		 {"autovacuum_enabled=false"}},
		{"reset of everything leaves no array",
		 defs({def("fillfactor", nullptr), def("autovacuum_enabled", nullptr)}), nullptr, false, true, {}},
		{"options of another namespace are skipped", defs({def("fillfactor", "20", "toast")}), nullptr, false, false,
		 {"fillfactor=50", "autovacuum_enabled=false"}},
		{"the requested namespace replaces and takes only its own", defs({def("fillfactor", "20", "TOAST"), def("x", "1")}),
		 "toast", false, false, {"autovacuum_enabled=false", "fillfactor=20"}},
		{"oids are skipped when asked", defs({def("oids", "true")}), nullptr, true, false,
		 {"fillfactor=50", "autovacuum_enabled=false"}},
	};

	for (const Case &c : cases)
	{
		// Several cases share the array in old, so their results also depend on the merge leaving
		// its input unchanged.
		Datum		result = transformRelOptions(c.nsp ? stored({"fillfactor=50", "autovacuum_enabled=false"}) : old,
												 c.list, c.nsp, validnsps, c.ignoreOids, c.isReset);

		EXPECT_EQ(elements_of(result), c.expected) << c.name;
		// elements_of() cannot tell a null Datum from an empty array, so the Datum is checked as
		// well.
		if (c.expected.empty())
		{
			EXPECT_EQ(result, 0u) << c.name;
		}
	}

	CaughtError reset = catch_error([&] { transformRelOptions(old, defs({def("fillfactor", "1")}), nullptr, validnsps, false, true); });

	EXPECT_EQ(reset.message, "RESET must not include values for parameters");
	EXPECT_EQ(reset.sqlerrcode, ERRCODE_SYNTAX_ERROR);

	// Namespaces are checked even for entries that would be skipped: with none requested, "toast"
	// is passed over in the table above, but "foo" is an error.
	CaughtError nsp = catch_error([&] { transformRelOptions(old, defs({def("a", "1", "foo")}), nullptr, validnsps, false, false); });

	EXPECT_EQ(nsp.message, "unrecognized parameter namespace \"foo\"");
	EXPECT_EQ(nsp.sqlerrcode, ERRCODE_INVALID_PARAMETER_VALUE);
	EXPECT_TRUE(catch_error([&] { transformRelOptions(old, defs({def("a", "1", "toast")}), nullptr, nullptr, false, false); }).raised)
		<< "no list of namespaces: none is valid";

	/* numbers given as numbers are printed */
	DefElem    *num = makeDefElem(pstrdup("fillfactor"), reinterpret_cast<Node *>(makeInteger(30)));

	EXPECT_EQ(elements_of(transformRelOptions(0, defs({num}), nullptr, nullptr, false, false)),
			  std::vector<std::string>{"fillfactor=30"});

	/* and back to definitions: split at the first '=' */
	List	   *back = untransformRelOptions(stored({"a=b=c", "flag"}));

	ASSERT_EQ(list_length(back), 2);

	DefElem    *first = static_cast<DefElem *>(list_nth(back, 0));
	DefElem    *second = static_cast<DefElem *>(list_nth(back, 1));

	// "a=b=c" becomes the name "a" with the value "b=c". "flag" has no '=', so its argument is
	// null.
	EXPECT_STREQ(first->defname, "a");
	EXPECT_STREQ(strVal(first->arg), "b=c");
	EXPECT_STREQ(second->defname, "flag");
	EXPECT_EQ(second->arg, nullptr);
	EXPECT_EQ(untransformRelOptions(0), NIL);
}

namespace
{

// Counts the validator's calls, so the child can tell that adding an option already runs it on the
// default.
int			validated = 0;

// Refuses a value by raising an error. The comparison is exact, so case matters in the value
// although it does not in the option's name.
void
validate_color(const char *value)
{
	validated++;
	if (strcmp(value, "red") != 0 && strcmp(value, "blue") != 0)
		ereport(ERROR, (errmsg("invalid color \"%s\"", value)));
}

// The record starts with its length word, and a string option occupies an int32 offset while its
// characters lie behind the struct. The four fields take 16 bytes, so the first string starts at
// offset 16.
struct ColorOptions
{
	int32		vl_len_;
	int32		level;
	int32		color;			/* offset of the string from the record start */
	int32		nothing;		/* a string option with a null default */
};

}								/* namespace */

/*
 * Kinds and options added at run time stay for the life of the process (the
 * kinds run out for good), so the test runs in a process of its own.
 */
VQ_TEST_CHILD(options_and_kinds_added_at_run_time)
{
	relopt_kind kind = add_reloption_kind();

	// Kinds are single bits, and this is the first one handed out at run time. The check holds
	// only in a process that has added no kind before.
	CHILD_CHECK(kind == 0x400u);

	// The last three arguments are the default 3, the minimum 1 and the maximum 9.
	add_int_reloption(kind, "level", "Level of the test method", 3, 1, 9);
	add_string_reloption(kind, "color", nullptr, "red", validate_color);
	/* The default is validated when the option is added. */
	CHILD_CHECK(validated == 1);
	add_string_reloption(kind, "nothing", nullptr, nullptr, nullptr);
	add_bool_reloption(kind, "unmapped", nullptr, false);
	add_real_reloption(kind, "ratio", nullptr, 0.5, 0, 1);

	// "unmapped" and "ratio" are left out on purpose, to see how fillRelOptions treats options
	// that have no entry.
	const RelOptionParseEntry tab[] = {
		{"level", RELOPT_TYPE_INT, static_cast<int>(offsetof(ColorOptions, level))},
		{"color", RELOPT_TYPE_STRING, static_cast<int>(offsetof(ColorOptions, color))},
		{"nothing", RELOPT_TYPE_STRING, static_cast<int>(offsetof(ColorOptions, nothing))},
	};

	int			n;
	RelOptionValue *values = parseRelOptions(stored({"level=7", "COLOR=blue"}), true, kind, &n);

	// The parser returns every option of the kind, not just the two that were given: level, color,
	// nothing, unmapped and ratio.
	CHILD_CHECK(n == 5);

	// The values must be parsed first, because their strings decide how much room is needed behind
	// the struct. The fill then has to use the same values and base size.
	void	   *rec = allocateReloptStruct(sizeof(ColorOptions), values, n);

	// Without validation, the two options missing from the table are passed over.
	fillRelOptions(rec, sizeof(ColorOptions), values, n, false, tab, static_cast<int>(lengthof(tab)));

	const ColorOptions *opts = static_cast<const ColorOptions *>(rec);

	CHILD_CHECK(opts->level == 7);
	CHILD_CHECK(opts->color == static_cast<int32>(sizeof(ColorOptions)));
	CHILD_CHECK(strcmp(reinterpret_cast<const char *>(opts) + opts->color, "blue") == 0);
	/* A null default gives offset 0. */
	CHILD_CHECK(opts->nothing == 0);
	// "blue" takes four bytes and its terminator one, so the record is 16 + 5 = 21 bytes long. The
	// null string adds nothing.
	CHILD_CHECK(VARSIZE(opts) == sizeof(ColorOptions) + 5);

	// The same values with validation fail at the first option without an entry, which is
	// "unmapped", added before "ratio".
	CHILD_CHECK(catch_error([&] {
		fillRelOptions(rec, sizeof(ColorOptions), values, n, true, tab, static_cast<int>(lengthof(tab)));
	}).message == "reloption \"unmapped\" not found in parse table");
	CHILD_CHECK(catch_error([&] { parseRelOptions(stored({"color=green"}), true, kind, &n); }).message ==
				"invalid color \"green\"");
	CHILD_CHECK(catch_error([&] { parseRelOptions(stored({"level=10"}), true, kind, &n); }).detail ==
				"Valid values are between \"1\" and \"9\".");

	/* the added options do not apply to other kinds */
	CHILD_CHECK(catch_error([&] { heap_opts({"level=1"}); }).message == "unrecognized parameter \"level\"");

	/* kinds run out after 0x40000000 */
	relopt_kind last = kind;
	CaughtError err;

	// A failed call throws before the assignment, so last keeps the final kind that was handed
	// out. From 0x800 to 0x40000000 that makes 20 more kinds, and the next call raises the error.
	while (!(err = catch_error([&] { last = add_reloption_kind(); })).raised)
		;
	CHILD_CHECK(last == 0x40000000u);
	CHILD_CHECK(err.message == "user-defined relation parameter types limit exceeded");
	CHILD_CHECK(err.sqlerrcode == ERRCODE_PROGRAM_LIMIT_EXCEEDED);
	return 0;
}

TEST_F(RelOptionsTest, OptionsAndKindsAddedAtRunTime)
{
	// The string must match the name given to VQ_TEST_CHILD.
	int			status = vq_test_wait_child(vq_test_start_child("options_and_kinds_added_at_run_time"));

	EXPECT_EQ(vq_test_exit_code(status), 0);
}

TEST_F(RelOptionsTest, ExtractFromAClassRow)
{
	/* a row shaped like vq_class: relkind is column 17 ("char"), reloptions column 29 (text[]) */
	std::vector<Oid> types(29, type_oid::int4);

	// Attribute numbers start at 1, so column 17 is index 16 and column 29 is index 28.
	types[16] = type_oid::char_;
	types[28] = type_oid::_text;

	TupleDesc	desc = make_desc(types);
	std::vector<Datum> values(29, 0);
	// A vector of bool packs its flags into bits and has no bool array to pass on, so the flags
	// are kept one to a byte.
	std::vector<char> nulls(29, 0);

	// No relation kind knows "junk". It raises no error below, which shows that stored options are
	// read without validation.
	values[28] = stored({"fillfactor=40", "junk=1"});

	for (char relkind : {'r', 't', 'v', 'm', 'S'})
	{
		values[16] = CharGetDatum(relkind);

		// The row is built anew for each relkind, since heap_form_tuple puts the values into the
		// tuple it makes.
		HeapTuple	row = heap_form_tuple(desc, values.data(), reinterpret_cast<bool *>(nulls.data()));
		const StandardRelOptions *opts = reinterpret_cast<const StandardRelOptions *>(extractRelOptions(row, desc, 0));

		if (relkind == 'S')
		{
			EXPECT_EQ(opts, nullptr);
			continue;
		}
		ASSERT_NE(opts, nullptr) << relkind;
		// Tables and materialized views read the stored 40, and TOAST tables are forced to 100.
		// Fill factor is not an option of views, so their field stays 0 rather than taking the
		// default of 100.
		EXPECT_EQ(opts->fillfactor, relkind == 't' ? 100 : relkind == 'v' ? 0 : 40) << relkind;
	}

	nulls[28] = 1;
	values[16] = CharGetDatum('r');

	HeapTuple	row = heap_form_tuple(desc, values.data(), reinterpret_cast<bool *>(nulls.data()));

	// A null reloptions column gives null, not a record of defaults as heap_opts({}) does, so a
	// caller has to supply the defaults itself.
	EXPECT_EQ(extractRelOptions(row, desc, 0), nullptr);
}
