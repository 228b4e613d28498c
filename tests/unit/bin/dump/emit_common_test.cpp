/*
 * emit_common_test.cpp
 *	  The writers every kind of vq_dump item shares: comment and
 *	  security-label entries with their data-only and schema-only rules,
 *	  type names and function signatures.
 *
 * The comments and labels are read once a program and kept, so every test
 * here serves the same canned catalog (kCatalog) and uses objects of its own.
 */
#include "c.h"

#include <gtest/gtest.h>
#include <string>

#include "catalog/vq_relation_oids.h"
#include "common/fe_memutils.h"
#include "dump_emit.h"
#include "dump_test_archive.h"

namespace
{

// These go into both the canned rows and the lookup keys, because a comment or label is found by
// catalog and object together: 16500 has labels under kProc and none under kClass.
constexpr Oid kProc = relation_oid::vq_proc;
constexpr Oid kClass = relation_oid::vq_class;
constexpr Oid kConstraint = relation_oid::vq_constraint;
constexpr Oid kLargeObject = relation_oid::vq_largeobject;

// Each element holds the opening text of a query, its column names and its rows. A query that fits
// no element gets zero rows, which the type name test relies on for OID 99. Rows of one object
// must stay next to each other, since securityLabelsFor answers with a first record and a count.
// The catalog OIDs are spliced in as text, so the quote before each closing parenthesis of a raw
// string belongs to the data.
const std::string kCatalog = std::string(R"([
	["SELECT description, classoid", ["description", "classoid", "objoid", "objsubid"],
	 [["fn note", ")") + std::to_string(kProc) + R"(", "16500", "0"],
	  ["table note", ")" + std::to_string(kClass) + R"(", "16400", "0"],
	  ["on a", ")" + std::to_string(kClass) + R"(", "16400", "1"],
	  ["on a dropped column", ")" + std::to_string(kClass) + R"(", "16400", "3"],
	  ["it's the key", ")" + std::to_string(kConstraint) + R"(", "16600", "0"],
	  ["lo note", ")" + std::to_string(kLargeObject) + R"(", "5000", "0"]]],
	["SELECT label, provider, classoid", ["label", "provider", "classoid", "objoid", "objsubid"],
	 [["classified", "Dummy", ")" + std::to_string(kProc) + R"(", "16500", "0"],
	  ["system_u", "selinux", ")" + std::to_string(kProc) + R"(", "16500", "0"],
	  ["not the function's", "selinux", ")" + std::to_string(kProc) + R"(", "16500", "1"],
	  ["other function", "selinux", ")" + std::to_string(kProc) + R"(", "16501", "0"],
	  ["tab", "selinux", ")" + std::to_string(kClass) + R"(", "16400", "0"],
	  ["col b", "selinux", ")" + std::to_string(kClass) + R"(", "16400", "2"],
	  ["lo label", "selinux", ")" + std::to_string(kLargeObject) + R"(", "5000", "0"]]],
	["SELECT vq_catalog.format_type('23'", ["format_type"], [["integer"]]],
	["SELECT vq_catalog.format_type('1043'", ["format_type"], [["character varying"]]],
	["SELECT vq_catalog.format_type('7'", ["format_type"], [["a"], ["b"]]],
	["SELECT format_type('25'", ["format_type"], [["text"]]],
	["SELECT typname FROM vq_type WHERE oid = '700'", ["typname"], [["My float"]]]
])";

/* Restores the program's dump settings when a test ends. */
struct SettingsGuard
{
	// The copy is taken when the guard is constructed, so a test must declare the guard before it
	// changes dumpSettings. Declared first, it is also destroyed last, after the test's archives
	// are gone.
	DumpSettings saved = dumpSettings;

	~SettingsGuard() { dumpSettings = saved; }
};

// Table t in schema s with columns a and B; the capital forces quoting, so B appears as t."B" in
// the statements. The table points at the schema and column array inside the same object, so a
// copied Fixture would still refer to the original's members. Declare one per test and pass it by
// address.
struct Fixture
{
	SchemaItem	schema = {};
	TableItem	table = {};
	char	   *columns[2] = {const_cast<char *>("a"), const_cast<char *>("B")};

