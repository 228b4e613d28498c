/*
 * define_test.cpp
 *	  The option-list readers: each reader against each kind of argument
 *	  node, with the value it gives or the words it refuses the argument
 *	  with.
 */
#include "vq_test.h"

#include <functional>
#include <string>

#include "commands/defrem.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/value.h"
#include "nodes/vq_list.h"
#include "utils/errcodes.h"

namespace
{

// Feeds hand-made argument nodes to the option-list readers and compares each value or refusal
// with a table. Builders make one node of each kind, and adapters turn every reader's result into
// text, so readers with different return types fit one function type. The main test wraps each
// node in an option called "opt", runs the adapter inside catch_error and then checks either the
// value or the message. The other two tests cover the error codes and the options that defWithOids
// makes.
class OptionReaders : public ContextTest
{
};

Node *
integer(int32 v)
{
	return reinterpret_cast<Node *>(makeInteger(v));
}

// The number stays as text inside the node. That is how "1.50" keeps its trailing zero in the
// string reader, and how a literal too large for 64 bits can reach defGetInt64 and be refused
// there.
Node *
float_literal(const char *text)
{
	return reinterpret_cast<Node *>(makeFloat(pstrdup(text)));
}

Node *
word(const char *text)
{
	return reinterpret_cast<Node *>(makeString(pstrdup(text)));
}

// A dotted name is a bare list of String nodes, not a node type of its own: qualified("a", "b") is
// the two-element list that the string reader prints as "a.b".
Node *
qualified(const char *schema, const char *name)
{
	return reinterpret_cast<Node *>(lappend(lappend(NIL, word(schema)), word(name)));
}

Node *
star()
{
	return reinterpret_cast<Node *>(makeNode(A_Star));
}

// A one-word type name. It holds the same word as word(name) but under another node tag, so the
// table can show which readers take both forms and which tell them apart.
Node *
type_name(const char *name)
{
	return reinterpret_cast<Node *>(makeTypeNameFromNameList(lappend(NIL, word(name))));
}

/* A reader's result as text, so that one table holds the cases of every reader. */
using Reader = std::function<std::string(DefElem *)>;

const Reader kString = [](DefElem *d) { return std::string(defGetString(d)); };
// std::to_string prints a floating value with six decimals, so the integer 7 is expected as
// "7.000000".
const Reader kNumeric = [](DefElem *d) { return std::to_string(defGetNumeric(d)); };
const Reader kBoolean = [](DefElem *d) { return std::string(defGetBoolean(d) ? "true" : "false"); };
const Reader kInt64 = [](DefElem *d) { return std::to_string(defGetInt64(d)); };
// The parts are joined with "|" and not with ".", so a list of two names, "s|x", cannot be
// confused with a single name that contains a dot.
const Reader kQualifiedName = [](DefElem *d) {
	std::string out;
	ListElement *cell;

	foreach(cell, defGetQualifiedName(d))
		out += (out.empty() ? "" : "|") + std::string(strVal(lfirst(cell)));
	return out;
};
// The prefix shows that a TypeName came back and not a plain string. Only the first element of the
// name list is shown, which is enough because the accepted cases all have one-part names.
const Reader kTypeName = [](DefElem *d) {
	TypeName   *t = defGetTypeName(d);

	return "type " + std::string(strVal(lfirst(list_head(t->names))));
};
const Reader kTypeLength = [](DefElem *d) { return std::to_string(defGetTypeLength(d)); };

}							/* namespace */

