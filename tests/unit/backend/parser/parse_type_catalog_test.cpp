/*
 * parse_type_catalog_test.cpp
 *	  Type names resolved through the catalogs of a session on a copy of
 *	  the run's cluster: schemas and the search path, %TYPE references with
 *	  their notice, shell types, modifiers and the cursor position of their
 *	  errors, the accessors of a type row, collations of column
 *	  definitions, and type names given as text.
 */
#include "vq_test_cluster.h"
#include "vq_test_catalog.h"

#include <functional>
#include <string>
#include <vector>

#include "access/xact.h"
#include "catalog/namespace.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_type_oids.h"
#include "catalog/vq_type_writer.h"
#include "mb/vq_wchar.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "parser/parse_node.h"
#include "parser/parse_type.h"
#include "parser/parser.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/guc.h"
#include "utils/lsyscache_rels.h"
#include "utils/syscache.h"

namespace
{

// Checks how written type names become a type identifier and modifier, or the expected error,
// against catalogs that hold two tables named t2 in different schemas and a shell type. SetUp puts
// these rows in place for each test; TearDown leaves the transaction and restores the search path
// and encoding. cast_type parses a cast and leaves the matching parse state in pstate_, which the
// calls under test use to turn offsets into cursor positions. resolve builds on it and reduces
// either outcome to one string, with error_text giving the error form that the tables of cases
// compare.
constexpr Oid kSchema2 = 60500;
constexpr Oid kPublicT2 = 60510;	/* public.t2(a int4, b text) */
constexpr Oid kSchema2T2 = 60511;	/* s2.t2(x int8) */

// Target of collect_notice, which as a plain function has no object to write into. It is null
// except while a NoticeCollector lives, so collectors must not overlap: the destructor of one
// clears it for both.
std::vector<std::string> *collected_notices = nullptr;

// Keeps only messages at exactly NOTICE level, but clears both output flags for whatever reaches
// it, so that debug messages let in by the lowered threshold stay out of the test output.
void
collect_notice(ErrorData *edata)
{
	if (collected_notices != nullptr && edata->elevel == NOTICE)
		collected_notices->push_back(edata->message);
	edata->output_to_client = false;
	edata->output_to_server = false;
}

/* Collects the notices sent while it lives. */
class NoticeCollector
{
public:
	// Saves the hook and the threshold before replacing them. The DEBUG5 threshold is needed
	// because the hook sees only messages that pass the server log level, and NOTICE may lie below
	// the configured one.
	NoticeCollector()
	{
		savedHook_ = emit_log_hook;
		savedLog_ = log_min_messages;
		log_min_messages = DEBUG5;
		collected_notices = &notices;
		emit_log_hook = collect_notice;
	}
	// Takes the hook out before clearing the pointer, as the vector it points at goes away with
	// this object.
	~NoticeCollector()
	{
		emit_log_hook = savedHook_;
		log_min_messages = savedLog_;
		collected_notices = nullptr;
	}
	std::vector<std::string> notices;

private:
	emit_log_hook_type savedHook_;
	int			savedLog_;
};

/* "SQLSTATE: message @position" of a caught error ("@" only with a position). */
std::string
error_text(const CaughtError &e)
{
	std::string text = std::string(unpack_sql_state(e.sqlerrcode)) + ": " + e.message;

	// A position of zero means that the error has none; the suffix is then left out, which lets
	// the tables below tell located errors from the others.
	if (e.cursorpos > 0)
		text += " @" + std::to_string(e.cursorpos);
	return text;
}

class ParseTypeCatalogTest : public VqClusterTransactionTest
{
protected:
	// The base class runs first because the rows added here need its session, and schema s2 is
	// added before the table that names it.
	void SetUp() override
	{
		VqClusterTransactionTest::SetUp();
		// A fatal assertion only returns from the function it is in, so a failure of the base
		// SetUp has to be checked here before the catalogs are touched.
		if (HasFatalFailure())
			return;
		// Static because the fixture object is new for each test, while the search path is to be
		// initialized once per process.
		static bool initialized = false;

		if (!initialized)
		{
			InitializeSearchPath();
			initialized = true;
		}
		savedEncoding_ = GetDatabaseEncoding();
		// ColumnDefinitionCollations expects the name of this encoding in an error message.
		SetDatabaseEncoding(VQ_UTF8);
		SetConfigOption("search_path", "\"$user\",public", VQC_USERSET, VQC_S_SESSION);
		vq_test_catalog_add_database({.oid = kVqClusterDb, .name = "regression", .encoding = VQ_UTF8});
		vq_test_catalog_add_namespace(kSchema2, "s2");
		vq_test_catalog_add_table({.relid = kPublicT2, .name = "t2",
								   .columns = {{"a", type_oid::int4}, {"b", type_oid::text}}});
		vq_test_catalog_add_table({.relid = kSchema2T2, .name = "t2",
								   .columns = {{"x", type_oid::int8}}, .relnamespace = kSchema2});
		shell_ = TypeShellMake("vq_shell", namespace_oid::public_, GetUserId());
		// Makes the shell type's new row visible to later lookups in the same transaction.
		CommandCounterIncrement();
	}
	// SearchPathDecidesAnUnqualifiedName changes the session's search path, so the default is set
	// again here for the next test.
	void TearDown() override
	{
		vq_test_leave_transaction();
		SetConfigOption("search_path", "\"$user\",public", VQC_USERSET, VQC_S_SESSION);
		SetDatabaseEncoding(savedEncoding_);
		VqClusterTransactionTest::TearDown();
	}

