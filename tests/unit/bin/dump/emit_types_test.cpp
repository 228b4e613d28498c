/*
 * emit_types_test.cpp
 *	  The writers of schemas, extensions, types, functions, aggregates,
 *	  operators, operator classes and families, collations, conversions,
 *	  languages and casts, over the scripted fake server: each case's
 *	  table-of-contents entries (kind, tag, section, schema, owner,
 *	  dependencies, definition and drop text) and the catalog queries it
 *	  sent are compared with emit_types_expected.txt, for every server
 *	  version whose queries differ and in binary-upgrade mode.
 *
 * This is a program of its own: the comment and label caches of the dump
 * are loaded once per process (from whichever case comes first), so every
 * fake server here answers with the same comments and labels.
 */
#include "c.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type_oids.h"
#include "common/fe_memutils.h"
#include "dump_emit.h"
#include "dump_test_archive.h"

namespace
{

// The catalog half of the catalogKey given to types and functions; the OID is the other half.
// Items of other catalogs pass their number straight to newItem or newOwned, as in 2617 for the
// operators.
constexpr Oid kTypeCatalog = relation_oid::vq_type;
constexpr Oid kProcCatalog = relation_oid::vq_proc;

/* A canned answer: rows for the queries that begin with prefix; a null value is SQL null. */
struct Answer
{
	// Chosen by how a statement begins, so two statements with the same beginning share one answer
	// within a server. A case that needs different rows for the same query has to start another
	// Canned. Where one prefix begins another, the longer is listed first.
	std::string prefix;
	std::vector<std::string> columns;
	// Cells are matched to columns by position, and nothing here checks that the two counts agree.
	// The pointers are not copied until rowsJson turns them into text, so the strings must live
	// that long; the cases use literals.
	std::vector<std::vector<const char *>> rows;
};

std::string
jsonString(const char *text)
{
	// SQL null becomes the bare word null, which keeps it apart from an empty string, written as
	// two quotes. Several rows depend on that difference, such as a typdefaultbin that is null.
	if (text == nullptr)
		return "null";
	std::string out = "\"";

	for (const char *p = text; *p; p++)
	{
		// A quote or backslash gets a backslash in front and is then copied by the line at the end
		// of the loop: {"WHERE a > 0"} goes out with \" at both inner quotes. A newline is
		// replaced as a whole, hence the continue.
		if (*p == '"' || *p == '\\')
			out += '\\';
		if (*p == '\n')
		{
			out += "\\n";
			continue;
		}
		out += *p;
	}
	return out + "\"";
}

/* What every fake server answers besides a case's own rows: comments, labels and type names. */
std::vector<Answer>
commonAnswers()
{
	// Comments and labels are looked up by classoid, objoid and objsubid, so the OIDs that tests
	// choose matter. A function with OID 5001 has a comment and two labels, while 5002 has none.
	// The type 7001 has a comment, and so has column 1 of relation 6001, which the composite type
	// "pair" uses.
	return {
		{"SELECT description, ", {"description", "classoid", "objoid", "objsubid"},
		 {{"a type", "1247", "7001", "0"}, {"the function f", "1255", "5001", "0"}, {"a column", "1259", "6001", "1"}}},
		{"SELECT label, provider", {"label", "provider", "classoid", "objoid", "objsubid"},
		 {{"secret", "dummy", "1255", "5001", "0"}, {"it's", "other", "1255", "5001", "0"}}},
		{"SELECT vq_catalog.format_type('23'", {"format_type"}, {{"integer"}}},
		{"SELECT vq_catalog.format_type('25'", {"format_type"}, {{"text"}}},
		{"SELECT vq_catalog.format_type('7001'", {"format_type"}, {{"money2"}}},
		{"SELECT format_type('23'", {"format_type"}, {{"integer"}}},
		{"SELECT format_type('25'", {"format_type"}, {{"text"}}},
		{"SELECT typname FROM vq_type WHERE oid = '23'", {"typname"}, {{"int4"}}},
		{"SELECT typname FROM vq_type WHERE oid = '25'", {"typname"}, {{"text"}}},
		{"SELECT typarray FROM", {"typarray"}, {{"7002"}}},
		{"SELECT c.reltoastrelid", {"reltoastrelid", "reltoastidxid"}, {{"0", "0"}}},
	};
}

/* The fake server's rows file: the case's answers before the common ones. */
std::string
rowsJson(const std::vector<Answer> &answers)
{
	// Works on a copy because the common answers are appended to it. Their place after the case's
	// own lets a case answer a query differently, as the domain test does for "SELECT typarray".
	std::vector<Answer> all = answers;
	std::string json = "[";

	for (const Answer &a : commonAnswers())
		all.push_back(a);
	for (size_t i = 0; i < all.size(); i++)
	{
		const Answer &a = all[i];

		// Each answer is an array of prefix, column names and rows. For example {"SELECT
		// typarray", {"typarray"}, {{"0"}}} becomes ["SELECT typarray", ["typarray"], [["0"]]],
		// and an answer without rows ends in an empty array, which stands for a query that finds
		// nothing.
		json += i > 0 ? ",\n[" : "[";
		json += jsonString(a.prefix.c_str()) + ", [";
		for (size_t c = 0; c < a.columns.size(); c++)
			json += (c > 0 ? ", " : "") + jsonString(a.columns[c].c_str());
		json += "], [";
		for (size_t r = 0; r < a.rows.size(); r++)
		{
			json += r > 0 ? ", [" : "[";
			for (size_t c = 0; c < a.rows[r].size(); c++)
				json += (c > 0 ? ", " : "") + jsonString(a.rows[r][c]);
			json += "]";
		}
		json += "]]";
	}
	return json + "]";
}

/* An archive writing a plain script, connected to a fake server with the canned rows. */
struct Canned : CannedArchive
{
	// Versions are numbered as in 90312 for 9.3.12 or 80300 for 8.3.0. The server is started by
	// the base class from the JSON text, so changing the answers afterwards has no effect on it.
	explicit Canned(const std::vector<Answer> &answers, int version = 90312)
		: CannedArchive(rowsJson(answers), version)
	{
	}

	/* The statements sent, one a line, without the loads of the comment and label caches. */
	std::string queries() const
	{
		std::string all = log();
		std::string out;
		size_t		start = 0;

		// Every logged statement ends with a line of two semicolons. The separator is four
		// characters long with its newlines, hence the step of 4; text after the last separator is
		// not returned.
		for (size_t end; (end = all.find("\n;;\n", start)) != std::string::npos; start = end + 4)
		{
			std::string q = all.substr(start, end - start);

			// The caches are loaded by whichever case runs first in the process, so these
			// statements would appear in a case's golden text or not depending on test order and
			// filters.
			if (q.rfind("SELECT description, ", 0) == 0 || q.rfind("SELECT label, provider", 0) == 0)
				continue;
			out += "> " + q + "\n";
		}
		return out;
	}