TEST_F(OptionReaders, EachReaderEachArgumentKind)
{
	// Exactly one of value and message is set in each row. The loop chooses its checks by value
	// alone, and the trace text falls back to message when value is null.
	struct Case
	{
		const char *reader_name;
		const Reader *reader;
		// Null stands for an option written without an argument. The Boolean reader takes that as
		// true, while the other readers refuse it.
		Node	   *arg;
		const char *value;		/* the result, or null when refused */
		const char *message;	/* the refusal, for the option "opt" */
	};
	// The builders allocate nodes as the table is initialised, so it is a local of the test body
	// and not a constant at file scope. Rows come in pairs around a limit: a Boolean accepts the
	// integers 0 and 1 but not 2, and the words true and false in any case but not "yes" or "1"; a
	// float literal is a valid int64 only when it has no fraction and fits.
	const Case cases[] = {
		{"string", &kString, nullptr, nullptr, "opt requires a parameter"},
		{"string", &kString, integer(-5), "-5", nullptr},
		{"string", &kString, float_literal("1.50"), "1.50", nullptr},
		{"string", &kString, word("abc"), "abc", nullptr},
		{"string", &kString, qualified("a", "b"), "a.b", nullptr},
		{"string", &kString, star(), "*", nullptr},
		{"string", &kString, type_name("int4"), "int4", nullptr},

		{"numeric", &kNumeric, nullptr, nullptr, "opt requires a numeric value"},
		{"numeric", &kNumeric, integer(7), "7.000000", nullptr},
		{"numeric", &kNumeric, float_literal("1.5"), "1.500000", nullptr},
		{"numeric", &kNumeric, word("12"), nullptr, "opt requires a numeric value"},
		{"numeric", &kNumeric, qualified("a", "b"), nullptr, "opt requires a numeric value"},
		{"numeric", &kNumeric, type_name("int4"), nullptr, "opt requires a numeric value"},

		{"boolean", &kBoolean, nullptr, "true", nullptr},
		{"boolean", &kBoolean, integer(0), "false", nullptr},
		{"boolean", &kBoolean, integer(1), "true", nullptr},
		{"boolean", &kBoolean, integer(2), nullptr, "opt requires a Boolean value"},
		{"boolean", &kBoolean, word("oN"), "true", nullptr},
		{"boolean", &kBoolean, word("FALSE"), "false", nullptr},
		{"boolean", &kBoolean, word("yes"), nullptr, "opt requires a Boolean value"},
		{"boolean", &kBoolean, word("1"), nullptr, "opt requires a Boolean value"},

		{"int64", &kInt64, nullptr, nullptr, "opt requires a numeric value"},
		{"int64", &kInt64, integer(-3), "-3", nullptr},
		{"int64", &kInt64, float_literal("9876543210"), "9876543210", nullptr},
		{"int64", &kInt64, float_literal("1.5"), nullptr, "invalid input syntax for integer: \"1.5\""},
		{"int64", &kInt64, float_literal("99999999999999999999"), nullptr,
		 "value \"99999999999999999999\" is out of range for type bigint"},
		{"int64", &kInt64, word("5"), nullptr, "opt requires a numeric value"},

		{"qualified name", &kQualifiedName, nullptr, nullptr, "opt requires a parameter"},
		{"qualified name", &kQualifiedName, word("x"), "x", nullptr},
		{"qualified name", &kQualifiedName, qualified("s", "x"), "s|x", nullptr},
		{"qualified name", &kQualifiedName, type_name("t"), "t", nullptr},
		{"qualified name", &kQualifiedName, integer(3), nullptr, "argument of opt must be a name"},
		{"qualified name", &kQualifiedName, star(), nullptr, "argument of opt must be a name"},

		{"type name", &kTypeName, nullptr, nullptr, "opt requires a parameter"},
		{"type name", &kTypeName, word("int4"), "type int4", nullptr},
		{"type name", &kTypeName, type_name("text"), "type text", nullptr},
		{"type name", &kTypeName, qualified("a", "b"), nullptr, "argument of opt must be a type name"},
		{"type name", &kTypeName, float_literal("1.5"), nullptr, "argument of opt must be a type name"},

		{"type length", &kTypeLength, nullptr, nullptr, "opt requires a parameter"},
		{"type length", &kTypeLength, integer(4), "4", nullptr},
		{"type length", &kTypeLength, word("VARIABLE"), "-1", nullptr},
		{"type length", &kTypeLength, type_name("Variable"), "-1", nullptr},
		{"type length", &kTypeLength, float_literal("4.0"), nullptr, "opt requires an integer value"},
		{"type length", &kTypeLength, word("fixed"), nullptr, "invalid argument for opt: \"fixed\""},
		{"type length", &kTypeLength, qualified("a", "b"), nullptr, "invalid argument for opt: \"a.b\""},
	};

	for (const Case &c : cases)
	{
		DefElem    *def = makeDefElem(pstrdup("opt"), c.arg);
		std::string value;
		// The result is assigned inside the lambda, so it has to be declared outside. When the
		// reader raises, the assignment never happens and value stays empty.
		const CaughtError err = catch_error([&] { value = (*c.reader)(def); });

		SCOPED_TRACE(std::string(c.reader_name) + " of " + (c.value ? c.value : c.message));
		if (c.value != nullptr)
		{
			EXPECT_FALSE(err.raised) << err.message;
			EXPECT_EQ(value, c.value);
		}
		else
		{
			EXPECT_TRUE(err.raised);
			EXPECT_EQ(err.message, c.message);
		}
	}
}

// Uses the numeric reader on a word as the sample refusal, then gives a ColumnDef to several
// readers to separate a user's mistake from a node that should not be there at all.
TEST_F(OptionReaders, RefusalsAreSyntaxErrorsAndStrangeNodesInternal)
{
	DefElem    *def = makeDefElem(pstrdup("opt"), word("x"));
	const CaughtError refused = catch_error([&] { (void) defGetNumeric(def); });

	EXPECT_EQ(refused.sqlerrcode, ERRCODE_SYNTAX_ERROR);

	/* A node no grammar rule puts in an option list is an internal fault. */
	DefElem    *odd = makeDefElem(pstrdup("opt"), reinterpret_cast<Node *>(makeNode(ColumnDef)));

	// These three look at the node's tag and report one they do not know with its number. The
	// expected text is built from T_ColumnDef, so renumbering the node tags does not break the
	// test.
	for (const Reader *reader : {&kString, &kTypeLength, &kBoolean})
	{
		const CaughtError err = catch_error([&] { (void) (*reader)(odd); });

		EXPECT_EQ(err.sqlerrcode, ERRCODE_INTERNAL_ERROR);
		EXPECT_EQ(err.message, "unrecognized node type: " + std::to_string(static_cast<int>(T_ColumnDef)));
	}
	/* The readers with a refusal for any other kind give it instead. */
	const CaughtError named = catch_error([&] { (void) defGetQualifiedName(odd); });

	EXPECT_EQ(named.message, "argument of opt must be a name");
}

// The argument must be an Integer node, and defGetBoolean must read it back as the flag that was
// passed in.
TEST_F(OptionReaders, WithOids)
{
	DefElem    *on = defWithOids(true);
	DefElem    *off = defWithOids(false);

	EXPECT_STREQ(on->defname, "oids");
	EXPECT_TRUE(defGetBoolean(on));
	EXPECT_FALSE(defGetBoolean(off));
	EXPECT_EQ(nodeTag(off->arg), T_Integer);
}