	/* A parse state over "SELECT NULL::<type>" and the type name of its cast. */
	const TypeName *cast_type(const std::string &type)
	{
		/* the text lives as long as the test's memory: a parse state made earlier may still point at it */
		const char *sql = pstrdup(("SELECT NULL::" + type).c_str());

		// Replaces the parse state of the previous call. Where a test passes pstate_ and
		// cast_type() in one call, C++ does not fix which argument is evaluated first, so the
		// older state may be the one used; the position comes out the same, since the texts share
		// their first 13 characters.
		pstate_ = make_parsestate(nullptr);
		pstate_->source_text = sql;

		// The tree is walked without checks (first statement, first target, its value taken as a
		// cast), so the type must be text that keeps the statement a plain cast.
		List	   *raw = raw_parser(sql);
		const SelectStmt *select = static_cast<const SelectStmt *>(lfirst(list_head(raw)));
		const ResTarget *item = static_cast<const ResTarget *>(lfirst(list_head(select->targetList)));

		return reinterpret_cast<const TypeCast *>(item->val)->typeName;
	}

	/* The type a name resolves to, shown with its modifier, or the error. */
	std::string resolve(const std::string &type)
	{
		// Must come before the call below, which reads the pstate_ that cast_type() sets.
		const TypeName *typeName = cast_type(type);
		Oid			typid = InvalidOid;
		int32		typmod = -1;
		CaughtError e = catch_error([&] { typenameTypeIdAndMod(pstate_, typeName, &typid, &typmod); });

		if (e.raised)
			return error_text(e);
		return format_type_with_typemod(typid, typmod);
	}

	std::string sql_;
	ParseState *pstate_ = nullptr;
	Oid			shell_ = InvalidOid;
	int			savedEncoding_ = 0;
};

}								/* namespace */

TEST_F(ParseTypeCatalogTest, NamesModifiersAndTheirErrors)
{
	// The @14 follows from the text built by cast_type: "SELECT NULL::" fills offsets 0 to 12, the
	// type starts at offset 13, and cursor positions count from 1. s2.t2 is shown with its schema
	// because s2 is not on the search path, while public.t2 loses its own. Errors about an unknown
	// schema or another database carry no position.
	const struct
	{
		const char *type;
		const char *expected;
	}			cases[] = {
		{"varchar(20)", "character varying(20)"},
		{"numeric(10, 2)", "numeric(10,2)"},
		{"int4[]", "integer[]"},
		{"int4[][]", "integer[]"},
		{"vq_catalog.int4", "integer"},
		{"t2", "t2"},
		{"public.t2", "t2"},
		/* a table's row type has no array type here: not found */
		{"t2[]", "42704: type \"t2[]\" does not exist @14"},
		{"s2.t2", "s2.t2"},
		{"regression.s2.t2", "s2.t2"},
		{"int4(5)", "42601: type modifier is not allowed for type \"int4\" @14"},
		{"numeric(1 + 2)", "42601: type modifiers must be simple constants or identifiers @14"},
		/* the modifier input's own error points at the type */
		{"numeric(1001)", "22023: NUMERIC precision 1001 must be between 1 and 1000 @14"},
		{"nosuchtype", "42704: type \"nosuchtype\" does not exist @14"},
		{"nosuchtype[]", "42704: type \"nosuchtype[]\" does not exist @14"},
		{"s2.int4", "42704: type \"s2.int4\" does not exist @14"},
		{"nosuch.int4", "3F000: schema \"nosuch\" does not exist"},
		{"other.s2.t2", "0A000: cross-database references are not implemented: other.s2.t2"},
		{"vq_shell", "42704: type \"vq_shell\" is only a shell @14"},
		{"vq_shell(3)", "42601: type modifier cannot be specified for shell type \"vq_shell\" @14"},
	};

	for (const auto &c : cases)
		EXPECT_EQ(resolve(c.type), c.expected) << c.type;
}