	Fixture()
	{
		schema.head.name = const_cast<char *>("s");
		table.head.name = const_cast<char *>("t");
		table.head.schema = &schema;
		// This key ties the table to the canned rows for 16400. Sub-id 0 is the relation itself
		// and 1 and 2 are the columns, so sub-id 3 has no column here.
		table.head.catalogKey = {kClass, 16400};
		// The dump ID reappears as the last field of the comment and label entries, "|7", where it
		// says what they depend on.
		table.head.dumpId = 7;
		table.owner = const_cast<char *>("alice");
		table.columnCount = 2;
		table.columnNames = columns;
	}
};

}								/* namespace */

/* Relation and column comments; a comment beyond the column count is not written. */
TEST(EmitComments, TableAndColumns)
{
	SettingsGuard guard;
	CannedArchive canned(kCatalog);
	Fixture		f;

	// Of the three canned rows for 16400, sub-ids 0 and 1 become two separate entries. Column B
	// has no comment and sub-id 3 exceeds columnCount, so neither adds one.
	emitTableComments(canned.archive, &f.table, "TABLE");
	EXPECT_EQ(canned.entries(),
			  "COMMENT|TABLE t|1|s|alice|7\nCOMMENT ON TABLE t IS 'table note';\n"
			  "COMMENT|COLUMN t.a|1|s|alice|7\nCOMMENT ON COLUMN t.a IS 'on a';\n");
	// The archive still holds the two entries from the first call, so an unchanged count of 2
	// shows that a data-only dump adds nothing.
	dumpSettings.dataOnly = true;
	emitTableComments(canned.archive, &f.table, "VIEW");
	EXPECT_EQ(canned.archive->tocCount, 2);
}

/* Large objects' comments and labels are data; every other object's are schema. */
TEST(EmitComments, DataOnlyAndSchemaOnly)
{
	SettingsGuard guard;
	// The rows differ in which half survives: neither flag keeps all four entries, dataOnly keeps
	// the large object's two, and schemaOnly keeps the table's two.
	struct
	{
		bool		dataOnly;
		bool		schemaOnly;
		const char *expected;
	}			cases[] = {
		{false, false,
		 "COMMENT|LARGE OBJECT 5000|1|-|bob|3\nCOMMENT ON LARGE OBJECT 5000 IS 'lo note';\n"
		 "SECURITY LABEL|LARGE OBJECT 5000|1|-|bob|3\nSECURITY LABEL FOR selinux ON LARGE OBJECT 5000 IS 'lo label';\n"
		 "COMMENT|TABLE t|1|s|alice|7\nCOMMENT ON TABLE t IS 'table note';\n"
		 "SECURITY LABEL|TABLE t|1|s|alice|7\nSECURITY LABEL FOR selinux ON TABLE t IS 'tab';\n"},
		{true, false,
		 "COMMENT|LARGE OBJECT 5000|1|-|bob|3\nCOMMENT ON LARGE OBJECT 5000 IS 'lo note';\n"
		 "SECURITY LABEL|LARGE OBJECT 5000|1|-|bob|3\nSECURITY LABEL FOR selinux ON LARGE OBJECT 5000 IS 'lo label';\n"},
		{false, true,
		 "COMMENT|TABLE t|1|s|alice|7\nCOMMENT ON TABLE t IS 'table note';\n"
		 "SECURITY LABEL|TABLE t|1|s|alice|7\nSECURITY LABEL FOR selinux ON TABLE t IS 'tab';\n"},
	};

	for (const auto &c : cases)
	{
		// A new archive for each round starts with an empty entry list, so the expected text
		// covers this round alone.
		CannedArchive canned(kCatalog);
		Fixture		f;

		// Both flags are assigned in each round, so the true from the data-only round does not
		// carry over into the schema-only one.
		dumpSettings.dataOnly = c.dataOnly;
		dumpSettings.schemaOnly = c.schemaOnly;
		// The null schema shows up as "-" in the entry, and the last argument, 3, becomes the
		// dependency at its end.
		emitComment(canned.archive, "LARGE OBJECT 5000", nullptr, "bob", {kLargeObject, 5000}, 0, 3);
		emitSecurityLabels(canned.archive, "LARGE OBJECT 5000", nullptr, "bob", {kLargeObject, 5000}, 0, 3);
		emitComment(canned.archive, "TABLE t", "s", "alice", f.table.head.catalogKey, 0, 7);
		emitSecurityLabels(canned.archive, "TABLE t", "s", "alice", f.table.head.catalogKey, 0, 7);
		/* no comment with this sub-id, and an object without any */
		emitComment(canned.archive, "TABLE t", "s", "alice", f.table.head.catalogKey, 2, 7);
		emitComment(canned.archive, "TABLE u", "s", "alice", {kClass, 16401}, 0, 8);
		EXPECT_EQ(canned.entries(), c.expected) << c.dataOnly << c.schemaOnly;
	}
}