	/* Every entry: kind, tag, section, schema, owner and dependencies (by kind), then the texts. */
	std::string entries() const
	{
		std::string out;

		// The table of contents is a ring whose head is not an entry itself, so the walk starts at
		// head->next and ends on coming back to the head. An empty archive gives an empty string.
		for (TocItem *te = archive->tocHead->next; te != archive->tocHead; te = te->next)
		{
			out += std::string("[") + te->description + "] " + te->tag + " | section " +
				std::to_string(te->section) + " | schema " + (te->namespace_ ? te->namespace_ : "-") + " | owner " +
				te->owner + " | deps";
			for (int i = 0; i < te->dependencyCount; i++)
			{
				// Dependencies are shown by the kind of the entry and not by number, because the
				// numbers depend on how many items earlier cases registered. A "?" marks a
				// dependency on something that has no entry in this archive.
				TocItem    *dep = findTocEntry(archive, te->dependencies[i]);

				out += std::string(" ") + (dep != nullptr ? dep->description : "?");
			}
			out += "\n" + std::string(te->definition);
			// The line is left out when there is no drop text, so an entry without one can be told
			// from one with it. Both texts are read without a null check: the writers must set
			// them, if only to an empty string.
			if (te->dropStatement[0] != '\0')
				out += "-- drop: " + std::string(te->dropStatement);
		}
		return out;
	}

	const TocItem *first() const
	{
		// The head's next is the head itself when nothing was written; that case is turned into
		// null so that callers do not read the head as an entry.
		return archive->tocHead->next != archive->tocHead ? archive->tocHead->next : nullptr;
	}
};

/* ---- Items built by hand, registered like the readers' ---- */

/* Sets a text field of a record, freeing the text it replaces. */
void
setText(char *&field, const char *text)
{
	// The old text is freed before the new one is copied, so text must not point into the field
	// being replaced. The field must hold null or memory that free() accepts.
	free(field);
	field = tool_strdup(text);
}

template<typename Record>
Record *
newItem(DumpItemKind kind, const char *name, SchemaItem *schema, Oid catalog, Oid oid)
{
	// The parentheses zero the plain fields, so whatever a test does not set is 0 or null; the
	// operator "@@@" relies on that for its missing function. Nothing here frees the record, which
	// stays registered with the dump after the test ends.
	Record	   *record = new Record();

	registerDumpItem(&record->head);
	record->head.kind = kind;
	record->head.catalogKey = {catalog, oid};
	setText(record->head.name, name);
	record->head.schema = schema;
	return record;
}

SchemaItem *
schemaNamed(const char *name)
{
	// One item per name for the whole process, so items of different cases share their schema. A
	// change made by one test, such as privileges or a cleared dump flag, is still there for later
	// ones; use a name of its own for a schema that is altered.
	static std::map<std::string, SchemaItem *> schemas;
	SchemaItem *&s = schemas[name];

	if (s == nullptr)
	{
		// The lookup above has already added the name to the map, so size() counts it: the first
		// schema gets 2201, the second 2202. The map only grows, which keeps the OIDs distinct.
		s = newItem<SchemaItem>(ITEM_SCHEMA, name, nullptr, 2615, 2200 + static_cast<Oid>(schemas.size()));
		setText(s->owner, "o");
		setText(s->acl, "");
	}
	return s;
}

FunctionItem *
newFunction(const char *name, Oid oid, std::vector<Oid> arguments, const char *schema = "public",
			DumpItemKind kind = ITEM_FUNCTION)
{
	FunctionItem *f = newItem<FunctionItem>(kind, name, schemaNamed(schema), kProcCatalog, oid);

	setText(f->owner, "o");
	setText(f->acl, "");
	f->argumentCount = static_cast<int>(arguments.size());
	// One slot more than needed, so that a function without arguments, such as the aggregate
	// count2, still gets a real array and not an allocation of zero bytes.
	f->argumentTypes = static_cast<Oid *>(tool_malloc0((arguments.size() + 1) * sizeof(Oid)));
	for (size_t i = 0; i < arguments.size(); i++)
		f->argumentTypes[i] = arguments[i];
	// 23 is integer in the canned type names. Servers that print the result type themselves send
	// it as funcresult; for the older ones the text is made from this OID.
	f->returnType = 23;
	return f;
}

TypeItem   *
newType(const char *name, Oid oid, char typtype)
{
	// Only the fields common to all types are set. Callers add what their typtype needs before
	// emitting: relationOid for a composite, the checks for a domain, typelem for a base type with
	// elements.
	TypeItem   *t = newItem<TypeItem>(ITEM_TYPE, name, schemaNamed("public"), kTypeCatalog, oid);

	setText(t->owner, "o");
	setText(t->acl, "");
	t->typtype = typtype;
	// Matters for pseudo-types: with typtype 'p' and this left true the writer warns of an invalid
	// typtype, as for "odd" below. A shell type is made by clearing it.
	t->isDefined = true;
	return t;
}

OwnedItem  *
newOwned(DumpItemKind kind, const char *name, Oid catalog, Oid oid, const char *schema = "public")
{
	OwnedItem  *o = newItem<OwnedItem>(kind, name, schemaNamed(schema), catalog, oid);

	setText(o->owner, "o");
	return o;
}

/* Sets a setting for one scope. */
struct Setting
{
	bool	   *flag;
	bool		saved;

	// The old value is read in the initializer list, before the body overwrites it. The destructor
	// puts it back even when a failed ASSERT leaves the test early, so a mode cannot leak into the
	// next test.
	Setting(bool *f, bool value) : flag(f), saved(*f) { *flag = value; }
	~Setting() { *flag = saved; }
};

/* ---- The golden file ---- */

std::map<std::string, std::string>
goldenCases()
{
	// If the file cannot be opened the map stays empty, and each comparison then fails with "no
	// golden text" and prints the actual text.
	std::ifstream in(VQ_EMIT_GOLDEN);
	std::map<std::string, std::string> cases;
	std::string line,
				name;

	while (std::getline(in, line))
	{
		// A header is "=== " and the case's name up to the end of the line. Output that began a
		// line with these four characters would be taken for a new section, which the operator
		// named === has to stay clear of.
		if (line.rfind("=== ", 0) == 0)
		{
			name = line.substr(4);
			// Creates the section even if no lines follow, so a case whose expected text is empty
			// is found and not reported as missing.
			cases[name];
			continue;
		}
		// Lines ahead of the first header are skipped, which leaves room for notes at the top.
		// Each line gets its newline back, so a case's text has to end with one to match.
		if (!name.empty())
			cases[name] += line + "\n";
	}
	return cases;
}

/* Compares a case's text with its golden section; VQ_EMIT_GOLDEN_OUT names a file that collects the actual ones. */
void
expectGolden(const std::string &name, const std::string &actual)
{
	static const std::map<std::string, std::string> golden = goldenCases();
	const char *out = getenv("VQ_EMIT_GOLDEN_OUT");

	// Written before the comparison, so a case without a golden section is collected too. The file
	// is opened for appending because each case adds its part; remove it before another run, since
	// a section present twice is read back as both texts joined.
	if (out != nullptr)
		std::ofstream(out, std::ios::app) << "=== " << name << "\n" << actual;
	auto		it = golden.find(name);

	// Guards the use of the iterator in the next line. ASSERT leaves only this function, so the
	// calling test goes on with its remaining checks.
	ASSERT_NE(it, golden.end()) << "no golden text for " << name << "; actual:\n" << actual;
	EXPECT_EQ(actual, it->second) << name;
}

/* ---- Canned catalog rows ---- */

const std::vector<std::string> kFunctionColumns = {
	"proretset", "prosrc", "probin", "funcargs", "funciargs", "funcresult", "proallargtypes", "proargmodes",
	"proargnames", "proiswindow", "provolatile", "proisstrict", "prosecdef", "proleakproof", "proconfig", "procost",
	"prorows", "lanname"};

/* The row of a function; fields named in changes replace the defaults of an immutable SQL function. */
Answer
functionRow(std::map<std::string, const char *> changes)
{
	// The body contains a $ on purpose, which makes the writer pick a longer delimiter than $$. A
	// cost of 100 is the default for SQL and so prints no COST clause.
	std::map<std::string, const char *> row = {
		{"proretset", "f"}, {"prosrc", " select $1 "}, {"probin", "-"}, {"funcargs", "integer"},
		{"funciargs", "integer"}, {"funcresult", "integer"}, {"proallargtypes", nullptr}, {"proargmodes", nullptr},
		{"proargnames", nullptr}, {"proiswindow", "f"}, {"provolatile", "i"}, {"proisstrict", "f"},
		{"prosecdef", "f"}, {"proleakproof", "f"}, {"proconfig", nullptr}, {"procost", "100"}, {"prorows", "0"},
		{"lanname", "sql"}};

	// A misspelt name is not noticed: it is added to the map but not read below, where only the
	// names in kFunctionColumns are fetched, and the case then silently tests the defaults.
	for (const auto &c : changes)
		row[c.first] = c.second;
	std::vector<const char *> values;

	// Puts the values in the order of the column list, since the map is sorted by name and the
	// fake server's rows go by position. A column missing from the defaults would come out as
	// null.
	for (const std::string &c : kFunctionColumns)
		values.push_back(row[c]);
	return {"SELECT proretset", kFunctionColumns, {values}};
}

std::string
functionText(std::map<std::string, const char *> changes, int version = 90312)
{
	Canned		canned({functionRow(changes)}, version);
	// OID 5002 has no canned comment or label and the privileges are empty, so the function's own
	// entry comes first in the archive and its definition is the whole statement. The result is
	// copied into a string before the archive goes away.
	FunctionItem *f = newFunction("f", 5002, {23});

	emitFunction(canned.archive, f);
	const TocItem *te = canned.first();

	return te != nullptr ? te->definition : "";
}

}								/* namespace */

