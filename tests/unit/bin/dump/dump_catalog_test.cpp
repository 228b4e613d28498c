/*
 * dump_catalog_test.cpp
 *	  GRANT/REVOKE building from access-control lists, and the pure
 *	  helpers of vq_dump's catalog side: numeric arrays, names of old
 *	  types, operator and function references, the registry's lookups.
 */
#include "c.h"

#include <gtest/gtest.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "catalog/vq_relation_oids.h"
#include "common/fe_memutils.h"
#include "dump_catalog.h"
#include "dump_test_archive.h"

namespace
{

// Collects the commands in a buffer of its own and returns them as a std::string, so a case can
// compare text and success flag separately. The prefix argument of buildGrantCommands is always
// empty here; ok may be left out when only the text matters.
std::string
grants(const char *name, const char *column, const char *kind, const char *acl, const char *owner, int version,
	   bool *ok = nullptr)
{
	WQbuffer	out = WQbufferCreate();
	bool		result = buildGrantCommands(name, column, kind, acl, owner, "", version, out);
	// The copy has to be taken before WQbufferDestroy, which releases the memory that out->data
	// points to.
	std::string text = out->data;

	WQbufferDestroy(out);
	if (ok != nullptr)
		*ok = result;
	return text;
}

// One call of grants() with the exact text it must give. An item of the list reads
// grantee=letters/grantor: an empty grantee is PUBLIC, and a star after a letter adds the grant
// option for that privilege.
struct GrantCase
{
	const char *what;
	const char *name;
	// nullptr asks for commands on the whole object; a name puts the column in parentheses after
	// the privilege, as in SELECT(c).
	const char *column;
	const char *kind;
	// The array in text form. An empty string gives no commands, while "{}" is a list without
	// entries and still gives the REVOKE lines.
	const char *acl;
	// nullptr stands for an unknown owner: no REVOKE from the owner is written, and the grantor
	// carol is then set by SET SESSION AUTHORIZATION.
	const char *owner;
	// Server version as one number, 90312 for example. It changes the result: "w" on a table gives
	// UPDATE,DELETE at 70100, and an empty database list adds GRANT CONNECT at 80100 but not at
	// 80200.
	int			version;
	const char *expected;
};

// In the row for quoted role names the C++ escapes leave {"\"a \"\"b\"=r/o"}. Taking off the array
// quoting gives "a ""b"=r/o, so the role is a "b and is written back in its quoted form. The owner
// rows show that an owner holding everything with grant options needs no line of his own, since
// that is the state he starts from.
const GrantCase kGrantCases[] = {
	{"empty text", "t", nullptr, "TABLE", "", "o", 90312, ""},
	{"empty array", "t", nullptr, "TABLE", "{}", "o", 90312,
	 "REVOKE ALL ON TABLE t FROM PUBLIC;\nREVOKE ALL ON TABLE t FROM o;\n"},
	{"owner with all grant options", "t", nullptr, "TABLE", "{o=r*a*x*d*t*D*w*/o}", "o", 90312,
	 "REVOKE ALL ON TABLE t FROM PUBLIC;\n"},
	{"owner without grant options", "t", nullptr, "TABLE", "{o=raxdtDw/o}", "o", 90312,
	 "REVOKE ALL ON TABLE t FROM PUBLIC;\nREVOKE ALL ON TABLE t FROM o;\nGRANT ALL ON TABLE t TO o;\n"},
	{"owner's ALL before 7.4", "t", nullptr, "TABLE", "{o=raxdtw/o}", "o", 70300,
	 "REVOKE ALL ON TABLE t FROM PUBLIC;\n"},
	{"public, granted by the owner", "t", nullptr, "TABLE", "{=r/o}", "o", 90312,
	 "REVOKE ALL ON TABLE t FROM PUBLIC;\nREVOKE ALL ON TABLE t FROM o;\nGRANT SELECT ON TABLE t TO PUBLIC;\n"},
	{"grantor other than the owner", "t", nullptr, "TABLE", "{o=arwdDxt/o,bob=r*/carol}", "o", 90312,
	 "REVOKE ALL ON TABLE t FROM PUBLIC;\nREVOKE ALL ON TABLE t FROM o;\nGRANT ALL ON TABLE t TO o;\n"
	 "SET SESSION AUTHORIZATION carol;\nGRANT SELECT ON TABLE t TO bob WITH GRANT OPTION;\n"
	 "RESET SESSION AUTHORIZATION;\n"},
	{"no owner known", "t", nullptr, "TABLE", "{bob=r/carol}", nullptr, 90312,
	 "REVOKE ALL ON TABLE t FROM PUBLIC;\nSET SESSION AUTHORIZATION carol;\nGRANT SELECT ON TABLE t TO bob;\n"
	 "RESET SESSION AUTHORIZATION;\n"},
	{"column select and update", "t", "c", "TABLE", "{bob=rw/o}", "o", 90312,
	 "REVOKE ALL(c) ON TABLE t FROM PUBLIC;\nREVOKE ALL(c) ON TABLE t FROM o;\n"
	 "GRANT SELECT(c),UPDATE(c) ON TABLE t TO bob;\n"},
	{"column all", "t", "c", "TABLE", "{bob=raxw/o}", "o", 90312,
	 "REVOKE ALL(c) ON TABLE t FROM PUBLIC;\nREVOKE ALL(c) ON TABLE t FROM o;\nGRANT ALL(c) ON TABLE t TO bob;\n"},
	{"database from 8.1", "d", nullptr, "DATABASE", "{}", nullptr, 80100,
	 "REVOKE ALL ON DATABASE d FROM PUBLIC;\nGRANT CONNECT ON DATABASE d TO PUBLIC;\n"},
	{"database from 8.2", "d", nullptr, "DATABASE", "{}", nullptr, 80200, "REVOKE ALL ON DATABASE d FROM PUBLIC;\n"},
	{"update before 7.2", "t", nullptr, "TABLE", "{bob=w/o}", "o", 70100,
	 "REVOKE ALL ON TABLE t FROM PUBLIC;\nREVOKE ALL ON TABLE t FROM o;\nGRANT UPDATE,DELETE ON TABLE t TO bob;\n"},
	{"sequence update on old servers", "s", nullptr, "SEQUENCE", "{bob=w/o}", "o", 70100,
	 "REVOKE ALL ON SEQUENCE s FROM PUBLIC;\nREVOKE ALL ON SEQUENCE s FROM o;\nGRANT UPDATE ON SEQUENCE s TO bob;\n"},
	{"group grantee", "t", nullptr, "TABLE", "{\"group staff\"=r/o}", "o", 80000,
	 "REVOKE ALL ON TABLE t FROM PUBLIC;\nREVOKE ALL ON TABLE t FROM o;\nGRANT SELECT ON TABLE t TO GROUP staff;\n"},
	{"quoted role names", "t", nullptr, "TABLE", "{\"\\\"a \\\"\\\"b\\\"=r/o\"}", "o", 90312,
	 "REVOKE ALL ON TABLE t FROM PUBLIC;\nREVOKE ALL ON TABLE t FROM o;\nGRANT SELECT ON TABLE t TO \"a \"\"b\";\n"},
	{"unknown letter ignored", "f(integer)", nullptr, "FUNCTION", "{=Xq/o}", "o", 90312,
	 "REVOKE ALL ON FUNCTION f(integer) FROM PUBLIC;\nREVOKE ALL ON FUNCTION f(integer) FROM o;\n"
	 "GRANT ALL ON FUNCTION f(integer) TO PUBLIC;\n"},
};

TEST(BuildGrantCommands, EdgeCases)
{
	for (const GrantCase &c : kGrantCases)
	{
		// Starts as the opposite of what is expected, so the check below passes only if grants()
		// has stored a result.
		bool		ok = false;

		EXPECT_EQ(grants(c.name, c.column, c.kind, c.acl, c.owner, c.version, &ok), c.expected) << c.what;
		EXPECT_TRUE(ok) << c.what;
	}
}

TEST(BuildGrantCommands, MalformedItems)
{
	// Starts true for the same reason: the first EXPECT_FALSE needs a stored failure.
	bool		ok = true;

	/* No "=": nothing of the failed item, but what came before it. */
	EXPECT_EQ(grants("t", nullptr, "TABLE", "{=r/o,bob}", "o", 90312, &ok),
			  "REVOKE ALL ON TABLE t FROM PUBLIC;\nREVOKE ALL ON TABLE t FROM o;\nGRANT SELECT ON TABLE t TO PUBLIC;\n");
	EXPECT_FALSE(ok);
	// The second "=" makes the item fail as a whole, so bob gets no GRANT, yet the REVOKE lines
	// written before the items were read stay in the buffer.
	EXPECT_EQ(grants("t", nullptr, "TABLE", "{bob=r/o=x}", "o", 90312, &ok),
			  "REVOKE ALL ON TABLE t FROM PUBLIC;\nREVOKE ALL ON TABLE t FROM o;\n");
	EXPECT_FALSE(ok);
	// Text that is not an array fails before any command is written, so here even the REVOKE lines
	// are missing.
	EXPECT_EQ(grants("t", nullptr, "TABLE", "not an array", "o", 90312, &ok), "");
	EXPECT_FALSE(ok);
}

TEST(BuildGrantCommands, DefaultPrivileges)
{
	WQbuffer	out = WQbufferCreate();

	// Without a schema there is no IN SCHEMA part. The two blanks before FROM and TO stand where
	// other commands have the object's name, and they count in the exact comparison.
	EXPECT_TRUE(buildDefaultGrantCommands("TABLES", nullptr, "{bob=r/o}", "o", 90312, out));
	EXPECT_STREQ(out->data, "ALTER DEFAULT PRIVILEGES FOR ROLE o REVOKE ALL ON TABLES  FROM PUBLIC;\n"
				 "ALTER DEFAULT PRIVILEGES FOR ROLE o REVOKE ALL ON TABLES  FROM o;\n"
				 "ALTER DEFAULT PRIVILEGES FOR ROLE o GRANT SELECT ON TABLES  TO bob;\n");
	// Empties the buffer so that the next comparison sees the new text alone.
	WQbufferReset(out);
	EXPECT_TRUE(buildDefaultGrantCommands("TYPES", "s", "{=U/o}", "o", 90312, out));
	EXPECT_STREQ(out->data, "ALTER DEFAULT PRIVILEGES FOR ROLE o IN SCHEMA s REVOKE ALL ON TYPES  FROM PUBLIC;\n"
				 "ALTER DEFAULT PRIVILEGES FOR ROLE o IN SCHEMA s REVOKE ALL ON TYPES  FROM o;\n"
				 "ALTER DEFAULT PRIVILEGES FOR ROLE o IN SCHEMA s GRANT ALL ON TYPES  TO PUBLIC;\n");
	WQbufferReset(out);
	// 4000000000 is above 2147483647, so an OID printed as a signed 32-bit number would come out
	// as -294967296.
	buildSharedLabelQuery("vq_database", 4000000000u, out);
	EXPECT_STREQ(out->data, "SELECT provider, label FROM vq_catalog.vq_shseclabel WHERE classoid = "
				 "'vq_database'::vq_catalog.regclass AND objoid = 4000000000");
	WQbufferDestroy(out);
}

TEST(DumpHelpers, NumericArrays)
{
	// Filled with sevens, so that the zeros checked below must have been written by the parser.
	Oid			out[3] = {7, 7, 7};

	parseNumericArray("", out, 3);
	EXPECT_EQ(out[0] + out[1] + out[2], 0u);
	// Several blanks count as one separator, and places without a number are set to 0: two numbers
	// for three places give 12, 4000000000, 0.
	parseNumericArray("12   4000000000", out, 3);
	EXPECT_EQ(out[0], 12u);
	EXPECT_EQ(out[1], 4000000000u);
	EXPECT_EQ(out[2], 0u);
	// EXPECT_EXIT runs the call in a child process, so the exit with status 1 does not end the
	// test program; the message is matched against the child's standard error.
	EXPECT_EXIT(parseNumericArray("1 2 3", out, 2), testing::ExitedWithCode(1),
				"could not parse numeric array \"1 2 3\": too many numbers");
	EXPECT_EXIT(parseNumericArray("12a", out, 2), testing::ExitedWithCode(1),
				"could not parse numeric array \"12a\": invalid character in number");
}

TEST(DumpHelpers, LegacyTypeNames)
{
	struct
	{
		const char *name;
		// For the character types the modifier is the length plus 4: 24 gives 20, 14 gives 10, and
		// 5 gives length 1, which is not printed. For numeric it is precision * 65536 + scale + 4:
		// 10 * 65536 + 2 + 4 = 655366. A value of -1 means no modifier.
		int			modifier;
		// A leading underscore in the name turns into a trailing "[]". The type named char keeps
		// its quotes because the bare word would mean character.
		const char *expected;
	}			cases[] = {
		{"_bpchar", 5, "character[]"}, {"_bpchar", 14, "character(10)[]"}, {"numeric", 655366, "numeric(10,2)"},
		{"varchar", -1, "character varying"}, {"varchar", 24, "character varying(20)"}, {"char", -1, "\"char\""},
		{"Mixed", -1, "\"Mixed\""},
	};

	for (const auto &c : cases)
	{
		char	   *name = legacyTypeName(c.name, c.modifier);

		EXPECT_STREQ(name, c.expected) << c.name << " " << c.modifier;
		// The name is allocated for the caller, who releases it with free().
		free(name);
	}
}

TEST(DumpHelpers, References)
{
	ArchiveState archive = {};

	archive.serverVersion = 90312;
	char	   *op = operatorReferenceName(&archive, "s.+(integer,integer)");

	// The argument list is cut off, and a name with a schema is wrapped in OPERATOR(), the form
	// SQL requires for a qualified operator. The unqualified "+" below needs no wrapping.
	EXPECT_STREQ(op, "OPERATOR(s.+)");
	free(op);
	op = operatorReferenceName(&archive, "+(integer,integer)");
	EXPECT_STREQ(op, "+");
	free(op);
	// The dot and the parenthesis are inside double quotes, so they neither mark a schema nor
	// begin an argument list.
	op = operatorReferenceName(&archive, "\"a.(b\"");
	EXPECT_STREQ(op, "\"a.(b\"");
	free(op);
	// "0" stands for no operator, as "-" does for no function below; both give nullptr, and there
	// is nothing to free.
	EXPECT_EQ(operatorReferenceName(&archive, "0"), nullptr);
	char	   *f = functionReferenceName(&archive, "\"f(x\"(integer)");

	EXPECT_STREQ(f, "\"f(x\"");
	free(f);
	EXPECT_EQ(functionReferenceName(&archive, "-"), nullptr);
}

TEST(DumpHelpers, Registry)
{
	DumpItem	a = {},
				b = {};

	a.kind = ITEM_FUNCTION;
	a.catalogKey = {relation_oid::vq_proc, 900001};
	registerDumpItem(&a);
	EXPECT_EQ(dumpItemByCatalogKey({relation_oid::vq_proc, 900001}), &a);
	// This lookup misses on purpose before b is registered under the same key, so a lookup
	// structure built now must be brought up to date later.
	EXPECT_EQ(dumpItemByCatalogKey({relation_oid::vq_proc, 900002}), nullptr);
	b.kind = ITEM_FUNCTION;
	b.catalogKey = {relation_oid::vq_proc, 900002};
	registerDumpItem(&b);
	/* Registered after a lookup: the next lookup sees it. */
	EXPECT_EQ(dumpItemByCatalogKey({relation_oid::vq_proc, 900002}), &b);
	// An ID handed out without an item behind it; it is valid as a dependency, although
	// dumpItemById finds nothing for it.
	DumpObjectId bare = newDumpId();

	EXPECT_EQ(dumpItemById(bare), nullptr);
	EXPECT_EQ(dumpItemById(0), nullptr);
	EXPECT_EQ(dumpItemById(b.dumpId), &b);
	addItemDependency(&b, a.dumpId);
	addItemDependency(&b, bare);
	addItemDependency(&b, a.dumpId);
	// The ID of a was added twice, before and after bare. One removal takes out both, which leaves
	// bare as the only entry.
	removeItemDependency(&b, a.dumpId);
	ASSERT_EQ(b.dependencyCount, 1);
	EXPECT_EQ(b.dependencies[0], bare);
	tool_free(b.dependencies);
	DumpItem   *pre,
			   *post;

	createBoundaryItems(&pre, &post);
	// Even with no items to link, the post-data boundary is made to depend on the pre-data one.
	linkItemsToBoundaries(nullptr, 0, pre, post);
	ASSERT_EQ(post->dependencyCount, 1);
	EXPECT_EQ(post->dependencies[0], pre->dumpId);
}

}								/* namespace */