/* A constraint's comment depends on the constraint when it has its own entry, else on the table. */
TEST(EmitComments, Constraints)
{
	SettingsGuard guard;
	CannedArchive canned(kCatalog);
	Fixture		f;
	// The constraint gets no schema or owner of its own. The "s" and "alice" in the expected
	// entries can only come from the table it points to.
	ConstraintItem key = {};

	key.head.name = const_cast<char *>("t_Key");
	key.head.catalogKey = {kConstraint, 16600};
	key.head.dumpId = 9;
	key.table = &f.table;
	// The flag decides the dependency alone: with true the entry ends in the constraint's 9, with
	// false in the table's 7, and the statement text is the same. The apostrophe in the canned
	// comment comes out doubled as a string literal needs.
	key.separate = true;
	emitConstraintComment(canned.archive, &key);
	key.separate = false;
	emitConstraintComment(canned.archive, &key);
	EXPECT_EQ(canned.entries(),
			  "COMMENT|CONSTRAINT \"t_Key\" ON t|1|s|alice|9\nCOMMENT ON CONSTRAINT \"t_Key\" ON t IS 'it''s the key';\n"
			  "COMMENT|CONSTRAINT \"t_Key\" ON t|1|s|alice|7\nCOMMENT ON CONSTRAINT \"t_Key\" ON t IS 'it''s the key';\n");
}

/* Two labels of two providers on one function make one entry; labels are off before 9.1 or when asked. */
TEST(EmitSecurityLabels, OneEntryPerObject)
{
	SettingsGuard guard;
	CannedArchive canned(kCatalog);

	// Function 16500 has three canned labels, but the one with sub-id 1 is left out because sub-id
	// 0 is asked for. Both remaining statements share one entry, and the provider Dummy is quoted
	// for its capital while selinux is not.
	emitSecurityLabels(canned.archive, "FUNCTION f(integer)", "s", "alice", {kProc, 16500}, 0, 4);
	EXPECT_EQ(canned.entries(), "SECURITY LABEL|FUNCTION f(integer)|1|s|alice|4\n"
			  "SECURITY LABEL FOR \"Dummy\" ON FUNCTION f(integer) IS 'classified';\n"
			  "SECURITY LABEL FOR selinux ON FUNCTION f(integer) IS 'system_u';\n");
	// The next three calls each have one reason to write nothing: no label for 16502, labels
	// switched off, and a server version just below 90100. The switch is reset before the version
	// is lowered, so that the last call tests the version alone.
	emitSecurityLabels(canned.archive, "FUNCTION g()", "s", "alice", {kProc, 16502}, 0, 5);
	dumpSettings.noSecurityLabels = true;
	emitSecurityLabels(canned.archive, "FUNCTION f(integer)", "s", "alice", {kProc, 16500}, 0, 4);
	dumpSettings.noSecurityLabels = false;
	canned.archive->serverVersion = 90099;
	emitSecurityLabels(canned.archive, "FUNCTION f(integer)", "s", "alice", {kProc, 16500}, 0, 4);
	EXPECT_EQ(canned.archive->tocCount, 1);

	SecurityLabelRecord *first;

	// The lookup ignores sub-ids, so the count is 3 here although emitSecurityLabels wrote two
	// statements. The pointer gives the first of that many consecutive records.
	EXPECT_EQ(securityLabelsFor(canned.archive, kProc, 16500, &first), 3);
	EXPECT_STREQ(first[0].label, "classified");
	EXPECT_EQ(securityLabelsFor(canned.archive, kProc, 16501, &first), 1);
	EXPECT_STREQ(first->label, "other function");
	EXPECT_EQ(securityLabelsFor(canned.archive, kClass, 16400, &first), 2);
	// With no match the lookup returns 0 and also sets the pointer to null, so the record found by
	// the call before is not left behind in it.
	EXPECT_EQ(securityLabelsFor(canned.archive, kClass, 16500, &first), 0);
	EXPECT_EQ(first, nullptr);
}