/* The statement of a plain SQL function, and where a non-default cost goes. */
TEST(EmitFunction, SqlFunctionAndCost)
{
	// The delimiter is tried without its closing $. The body " select $1 " holds "$", so "_" is
	// added; it does not hold "$_", so the text is enclosed in $_$. A body without any $, like
	// int4abs below, keeps $$.
	EXPECT_EQ(functionText({}),
			  "CREATE FUNCTION f(integer) RETURNS integer\n    LANGUAGE sql IMMUTABLE\n    AS $_$ select $1 $_$;\n");
	EXPECT_EQ(functionText({{"procost", "1"}}),
			  "CREATE FUNCTION f(integer) RETURNS integer\n    LANGUAGE sql IMMUTABLE COST 1\n"
			  "    AS $_$ select $1 $_$;\n");
}

/* The function f with its comment, two labels and privileges: every entry's fields. */
TEST(EmitFunction, EntriesOfOneFunction)
{
	Canned		canned({functionRow({})});
	// OID 5001 is the one that has a canned comment and labels, unlike the 5002 used by
	// functionText. One of the labels contains a quote, so its quoting is covered as well.
	FunctionItem *f = newFunction("f", 5001, {23});

	setText(f->acl, "{=X/o,bob=X/o}");
	emitFunction(canned.archive, f);
	expectGolden("function entries", canned.entries() + canned.queries());
}

TEST(EmitFunction, OptionalClauses)
{
	struct
	{
		// Only what differs from the defaults in functionRow. Every case runs against a fake
		// server of its own, so the order of the cases does not matter.
		std::map<std::string, const char *> changes;
		// Default values leave no trace in the statement: VOLATILE is not written for 'v', a cost
		// of 0 is dropped like the language's default, and a row estimate of 10 is ignored when
		// the function does not return a set.
		const char *expected;
	}			cases[] = {
		/* the default cost of C and internal functions is 1, of all others 100 */
		{{{"lanname", "c"}, {"procost", "1"}, {"probin", "$libdir/x"}, {"prosrc", "f_c"}},
		 "CREATE FUNCTION f(integer) RETURNS integer\n    LANGUAGE c IMMUTABLE\n    AS '$libdir/x', 'f_c';\n"},
		{{{"lanname", "internal"}, {"procost", "1"}, {"prosrc", "int4abs"}},
		 "CREATE FUNCTION f(integer) RETURNS integer\n    LANGUAGE internal IMMUTABLE\n    AS $$int4abs$$;\n"},
		{{{"lanname", "plsql"}, {"procost", "1"}},
		 "CREATE FUNCTION f(integer) RETURNS integer\n    LANGUAGE plsql IMMUTABLE COST 1\n"
		 "    AS $_$ select $1 $_$;\n"},
		{{{"procost", "0"}}, "CREATE FUNCTION f(integer) RETURNS integer\n    LANGUAGE sql IMMUTABLE\n"
		 "    AS $_$ select $1 $_$;\n"},
		/* rows only for set-returning functions, and not the default 1000 */
		{{{"proretset", "t"}, {"funcresult", "SETOF integer"}, {"prorows", "1000"}},
		 "CREATE FUNCTION f(integer) RETURNS SETOF integer\n    LANGUAGE sql IMMUTABLE\n    AS $_$ select $1 $_$;\n"},
		{{{"proretset", "t"}, {"funcresult", "SETOF integer"}, {"prorows", "10"}},
		 "CREATE FUNCTION f(integer) RETURNS SETOF integer\n    LANGUAGE sql IMMUTABLE ROWS 10\n"
		 "    AS $_$ select $1 $_$;\n"},
		{{{"prorows", "10"}}, "CREATE FUNCTION f(integer) RETURNS integer\n    LANGUAGE sql IMMUTABLE\n"
		 "    AS $_$ select $1 $_$;\n"},
		{{{"proiswindow", "t"}, {"provolatile", "s"}, {"proisstrict", "t"}, {"prosecdef", "t"},
		  {"proleakproof", "t"}},
		 "CREATE FUNCTION f(integer) RETURNS integer\n    LANGUAGE sql WINDOW STABLE STRICT SECURITY DEFINER "
		 "LEAKPROOF\n    AS $_$ select $1 $_$;\n"},
		{{{"provolatile", "v"}}, "CREATE FUNCTION f(integer) RETURNS integer\n    LANGUAGE sql\n"
		 "    AS $_$ select $1 $_$;\n"},
		/* a body with a quote beside an object file is dollar-quoted */
		{{{"lanname", "c"}, {"probin", "lib"}, {"prosrc", "it's"}},
		 "CREATE FUNCTION f(integer) RETURNS integer\n    LANGUAGE c IMMUTABLE COST 100\n"
		 "    AS 'lib', $$it's$$;\n"},
		/* the delimiter grows by "_", then "X", until the body does not hold it */
		{{{"prosrc", "a$"}}, "CREATE FUNCTION f(integer) RETURNS integer\n    LANGUAGE sql IMMUTABLE\n"
		 "    AS $_$a$$_$;\n"},
		{{{"prosrc", "select '$_'"}}, "CREATE FUNCTION f(integer) RETURNS integer\n    LANGUAGE sql IMMUTABLE\n"
		 "    AS $_X$select '$_'$_X$;\n"},
		/* lists stay as they are; other settings become literals; items without '=' are skipped */
		{{{"proconfig", "{\"search_path=a, b\",work_mem=64MB,DateStyle=ISO,bogus}"}},
		 "CREATE FUNCTION f(integer) RETURNS integer\n    LANGUAGE sql IMMUTABLE\n    SET search_path TO a, b\n"
		 "    SET work_mem TO '64MB'\n    SET \"DateStyle\" TO ISO\n    AS $_$ select $1 $_$;\n"},
	};

	for (const auto &c : cases)
		EXPECT_EQ(functionText(c.changes), c.expected);
	// Declared after the loop because the cases above expect dollar quoting; it stays on until the
	// end of the test. Bodies then become ordinary literals, so the quote in it's is doubled and
	// $1 needs no special care.
	Setting		noDollars(&disableDollarQuoting, true);

	EXPECT_EQ(functionText({{"lanname", "c"}, {"probin", "lib"}, {"prosrc", "it's"}}),
			  "CREATE FUNCTION f(integer) RETURNS integer\n    LANGUAGE c IMMUTABLE COST 100\n"
			  "    AS 'lib', 'it''s';\n");
	EXPECT_EQ(functionText({}), "CREATE FUNCTION f(integer) RETURNS integer\n    LANGUAGE sql IMMUTABLE\n"
			  "    AS ' select $1 ';\n");
}

