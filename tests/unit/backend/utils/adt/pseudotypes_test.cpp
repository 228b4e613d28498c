/*
 * pseudotypes_test.cpp
 *	  The input and output routines of the pseudo-types: every refusal
 *	  with its message (the not-strict input routines for a null as
 *	  well), the routines of cstring and void, and the polymorphic ones
 *	  that pass the value on to its real type.
 */
#include "vq_test_cluster.h"
#include "builtin_call.h"

#include <string>
#include <vector>

#include "catalog/vq_type_oids.h"
#include "lib/stringinfo.h"
#include "libwq/message_format.h"
#include "utils/builtins.h"

namespace
{

// Calls the input, output, receive and send routines of the pseudo-types through the function
// manager and checks what they return or raise. The refusing routines run from one table through
// call_one, which reduces a call to a short string: the error text, "NULL" or "returned". The
// routines that do yield a value go through call_builtin, and as_bytea gives access to the bytes
// of binary results. Polymorphic output is compared with that of the array routines, so the
// expected bytes need not be spelled out.
class PseudoTypesTest : public VqCatalogContextTest
{
};

/* The routine called through the function manager with one argument (null: an SQL null). */
std::string
call_one(const char *routine, Datum arg, bool isnull)
{
	// Assigned only when the call comes back; an error leaves the lambda early, and e.raised then
	// selects the error text instead.
	std::string result;
	CaughtError e = catch_error([&] {
		FunctionLookupInfo flinfo;
		FunctionCallFrame frame;

		fmgr_info(builtin_oid(routine), &flinfo);
		// The frame is filled by hand because the null flag has to be set per call. Nothing here
		// consults fn_strict, so the caller must not ask for a null call of a strict routine.
		InitFunctionCallFrame(&frame, &flinfo, 1, InvalidOid, nullptr, nullptr);
		frame.arg[0] = arg;
		frame.argnull[0] = isnull;

		Datum		value = FunctionCallInvoke(&frame);

		// The value itself is not looked at: for these routines a plain return is already the
		// wrong outcome, and "returned" makes the comparison fail with a readable text.
		result = frame.isnull ? "NULL" : "returned";
		(void) value;
	});

	return e.raised ? error_text(e) : result;
}

TEST_F(PseudoTypesTest, Refusals)
{
	struct Case
	{
		const char *routine;
		const char *message;
		// The expected fn_strict flag; false also makes the loop below try a null argument.
		bool		strict;
	};
	const Case cases[] = {
		{"any_in", "cannot accept a value of type any", true},
		{"any_out", "cannot display a value of type any", true},
		{"anyarray_in", "cannot accept a value of type anyarray", true},
		{"anyarray_recv", "cannot accept a value of type anyarray", true},
		{"anyenum_in", "cannot accept a value of type anyenum", true},
		{"anyrange_in", "cannot accept a value of type anyrange", true},
		{"trigger_in", "cannot accept a value of type trigger", false},
		{"trigger_out", "cannot display a value of type trigger", true},
		{"event_trigger_in", "cannot accept a value of type event_trigger", false},
		{"event_trigger_out", "cannot display a value of type event_trigger", true},
		{"language_handler_in", "cannot accept a value of type language_handler", false},
		{"language_handler_out", "cannot display a value of type language_handler", true},
		{"fdw_handler_in", "cannot accept a value of type fdw_handler", false},
		{"fdw_handler_out", "cannot display a value of type fdw_handler", true},
		{"internal_in", "cannot accept a value of type internal", false},
		{"internal_out", "cannot display a value of type internal", true},
		{"opaque_in", "cannot accept a value of type opaque", false},
		{"opaque_out", "cannot display a value of type opaque", true},
		{"anyelement_in", "cannot accept a value of type anyelement", true},
		{"anyelement_out", "cannot display a value of type anyelement", true},
		{"anynonarray_in", "cannot accept a value of type anynonarray", true},
		{"anynonarray_out", "cannot display a value of type anynonarray", true},
		{"shell_in", "cannot accept a value of a shell type", false},
		{"shell_out", "cannot display a value of a shell type", true},
		{"vq_node_tree_in", "cannot accept a value of type vq_node_tree", true},
		{"vq_node_tree_recv", "cannot accept a value of type vq_node_tree", true},
	};

	for (const Case &c : cases)
	{
		const std::string refused = std::string("ERROR 0A000: ") + c.message;

		FunctionLookupInfo flinfo;

		// The same C string goes to the output and recv routines, though it is no proper value for
		// them, so a routine listed here must refuse before reading its argument.
		EXPECT_EQ(call_one(c.routine, CStringGetDatum("x"), false), refused) << c.routine;
		/* a strict routine is never called for a null; the others refuse it too */
		fmgr_info(builtin_oid(c.routine), &flinfo);
		// A change of strictness alone fails here, even when the message stays the same.
		EXPECT_EQ(flinfo.fn_strict, c.strict) << c.routine;
		if (!c.strict)
		{
			EXPECT_EQ(call_one(c.routine, Datum(0), true), refused) << c.routine;
		}
	}
}

bytea *
as_bytea(Datum d)
{
	// A plain cast without detoasting; VARSIZE and VARDATA need an uncompressed value with a
	// full-size header.
	return reinterpret_cast<bytea *>(DatumGetPointer(d));
}

TEST_F(PseudoTypesTest, CstringAndVoid)
{
	const char *input = "a b";
	char	   *copy = DatumGetCString(call_builtin("cstring_in", CStringGetDatum(input)));

	EXPECT_STREQ(copy, "a b");
	// Equal text at another address: the input routine hands out a copy, not the caller's string.
	EXPECT_NE(copy, input);
	EXPECT_STREQ(DatumGetCString(call_builtin("cstring_out", CStringGetDatum(input))), "a b");

	bytea	   *sent = as_bytea(call_builtin("cstring_send", CStringGetDatum(input)));

	// The length comes from the header, since the three bytes sent carry no terminating zero.
	EXPECT_EQ(std::string(VARDATA(sent), VARSIZE(sent) - VARHDRSZ), "a b");

	StringInfoData buf;

	initStringInfo(&buf);
	appendStringInfoString(&buf, "xyz");
	// Starting at 1 skips the "x", so the routine must read from the cursor, not from the start of
	// the buffer. It takes the rest, "yz", and leaves the cursor at the end, 3.
	buf.cursor = 1;
	EXPECT_STREQ(DatumGetCString(call_builtin("cstring_recv", PointerGetDatum(&buf))), "yz");
	EXPECT_EQ(buf.cursor, buf.content_length);

	// Any text is accepted and dropped; the result is a zero Datum but not an SQL null.
	EXPECT_EQ(call_builtin("void_in", CStringGetDatum("anything")), Datum(0));
	EXPECT_STREQ(DatumGetCString(call_builtin("void_out", Datum(0))), "");
	// An empty bytea: the header and no data.
	EXPECT_EQ(VARSIZE(as_bytea(call_builtin("void_send", Datum(0)))), static_cast<uint32>(VARHDRSZ));

	StringInfoData unread;

	initStringInfo(&unread);
	appendStringInfoString(&unread, "ab");
	EXPECT_EQ(call_builtin("void_recv", PointerGetDatum(&unread)), Datum(0));
	// The two bytes stay unread, as void_recv takes nothing from the message.
	EXPECT_EQ(unread.cursor, 0);
}

TEST_F(PseudoTypesTest, PolymorphicValuesUseTheirRealType)
{
	// array_in needs the element type to parse the items; -1 means no type modifier.
	Datum		array = call_builtin("array_in", CStringGetDatum("{1,-2,3}"), ObjectIdGetDatum(type_oid::int4),
									 Int32GetDatum(-1));

	EXPECT_STREQ(DatumGetCString(call_builtin("anyarray_out", array)), "{1,-2,3}");

	bytea	   *via_any = as_bytea(call_builtin("anyarray_send", array));
	bytea	   *direct = as_bytea(call_builtin("array_send", array));

	// The sizes must agree before memcmp, which would otherwise read past the end of a shorter
	// value; hence ASSERT, which ends the test.
	ASSERT_EQ(VARSIZE(via_any), VARSIZE(direct));
	EXPECT_EQ(memcmp(via_any, direct, VARSIZE(direct)), 0);

	/* a stored node tree prints and sends as its text */
	Datum		tree = PointerGetDatum(cstring_to_text("{CONST :consttype 23}"));

	// The value is built as plain text and comes back unchanged, so the two types share one
	// layout.
	EXPECT_STREQ(DatumGetCString(call_builtin("vq_node_tree_out", tree)), "{CONST :consttype 23}");

	bytea	   *tree_sent = as_bytea(call_builtin("vq_node_tree_send", tree));

	EXPECT_EQ(std::string(VARDATA(tree_sent), VARSIZE(tree_sent) - VARHDRSZ), "{CONST :consttype 23}");
}

}								/* namespace */
