/*
 * type_lookups_test.cpp
 *	  The type lookups on the real rows of a copy of the run's cluster: the
 *	  facts of built-in types as the type catalog holds them, the element
 *	  rule of arrays, range subtypes, domains followed to their base, I/O
 *	  routines with the shell and missing-function errors, and the row
 *	  descriptor of a catalog's row type.
 */
#include "fixture_session.h"
#include "vq_test.h"

#include "access/xact.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_type_oids.h"
#include "catalog/vq_type_writer.h"
#include "commands/typecmds.h"
#include "utils/elog.h"
#include "utils/builtins.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache_types.h"

namespace
{

// Each test body runs inside a transaction that SetUp has already opened, so the tests write types
// and raise errors without starting one themselves.
class TypeLookupsTest : public VqFixtureSessionTest
{
protected:
	void SetUp() override
	{
		VqFixtureSessionTest::SetUp();
		// A fatal assertion returns only from the function it stands in, so a failed parent SetUp
		// still comes back here. Without the check, begin() would run on a session that was never
		// set up.
		if (!HasFatalFailure())
			begin();
	}
};

/* A type written into the copy's type catalog, with int4's layout and the routines given. */
Oid
make_type(const char *name, char type_kind, Oid input, Oid output, Oid receive, Oid send, Oid base = InvalidOid,
		  int32 typmod = -1)
{
	Oid			oid = TypeCreate(InvalidOid, name, namespace_oid::public_, InvalidOid, 0, 10, 4, type_kind, 'N',
								 false, ',', input, output, receive, send, InvalidOid, InvalidOid, InvalidOid,
								 InvalidOid, false, InvalidOid, base, nullptr, nullptr, true, 'i', 'p', typmod, 0,
								 false, InvalidOid);

	// A command does not see its own catalog changes. The increment makes the new row visible, so
	// callers can look the type up as soon as this returns.
	CommandCounterIncrement();
	return oid;
}

TEST_F(TypeLookupsTest, BuiltinTypesFromTheCatalog)
{
	struct Case
	{
		Oid			type;
		int16		len;
		bool		byval;
		char		align;
		char		storage;
		char		kind;
		Oid			element;
		Oid			array;
		Oid			collation;
	};
	// Kind is 'b' for base, 'r' for range and 'p' for pseudo-type; a length of -1 means variable
	// length. InvalidOid in the last three columns means the lookup must report none: _int4 has
	// element int4 but no array type of its own.
	const Case	cases[] = {
		{type_oid::int4, 4, true, 'i', 'p', 'b', InvalidOid, type_oid::_int4, InvalidOid},
		{type_oid::int8, 8, false, 'd', 'p', 'b', InvalidOid, type_oid::_int8, InvalidOid},
		{type_oid::text, -1, false, 'i', 'x', 'b', InvalidOid, type_oid::_text, collation_oid::default_},
		{type_oid::_int4, -1, false, 'i', 'x', 'b', type_oid::int4, InvalidOid, InvalidOid},
		{type_oid::name, 64, false, 'c', 'p', 'b', InvalidOid, type_oid::_name, InvalidOid},
		{type_oid::int4range, -1, false, 'i', 'x', 'r', InvalidOid, type_oid::_int4range, InvalidOid},
		{type_oid::record, -1, false, 'i', 'x', 'p', InvalidOid, type_oid::_record, InvalidOid},
	};

	for (const Case &c : cases)
	{
		// The starting length and alignment match no row of the table, so a lookup that left them
		// unwritten would fail.
		int16		len = 0;
		bool		byval = false;
		char		align = 0;

		get_typlenbyvalalign(c.type, &len, &byval, &align);
		EXPECT_EQ(len, c.len) << c.type;
		EXPECT_EQ(byval, c.byval) << c.type;
		EXPECT_EQ(align, c.align) << c.type;
		EXPECT_EQ(get_typlen(c.type), c.len) << c.type;
		EXPECT_EQ(get_typbyval(c.type), c.byval) << c.type;
		EXPECT_EQ(get_typstorage(c.type), c.storage) << c.type;
		EXPECT_EQ(get_typtype(c.type), c.kind) << c.type;
		EXPECT_EQ(get_element_type(c.type), c.element) << c.type;
		// The expected answer is derived from the element column: _int4 names int4 there and must
		// be an array, while text, although also of length -1, must not.
		EXPECT_EQ(type_is_array(c.type), OidIsValid(c.element)) << c.type;
		EXPECT_EQ(get_array_type(c.type), c.array) << c.type;
		EXPECT_EQ(get_typcollation(c.type), c.collation) << c.type;
		EXPECT_EQ(type_is_collatable(c.type), OidIsValid(c.collation)) << c.type;
		EXPECT_TRUE(get_typisdefined(c.type)) << c.type;
	}
	EXPECT_EQ(get_range_subtype(type_oid::int4range), type_oid::int4);
	// Asking for the subtype of a type that is no range answers InvalidOid instead of raising an
	// error.
	EXPECT_EQ(get_range_subtype(type_oid::int4), InvalidOid);
	EXPECT_TRUE(type_is_range(type_oid::int4range));
	// record counts as a row type although its kind is 'p', so a test of the kind for composite
	// types alone would miss it.
	EXPECT_TRUE(type_is_rowtype(type_oid::record));
	EXPECT_FALSE(type_is_rowtype(type_oid::int4));

	char		category = 0;
	bool		preferred = false;

	get_type_category_preferred(type_oid::text, &category, &preferred);
	EXPECT_EQ(category, 'S');
	EXPECT_TRUE(preferred);
}

TEST_F(TypeLookupsTest, MissingTypes)
{
	// An OID without a type row splits the lookups in two groups. The single-fact getters answer
	// with a neutral value, while get_typlenbyval and getBaseType raise. The neutral storage 'p'
	// is also what int4 really has, so that answer cannot tell a missing type from a present one.
	const Oid	missing = 987654;

	EXPECT_EQ(get_typlen(missing), 0);
	EXPECT_FALSE(get_typbyval(missing));
	EXPECT_EQ(get_typstorage(missing), 'p');
	EXPECT_EQ(get_typtype(missing), '\0');
	EXPECT_FALSE(get_typisdefined(missing));
	EXPECT_EQ(get_element_type(missing), InvalidOid);
	EXPECT_EQ(catch_error([&] {
		int16		len;
		bool		byval;

		get_typlenbyval(missing, &len, &byval);
	}).message, "cache lookup failed for type 987654");
	EXPECT_EQ(catch_error([&] { (void) getBaseType(missing); }).message, "cache lookup failed for type 987654");
}

/*
 * Type facts come from the type cache's copy of the row, which every change
 * of the row replaces: a shell that gets its definition, a type dropped, a
 * type made in a subtransaction that rolls back.
 */
TEST_F(TypeLookupsTest, TypeFactsFollowChangesOfTheRow)
{
	Oid			fn = InvalidOid;
	bool		varlena = true;
	const Oid	shell = TypeShellMake("laterdone", namespace_oid::public_, 10);

	CommandCounterIncrement();
	EXPECT_FALSE(get_typisdefined(shell));
	EXPECT_EQ(get_typtype(shell), 'p');
	EXPECT_EQ(catch_error([&] { getTypeOutputInfo(shell, &fn, &varlena); }).message,
			  "type laterdone is only a shell");

	// The same name and schema as the shell make TypeCreate complete the existing row instead of
	// adding one. The OID stays the same, which the lookups by shell below rely on.
	const Oid	done = make_type("laterdone", 'b', fn_oid::int4in, fn_oid::int4out, InvalidOid, InvalidOid);

	ASSERT_EQ(done, shell) << "the definition fills the shell's row";
	EXPECT_TRUE(get_typisdefined(shell));
	EXPECT_EQ(get_typtype(shell), 'b');
	EXPECT_EQ(get_typlen(shell), 4);
	getTypeOutputInfo(shell, &fn, &varlena);
	EXPECT_EQ(fn, fn_oid::int4out);

	// The facts were read just before, so '\0' in place of 'b' shows that the removal also reached
	// the cached copy.
	RemoveTypeById(shell);
	CommandCounterIncrement();
	EXPECT_EQ(get_typtype(shell), '\0');
	EXPECT_FALSE(get_typisdefined(shell));

	vq_test_begin_subtransaction();

	const Oid	undone = make_type("undone", 'b', fn_oid::int4in, fn_oid::int4out, InvalidOid, InvalidOid);

	// This read loads the type's facts before the rollback. The length then has to go from 4 to 0,
	// which a stale cache entry would not do.
	EXPECT_EQ(get_typlen(undone), 4);
	vq_test_end_subtransaction(false);
	EXPECT_EQ(get_typlen(undone), 0);
	EXPECT_EQ(catch_error([&] { getTypeOutputInfo(undone, &fn, &varlena); }).message,
			  "cache lookup failed for type " + std::to_string(undone));
}

TEST_F(TypeLookupsTest, IoRoutinesAndTheirErrors)
{
	Oid			fn = InvalidOid;
	Oid			ioparam = InvalidOid;
	bool		varlena = true;

	// For an array the I/O parameter is the element type, so _int4 gives int4. For a type without
	// an element it is the type itself, as the int4 call below shows.
	getTypeInputInfo(type_oid::_int4, &fn, &ioparam);
	EXPECT_EQ(fn, fn_oid::array_in);
	EXPECT_EQ(ioparam, type_oid::int4);
	getTypeBinaryInputInfo(type_oid::int4, &fn, &ioparam);
	EXPECT_EQ(fn, fn_oid::int4recv);
	EXPECT_EQ(ioparam, type_oid::int4);
	getTypeOutputInfo(type_oid::text, &fn, &varlena);
	EXPECT_EQ(fn, fn_oid::textout);
	EXPECT_TRUE(varlena);
	getTypeBinaryOutputInfo(type_oid::int4, &fn, &varlena);
	EXPECT_EQ(fn, fn_oid::int4send);
	// varlena started as true and text left it so; only this change to false proves that the flag
	// is written.
	EXPECT_FALSE(varlena);

	/* A type with text routines only, and a shell. */
	make_type("textonly", 'b', fn_oid::int4in, fn_oid::int4out, InvalidOid, InvalidOid);
	const Oid	textonly = GetSysCacheOid(TypeByNameSchema, CStringGetDatum("textonly"),
										  ObjectIdGetDatum(namespace_oid::public_));
	const Oid	shell = TypeShellMake("halfmade", namespace_oid::public_, 10);

	CommandCounterIncrement();
	ASSERT_NE(textonly, InvalidOid);

	struct Case
	{
		Oid			type;
		// Lambdas without captures convert to plain function pointers, so the type has to come in
		// as the argument.
		void		(*call) (Oid);
		const char *state;
		const char *message;
	};
	const Case	cases[] = {
		{textonly, [](Oid t) { Oid f, p; getTypeBinaryInputInfo(t, &f, &p); }, "42883",
		 "no binary input function available for type textonly"},
		{textonly, [](Oid t) { Oid f; bool v; getTypeBinaryOutputInfo(t, &f, &v); }, "42883",
		 "no binary output function available for type textonly"},
		{shell, [](Oid t) { Oid f, p; getTypeInputInfo(t, &f, &p); }, "42704", "type halfmade is only a shell"},
		{shell, [](Oid t) { Oid f; bool v; getTypeOutputInfo(t, &f, &v); }, "42704",
		 "type halfmade is only a shell"},
		{987654, [](Oid t) { Oid f; bool v; getTypeOutputInfo(t, &f, &v); }, "XX000",
		 "cache lookup failed for type 987654"},
	};

	for (const Case &c : cases)
	{
		CaughtError e = catch_error([&] { c.call(c.type); });

		EXPECT_TRUE(e.raised) << c.message;
		EXPECT_STREQ(unpack_sql_state(e.sqlerrcode), c.state) << c.message;
		EXPECT_EQ(e.message, c.message);
	}
	// The failed binary lookups leave the type usable: its text output routine is still found in
	// the same transaction.
	getTypeOutputInfo(textonly, &fn, &varlena);
	EXPECT_EQ(fn, fn_oid::int4out);
	EXPECT_FALSE(get_typisdefined(shell));
}

TEST_F(TypeLookupsTest, DomainsAndNames)
{
	const Oid	inner = make_type("inner_dom", 'd', fn_oid::domain_in, fn_oid::int4out, InvalidOid, InvalidOid,
								  type_oid::int4, 7);
	const Oid	outer = make_type("outer_dom", 'd', fn_oid::domain_in, fn_oid::int4out, InvalidOid, InvalidOid,
								  inner, -1);
	int32		typmod = -1;

	// The walk goes from outer, whose modifier is -1, to inner, which carries 7 over int4, and
	// stops there because int4 is no domain. The modifier must start at -1, meaning none applied
	// yet.
	EXPECT_EQ(getBaseTypeAndTypmod(outer, &typmod), type_oid::int4);
	EXPECT_EQ(typmod, 7);
	EXPECT_EQ(getBaseType(type_oid::text), type_oid::text);
	EXPECT_EQ(get_base_element_type(type_oid::_text), type_oid::text);

	/* Names come from the catalog row: public types are shown unqualified. */
	EXPECT_STREQ(format_type_be(inner), "inner_dom");
	EXPECT_STREQ(format_type_be_qualified(inner), "public.inner_dom");
	EXPECT_STREQ(format_type_be(type_oid::_int4), "integer[]");
}

TEST_F(TypeLookupsTest, RowDescriptorOfARowType)
{
	// The result is the caller's own copy, so no reference count has to be dropped afterwards.
	TupleDesc	desc = lookup_rowtype_tupdesc_copy(type_oid::vq_type, -1);

	// Fatal, because the checks below index into the attributes.
	ASSERT_GT(desc->natts, 2);
	EXPECT_STREQ(desc->attrs[0]->attname, "typname");
	EXPECT_EQ(desc->attrs[0]->atttypid, type_oid::name);
	EXPECT_EQ(desc->tdtypeid, type_oid::vq_type);

	const struct
	{
		Oid			type;
		const char *message;
	}			errors[] = {
		{type_oid::int4, "type integer is not composite"},
		{type_oid::record, "record type has not been registered"},
	};

	for (const auto &c : errors)
	{
		// Modifier 3 matters only for record, where it selects a registered descriptor. Modifiers
		// are handed out from 0, so 3 would exist only after four different records had been
		// registered.
		CaughtError e = catch_error([&] { (void) lookup_rowtype_tupdesc_copy(c.type, 3); });

		EXPECT_STREQ(unpack_sql_state(e.sqlerrcode), "42809") << c.message;
		EXPECT_EQ(e.message, c.message);
	}
}

}								/* namespace */