TEST(EmitFunction, Failures)
{
	{
		/* the fake server is started outside the dying child, which would leave it running */
		Canned		canned({functionRow({{"provolatile", "x"}})});
		// The block ends this server before the next part, and lets the names canned and f be used
		// again further down.
		FunctionItem *f = newFunction("f", 5002, {23});

		EXPECT_EXIT(emitFunction(canned.archive, f), testing::ExitedWithCode(1),
					"unrecognized provolatile value for function \"f\"");
	}
	testing::internal::CaptureStderr();
	// A setting list that cannot be read is not fatal: the function is still written, only without
	// SET clauses. Compare the unknown volatility above, which ends the program with code 1.
	std::string text = functionText({{"proconfig", "not an array"}});
	std::string err = testing::internal::GetCapturedStderr();

	EXPECT_EQ(text, "CREATE FUNCTION f(integer) RETURNS integer\n    LANGUAGE sql IMMUTABLE\n    AS $_$ select $1 $_$;\n");
	EXPECT_NE(err.find("WARNING: could not parse proconfig array\n"), std::string::npos) << err;
	/* older servers: argument arrays that do not parse are left out with a warning */
	testing::internal::CaptureStderr();
	// Only the types array is malformed, lacking its closing brace. The modes and names parse, but
	// have two elements where the function has one argument, so they are given up with a warning
	// each and the signature falls back to f(integer).
	text = functionText({{"proallargtypes", "{23"}, {"proargmodes", "{i,o}"}, {"proargnames", "{a,b}"}}, 80300);
	err = testing::internal::GetCapturedStderr();
	EXPECT_EQ(text, "CREATE FUNCTION f(integer) RETURNS integer\n    LANGUAGE sql IMMUTABLE\n    AS $_$ select $1 $_$;\n");
	EXPECT_NE(err.find("WARNING: could not parse proallargtypes array\n"), std::string::npos) << err;
	EXPECT_NE(err.find("WARNING: could not parse proargmodes array\n"), std::string::npos) << err;
	EXPECT_NE(err.find("WARNING: could not parse proargnames array\n"), std::string::npos) << err;
	// An answer with columns but no rows: a function that the dump knows but the catalog query
	// does not find ends the program.
	Canned		canned({{"SELECT proretset", kFunctionColumns, {}}});
	FunctionItem *f = newFunction("f", 5002, {23});

	EXPECT_EXIT(emitFunction(canned.archive, f), testing::ExitedWithCode(1),
				"query returned 0 rows instead of one: SELECT proretset");
}

/* Old servers' argument arrays: all types, modes and names make the signature. */
TEST(EmitFunction, ArgumentArraysOfOldServers)
{
	// The arrays are read in step: 23, i, a gives "a integer" and 25, o, b gives "OUT b text"; the
	// input mode has no keyword. The canned funcargs and funcresult both say "integer" and are not
	// used at this version: SETOF comes from proretset and the item's return type.
	EXPECT_EQ(functionText({{"proallargtypes", "{23,25}"}, {"proargmodes", "{i,o}"}, {"proargnames", "{a,b}"},
							{"proretset", "t"}, {"prorows", "5"}}, 80300),
			  "CREATE FUNCTION f(a integer, OUT b text) RETURNS SETOF integer\n    LANGUAGE sql IMMUTABLE ROWS 5\n"
			  "    AS $_$ select $1 $_$;\n");
	// With only names present, the types come from the item's own argumentTypes, here a single 23,
	// which gives "x integer".
	EXPECT_EQ(functionText({{"proargnames", "{x}"}}, 80000),
			  "CREATE FUNCTION f(x integer) RETURNS integer\n    LANGUAGE sql IMMUTABLE\n    AS $_$ select $1 $_$;\n");
}

/* The queries of every server-version branch, and what each writer makes of the same rows. */
TEST(EmitAll, VersionBranches)
{
	// One set of rows serves all versions, so differences between the sections come from the
	// writers and their queries, not from the data. Some answers appear twice because the versions
	// word the query differently, as with "SELECT t.typnotnull" and "SELECT typnotnull".
	const std::vector<Answer> rows = {
		functionRow({{"proallargtypes", "{23}"}}),
		{"SELECT aggtransfn", {"aggtransfn", "aggfinalfn", "aggtranstype", "aggsortop", "agginitval", "convertok"},
		 /* the transition function as the server prints it (from 7.3), else quoted */
		 {{"addInt", "-", "integer", "0", "0", "t"}}},
		{"SELECT oprkind", {"oprkind", "oprcode", "oprleft", "oprright", "oprcom", "oprnegate", "oprrest", "oprjoin",
							"oprcanmerge", "oprcanhash"},
		 {{"b", "int4eq(integer,integer)", "integer", "integer", "0", "0", "-", "-", "f", "f"}}},
		{"SELECT opcintype", {"opcintype", "opckeytype", "opcdefault", "opcfamily", "opcfamilyname", "opcfamilynsp",
							  "amname"}, {{"integer", "-", "t", "8001", "fam", "public", "btree"}}},
		{"SELECT amopstrategy", {"amopstrategy", "amopreqcheck", "amopopr", "sortfamily", "sortfamilynsp"},
		 {{"1", "f", "<(integer,integer)", "", ""}}},
		{"SELECT amprocnum", {"amprocnum", "amproc", "amproclefttype", "amprocrighttype"},
		 {{"1", "btint4cmp(integer,integer)", "integer", "integer"}}},
		{"SELECT (SELECT amname", {"amname"}, {{"btree"}}},
		{"SELECT typlen", {"typlen", "typinput", "typoutput", "typreceive", "typsend", "typmodin", "typmodout",
						   "typanalyze", "typreceiveoid", "typsendoid", "typmodinoid", "typmodoutoid", "typanalyzeoid",
						   "typcategory", "typispreferred", "typdelim", "typbyval", "typalign", "typstorage",
						   "typcollatable", "typdefaultbin", "typdefault"},
		 {{"8", "money2_in", "money2_out", "-", "-", "-", "-", "-", "0", "0", "0", "0", "0", "U", "f", ",", "t", "d",
		   "p", "f", nullptr, nullptr}}},
		{"SELECT t.typnotnull", {"typnotnull", "typdefn", "typdefaultbin", "typdefault", "typcollation"},
		 {{"f", "integer", nullptr, nullptr, "0"}}},
		{"SELECT typnotnull", {"typnotnull", "typdefn", "typdefaultbin", "typdefault", "typcollation"},
		 {{"f", "integer", nullptr, nullptr, "0"}}},
		{"SELECT a.attname", {"attname", "atttypdefn", "attlen", "attalign", "attisdropped", "attcollation"},
		 {{"x", "integer", "4", "i", "f", "0"}}},
		{"SELECT oid, enumlabel", {"oid", "enumlabel"}, {{"9001", "a"}}},
	};
	// Add a version here when a writer gets a new branch, and the matching section to the golden
	// text. All versions end up in one golden case, in this order.
	const int	versions[] = {90312, 90100, 80400, 80300, 80100, 80000, 70400, 70300, 70200, 70100, 70000};
	std::string all;

	for (int version : versions)
	{
		// A new archive and server for each version, so that entries() and queries() hold that
		// version's output alone. The items are made anew as well, with OIDs that have no canned
		// comment.
		Canned		canned(rows, version);
		ArchiveState *a = canned.archive;

		emitFunction(a, newFunction("f", 5002, {23}));
		emitAggregate(a, newFunction("sum2", 5003, {23}, "public", ITEM_AGGREGATE));
		OperatorItem *op = newItem<OperatorItem>(ITEM_OPERATOR, "===", schemaNamed("public"), 2617, 5004);

		setText(op->owner, "o");
		op->operatorKind = 'b';
		// Any value but 0 will do: an operator without a function is not written, and the
		// function's name is taken from the oprcode column of the row.
		op->function = 65;
		emitOperator(a, op);
		emitOperatorClass(a, newOwned(ITEM_OPERATOR_CLASS, "cls", 2616, 5005));
		emitOperatorFamily(a, newOwned(ITEM_OPERATOR_FAMILY, "fam", 2753, 5006));
		TypeItem   *base = newType("money2", 5007, 'b');

		emitType(a, base);
		// Domains and composite types are tried from 7.3 on and enums from 8.3 on; asking an older
		// version for them would test a state that no real server of that age produces.
		if (version >= 70300)
		{
			emitType(a, newType("dom", 5008, 'd'));
			TypeItem   *composite = newType("pair", 5009, 'c');

			// Not 6001, because column 1 of that relation has a canned comment that would add an
			// entry to every version's section.
			composite->relationOid = 5010;
			emitType(a, composite);
		}
		if (version >= 80300)
			emitType(a, newType("mood", 5011, 'e'));
		all += "--- " + std::to_string(version) + "\n" + canned.entries() + canned.queries();
	}
	expectGolden("version branches", all);
}

