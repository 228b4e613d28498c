/*
 * vq_proc_writer_test.cpp
 *	  Function rows on the test cluster: the argument limit, the result
 *	  rules for polymorphic and "internal" types, parameter modes and
 *	  VARIADIC, what CREATE OR REPLACE may change, a function named like a
 *	  column of its argument's row type, the dependencies written, the
 *	  validators of the built-in languages, the position of an error in a
 *	  function body moved into the command, and removal.
 */
#include "vq_writer_fixture.h"

#include <cstring>

#include "access/tupdesc.h"
#include "catalog/heap.h"
#include "catalog/vq_class.h"
#include "catalog/vq_proc.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_syscache_table.h"
#include "catalog/vq_type_writer.h"
#include "mb/vq_wchar.h"
#include "nodes/makefuncs.h"
#include "nodes/vq_list.h"
#include "parser/parser.h"
#include "utils/errcodes.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache_rels.h"
#include "utils/syscache.h"

namespace
{


// Reads one Oid-valued column of a function's vq_proc row through the syscache. Unlike a read that
// advances the command counter itself, this one leaves that to the caller: a row written by the
// current command is not found until CommandCounterIncrement has run. The null flag is not passed
// on, so the column asked for must be one that is not null.
Oid
proc_oid_column(Oid funcOid, AttrNumber attno)
{
	HeapTuple	tup = SearchSysCache(FunctionByOid, ObjectIdGetDatum(funcOid));

	// EXPECT_NE records the failure but lets the function go on, so the null test below is still
	// needed before the tuple is used. The InvalidOid returned then could equal an expected value,
	// but the test has already failed by that point.
	EXPECT_NE(tup, nullptr);
	if (tup == nullptr)
		return InvalidOid;

	bool		isnull;
	const Oid	value = DatumGetObjectId(SysCacheGetAttr(FunctionByOid, tup, attno, &isnull));

	// The Oid was copied out by value, so it outlives the cache entry. A successful SearchSysCache
	// holds a reference that has to be released once.
	ReleaseSysCache(tup);
	return value;
}

/* The declared (input) parameters among all of them: modes i, b and v. */
std::vector<Oid>
inputs_of(const std::vector<Oid> &all, const std::string &modes)
{
	// The loop stops at the shorter of the two inputs, so a mode string of the wrong length is
	// harmless here: two types with "i" give one input. Modes o and t, and unknown ones such as x,
	// are left out: {_int4, int4} with "vo" gives just {_int4}.
	std::vector<Oid> in;

	for (size_t i = 0; i < all.size() && i < modes.size(); i++)
		if (modes[i] == 'i' || modes[i] == 'b' || modes[i] == 'v')
			in.push_back(all[i]);
	return in;
}

// Builds a list of default expressions, one constant 1 for each type given. int8 gets an 8-byte
// constant and any other type an int4 one, so pass only these two. Defaults belong to the last
// parameters: a list of one for a function of two arguments is the default of the second.
List *
int_defaults(std::initializer_list<Oid> types)
{
	List	   *l = NIL;

	for (Oid t : types)
		l = lappend(l, t == type_oid::int8 ? makeConst(type_oid::int8, -1, InvalidOid, 8, Int64GetDatum(1), false, true)
						  : makeConst(type_oid::int4, -1, InvalidOid, 4, Int32GetDatum(1), false, true));
	return l;
}

/* A function returning the row of its two OUT parameters, the second of the given type. */
void
with_out_row(FunctionSpec &s, Oid secondOut)
{
	// These four fields have to agree: modes holds one letter for each entry of all, and args
	// repeats the entries that are inputs. With "ioo" that is the first int4 alone, so a spec that
	// had two arguments before this call has one after it.
	s.rettype = type_oid::record;
	s.args = {type_oid::int4};
	s.all = {type_oid::int4, type_oid::int4, secondOut};
	s.modes = "ioo";
}

/* Characters (not bytes) of the first n bytes of UTF-8 text. */
int
utf8_chars(const std::string &s, size_t n)
{
	// A UTF-8 continuation byte has the bits 10xxxxxx; any other byte starts a character and is
	// counted. The bytes c3 a9 c3 a9 therefore count as 2. n must not exceed the length of the
	// text.
	int			chars = 0;

	for (size_t i = 0; i < n; i++)
		if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
			chars++;
	return chars;
}

// Adds nothing to the shared fixture; deriving from it gives these tests a suite name of their
// own.
class ProcWriterTest : public VqWriterTest
{
};

// Tests both sides of the limit with one spec: 100 arguments must succeed, and the same spec with
// one more must fail, so the added argument is the only possible cause of the error.
TEST_F(ProcWriterTest, AHundredArgumentsAreAllowedAndNoMore)
{
	FunctionSpec s;

	s.args.assign(100, type_oid::int4);
	EXPECT_TRUE(OidIsValid(vq_test_create_function(s)));

	s.args.push_back(type_oid::int4);

	CaughtError e = catch_error([&] { (void) vq_test_create_function(s); });

	EXPECT_EQ(e.sqlerrcode, ERRCODE_TOO_MANY_ARGUMENTS);
	EXPECT_EQ(e.message, "functions cannot have more than 100 arguments");
}

// Each row pairs outputs with inputs. The result type and the parameters of modes o, t and b count
// as outputs; modes i, b and v count as inputs. An anyelement input is not enough for an anyrange
// output, because several range types can share one element type and the element alone does not
// settle which is meant.
TEST_F(ProcWriterTest, PolymorphicAndInternalResultsNeedAMatchingInput)
{
	constexpr const char *kPoly = "A function returning a polymorphic type must have at least one polymorphic argument.";
	constexpr const char *kRange = "A function returning \"anyrange\" must have at least one \"anyrange\" argument.";
	constexpr const char *kInternal = "A function returning \"internal\" must have at least one \"internal\" argument.";
	constexpr const char *kNoType = "cannot determine result data type";
	constexpr const char *kUnsafe = "unsafe use of pseudo-type \"internal\"";
	const struct
	{
		const char *what;
		Oid			rettype;
		// The input types alone. When all is filled it must list these same types again among its
		// i, b and v entries; when all is empty, there are no outputs besides rettype.
		std::vector<Oid> args;
		std::vector<Oid> all;
		std::string modes;
		const char *message;	/* null: accepted */
		const char *detail;
	}			cases[] = {
		{"polymorphic result, plain input", type_oid::anyelement, {type_oid::int4}, {}, "", kNoType, kPoly},
		{"polymorphic result and input", type_oid::anyelement, {type_oid::anyelement}, {}, "", nullptr, nullptr},
		{"only an OUT parameter is polymorphic", type_oid::record, {type_oid::int4},
		 {type_oid::int4, type_oid::anyelement}, "io", kNoType, kPoly},
		{"a TABLE parameter is an output", type_oid::record, {type_oid::int4}, {type_oid::int4, type_oid::anyarray},
		 "it", kNoType, kPoly},
		{"an INOUT parameter is an input too", type_oid::anyelement, {type_oid::anyelement}, {type_oid::anyelement},
		 "b", nullptr, nullptr},
		{"a VARIADIC parameter is an input", type_oid::anyelement, {type_oid::anyarray}, {type_oid::anyarray}, "v",
		 nullptr, nullptr},
		{"anyrange result from anyelement", type_oid::anyrange, {type_oid::anyelement}, {}, "", kNoType, kRange},
		{"anyrange OUT from anyelement", type_oid::record, {type_oid::anyelement},
		 {type_oid::anyelement, type_oid::anyrange}, "io", kNoType, kRange},
		{"anyrange result and input", type_oid::anyrange, {type_oid::anyrange}, {}, "", nullptr, nullptr},
		{"internal result, plain input", type_oid::internal, {type_oid::int4}, {}, "", kUnsafe, kInternal},
		{"internal OUT, plain input", type_oid::record, {type_oid::int4}, {type_oid::int4, type_oid::internal}, "io",
		 kUnsafe, kInternal},
		{"internal result and input", type_oid::internal, {type_oid::internal}, {}, "", nullptr, nullptr},
	};
	// Numbers the functions so that their names differ. Rows with equal input types, such as the
	// second and the fifth, would otherwise define the same function twice.
	int			n = 0;

	for (const auto &c : cases)
	{
		FunctionSpec s;

		s.name = "poly" + std::to_string(n++);
		s.rettype = c.rettype;
		s.args = c.args;
		s.all = c.all;
		s.modes = c.modes;

		CaughtError e = catch_error([&] { (void) vq_test_create_function(s); });

		if (c.message == nullptr)
		{
			EXPECT_FALSE(e.raised) << c.what << ": " << e.message;
			// An accepted row has null message and detail, and comparing a std::string with a null
			// char pointer is undefined, so the checks below must not be reached.
			continue;
		}
		EXPECT_EQ(e.sqlerrcode, ERRCODE_INVALID_FUNCTION_DEFINITION) << c.what;
		EXPECT_EQ(e.message, c.message) << c.what;
		EXPECT_EQ(e.detail, c.detail) << c.what;
	}
}

// Covers what provariadic is set to and which mode lists are refused. The stored type is the
// element type of the array: _int4 gives int4 and anyarray gives anyelement, while "any" stands
// for itself. An output may follow the variadic parameter ("vo"), but a further input may not,
// whether its mode is i, b or v.
TEST_F(ProcWriterTest, ParameterModesAndTheVariadicElementType)
{
	const struct
	{
		std::vector<Oid> all;
		std::string modes;
		Oid			variadic;	/* expected provariadic when accepted */
		const char *message;	/* null: accepted */
	}			cases[] = {
		{{type_oid::anyarray}, "v", type_oid::anyelement, nullptr},
		{{type_oid::any}, "v", type_oid::any, nullptr},
		{{type_oid::int4, type_oid::_int4}, "iv", type_oid::int4, nullptr},
		{{type_oid::_int4, type_oid::int4}, "vo", type_oid::int4, nullptr},
		{{type_oid::int4, type_oid::int4}, "io", InvalidOid, nullptr},
		{{type_oid::int4}, "v", InvalidOid, "variadic parameter is not an array"},
		{{type_oid::_int4, type_oid::int4}, "vi", InvalidOid, "variadic parameter must be last"},
		{{type_oid::_int4, type_oid::int4}, "vb", InvalidOid, "variadic parameter must be last"},
		{{type_oid::_int4, type_oid::_int4}, "vv", InvalidOid, "variadic parameter must be last"},
		{{type_oid::int4}, "x", InvalidOid, "invalid parameter mode 'x'"},
		{{type_oid::int4, type_oid::int4}, "i", InvalidOid, "parameterModes is not a 1-D char array"},
	};
	int			n = 0;

	for (const auto &c : cases)
	{
		FunctionSpec s;

		s.name = "modes" + std::to_string(n++);
		s.all = c.all;
		s.modes = c.modes;
		// Deriving the inputs from all and modes keeps the two descriptions consistent, so that an
		// error comes from the modes under test and not from a mismatch with args.
		s.args = inputs_of(c.all, c.modes);

		Oid			funcOid = InvalidOid;
		CaughtError e = catch_error([&] { funcOid = vq_test_create_function(s); });

		if (c.message != nullptr)
		{
			EXPECT_EQ(e.message, c.message) << c.modes;
			continue;
		}
		// ASSERT rather than EXPECT: after an error funcOid is still InvalidOid and there would be
		// no row to read below.
		ASSERT_FALSE(e.raised) << c.modes << ": " << e.message;
		// Makes the new row visible to the syscache lookup in the same transaction.
		CommandCounterIncrement();
		EXPECT_EQ(proc_oid_column(funcOid, Anum_vq_proc_provariadic), c.variadic) << c.modes;
	}

	/* An empty all-parameters array describes nothing. */
	FunctionSpec s;

	s.name = "modes_empty";
	// Calls ProcedureCreate directly, because a spec with an empty all is accepted by
	// vq_test_create_function and so does not reach this check. An empty array has zero
	// dimensions, not one, which is why the message complains about its shape.
	CaughtError e = catch_error([&] {
		(void) ProcedureCreate(s.name.c_str(), s.nsp, false, false, s.rettype, s.owner, s.lang, InvalidOid, "int4pl",
							   nullptr, false, false, false, false, true, 'i', buildoidvector(nullptr, 0),
							   construct_empty_array(type_oid::oid), nullptr, nullptr, NIL, nullptr, 1, 0);
	});

	EXPECT_EQ(e.message, "allParameterTypes is not a 1-D Oid array");
}

// Each row creates a function from one spec and then creates it again from a second spec with the
// replace flag. An accepted replacement must return the old OID, so that whatever refers to the
// function by OID still finds it; a refused one must give the exact error, detail and hint.
TEST_F(ProcWriterTest, ReplacementKeepsTheOidAndRefusesWhatItMayNotChange)
{
	constexpr const char *kRetType = "cannot change return type of existing function";
	using Edit = void (*)(FunctionSpec &);
	const struct
	{
		const char *what;
		Edit		original;
		// Edits a fresh spec, not a copy of the original one. Whatever the original edit set,
		// apart from name and args, is gone unless it is set again here. This is why an empty edit
		// is enough for "names removed", "a default removed" and "an aggregate replaced by a
		// function".
		Edit		replacement;
		int			sqlerrcode; /* 0: accepted */
		// A printf format: %s, where present, takes the name of the function.
		const char *message;
		const char *detail;
		bool		hint;		/* the hint to drop the old function first */
	}			cases[] = {
		{"without the replace flag", [](FunctionSpec &) {}, [](FunctionSpec &s) { s.replace = false; },
		 ERRCODE_DUPLICATE_FUNCTION, "function \"%s\" already exists with same argument types", "", false},
		{"same definition", [](FunctionSpec &) {}, [](FunctionSpec &) {}, 0, nullptr, nullptr, false},
		{"another return type", [](FunctionSpec &) {}, [](FunctionSpec &s) { s.rettype = type_oid::int8; },
		 ERRCODE_INVALID_FUNCTION_DEFINITION, kRetType, "", true},
		{"now returning a set", [](FunctionSpec &) {}, [](FunctionSpec &s) { s.retset = true; },
		 ERRCODE_INVALID_FUNCTION_DEFINITION, kRetType, "", true},
		{"another OUT row type", [](FunctionSpec &s) { with_out_row(s, type_oid::int4); },
		 [](FunctionSpec &s) { with_out_row(s, type_oid::text); },
		 ERRCODE_INVALID_FUNCTION_DEFINITION, kRetType, "Row type defined by OUT parameters is different.", true},
		{"the same OUT row type", [](FunctionSpec &s) { with_out_row(s, type_oid::int4); },
		 [](FunctionSpec &s) { with_out_row(s, type_oid::int4); },
		 0, nullptr, nullptr, false},
		{"OUT parameters dropped", [](FunctionSpec &s) { with_out_row(s, type_oid::int4); },
		 [](FunctionSpec &s) { s.rettype = type_oid::record; }, ERRCODE_INVALID_FUNCTION_DEFINITION, kRetType,
		 "Row type defined by OUT parameters is different.", true},
		{"a name added", [](FunctionSpec &) {}, [](FunctionSpec &s) { s.names = {"a", "b"}; }, 0, nullptr, nullptr,
		 false},
		{"a name added beside an old one", [](FunctionSpec &s) { s.names = {"", "b"}; },
		 [](FunctionSpec &s) { s.names = {"a", "b"}; }, 0, nullptr, nullptr, false},
		{"a name changed", [](FunctionSpec &s) { s.names = {"a", "b"}; },
		 [](FunctionSpec &s) { s.names = {"x", "b"}; }, ERRCODE_INVALID_FUNCTION_DEFINITION,
		 "cannot change name of input parameter \"a\"", "", true},
		{"names removed", [](FunctionSpec &s) { s.names = {"a", "b"}; }, [](FunctionSpec &) {},
		 ERRCODE_INVALID_FUNCTION_DEFINITION, "cannot change name of input parameter \"a\"", "", true},
		{"a default added in front", [](FunctionSpec &s) { s.defaults = int_defaults({type_oid::int4}); },
		 [](FunctionSpec &s) { s.defaults = int_defaults({type_oid::int4, type_oid::int4}); }, 0, nullptr, nullptr,
		 false},
		{"a default removed", [](FunctionSpec &s) { s.defaults = int_defaults({type_oid::int4}); },
		 [](FunctionSpec &) {}, ERRCODE_INVALID_FUNCTION_DEFINITION,
		 "cannot remove parameter defaults from existing function", "", true},
		{"a default of another type", [](FunctionSpec &s) { s.defaults = int_defaults({type_oid::int4}); },
		 [](FunctionSpec &s) { s.defaults = int_defaults({type_oid::int8}); }, ERRCODE_INVALID_FUNCTION_DEFINITION,
		 "cannot change data type of existing parameter default value", "", true},
		{"an aggregate replaced by a function", [](FunctionSpec &s) { s.isagg = true; }, [](FunctionSpec &) {},
		 ERRCODE_WRONG_OBJECT_TYPE, "function \"%s\" is an aggregate function", "", false},
		{"a function replaced by an aggregate", [](FunctionSpec &) {}, [](FunctionSpec &s) { s.isagg = true; },
		 ERRCODE_WRONG_OBJECT_TYPE, "function \"%s\" is not an aggregate function", "", false},
		{"a window function replaced", [](FunctionSpec &s) { s.iswindow = true; }, [](FunctionSpec &) {},
		 ERRCODE_WRONG_OBJECT_TYPE, "function \"%s\" is a window function", "", false},
		{"replaced by a window function", [](FunctionSpec &) {}, [](FunctionSpec &s) { s.iswindow = true; },
		 ERRCODE_WRONG_OBJECT_TYPE, "function \"%s\" is not a window function", "", false},
	};
	int			n = 0;

	for (const auto &c : cases)
	{
		FunctionSpec s;

		s.name = "repl" + std::to_string(n++);
		// Set before the edit runs, so that with_out_row can cut the list to one argument.
		s.args = {type_oid::int4, type_oid::int4};
		c.original(s);

		const Oid	oldOid = vq_test_create_function(s);

		// Without this the second creation would not find the first row and would have nothing to
		// replace.
		CommandCounterIncrement();

		FunctionSpec r;

		r.name = s.name;
		// A function is identified by its schema, name and input types. Taking args from the
		// original after its edit makes sure that the second call meets the same function instead
		// of adding an overload.
		r.args = s.args;
		// Set before the edit, so that the first row can switch it off again.
		r.replace = true;
		c.replacement(r);

		Oid			newOid = InvalidOid;
		CaughtError e = catch_error([&] { newOid = vq_test_create_function(r); });

		if (c.sqlerrcode == 0)
		{
			ASSERT_FALSE(e.raised) << c.what << ": " << e.message;
			EXPECT_EQ(newOid, oldOid) << c.what;
			CommandCounterIncrement();
			EXPECT_EQ(proc_oid_column(newOid, Anum_vq_proc_proowner), s.owner) << c.what;
			continue;
		}

		char		message[256];

		// Formats without %s ignore the extra argument. The first row is function repl0 and
		// expects: function "repl0" already exists with same argument types.
		snprintf(message, sizeof(message), c.message, s.name.c_str());
		EXPECT_EQ(e.sqlerrcode, c.sqlerrcode) << c.what;
		EXPECT_EQ(e.message, message) << c.what;
		EXPECT_EQ(e.detail, c.detail) << c.what;
		// The hint names the function with its argument types. format_procedure can still look it
		// up, because the refused replacement left the old row in place.
		EXPECT_EQ(e.hint, c.hint ? "Use DROP FUNCTION " + std::string(format_procedure(oldOid)) + " first." : "")
			<< c.what;
	}
}

// For a row value, t.a can mean the column a or the function a(t), so a function whose single
// argument is the row type may not take a column's name. With a second argument that notation does
// not apply, and the same name is accepted.
TEST_F(ProcWriterTest, AOneArgumentFunctionMayNotBeNamedLikeAColumnOfItsRowType)
{
	TupleDesc	desc = CreateTemplateTupleDesc(1, false);

	TupleDescInitEntry(desc, 1, "a", type_oid::int4, -1, 0);

	const Oid	relid = heap_create_with_catalog("t", namespace_oid::public_, 0, InvalidOid, InvalidOid, InvalidOid,
												 role_oid::bootstrap_superuser, desc, NIL, RELKIND_RELATION,
												 RELPERSISTENCE_PERMANENT, false, false, true, 0, ONCOMMIT_NOOP, 0,
												 true, false, false);

	// The table and its row type must be visible before the type's OID can be looked up.
	CommandCounterIncrement();

	const Oid	rowtype = get_rel_type_id(relid);
	const struct
	{
		const char *name;
		std::vector<Oid> args;
		bool		refused;
	}			cases[] = {
		{"a", {rowtype}, true},
		{"xmin", {rowtype}, true},	/* system columns count */
		{"b", {rowtype}, false},
		{"a", {rowtype, type_oid::int4}, false},
	};

	for (const auto &c : cases)
	{
		FunctionSpec s;

		s.name = c.name;
		s.args = c.args;

		CaughtError e = catch_error([&] { (void) vq_test_create_function(s); });

		// The argument count is printed too, since two rows share the name "a".
		EXPECT_EQ(e.raised, c.refused) << c.name << " " << c.args.size();
		if (c.refused)
		{
			EXPECT_EQ(e.sqlerrcode, ERRCODE_DUPLICATE_COLUMN);
			EXPECT_EQ(e.message,
					  "\"" + std::string(c.name) + "\" is already an attribute of type " + format_type_be(rowtype));
		}
	}
}

// Checks the dependency rows from a function to a type made for this test. The whole result is
// compared, so a duplicate row fails as well as a missing one.
TEST_F(ProcWriterTest, ParameterTypesAreRecordedOnceAndRebuiltOnReplacement)
{
	const Oid	shell = TypeShellMake("argtype", namespace_oid::public_, role_oid::bootstrap_superuser);

	CommandCounterIncrement();

	FunctionSpec s;

	s.args = {shell, type_oid::int4};
	s.names = {"x", "y"};

	const Oid	funcOid = vq_test_create_function(s);
	// One row of kind 'n', a normal dependency, under which the type cannot be dropped on its own
	// while the function exists. The zeros are the sub-object numbers: both ends are whole
	// objects.
	const std::vector<DependRow> expected = {
		{relation_oid::vq_proc, funcOid, 0, relation_oid::vq_type, shell, 0, 'n'}};

	CommandCounterIncrement();
	EXPECT_EQ(vq_test_dependencies_on(relation_oid::vq_proc, funcOid, relation_oid::vq_type, shell), expected);

	/* The replacement drops the old rows before it writes its own. */
	s.replace = true;
	// The same spec again, so nothing about the replacement can be refused. If the old dependency
	// rows were kept, the query below would return two rows instead of one.
	EXPECT_EQ(vq_test_create_function(s), funcOid);
	CommandCounterIncrement();
	EXPECT_EQ(vq_test_dependencies_on(relation_oid::vq_proc, funcOid, relation_oid::vq_type, shell), expected);

	/* An output parameter's type is recorded too. */
	FunctionSpec out;

	out.name = "g";
	out.rettype = type_oid::record;
	out.args = {type_oid::int4};
	// The shell type appears only here, not in args, so a dependency on it can come only from the
	// list of all parameters.
	out.all = {type_oid::int4, shell};
	out.modes = "io";

	const Oid	outOid = vq_test_create_function(out);

	CommandCounterIncrement();
	EXPECT_EQ(vq_test_dependencies_on(relation_oid::vq_proc, outOid, relation_oid::vq_type, shell),
			  (std::vector<DependRow>{{relation_oid::vq_proc, outOid, 0, relation_oid::vq_type, shell, 0, 'n'}}));
	EXPECT_EQ(vq_test_check_catalog_indexes(), std::vector<std::string>{});
}

// Several rows come in pairs that run one body with body checks on and off. The unknown internal
// routine and the missing library fail both ways, whereas the faulty SQL body passes once checks
// are off. The same SQL body also passes with checks on when the function is polymorphic, because
// its actual types are not known before a call.
TEST_F(ProcWriterTest, TheBuiltInValidatorsCheckWhatTheirLanguageNeeds)
{
	const struct
	{
		const char *what;
		Oid			lang;
		Oid			validator;
		const char *src;
		Oid			rettype;
		std::vector<Oid> args;
		bool		checkBodies;
		int			sqlerrcode; /* 0: accepted */
		const char *message;
		// Has an initializer so that the rows for other languages can leave it out.
		const char *bin = nullptr;	/* the library of a c function */
	}			cases[] = {
		{"a built-in routine", language_oid::internal, fn_oid::fmgr_internal_validator, "int4pl", type_oid::int4,
		 {type_oid::int4, type_oid::int4}, true, 0, nullptr},
		{"no such built-in routine", language_oid::internal, fn_oid::fmgr_internal_validator, "no_such_routine",
		 type_oid::int4, {}, true, ERRCODE_UNDEFINED_FUNCTION, "there is no built-in function named \"no_such_routine\""},
		{"internal bodies are checked always", language_oid::internal, fn_oid::fmgr_internal_validator,
		 "no_such_routine", type_oid::int4, {}, false, ERRCODE_UNDEFINED_FUNCTION,
		 "there is no built-in function named \"no_such_routine\""},
		{"an SQL body using its parameter", language_oid::sql, fn_oid::fmgr_sql_validator, "SELECT $1 + 1",
		 type_oid::int4, {type_oid::int4}, true, 0, nullptr},
		{"an SQL result of a pseudo-type", language_oid::sql, fn_oid::fmgr_sql_validator, "SELECT 1",
		 type_oid::cstring, {}, true, ERRCODE_INVALID_FUNCTION_DEFINITION, "SQL functions cannot return type cstring"},
		{"an SQL argument of a pseudo-type", language_oid::sql, fn_oid::fmgr_sql_validator, "SELECT 1",
		 type_oid::int4, {type_oid::internal}, true, ERRCODE_INVALID_FUNCTION_DEFINITION,
		 "SQL functions cannot have arguments of type internal"},
		{"an SQL body that does not analyse", language_oid::sql, fn_oid::fmgr_sql_validator,
		 "SELECT no_such_column", type_oid::int4, {}, true, ERRCODE_UNDEFINED_COLUMN,
		 "column \"no_such_column\" does not exist"},
		{"an invalid SQL body unchecked", language_oid::sql, fn_oid::fmgr_sql_validator, "SELECT no_such_column",
		 type_oid::int4, {}, false, 0, nullptr},
		{"a polymorphic SQL body is parsed only", language_oid::sql, fn_oid::fmgr_sql_validator,
		 "SELECT no_such_column", type_oid::anyelement, {type_oid::anyelement}, true, 0, nullptr},
		{"a missing library", language_oid::c, fn_oid::fmgr_c_validator, "vq_entry", type_oid::int4, {}, true,
		 ERRCODE_UNDEFINED_FILE,
		 "could not access file \"/nonexistent/vq_no_such_library.so\": No such file or directory",
		 "/nonexistent/vq_no_such_library.so"},
		{"a library is loaded even unchecked", language_oid::c, fn_oid::fmgr_c_validator, "vq_entry", type_oid::int4,
		 {}, false, ERRCODE_UNDEFINED_FILE,
		 "could not access file \"/nonexistent/vq_no_such_library.so\": No such file or directory",
		 "/nonexistent/vq_no_such_library.so"},
	};
	int			n = 0;

	for (const auto &c : cases)
	{
		FunctionSpec s;

		s.name = "valid" + std::to_string(n++);
		s.lang = c.lang;
		s.validator = c.validator;
		s.src = c.src;
		s.bin = c.bin;
		s.rettype = c.rettype;
		s.args = c.args;
		// A global setting, assigned on each pass so that no row runs with the value of the row
		// before it.
		check_function_bodies = c.checkBodies;

		CaughtError e = catch_error([&] { (void) vq_test_create_function(s); });

		if (c.sqlerrcode == 0)
		{
			EXPECT_FALSE(e.raised) << c.what << ": " << e.message;
			continue;
		}
		EXPECT_EQ(e.sqlerrcode, c.sqlerrcode) << c.what;
		EXPECT_EQ(e.message, c.message) << c.what;
	}
}

// A syntax error is first found at a position within the body. If the body occurs exactly once in
// the text of the running command, the position is moved to that text; otherwise the error keeps
// the body as its internal query, with the position inside it. The test supplies the command text
// through ActivePortal.
TEST_F(ProcWriterTest, ASyntaxErrorInABodyIsMarkedInTheCommand)
{
	const struct
	{
		const char *what;
		std::string command;
		std::string body;
		// In 'SELECT ''a'' FROM' the two quotes around a are each written twice, so an error after
		// them lies 2 characters further on in the command than in the body.
		int			shift;		/* extra characters before the error: doubled quotes */
		bool		found;		/* false: the body is not found once in the command */
	}			cases[] = {
		{"dollar quotes", "CREATE FUNCTION f() RETURNS int4 AS $$SELECT 1 +$$ LANGUAGE sql", "SELECT 1 +", 0, true},
		{"tagged dollar quotes", "CREATE FUNCTION f() RETURNS int4 AS $q$SELECT 1 +$q$ LANGUAGE sql", "SELECT 1 +", 0,
		 true},
		{"characters before the body, not bytes",
		 "CREATE FUNCTION \"\xc3\xa9\xc3\xa9\"() RETURNS int4 AS $$SELECT 1 +$$ LANGUAGE sql", "SELECT 1 +", 0, true},
		{"doubled quotes before the error", "CREATE FUNCTION f() RETURNS text AS 'SELECT ''a'' FROM' LANGUAGE sql",
		 "SELECT 'a' FROM", 2, true},
		{"the body twice", "SELECT $$SELECT 1 +$$, $$SELECT 1 +$$", "SELECT 1 +", 0, false},
		{"the body elsewhere", "SELECT 1", "SELECT 1 +", 0, false},
	};
	int			n = 0;
	// The encoding is global, so the old value is kept to be put back after the loop.
	const int	savedEncoding = GetDatabaseEncoding();

	/* Positions count characters of the database encoding. */
	SetDatabaseEncoding(VQ_UTF8);
	for (const auto &c : cases)
	{
		/* Where the error is in the body alone. */
		const int	inBody = catch_error([&] { (void) raw_parser(c.body.c_str()); }).cursorpos;

		// Positions start at 1 and 0 means none. Without a real position the sums below would
		// prove nothing.
		ASSERT_GT(inBody, 0) << c.what;

		PortalData	portal{};

		// Borrows the characters of c.command, which lives as long as the table of cases. The
		// other fields of the portal stay zero.
		portal.source_text = c.command.c_str();
		ActivePortal = &portal;

		FunctionSpec s;

		s.name = "body" + std::to_string(n++);
		s.lang = language_oid::sql;
		s.validator = fn_oid::fmgr_sql_validator;
		s.src = c.body;

		CaughtError e = catch_error([&] { (void) vq_test_create_function(s); });

		// Cleared before anything else is checked, because the portal is a local variable that
		// ends with this pass of the loop.
		ActivePortal = nullptr;
		EXPECT_EQ(e.sqlerrcode, ERRCODE_SYNTAX_ERROR) << c.what;
		if (c.found)
		{
			/* Each command holds one SELECT: the start of the body. */
			const size_t start = c.command.find("SELECT");

			ASSERT_NE(start, std::string::npos);
			// Characters before the body, plus the position in the body, plus the doubled quotes.
			// In the first row 38 characters come before SELECT, so position 11 in the body
			// becomes 49. In the row with accented letters 43 bytes come before it but only 41
			// characters, and 41 is what counts.
			EXPECT_EQ(e.cursorpos, utf8_chars(c.command, start) + inBody + c.shift) << c.what;
			// Once the position points into the command, the internal position and query must be
			// gone, or the error would be reported against two texts.
			EXPECT_EQ(e.internalpos, 0) << c.what;
			EXPECT_EQ(e.internalquery, "") << c.what;
		}
		else
		{
			// The body was missing or ambiguous, so no position in the command may be claimed.
			EXPECT_EQ(e.cursorpos, 0) << c.what;
			EXPECT_EQ(e.internalpos, inBody) << c.what;
			EXPECT_EQ(e.internalquery, c.body) << c.what;
		}
		/* The position was handled: no context line of its own. */
		EXPECT_EQ(e.context.find("SQL function"), std::string::npos) << c.what;
	}
	SetDatabaseEncoding(savedEncoding);
}

// Removes a function and then tries again. The second attempt must raise a lookup error rather
// than pass silently, and the catalog indexes must still match the table afterwards.
TEST_F(ProcWriterTest, RemovalDeletesTheRow)
{
	const Oid	funcOid = vq_test_create_function(FunctionSpec{});

	// The removal looks the row up, so the creation has to be visible first. The second increment
	// does the same for the deletion, so that the lookup below no longer finds the row.
	CommandCounterIncrement();
	RemoveFunctionById(funcOid);
	CommandCounterIncrement();
	EXPECT_FALSE(SearchSysCacheExists(FunctionByOid, ObjectIdGetDatum(funcOid)));
	EXPECT_EQ(catch_error([&] { RemoveFunctionById(funcOid); }).message,
			  "cache lookup failed for function " + std::to_string(funcOid));
	// The check returns a list of problems, so an empty list means that it found none.
	EXPECT_EQ(vq_test_check_catalog_indexes(), std::vector<std::string>{});
}

}								/* namespace */