/*
 * The comment cache is loaded once, on first use; an object's own comment
 * and its columns' come together, in sub-object order; composite-type
 * column comments skip the type's own comment and unknown columns.
 */
TEST(DumpEntries, CommentCacheAndCompositeColumns)
{
	// Each entry pairs the opening text of a query with its column names and rows. Number 9 among
	// the comments matches neither of the two attributes, and OID 100 occurs under two catalogs to
	// show that lookups use both values.
	CannedArchive canned(R"([
		["SELECT description, classoid", ["description", "classoid", "objoid", "objsubid"],
		 [["a type", "1247", "100", "0"], ["first", "1259", "100", "0"], ["on a", "1259", "100", "1"],
		  ["on b", "1259", "100", "2"], ["gone", "1259", "100", "9"], ["other", "1259", "200", "0"]]],
		["SELECT c.tableoid, a.attname", ["tableoid", "attname", "attnum"], [["1259", "a", "1"], ["1259", "b", "2"]]]
	])");
	CommentRecord *first;

	// ASSERT rather than EXPECT, because the next lines index up to first[3] and need all four
	// records: 0, 1, 2 and 9.
	ASSERT_EQ(commentsOf(canned.archive, 1259, 100, &first), 4);
	EXPECT_STREQ(first[0].description, "first");
	EXPECT_EQ(first[3].objsubid, 9);
	EXPECT_EQ(commentsOf(canned.archive, 1259, 200, &first), 1);
	EXPECT_EQ(commentsOf(canned.archive, 1259, 300, &first), 0);
	// With no comments found the output pointer is cleared too, so it does not keep the records of
	// the lookup before.
	EXPECT_EQ(first, nullptr);
	EXPECT_EQ(commentsOf(canned.archive, 1247, 100, &first), 1);
	std::string log = canned.log();

	// Equal first and last positions mean that the catalog's name is in the log at one place,
	// although commentsOf has been called four times.
	EXPECT_EQ(log.find("vq_description"), log.rfind("vq_description")) << log;

	SchemaItem	schema = {};
	TypeItem	type = {};

	schema.head.name = const_cast<char *>("s");
	type.head.name = const_cast<char *>("pair");
	type.head.schema = &schema;
	type.head.dumpId = 1;
	type.owner = const_cast<char *>("o");
	// The column comments are looked up by the OID of the type's relation, so this must be the
	// objoid of the canned rows.
	type.relationOid = 100;
	emitCompositeColumnComments(canned.archive, &type);
	int			comments = 0;
	std::string targets;

	// The list is circular with tocHead as its sentinel: the walk starts behind the head and ends
	// on coming back to it.
	for (TocItem *te = canned.archive->tocHead->next; te != canned.archive->tocHead; te = te->next)
	{
		comments++;
		targets += std::string(te->tag) + "|" + te->definition;
	}
	// Of the four records for OID 100, numbers 1 and 2 match a and b; 0 and 9 add no entry.
	EXPECT_EQ(comments, 2);
	EXPECT_EQ(targets, "COLUMN pair.a|COMMENT ON COLUMN pair.a IS 'on a';\n"
			  "COLUMN pair.b|COMMENT ON COLUMN pair.b IS 'on b';\n");
}