namespace
{

/* Items the dump finds by OID, made as the readers make them: one array, indexed by OID from firstOid on. */
template<typename Record>
Record *
indexedItems(DumpItemKind kind, Oid catalog, Oid firstOid, std::vector<std::pair<const char *, const char *>> names)
{
	// The records must lie in one block, unlike those of newItem, because the index is given the
	// first record, a count and the size of one record to step by.
	Record	   *records = new Record[names.size()]();

	for (size_t i = 0; i < names.size(); i++)
	{
		Record	   *r = &records[i];

		registerDumpItem(&r->head);
		r->head.kind = kind;
		// OIDs rise with the position: starting from 6100, the fourth function, to_money2, is
		// 6103, which is the number the cast test uses.
		r->head.catalogKey = {catalog, firstOid + static_cast<Oid>(i)};
		setText(r->head.name, names[i].first);
		r->head.schema = schemaNamed(names[i].second);
		setText(r->owner, "o");
	}
	// Called once all keys are filled in. Both callers keep their result in a static, so each kind
	// is indexed once per process.
	setOidIndex(kind, records, static_cast<int>(names.size()), sizeof(Record));
	return records;
}

/* Functions known to the dump by OID (languages and casts look them up): handler, inline, validator, cast. */
FunctionItem *
knownFunctions()
{
	static FunctionItem *functions = nullptr;

	if (functions != nullptr)
		return functions;
	functions = indexedItems<FunctionItem>(ITEM_FUNCTION, kProcCatalog, 6100,
										   {{"call_handler", "public"}, {"inline_handler", "public"},
											{"validator", "other"}, {"to_money2", "public"}});
	// The first three are language support functions without arguments. The last is the cast
	// function and takes one integer, matching the cast's source type 23. All four get the array,
	// but argumentCount tells whether its slot counts.
	for (int i = 0; i < 4; i++)
	{
		functions[i].argumentCount = i == 3 ? 1 : 0;
		functions[i].argumentTypes = static_cast<Oid *>(tool_malloc0(sizeof(Oid)));
		functions[i].argumentTypes[0] = 23;
	}
	return functions;
}

OwnedItem  *
knownCollation()
{
	// OID 6200 is what the canned rows give as collation of the domain, the column and the range.
	// It is in the schema "other" and has a capital letter, so its name needs both a schema and
	// quotes.
	static OwnedItem *collation =
		indexedItems<OwnedItem>(ITEM_COLLATION, relation_oid::vq_collation, 6200, {{"German", "other"}});

	return collation;
}

ExtensionItem *
newExtension(const char *name, const char *config, const char *conditions)
{
	// The schema is passed as null and given as text in schemaName instead. That name has a space
	// and capitals, so it cannot be written without quotes. All extensions here share OID 6300 and
	// are told apart by their dump IDs.
	ExtensionItem *x = newItem<ExtensionItem>(ITEM_EXTENSION, name, nullptr, 3079, 6300);

	setText(x->schemaName, "My Schema");
	x->relocatable = true;
	setText(x->version, "1.0");
	setText(x->configTables, config);
	setText(x->conditions, conditions);
	return x;
}

// The order for the rows of the base type tests: 22 columns, with the five OID columns after the
// function names they belong to. A row that is one value short would shift everything behind the
// gap.
const std::vector<std::string> kBaseTypeColumns = {
	"typlen", "typinput", "typoutput", "typreceive", "typsend", "typmodin", "typmodout", "typanalyze",
	"typreceiveoid", "typsendoid", "typmodinoid", "typmodoutoid", "typanalyzeoid", "typcategory", "typispreferred",
	"typdelim", "typbyval", "typalign", "typstorage", "typcollatable", "typdefaultbin", "typdefault"};

}								/* namespace */

TEST(EmitTypes, SchemasAndExtensions)
{
	std::string all;

	for (bool upgrade : {false, true})
	{
		Setting		binary(&dumpSettings.binaryUpgrade, upgrade);
		Canned		canned({});
		// The same item in both passes, since schemaNamed keeps it; its privileges are simply set
		// again to the same text.
		SchemaItem *schema = schemaNamed("Shop");

		setText(schema->acl, "{o=UC/o,=U/o}");
		emitSchema(canned.archive, schema);
		ExtensionItem *base = newExtension("base", "{}", "{}");
		ExtensionItem *x = newExtension("ext", "{16400}", "{\"WHERE a > 0\"}");

		// One dependency is on another extension and one on a schema, so the golden text shows how
		// each mode treats the two kinds.
		addItemDependency(&x->head, base->head.dumpId);
		addItemDependency(&x->head, schema->head.dumpId);
		emitExtension(canned.archive, base);
		emitExtension(canned.archive, x);
		all += std::string("--- binary upgrade ") + (upgrade ? "on" : "off") + "\n" + canned.entries();
	}
	expectGolden("schemas and extensions", all);
	/* data-only dumps and items not dumped write nothing */
	Canned		canned({});
	SchemaItem *schema = schemaNamed("skipped");

	// The flag stays cleared for the rest of the process, because schemaNamed shares its items;
	// the name "skipped" is therefore not used by any other test.
	schema->head.dump = false;
	emitSchema(canned.archive, schema);
	// Takes effect only from here, so that the schema above is left out for its own flag and not
	// because of this setting.
	Setting		dataOnly(&dumpSettings.dataOnly, true);

	emitExtension(canned.archive, newExtension("ext", "{}", "{}"));
	emitType(canned.archive, newType("t", 6999, 'b'));
	emitFunction(canned.archive, newFunction("f", 5002, {23}));
	EXPECT_EQ(canned.entries(), "");
}