/*
 * A %TYPE reference as function arguments write it, "f(<dotted>%TYPE)",
 * built by hand: the cast syntax has no %TYPE form.
 */
TEST_F(ParseTypeCatalogTest, PercentTypeReferences)
{
	// The last name is the column and the one before it the table, with schema and database
	// optional in front, so two to four names are accepted. A reference that resolves must send
	// exactly one notice, a failing one none.
	const struct
	{
		std::vector<const char *> names;
		bool		array;
		const char *expected;
		const char *notice;
	}			cases[] = {
		{{"t2", "a"}, false, "integer", "type reference t2.a%TYPE converted to integer"},
		{{"s2", "t2", "x"}, false, "bigint", "type reference s2.t2.x%TYPE converted to bigint"},
		{{"regression", "public", "t2", "b"}, false, "text",
		 "type reference regression.public.t2.b%TYPE converted to text"},
		/* array bounds are not applied to a column's type */
		{{"t2", "b"}, true, "text", "type reference t2.b%TYPE[] converted to text"},
		{{"a"}, false, "42601: improper %TYPE reference (too few dotted names): a @3", nullptr},
		{{"a", "b", "c", "d", "e"}, false,
		 "42601: improper %TYPE reference (too many dotted names): a.b.c.d.e @3", nullptr},
		{{"t2", "nosuch"}, false, "42703: column \"nosuch\" of relation \"t2\" does not exist @3",
		 nullptr},
		{{"nosuchtab", "a"}, false, "42P01: relation \"nosuchtab\" does not exist", nullptr},
		{{"other", "public", "t2", "a"}, false,
		 "0A000: cross-database references are not implemented: \"other.public.t2\"", nullptr},
	};

	for (const auto &c : cases)
	{
		List	   *names = NIL;
		std::string dotted;

		for (const char *n : c.names)
		{
			names = lappend(names, makeString(pstrdup(n)));
			dotted += (dotted.empty() ? "" : ".") + std::string(n);
		}
		// The parse state holds a bare pointer to the text, so the string is kept in the fixture
		// and not in a temporary.
		sql_ = "f(" + dotted + "%TYPE)";
		pstate_ = make_parsestate(nullptr);
		pstate_->source_text = sql_.c_str();

		TypeName   *typeName = makeTypeNameFromNameList(names);

		typeName->pct_type = true;
		// Offset 2 is the first character after "f(", which the errors report as @3.
		typeName->location = 2;
		if (c.array)
			typeName->arrayBounds = lappend_int(NIL, -1);

		// A collector per round starts with an empty vector, and the previous one is gone before
		// this one saves the hook.
		NoticeCollector collector;
		Oid			typid = InvalidOid;
		int32		typmod = 0;
		CaughtError e = catch_error([&] { typenameTypeIdAndMod(pstate_, typeName, &typid, &typmod); });

		EXPECT_EQ(e.raised ? error_text(e) : format_type_with_typemod(typid, typmod), c.expected)
			<< dotted;
		if (c.notice != nullptr)
			EXPECT_EQ(collector.notices, std::vector<std::string>{c.notice}) << dotted;
		else
			EXPECT_TRUE(collector.notices.empty()) << dotted;
	}
}

TEST_F(ParseTypeCatalogTest, SearchPathDecidesAnUnqualifiedName)
{
	// The same node is resolved under two paths, so the second result shows that the lookup
	// follows the current path and does not reuse the first answer.
	const TypeName *typeName = cast_type("t2");

	EXPECT_EQ(typenameTypeId(pstate_, typeName), get_rel_type_id(kPublicT2));
	SetConfigOption("search_path", "s2,public", VQC_USERSET, VQC_S_SESSION);
	EXPECT_EQ(typenameTypeId(pstate_, typeName), get_rel_type_id(kSchema2T2));
	SetConfigOption("search_path", "s2", VQC_USERSET, VQC_S_SESSION);
	/* the system schema is searched first even when the path leaves it out */
	EXPECT_EQ(typenameTypeId(pstate_, cast_type("int8")), type_oid::int8);
	// With the path reduced to s2 the shell type in public is out of reach, so the error is the
	// one for an unknown type, not the one for a shell.
	EXPECT_EQ(resolve("vq_shell"), "42704: type \"vq_shell\" does not exist @14");
}

