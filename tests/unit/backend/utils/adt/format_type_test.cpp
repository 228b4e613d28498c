/*
 * format_type_test.cpp
 *	  Type display names: the SQL names, modifiers, arrays, invalid types,
 *	  quoting and qualification of catalog names, and maximum sizes.
 */
#include "vq_test_cluster.h"
#include "builtin_call.h"
#include "../cache/fixture_session.h"

#include "catalog/namespace.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_type_oids.h"
#include "catalog/vq_type_writer.h"
#include "utils/fmgroids.h"
#include "mb/vq_wchar.h"
#include "utils/builtins.h"

namespace
{

// Checks the text shown for a type Oid, with and without a modifier, and the byte limits that
// modifiers imply. The tests on this fixture use built-in types only, through the internal
// formatter, the SQL-callable functions and the size function. Names that depend on schema and
// visibility need rows in the type catalog, so a second fixture creates types inside a session
// before formatting them.
class FormatTypeTest : public VqCatalogContextTest
{
};

// Passes the modifier as one that was given, even when it is -1. That differs from having none:
// bpchar with -1 prints as bpchar, but without a modifier as character.
std::string
ft(Oid type, int32 typmod)
{
	return format_type_internal(type, typmod, true, true, false);
}

// Formats as if no modifier had been supplied; the -1 is only a filler here.
std::string
ft_nomod(Oid type)
{
	return format_type_internal(type, -1, false, true, false);
}

TEST_F(FormatTypeTest, Names)
{
	// A length modifier includes four extra bytes, so 24 means 20 characters. The numeric modifier
	// holds precision in the upper 16 bits and scale in the lower ones, plus the same 4: (10 << 16
	// | 2) + 4 is 655366 for numeric(10,2). A bare bit or character in SQL means length one, which
	// is why an explicit -1 gets another spelling.
	EXPECT_EQ(ft(type_oid::varchar, 24), "character varying(20)");
	EXPECT_EQ(ft(type_oid::_varchar, 24), "character varying(20)[]");
	EXPECT_EQ(ft(type_oid::bpchar, -1), "bpchar");
	EXPECT_EQ(ft_nomod(type_oid::bpchar), "character");
	EXPECT_EQ(ft(type_oid::bit, -1), "\"bit\"");
	EXPECT_EQ(ft_nomod(type_oid::bit), "bit");
	EXPECT_EQ(ft(type_oid::int4, 5), "integer");
	EXPECT_EQ(ft_nomod(type_oid::float8), "double precision");
	EXPECT_EQ(ft(type_oid::numeric, ((10 << 16) | 2) + 4), "numeric(10,2)");
	EXPECT_EQ(ft_nomod(type_oid::_numeric), "numeric[]");
	EXPECT_EQ(ft_nomod(type_oid::text), "text");
	EXPECT_EQ(ft_nomod(type_oid::_text), "text[]");
	EXPECT_EQ(ft_nomod(0), "-");
	EXPECT_EQ(ft_nomod(987654), "???");
	EXPECT_STREQ(format_type_be(type_oid::any), "\"any\"");

	// Unlike the calls above, format_type_be() does not accept an unknown type and raises an error
	// instead of returning question marks.
	CaughtError e = catch_error([] { format_type_be(987654); });

	EXPECT_EQ(e.sqlerrcode, ERRCODE_INTERNAL_ERROR);
	EXPECT_EQ(e.message, "cache lookup failed for type 987654");
}

TEST_F(FormatTypeTest, SqlFunction)
{
	FunctionLookupInfo flinfo;

	fmgr_info(fmgr_internal_function("format_type"), &flinfo);
	// Builds a new frame for each call but shares one function lookup. With modnull set the
	// modifier counts as not given, so the 0 passed beside it has no effect.
	auto		call = [&](Oid type, bool modnull, int32 typmod) {
		FunctionCallFrame f;
		FunctionCallFrame *frame = &f;

		InitFunctionCallFrame(frame, &flinfo, 2, InvalidOid, nullptr, nullptr);
		frame->arg[0] = ObjectIdGetDatum(type);
		frame->argnull[0] = false;
		frame->arg[1] = Int32GetDatum(typmod);
		frame->argnull[1] = modnull;
		Datum		r = FunctionCallInvoke(frame);

		// The null flag has to be tested first, because the result is a text pointer only when it
		// is clear.
		return frame->isnull ? std::string("<null>") : std::string(text_to_cstring(reinterpret_cast<text *>(r)));
	};

	EXPECT_EQ(call(1043, false, 24), "character varying(20)");
	EXPECT_EQ(call(1042, true, 0), "character");
	EXPECT_EQ(call(0, true, 0), "-");
	EXPECT_EQ(call(987654, false, 3), "???");
}

/* Names of types written into the type catalog of a copy of the run's cluster. */
class FormatTypeCatalogTest : public VqFixtureSessionTest
{
protected:
	void SetUp() override
	{
		VqFixtureSessionTest::SetUp();
		// A fatal assertion in the base SetUp() returns only from that function, so the failure
		// must be checked before going on.
		if (!HasFatalFailure())
			begin();
	}