TEST(EmitTypes, BaseTypes)
{
	// Both default columns are filled: the expression in typdefaultbin and the word "ignored" in
	// typdefault, which would show up in the golden text if the wrong one were taken. The "plain"
	// type below has only the second.
	const std::vector<Answer> rows = {
		{"SELECT typlen", kBaseTypeColumns,
		 {{"-1", "money2_in", "money2_out", "money2_recv", "money2_send", "-", "-", "money2_analyze", "6401", "6402",
		   "0", "0", "6403", "N", "t", ";", "f", "i", "x", "t", "'0'::money2", "ignored"}}},
		{"SELECT typarray", {"typarray"}, {{"7002"}}},
	};
	std::string all;

	for (bool upgrade : {false, true})
	{
		Setting		binary(&dumpSettings.binaryUpgrade, upgrade);
		Canned		canned(rows);
		// 7001 has a canned comment and a canned name, so the type's comment is part of the
		// expected entries.
		TypeItem   *type = newType("money2", 7001, 'b');

		type->typelem = type_oid::text;
		setText(type->acl, "{=U/o}");
		emitType(canned.archive, type);
		all += std::string("--- binary upgrade ") + (upgrade ? "on" : "off") + "\n" + canned.entries() +
			(upgrade ? "" : canned.queries());
	}
	/* no receive function, variable length, the default delimiter, a default held only as text */
	Canned		canned({{"SELECT typlen", kBaseTypeColumns,
						 {{"-1", "t_in", "t_out", "-", "-", "-", "-", "-", "0", "0", "0", "0", "0", "U", "f", ",", "f",
						   "c", "m", "f", nullptr, "it's"}}}});

	emitType(canned.archive, newType("plain", 7003, 'b'));
	all += "--- plain\n" + canned.entries();
	expectGolden("base types", all);
}

TEST(EmitTypes, DomainsCompositesEnumsRanges)
{
	// Must come before the types are written: they refer to collation 6200 by OID, which is looked
	// up among the items the dump knows.
	knownCollation();
	// Attribute numbers count the dropped column: x is 1, the dropped one 2 and Label 3. The
	// dropped column has no type left, only its length 8 and alignment d. The first typarray
	// answer gives "pair" an array type while the other types get 0.
	const std::vector<Answer> rows = {
		{"SELECT t.typnotnull", {"typnotnull", "typdefn", "typdefaultbin", "typdefault", "typcollation"},
		 {{"t", "character varying(10)", nullptr, "none", "6200"}}},
		{"SELECT a.attname", {"attname", "atttypdefn", "attlen", "attalign", "attisdropped", "attcollation"},
		 {{"x", "integer", "4", "i", "f", "0"}, {"........vq.dropped.2........", "-", "8", "d", "t", "0"},
		  {"Label", "text", "-1", "i", "f", "6200"}}},
		{"SELECT c.tableoid, a.attname", {"tableoid", "attname", "attnum"}, {{"1259", "x", "1"}, {"1259", "Label", "3"}}},
		{"SELECT oid, enumlabel", {"oid", "enumlabel"}, {{"9001", "a"}, {"9002", "b's"}}},
		{"SELECT vq_catalog.format_type(rngsubtype", {"rngsubtype", "opcname", "opcnsp", "opcdefault", "collation",
													   "rngcanonical", "rngsubdiff"},
		 {{"text", "text_pattern_ops", "vq_catalog", "f", "6200", "canon", "-"}}},
		/* the composite type has an array type, whose OID is preset too */
		{"SELECT typarray FROM vq_catalog.vq_type WHERE vq_type.oid = '7102'", {"typarray"}, {{"7112"}}},
		{"SELECT typarray", {"typarray"}, {{"0"}}},
		{"SELECT c.reltoastrelid", {"reltoastrelid", "reltoastidxid"}, {{"0", "0"}}},
	};
	std::string all;

	for (bool upgrade : {false, true})
	{
		Setting		binary(&dumpSettings.binaryUpgrade, upgrade);
		Canned		canned(rows);
		TypeItem   *domain = newType("code", 7101, 'd');
		ConstraintItem *checks = new ConstraintItem[2]();

		// One check of each sort: code_check belongs to the domain's own definition, while "Later"
		// is marked as written separately.
		for (int i = 0; i < 2; i++)
		{
			registerDumpItem(&checks[i].head);
			setText(checks[i].head.name, i == 0 ? "code_check" : "Later");
			checks[i].definition = tool_strdup(i == 0 ? "CHECK (VALUE <> '')" : "CHECK (true)");
			checks[i].separate = i == 1;
		}
		// The count and the array must agree, as the writer has no other way to know where the
		// checks end.
		domain->domainCheckCount = 2;
		domain->domainChecks = checks;
		emitType(canned.archive, domain);
		TypeItem   *composite = newType("pair", 7102, 'c');

		// Relation 6001 has a canned comment on its column 1, so the comment on x is covered here.
		composite->relationOid = 6001;
		emitType(canned.archive, composite);
		emitType(canned.archive, newType("mood", 7103, 'e'));
		emitType(canned.archive, newType("textrange", 7104, 'r'));
		TypeItem   *shell = newType("later", 7105, 'p');

		// Typtype 'p' without a definition is a shell, which is legitimate; the same typtype on a
		// defined type is the "odd" case at the end.
		shell->isDefined = false;
		emitType(canned.archive, shell);
		all += std::string("--- binary upgrade ") + (upgrade ? "on" : "off") + "\n" + canned.entries() +
			(upgrade ? "" : canned.queries());
	}
	/* a range over the default operator class, without a collation, canonical or difference function */
	Canned		canned({{"SELECT vq_catalog.format_type(rngsubtype", {"rngsubtype", "opcname", "opcnsp", "opcdefault",
																   "collation", "rngcanonical", "rngsubdiff"},
						 {{"integer", "int4_ops", "vq_catalog", "t", "0", "-", "int4diff"}}}});

	// The mirror image of textrange: its operator class is the default one, its collation is 0 and
	// it has no canonical function, but it does name int4diff, where textrange has canon and no
	// difference function.
	emitType(canned.archive, newType("intrange", 7106, 'r'));
	all += "--- default operator class\n" + canned.entries();
	expectGolden("domains, composites, enums, ranges", all);
	testing::internal::CaptureStderr();
	// The writer warns and returns, so both calls are reached. 'p' is a known typtype but wrong
	// for a defined type; 'z' is not known at all.
	emitType(canned.archive, newType("odd", 7107, 'p'));
	emitType(canned.archive, newType("odder", 7108, 'z'));
	std::string err = testing::internal::GetCapturedStderr();

	EXPECT_EQ(err, "WARNING: typtype of data type \"odd\" appears to be invalid\n"
			  "WARNING: typtype of data type \"odder\" appears to be invalid\n");
}