// Unlike comments, the labels of a table and its columns are gathered into one entry under the
// table's tag. Sub-id 2 selects the second column name, hence t."B".
TEST(EmitSecurityLabels, RelationAndColumns)
{
	SettingsGuard guard;
	CannedArchive canned(kCatalog);
	Fixture		f;

	emitTableSecurityLabels(canned.archive, &f.table, "TABLE");
	EXPECT_EQ(canned.entries(), "SECURITY LABEL|TABLE t|1|s|alice|7\n"
			  "SECURITY LABEL FOR selinux ON TABLE t IS 'tab';\n"
			  "SECURITY LABEL FOR selinux ON COLUMN t.\"B\" IS 'col b';\n");
	dumpSettings.dataOnly = true;
	emitTableSecurityLabels(canned.archive, &f.table, "TABLE");
	EXPECT_EQ(canned.archive->tocCount, 1);
}

// For OID 0 the options choose a fixed word without a query, and the star wins when it is combined
// with NONE. For a nonzero OID the options make no difference: 23 with zeroTypeIsOpaque is still
// "integer".
TEST(TypeNames, ZeroOidsAndServerForms)
{
	CannedArchive canned(kCatalog);
	struct
	{
		int			version;
		Oid			type;
		int			options;
		const char *expected;
	}			cases[] = {
		{90312, 0, zeroTypeIsOpaque, "opaque"},
		{90312, 0, zeroTypeIsAny, "'any'"},
		{90312, 0, zeroTypeIsStar, "*"},
		{90312, 0, zeroTypeIsNone, "NONE"},
		{90312, 0, zeroTypeIsNone | zeroTypeIsStar, "*"},
		{90312, 23, zeroTypeIsOpaque, "integer"},
		{90312, 1043, 0, "character varying"},
		/* servers from 7.1 print names as they are to be written; older ones give the bare name */
		{70200, 25, zeroTypeIsOpaque, "text"},
		{70000, 700, zeroTypeIsOpaque, "\"My float\""},
	};

	for (const auto &c : cases)
	{
		// One archive serves all cases with its version changed, which selects the query:
		// format_type with a schema prefix for 9.3, without one for 7.2, and typname from vq_type
		// for 7.0. The last returns My float, which the client has to quote itself.
		canned.archive->serverVersion = c.version;
		char	   *name = typeNameForOid(canned.archive, c.type, c.options);

		EXPECT_STREQ(name, c.expected) << c.version << " " << c.type << " " << c.options;
		// The caller owns the returned name, even when it is a fixed word such as "*".
		tool_free(name);
	}
	// The last case left the version at 70000, while the messages below expect the
	// schema-qualified query. EXPECT_EXIT runs its statement in a child process, so the exit does
	// not end the test program. Its text is a regular expression, which is why the parentheses are
	// escaped.
	canned.archive->serverVersion = 90312;
	EXPECT_EXIT(typeNameForOid(canned.archive, 99, zeroTypeIsOpaque), testing::ExitedWithCode(1),
				"query returned 0 rows instead of one: SELECT vq_catalog.format_type\\('99'::vq_catalog.oid, NULL\\)");
	EXPECT_EXIT(typeNameForOid(canned.archive, 7, 0), testing::ExitedWithCode(1),
				"query returned 2 rows instead of one: SELECT vq_catalog.format_type\\('7'");
	/* a zero OID without options is asked of the server */
	EXPECT_EXIT(typeNameForOid(canned.archive, 0, 0), testing::ExitedWithCode(1),
				"query returned 0 rows instead of one: SELECT vq_catalog.format_type\\('0'");
}