	// Creates a base type that borrows int4's input and output functions, in the given schema.
	// Without a typmodout function its modifiers print as a plain number in parentheses.
	static Oid make_type(const char *name, Oid nsp, Oid typmodout = InvalidOid)
	{
		Oid			oid = TypeCreate(InvalidOid, name, nsp, InvalidOid, 0, 10, 4, 'b', 'U', false, ',',
									 fn_oid::int4in, fn_oid::int4out, InvalidOid, InvalidOid, InvalidOid, typmodout,
									 InvalidOid, InvalidOid, false, InvalidOid, InvalidOid, nullptr, nullptr, true,
									 'i', 'p', -1, 0, false, InvalidOid);

		// Makes the new catalog row visible to lookups later in the same transaction.
		CommandCounterIncrement();
		return oid;
	}
};

TEST_F(FormatTypeCatalogTest, QualifiedUserTypes)
{
	// No schema has this Oid, so there is no name to qualify with. The blank and the capitals in
	// the type name force the quotes.
	const Oid	bag = make_type("Money Bag", 77777);
	const Oid	plain = make_type("plain", namespace_oid::public_);

	/* not visible: qualified; the schema of an unknown namespace is left out */
	EXPECT_STREQ(format_type_be(bag), "\"Money Bag\"");
	EXPECT_STREQ(format_type_be(plain), "plain");
	// Forced qualification applies to names taken from the catalog, such as plain and text. Types
	// with a spelling of their own in SQL, such as integer, stay unqualified.
	EXPECT_STREQ(format_type_be_qualified(plain), "public.plain");
	EXPECT_STREQ(format_type_be_qualified(type_oid::int4), "integer");
	EXPECT_STREQ(format_type_be_qualified(type_oid::text), "vq_catalog.text");
	EXPECT_STREQ(format_type_with_typemod(plain, 7), "plain(7)");
	EXPECT_STREQ(format_type_be(type_oid::_text), "text[]");
}

TEST_F(FormatTypeTest, MaximumSize)
{
	/* Character lengths count characters of the database encoding. */
	const struct
	{
		int			encoding;
		// Byte limit of a 20-character value: 20 times the longest character of the encoding, plus
		// 4. UTF-8 gives 20 * 4 + 4 = 84 and EUC_JP 20 * 3 + 4 = 64.
		int32		varchar20;
	}			encodings[] = {{VQ_SQL_ASCII, 24}, {VQ_LATIN1, 24}, {VQ_UTF8, 84}, {VQ_EUC_JP, 64}};

	for (const auto &c : encodings)
	{
		SetDatabaseEncoding(c.encoding);
		EXPECT_EQ(type_maximum_size(type_oid::varchar, 24), c.varchar20) << c.encoding;
		EXPECT_EQ(type_maximum_size(type_oid::bpchar, 24), c.varchar20) << c.encoding;
		EXPECT_EQ(type_maximum_size(type_oid::varbit, 10), 10) << "bits do not depend on the encoding";
	}
	// The loop leaves EUC_JP set, and this fixture has no TearDown() of its own to undo that.
	SetDatabaseEncoding(VQ_SQL_ASCII);
	// -1 reports that there is no limit, either because the type has none or because no modifier
	// was given.
	EXPECT_EQ(type_maximum_size(type_oid::text, -1), -1);
	EXPECT_EQ(type_maximum_size(type_oid::varchar, -1), -1);
	EXPECT_EQ(type_maximum_size(type_oid::numeric, ((5 << 16) | 2) + 4), 8 + 2 * 2);
}

TEST_F(FormatTypeTest, VectorOfTypes)
{
	// Runs a list of type Oids through oidvectortypes. Zero and unknown Oids become placeholders
	// in the list instead of errors, and an empty list gives an empty string, not null.
	auto		types = [](std::vector<Oid> oids) {
		oidvector  *v = buildoidvector(oids.data(), static_cast<int>(oids.size()));

		return text_to_cstring(reinterpret_cast<text *>(
			DatumGetPointer(call_builtin("oidvectortypes", PointerGetDatum(v)))));
	};

	EXPECT_STREQ(types({23, 25, 0}), "integer, text, -");
	EXPECT_STREQ(types({1015, 987654}), "character varying[], ???");
	EXPECT_STREQ(types({}), "");
}

} // namespace