/* The shell that lets a base type's I/O functions be created before the type: no drop text, the type's owner. */
TEST(EmitTypes, ShellTypes)
{
	struct
	{
		bool		upgrade;
		const char *expected;
	}			cases[] = {
		{false, "[SHELL TYPE] Money | section 2 | schema public | owner o | deps\nCREATE TYPE \"Money\";\n"},
		{true, "[SHELL TYPE] Money | section 2 | schema public | owner o | deps\n"
		 "\n-- For binary upgrade, must preserve vq_type oid\n"
		 "SELECT binary_upgrade.set_next_vq_type_oid('7201'::vq_catalog.oid);\n\n"
		 "\n-- For binary upgrade, must preserve vq_type array oid\n"
		 "SELECT binary_upgrade.set_next_array_vq_type_oid('7002'::vq_catalog.oid);\n\n"
		 "CREATE TYPE \"Money\";\n"},
	};

	for (const auto &c : cases)
	{
		Setting		binary(&dumpSettings.binaryUpgrade, c.upgrade);
		Canned		canned({});
		TypeItem   *base = newType("Money", 7201, 'b');
		// The shell is an item of its own with the same catalog key as the base type, so the two
		// are told apart by kind.
		ShellTypeItem *shell = newItem<ShellTypeItem>(ITEM_SHELL_TYPE, "Money", schemaNamed("public"), kTypeCatalog,
													  7201);

		shell->baseType = base;
		// Goes through the general entry point, which gets only the head, so this also checks that
		// the kind leads to the right writer. The array OID 7002 in the expected text comes from
		// the common typarray answer.
		emitDumpItem(canned.archive, &shell->head);
		EXPECT_EQ(canned.entries(), c.expected) << c.upgrade;
	}
	Canned		canned({});
	ShellTypeItem *skipped = newItem<ShellTypeItem>(ITEM_SHELL_TYPE, "t", schemaNamed("public"), kTypeCatalog, 7202);

	skipped->baseType = newType("t", 7202, 'b');
	// Clears the flag of the shell alone; the base type's own flag is not touched, and still
	// nothing is written.
	skipped->head.dump = false;
	emitDumpItem(canned.archive, &skipped->head);
	EXPECT_EQ(canned.entries(), "");
}

TEST(EmitFunctions, AggregatesAndOperators)
{
	const std::vector<Answer> rows = {
		{"SELECT aggtransfn", {"aggtransfn", "aggfinalfn", "aggtranstype", "aggsortop", "agginitval", "convertok"},
		 {{"int4_sum", "sum_final", "bigint", "other.<(integer,integer)", "{0,0}", "t"}}},
		{"SELECT oprkind", {"oprkind", "oprcode", "oprleft", "oprright", "oprcom", "oprnegate", "oprrest", "oprjoin",
							"oprcanmerge", "oprcanhash"},
		 {{"b", "money2_eq(money2,money2)", "money2", "money2", "===(money2,money2)", "other.!==(money2,money2)",
		   "eqsel(internal,oid,internal,integer)", "eqjoinsel(internal,oid,internal,smallint,internal)", "t", "t"}}},
	};
	Canned		canned(rows);

	emitAggregate(canned.archive, newFunction("sum2", 6501, {23}, "public", ITEM_AGGREGATE));
	// An aggregate without arguments, and the only one of the two with privileges. Both get the
	// same canned row, as their queries begin alike.
	FunctionItem *count = newFunction("count2", 6502, {}, "public", ITEM_AGGREGATE);

	setText(count->acl, "{=X/o}");
	emitAggregate(canned.archive, count);
	OperatorItem *op = newItem<OperatorItem>(ITEM_OPERATOR, "===", schemaNamed("public"), 2617, 6503);

	setText(op->owner, "o");
	op->operatorKind = 'b';
	op->function = 6600;
	emitOperator(canned.archive, op);
	/* without a function the operator is not written */
	OperatorItem *broken = newItem<OperatorItem>(ITEM_OPERATOR, "@@@", schemaNamed("public"), 2617, 6504);

	// Its function is still 0 from newItem. The golden text holds this case by the absence of an
	// entry for @@@.
	setText(broken->owner, "o");
	emitOperator(canned.archive, broken);
	std::string all = canned.entries() + canned.queries();
	// A server of its own, because its query begins like the one for === and would otherwise get
	// that operator's row. A prefix operator has kind 'l' and only a right operand, so oprleft is
	// "-".
	Canned		prefix({{"SELECT oprkind", {"oprkind", "oprcode", "oprleft", "oprright", "oprcom", "oprnegate", "oprrest",
											 "oprjoin", "oprcanmerge", "oprcanhash"},
						 {{"l", "numeric_fac(integer)", "-", "integer", "0", "0", "-", "-", "f", "f"}}}});
	OperatorItem *bang = newItem<OperatorItem>(ITEM_OPERATOR, "!!", schemaNamed("public"), 2617, 6505);

	setText(bang->owner, "o");
	bang->operatorKind = 'l';
	bang->function = 6601;
	emitOperator(prefix.archive, bang);
	all += "--- prefix operator\n" + prefix.entries();
	expectGolden("aggregates and operators", all);
	/* a pre-7.1 aggregate with two transition functions cannot be written */
	Canned		old({{"SELECT aggtransfn", {"aggtransfn", "aggfinalfn", "aggtranstype", "aggsortop", "agginitval",
											  "convertok"}, {{"int4pl", "-", "int4", "0", nullptr, "f"}}}}, 70000);

	// convertok is "f", so the writer warns and writes no entry. The warning says old(int4) and
	// not old(integer): at 7.0 the name comes from typname, as there is no format_type to ask.
	testing::internal::CaptureStderr();
	emitAggregate(old.archive, newFunction("old", 6506, {23}, "public", ITEM_AGGREGATE));
	std::string err = testing::internal::GetCapturedStderr();

	EXPECT_EQ(err, "WARNING: aggregate function old(int4) could not be dumped correctly for this database "
			  "version; ignored\n");
	EXPECT_EQ(old.entries(), "");
}