TEST(Signatures, FunctionsAndAggregates)
{
	CannedArchive canned(kCatalog);
	FunctionItem fn = {};
	Oid			types[] = {23, 0, 1043};

	fn.head.name = const_cast<char *>("count");
	// Without arguments an aggregate is written with a star and a plain function with empty
	// parentheses.
	char	   *text = formatAggregateSignature(canned.archive, &fn, true);

	EXPECT_STREQ(text, "count(*)");
	tool_free(text);
	text = formatFunctionSignature(canned.archive, &fn, true);
	EXPECT_STREQ(text, "count()");
	tool_free(text);
	// The last parameter of both formatters controls quoting of the name: true gives "My Sum" in
	// quotes, false the bare name. The zero in the middle of the types becomes opaque in either
	// case.
	fn.head.name = const_cast<char *>("My Sum");
	fn.argumentCount = 3;
	fn.argumentTypes = types;
	text = formatAggregateSignature(canned.archive, &fn, true);
	EXPECT_STREQ(text, "\"My Sum\"(integer, opaque, character varying)");
	tool_free(text);
	text = formatFunctionSignature(canned.archive, &fn, false);
	EXPECT_STREQ(text, "My Sum(integer, opaque, character varying)");
	tool_free(text);
}

/* Old-style argument lists: modes, names, a zero type as opaque, a bad mode warned about and left out. */
TEST(Signatures, OldStyleArguments)
{
	CannedArchive canned(kCatalog);
	FunctionItem fn = {};
	Oid			inputs[] = {23, 0};

	fn.head.name = const_cast<char *>("f");
	fn.argumentCount = 2;
	fn.argumentTypes = inputs;
	// With no array of all argument types, the function's own input types are used, and missing
	// modes and names simply leave those parts out.
	char	   *text = formatFunctionArgumentsOld(canned.archive, &fn, 2, nullptr, nullptr, nullptr);

	EXPECT_STREQ(text, "f(integer, opaque)");
	tool_free(text);

	// Here the types come as decimal strings and replace the function's input types, which is why
	// the count passed is 4 while argumentCount stays 2.
	char	   *all[] = {const_cast<char *>("23"), const_cast<char *>("1043"), const_cast<char *>("0"),
		const_cast<char *>("23")};
	// Mode i adds no word, o adds OUT and b adds INOUT. The unknown x loses just the mode word;
	// its argument is still written as "d integer".
	char	   *modes[] = {const_cast<char *>("i"), const_cast<char *>("o"), const_cast<char *>("b"),
		const_cast<char *>("x")};
	char	   *names[] = {const_cast<char *>("a"), const_cast<char *>(""), const_cast<char *>("Big One"),
		const_cast<char *>("d")};

	// The capture surrounds this one call, so the text searched below can only be its output. It
	// has to be ended by GetCapturedStderr before another capture may start.
	testing::internal::CaptureStderr();
	text = formatFunctionArgumentsOld(canned.archive, &fn, 4, all, modes, names);
	std::string warnings = testing::internal::GetCapturedStderr();

	EXPECT_STREQ(text, "f(a integer, OUT character varying, INOUT \"Big One\" opaque, d integer)");
	EXPECT_NE(warnings.find("WARNING: bogus value in proargmodes array\n"), std::string::npos) << warnings;
	tool_free(text);
}