TEST_F(ParseTypeCatalogTest, TypeRowsAndTheirAccessors)
{
	int32		typmod = 0;

	// typmod starts at 0, so the -1 checked next shows that the lookup stores a value even when it
	// finds nothing.
	EXPECT_EQ(LookupTypeName(pstate_, cast_type("nosuchtype"), &typmod), nullptr);
	EXPECT_EQ(typmod, -1);

	/* A shell is found by the lookup; only the checked forms refuse it. */
	HeapTuple	shell = LookupTypeName(pstate_, cast_type("vq_shell"), &typmod);

	// Fatal, because the calls that follow would go on to use a null row.
	ASSERT_NE(shell, nullptr);
	EXPECT_EQ(typeTypeId(shell), shell_);
	// A row handed out by LookupTypeName, typenameType or typeidType holds a reference in the
	// system cache and is given back once, after its last use.
	ReleaseSysCache(shell);
	EXPECT_EQ(error_text(catch_error([&] { typenameType(pstate_, cast_type("vq_shell"), nullptr); })),
			  "42704: type \"vq_shell\" is only a shell @14");

	HeapTuple	varchar = typenameType(pstate_, cast_type("varchar(12)"), &typmod);

	// The stored modifier is the written length plus a 4-byte header, so varchar(12) gives 16.
	EXPECT_EQ(typmod, 12 + 4);
	EXPECT_EQ(typeTypeId(varchar), type_oid::varchar);
	EXPECT_EQ(typeLen(varchar), -1);
	EXPECT_FALSE(typeByVal(varchar));
	EXPECT_STREQ(typeTypeName(varchar), "varchar");
	EXPECT_EQ(typeTypeRelid(varchar), InvalidOid);
	EXPECT_EQ(typeTypeCollation(varchar), collation_oid::default_);
	ReleaseSysCache(varchar);

	HeapTuple	row = typeidType(get_rel_type_id(kPublicT2));

	// A row type points back at its table, where varchar has no relation, and unlike varchar it
	// has no collation.
	EXPECT_EQ(typeTypeRelid(row), kPublicT2);
	EXPECT_EQ(typeTypeCollation(row), InvalidOid);
	ReleaseSysCache(row);
	EXPECT_EQ(typeidTypeRelid(get_rel_type_id(kSchema2T2)), kSchema2T2);

	HeapTuple	int4 = typeidType(type_oid::int4);

	EXPECT_TRUE(typeByVal(int4));
	EXPECT_EQ(typeLen(int4), 4);
	// Converts the text with the type's input function; int4 is passed by value, so the number is
	// read straight from the Datum.
	EXPECT_EQ(DatumGetInt32(stringTypeDatum(int4, const_cast<char *>("-42"), -1)), -42);
	EXPECT_EQ(error_text(catch_error([&] { stringTypeDatum(int4, const_cast<char *>("x"), -1); })),
			  "22P02: invalid input syntax for integer: \"x\"");
	ReleaseSysCache(int4);

	const struct
	{
		std::function<void()> call;
		const char *expected;
	}			errors[] = {
		{[] { typeTypeId(nullptr); }, "XX000: typeTypeId() called with NULL type struct"},
		{[] { typeidType(999999); }, "XX000: cache lookup failed for type 999999"},
		{[] { typeidTypeRelid(999999); }, "XX000: cache lookup failed for type 999999"},
	};

	for (const auto &c : errors)
		EXPECT_EQ(error_text(catch_error(c.call)), c.expected);
}

// Printing a list works from the names alone: the fixture adds no s.t, and it is still shown. A
// name made from an identifier has no written form, so the type's display name appears, integer
// and not int4.
TEST_F(ParseTypeCatalogTest, NamesAsText)
{
	TypeName   *plain = makeTypeNameFromNameList(lappend(NIL, makeString(const_cast<char *>("int4"))));
	TypeName   *array = makeTypeNameFromNameList(lappend(lappend(NIL, makeString(const_cast<char *>("s"))),
														 makeString(const_cast<char *>("t"))));

	array->arrayBounds = lappend_int(NIL, -1);
	EXPECT_STREQ(TypeNameListToString(lappend(lappend(NIL, plain), array)), "int4,s.t[]");
	EXPECT_STREQ(TypeNameListToString(NIL), "");
	EXPECT_STREQ(TypeNameToString(makeTypeNameFromOid(type_oid::int4, -1)), "integer");
}