TEST(DumpEntries, SecurityLabelCache)
{
	CannedArchive canned(R"([["SELECT label, provider, classoid", ["label", "provider", "classoid", "objoid", "objsubid"],
							  [["secret", "selinux", "1259", "16400", "0"], ["col", "selinux", "1259", "16400", "2"]]]])");
	SecurityLabelRecord *labels;

	// The count guards the two elements read below. Both rows belong to OID 16400 and differ in
	// objsubid: 0 for the relation itself, 2 for its second column.
	ASSERT_EQ(loadSecurityLabels(canned.archive, &labels), 2);
	EXPECT_STREQ(labels[0].label, "secret");
	EXPECT_STREQ(labels[1].provider, "selinux");
	EXPECT_EQ(labels[1].objoid, 16400u);
	EXPECT_EQ(labels[1].objsubid, 2);
	tool_free(labels);
}

TEST(DumpEntries, SharedLabels)
{
	CannedArchive canned(R"([["SELECT provider, label", ["provider", "label"],
							  [["selinux", "it's"], ["Other", "x"]]]])");
	WQbuffer	query = WQbufferCreate();
	WQbuffer	out = WQbufferCreate();

	buildSharedLabelQuery("vq_database", 1, query);
	WQresult   *res = WQexec(canned.archive->connection, query->data);

	// The provider and the object are quoted as identifiers only where they need it, the label as
	// a literal: it's becomes 'it''s'.
	emitSharedLabels(canned.archive->connection, res, out, "DATABASE", "My db");
	EXPECT_STREQ(out->data, "SECURITY LABEL FOR selinux ON DATABASE \"My db\" IS 'it''s';\n"
				 "SECURITY LABEL FOR \"Other\" ON DATABASE \"My db\" IS 'x';\n");
	WQclear(res);
	WQbufferReset(out);
	// No canned entry matches this text, so the result has no rows and nothing may be written.
	res = WQexec(canned.archive->connection, "SELECT nothing");
	emitSharedLabels(canned.archive->connection, res, out, "DATABASE", "d");
	EXPECT_STREQ(out->data, "");
	WQclear(res);
	WQbufferDestroy(query);
	WQbufferDestroy(out);
}