TEST(EmitFunctions, OperatorClassesAndFamilies)
{
	const std::vector<Answer> rows = {
		{"SELECT opcintype", {"opcintype", "opckeytype", "opcdefault", "opcfamily", "opcfamilyname", "opcfamilynsp",
							  "amname"}, {{"money2", "integer", "t", "8001", "money_ops", "other", "gist"}}},
		{"SELECT amopstrategy", {"amopstrategy", "amopreqcheck", "amopopr", "sortfamily", "sortfamilynsp"},
		 {{"1", "f", "<<(money2,money2)", "", ""}, {"15", "t", "<->(money2,money2)", "float_ops", "vq_catalog"}}},
		{"SELECT amprocnum", {"amprocnum", "amproc", "amproclefttype", "amprocrighttype"},
		 {{"1", "m_consistent(internal,money2,integer,oid,internal)", "money2", "money2"},
		  {"2", "m_union(internal,internal)", "internal", "internal"}}},
		{"SELECT (SELECT amname", {"amname"}, {{"gist"}}},
	};
	Canned		canned(rows);

	// The class and the family read the same canned members. Strategy 15 has a sort family, which
	// makes it an ordering operator, while strategy 1 is an ordinary search operator with empty
	// sort columns.
	emitOperatorClass(canned.archive, newOwned(ITEM_OPERATOR_CLASS, "money2_ops", 2616, 6701));
	emitOperatorFamily(canned.archive, newOwned(ITEM_OPERATOR_FAMILY, "money_ops", 2753, 6702, "other"));
	std::string all = canned.entries() + canned.queries();
	/* a family with no members of its own: written only when a class of another name, schema or owner uses it */
	Canned		bare(std::vector<Answer>{Answer{"SELECT 1 FROM", {"?column?"}, {}}});

	emitOperatorFamily(bare.archive, newOwned(ITEM_OPERATOR_FAMILY, "alone", 2753, 6703));
	all += "--- family of its own class\n" + bare.entries();
	// The single row returned by "SELECT 1 FROM" means that another class uses the family, so it
	// has to be written even without members; the server above returns no row for the same
	// question.
	Canned		shared({{"SELECT 1 FROM", {"?column?"}, {{"1"}}}, {"SELECT (SELECT amname", {"amname"}, {{"btree"}}}});

	emitOperatorFamily(shared.archive, newOwned(ITEM_OPERATOR_FAMILY, "shared", 2753, 6704));
	all += "--- family of another class\n" + shared.entries();
	/* older servers: no classes before 7.3; members by class, no types */
	Canned		old({{"SELECT opcintype", {"opcintype", "opckeytype", "opcdefault", "opcfamily", "opcfamilyname",
											  "opcfamilynsp", "amname"}, {{"integer", "-", "f", nullptr, nullptr, nullptr,
																		   "btree"}}},
					 {"SELECT amopstrategy", {"amopstrategy", "amopreqcheck", "amopopr", "sortfamily", "sortfamilynsp"},
					  {{"1", "t", "<(integer,integer)", nullptr, nullptr}}},
					 {"SELECT amprocnum", {"amprocnum", "amproc", "amproclefttype", "amprocrighttype"},
					  {{"1", "btint4cmp(integer,integer)", "", ""}}}}, 80200);

	emitOperatorClass(old.archive, newOwned(ITEM_OPERATOR_CLASS, "int_ops", 2616, 6705));
	emitOperatorFamily(old.archive, newOwned(ITEM_OPERATOR_FAMILY, "none", 2753, 6706));
	// Changes only what the archive believes; the fake server goes on as before. The log and the
	// entries therefore continue in the same archive and cover both versions.
	old.archive->serverVersion = 70200;
	emitOperatorClass(old.archive, newOwned(ITEM_OPERATOR_CLASS, "too_old", 2616, 6707));
	all += "--- 8.2 and 7.2\n" + old.entries() + old.queries();
	expectGolden("operator classes and families", all);
}

TEST(EmitFunctions, CastsLanguagesCollationsConversions)
{
	// Fills the function index before the casts and the language look up their OIDs in it.
	FunctionItem *functions = knownFunctions();
	Canned		canned({
		{"SELECT collcollate", {"collcollate", "collctype"}, {{"de_DE.utf8", "de_DE.utf8"}}},
		{"SELECT vq_catalog.vq_encoding_to_char", {"conforencoding", "contoencoding", "conproc", "condefault"},
		 {{"LATIN1", "UTF8", "iso8859_1_to_utf8", "t"}}},
	});
	struct
	{
		Oid			function;
		char		method;
		// In turn: a cast by function 6103, a binary one, one through the I/O functions, method
		// 'f' without a function, the unknown method 'x', and function 6999, which the dump does
		// not know.
		char		context;
	}			casts[] = {{6103, 'f', 'a'}, {0, 'b', 'i'}, {0, 'i', 'e'}, {0, 'f', 'e'}, {0, 'x', 'e'}, {6999, 'f', 'e'}};

	testing::internal::CaptureStderr();
	for (const auto &c : casts)
	{
		CastItem   *cast = newItem<CastItem>(ITEM_CAST, "", nullptr, 2605, 6800);

		cast->sourceType = 23;
		// Casts that name a function go to type 7001, money2, and the rest to 25, text.
		cast->targetType = c.method == 'f' && c.function != 0 ? 7001 : 25;
		cast->function = c.function;
		cast->method = c.method;
		cast->context = c.context;
		emitCast(canned.archive, cast);
	}
	std::string err = testing::internal::GetCapturedStderr();

	// The fourth and fifth casts warn, in that order. The exact comparison also proves that the
	// last one is silent, although its function cannot be found.
	EXPECT_EQ(err, "WARNING: bogus value in vq_cast.castfunc or vq_cast.castmethod field\n"
			  "WARNING: bogus value in vq_cast.castmethod field\n");
	LanguageItem *full = newItem<LanguageItem>(ITEM_LANGUAGE, "plmine", nullptr, 2612, 6900);

	full->trusted = true;
	// OIDs 6100 to 6102 from the index. The validator is in the schema "other", unlike the two
	// handlers, so its name must carry its own schema.
	full->handler = functions[0].head.catalogKey.oid;
	full->inlineHandler = functions[1].head.catalogKey.oid;
	full->validator = functions[2].head.catalogKey.oid;
	setText(full->owner, "o");
	setText(full->acl, "{=U/o}");
	emitLanguage(canned.archive, full);
	/* a handler the dump does not write: the language comes from the server's template */
	LanguageItem *templated = newItem<LanguageItem>(ITEM_LANGUAGE, "pltemplated", nullptr, 2612, 6901);

	// 6999 is not in the function index, and the inline handler and validator stay 0.
	templated->handler = 6999;
	setText(templated->owner, "o");
	setText(templated->acl, "{=U/o}");
	emitLanguage(canned.archive, templated);
	// Another item than the German of knownCollation: this one is in public with OID 6902.
	emitCollation(canned.archive, newOwned(ITEM_COLLATION, "German", 3456, 6902));
	emitConversion(canned.archive, newOwned(ITEM_CONVERSION, "latin_to_utf", 2607, 6903));
	expectGolden("casts, languages, collations, conversions", canned.entries() + canned.queries());
}

/* In binary-upgrade mode an extension's member is added to it right after its definition. */
TEST(EmitFunctions, ExtensionMembers)
{
	Setting		binary(&dumpSettings.binaryUpgrade, true);
	Canned		canned({functionRow({})});
	ExtensionItem *x = newExtension("ext", "{}", "{}");
	FunctionItem *f = newFunction("f", 5002, {23});

	f->head.extensionMember = true;
	// The flag alone does not say which extension the member belongs to; the writer finds it among
	// the item's dependencies, so both must be set.
	addItemDependency(&f->head, x->head.dumpId);
	emitFunction(canned.archive, f);
	// Stops the test before the next statement would read a null entry. The definition is then
	// wrapped in a string so that texts and not pointers are compared.
	ASSERT_NE(canned.first(), nullptr);
	EXPECT_EQ(std::string(canned.first()->definition),
			  "CREATE FUNCTION f(integer) RETURNS integer\n    LANGUAGE sql IMMUTABLE\n    AS $_$ select $1 $_$;\n\n"
			  "-- For binary upgrade, handle extension membership the hard way\n"
			  "ALTER EXTENSION ext ADD FUNCTION f(integer);\n");
	// Has the flag but no dependency on an extension, which is fatal. The call runs in a child
	// process, so the exit does not end the test program; the parentheses are escaped because the
	// expected message is a regular expression.
	FunctionItem *orphan = newFunction("g", 5002, {23});

	orphan->head.extensionMember = true;
	EXPECT_EXIT(emitFunction(canned.archive, orphan), testing::ExitedWithCode(1),
				"could not find parent extension for FUNCTION g\\(integer\\)");
}