TEST_F(ParseTypeCatalogTest, ColumnDefinitionCollations)
{
	// COLLATE starts at offset 23: 16 characters up to and including the parenthesis, then 7 for
	// "c type ". This is the location that coldef sets, and the errors show it as @24.
	const char *text = "CREATE TABLE x (c type COLLATE name)";

	pstate_ = make_parsestate(nullptr);
	pstate_->source_text = text;

	// A null collation leaves out the COLLATE clause, so the clause and collOid can be tested
	// alone or together.
	auto coldef = [](const char *collation, Oid collOid) {
		ColumnDef  *def = makeNode(ColumnDef);

		def->colname = const_cast<char *>("c");
		def->collOid = collOid;
		if (collation != nullptr)
		{
			def->collClause = makeNode(CollateClause);
			def->collClause->collname = lappend(NIL, makeString(const_cast<char *>(collation)));
			def->collClause->location = 23;
		}
		return def;
	};

	// The results show the precedence: the clause wins over collOid (C with POSIX gives 950),
	// collOid wins over the type's default (951 against 100), and int4 with neither gives 0. For
	// int4 the error has a position only when a clause supplies one.
	const struct
	{
		const char *collation;
		Oid			collOid;
		Oid			type;
		const char *expected;
	}			cases[] = {
		{nullptr, InvalidOid, type_oid::text, "100"},
		{"C", InvalidOid, type_oid::text, "950"},
		{"C", collation_oid::POSIX, type_oid::text, "950"},
		{nullptr, collation_oid::POSIX, type_oid::text, "951"},
		{nullptr, InvalidOid, type_oid::int4, "0"},
		{"C", InvalidOid, type_oid::int4, "42804: collations are not supported by type integer @24"},
		{nullptr, collation_oid::C, type_oid::int4, "42804: collations are not supported by type integer"},
		{"nosuch", InvalidOid, type_oid::text,
		 "42704: collation \"nosuch\" for encoding \"UTF8\" does not exist @24"},
	};

	for (const auto &c : cases)
	{
		Oid			result = InvalidOid;
		CaughtError e = catch_error([&] {
			result = GetColumnDefCollation(pstate_, coldef(c.collation, c.collOid), c.type);
		});

		EXPECT_EQ(e.raised ? error_text(e) : std::to_string(result), c.expected)
			<< (c.collation ? c.collation : "-") << " " << c.collOid << " " << c.type;
	}
	EXPECT_EQ(LookupCollation(nullptr, lappend(NIL, makeString(const_cast<char *>("POSIX"))), 5),
			  collation_oid::POSIX);
}

TEST_F(ParseTypeCatalogTest, TypeStrings)
{
	// Text that goes on after the type is refused as a whole, even where it would continue a valid
	// statement, as in "int4 FROM t2". For the unclosed bracket the grammar's own message stays
	// and the given text moves to the context. No case expects a cursor position.
	const struct
	{
		const char *str;
		const char *expected;
		const char *context;
	}			cases[] = {
		{"varchar(10)", "character varying(10)", ""},
		{"s2.t2", "s2.t2", ""},
		{"double precision", "double precision", ""},
		{"   ", "42601: invalid type name \"   \"", ""},
		{"", "42601: invalid type name \"\"", ""},
		{" \t\n\r\f", "42601: invalid type name \" \t\n\r\f\"", ""},
		{"int4; SELECT 1", "42601: invalid type name \"int4; SELECT 1\"", ""},
		{"setof int4", "42601: invalid type name \"setof int4\"", ""},
		{"int4 FROM t2", "42601: invalid type name \"int4 FROM t2\"", ""},
		{"int4 x", "42601: invalid type name \"int4 x\"", ""},
		{"int4[1", "42601: syntax error at end of input", "invalid type name \"int4[1\""},
		{"nosuchtype", "42704: type \"nosuchtype\" does not exist", ""},
	};

	for (const auto &c : cases)
	{
		Oid			typid = InvalidOid;
		int32		typmod = -1;
		CaughtError e = catch_error([&] { parseTypeString(c.str, &typid, &typmod); });

		EXPECT_EQ(e.raised ? error_text(e) : format_type_with_typemod(typid, typmod), c.expected)
			<< c.str;
		// Compared for names that resolve as well, where the context must be empty.
		EXPECT_EQ(e.context, c.context) << c.str;
	}
}