TEST(DumpHelpers, RelationOptionsAndColumnNames)
{
	ArchiveState archive = {};

	archive.encoding = WQcharToEncoding("UTF8");
	archive.standardStrings = true;
	WQbuffer	out = WQbufferCreate();

	appendRelationOptions(&archive, out, "{fillfactor=70,autovacuum_enabled=false,check_option=cascaded}", "");
	/* A value that is not a plain identifier (a number, a reserved word) is written as a literal. */
	EXPECT_STREQ(out->data, "fillfactor='70', autovacuum_enabled='false', check_option=cascaded");
	WQbufferReset(out);
	// The element with blanks is quoted in the array text, and those quotes must not reach the
	// output. The prefix goes before each option name, and an element without "=" gets an empty
	// value.
	appendRelationOptions(&archive, out, "{\"opt=with blanks\",bare}", "toast.");
	EXPECT_STREQ(out->data, "toast.opt='with blanks', toast.bare=''");
	EXPECT_TRUE(hasRelationOptions("{a=1}"));
	EXPECT_FALSE(hasRelationOptions("{}"));
	EXPECT_FALSE(hasRelationOptions(nullptr));
	WQbufferDestroy(out);

	TableItem	table = {};
	char	   *names[] = {const_cast<char *>("a"), const_cast<char *>("b")};
	// Column b is not local to the table, that is, it is inherited.
	bool		local[] = {true, false};
	bool		dropped[] = {false, false};

	table.head.name = const_cast<char *>("t");
	table.columnCount = 2;
	table.columnNames = names;
	table.local = local;
	table.dropped = dropped;
	// Column numbers start at 1, so 2 is names[1]. Negative numbers are system columns, and 0 is
	// neither and ends the program.
	EXPECT_STREQ(columnNameByNumber(2, &table), "b");
	EXPECT_STREQ(columnNameByNumber(-2, &table), "oid");
	EXPECT_STREQ(columnNameByNumber(-7, &table), "tableoid");
	EXPECT_EXIT(columnNameByNumber(0, &table), testing::ExitedWithCode(1),
				"invalid column number 0 for table \"t\"");
	// shouldEmitColumn takes an index from 0, unlike columnNameByNumber above: 0 is column a and 1
	// is the inherited b.
	EXPECT_TRUE(shouldEmitColumn(&table, 0));
	EXPECT_FALSE(shouldEmitColumn(&table, 1));
	dumpSettings.binaryUpgrade = true;
	EXPECT_TRUE(shouldEmitColumn(&table, 1));
	// dumpSettings is shared by the whole program, so it is set back before other tests run.
	dumpSettings.binaryUpgrade = false;
}

TEST(DumpQueries, ViewDefinitionsAndFunctionNames)
{
	CannedArchive canned(R"([
		["SELECT vq_catalog.vq_get_viewdef('1'", ["viewdef"], [[" SELECT 1;"]]],
		["SELECT vq_catalog.vq_get_viewdef('2'", ["viewdef"], [["a;"], ["b;"]]],
		["SELECT vq_catalog.vq_get_viewdef('3'", ["viewdef"], [[""]]],
		["SELECT '7'::vq_catalog.regproc", ["regproc"], [["prsd_start"]]]
	])");
	TableItem	view = {};

	view.head.name = const_cast<char *>("v");
	view.head.catalogKey = {relation_oid::vq_class, 1};
	WQbuffer	def = viewDefinitionClause(canned.archive, &view);

	// The closing semicolon is cut off so that the caller can put the definition inside a larger
	// command.
	EXPECT_STREQ(def->data, " SELECT 1");
	WQbufferDestroy(def);
	// The same item is used again; its OID alone decides which canned answer the next query gets.
	view.head.catalogKey.oid = 2;
	EXPECT_EXIT(viewDefinitionClause(canned.archive, &view), testing::ExitedWithCode(1),
				"query to obtain definition of view \"v\" returned more than one definition");
	view.head.catalogKey.oid = 3;
	EXPECT_EXIT(viewDefinitionClause(canned.archive, &view), testing::ExitedWithCode(1),
				"definition of view \"v\" appears to be empty \\(length zero\\)");
	// There is no answer for OID 4, so the query returns no rows, which is reported differently
	// from the empty text of OID 3.
	view.head.catalogKey.oid = 4;
	EXPECT_EXIT(viewDefinitionClause(canned.archive, &view), testing::ExitedWithCode(1),
				"query to obtain definition of view \"v\" returned no data");
	char	   *name = textSearchFunctionName(canned.archive, 7);

	EXPECT_STREQ(name, "prsd_start");
	free(name);
	EXPECT_EXIT(textSearchFunctionName(canned.archive, 8), testing::ExitedWithCode(1),
				"query returned 0 rows instead of one: SELECT '8'::vq_catalog.regproc");
	FunctionItem f = {};

	f.head.name = const_cast<char *>("Add");
	char	   *signature = formatFunctionSignature(&f, "integer, integer");

	// The capital letter forces quotes around the name, while the argument text is taken over as
	// given.
	EXPECT_STREQ(signature, "\"Add\"(integer, integer)");
	free(signature);
}
