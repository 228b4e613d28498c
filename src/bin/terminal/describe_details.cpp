/*
 * describe_details.cpp
 *	  \d with a pattern: one table of a relation's columns with the footers
 *	  about its indexes, constraints, rules, triggers, inheritance and
 *	  storage; and the details of text-search parsers, configurations and
 *	  extensions.
 *
 * Every query of one description runs before anything is printed, so a
 * failed query leaves no half-printed description behind.
 */
#include "c.h"

#include "describe.h"

#include "common.h"
#include "mbprint.h"
#include "print.h"
#include "settings.h"
#include "sql_quoting.h"

#include "common/fe_memutils.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Builds descriptions of catalog objects in two stages: a search turns a pattern into rows, then
// describe_found calls a detail routine row by row until one fails or the user cancels. For a
// relation, show_relation_detail reads the properties and the columns, fills a table whose cells
// point into those results, lets relation_footers add the lines below it, and prints last.
// DetailParts holds the results meanwhile, so they must outlive the table. Query texts vary with
// the server version, but the column positions stay the same, because the readers fetch cells by
// number.
static int
server_version(void)
{
	return terminal_settings.server_version;
}

/* One query of a description, from a printf-style text; null when it failed. */
static WQresult *
detail_query(const char *fmt, ...) vq_attribute_printf(1, 2);

// The finished text is appended as plain data, so a percent sign that came in with an argument is
// not read as a format a second time. Arguments are inserted without quoting; the callers pass
// OIDs and fixed pieces of SQL.
static WQresult *
detail_query(const char *fmt, ...)
{
	WQbufferRecord buf;
	va_list		args;

	WQbufferInit(&buf);
	va_start(args, fmt);
	char	   *text = describe_vprintf(fmt, args);

	va_end(args);
	WQbufferAppendStr(&buf, text);
	tool_free(text);
	return describe_run(&buf);
}

/* A footer from a printf-style text. */
static void
add_footer(PrintTableData *table, const char *fmt, ...) vq_attribute_printf(2, 3);

// The text is freed right after the call, and other callers pass local strings, so all footers
// depend on table_add_footer keeping its own copy.
static void
add_footer(PrintTableData *table, const char *fmt, ...)
{
	va_list		args;

	va_start(args, fmt);
	char	   *text = describe_vprintf(fmt, args);

	va_end(args);
	table_add_footer(table, text);
	tool_free(text);
}

/* Whether a boolean cell is true. */
static bool
is_true(const WQresult *result, int row, int column)
{
	// Compares with the server's text form of a boolean. A null cell reads as an empty string and
	// therefore counts as false.
	return strcmp(WQgetvalue(result, row, column), "t") == 0;
}

/* Owns the results and texts of one description until it is printed or given up. */
struct DetailParts
{
	// Cleared together in the destructor; until then, pointers from WQgetvalue, such as table
	// cells and the view definition, stay valid.
	std::vector<WQresult *> results;

	WQresult   *keep(WQresult *result)
	{
		// Null passes through without being stored, so a caller can wrap a query in keep and test
		// the outcome in one step.
		if (result)
			results.push_back(result);
		return result;
	}

	~DetailParts()
	{
		for (WQresult *result : results)
			WQclear(result);
	}
};

/*
 * Describes each object a search found, in order; stops at the first
 * failure or when the user cancels.  No object is a failure, reported by
 * the not-found message (with the pattern) unless quiet.
 */
template <typename Describe>
static bool
describe_found(WQresult *result, const char *not_found, const char *pattern, Describe describe)
{
	// The error of a failed query has been reported already, so no not-found message follows it.
	if (!result)
		return false;
	// An empty result starts with ok false, which skips the loop and becomes the return value even
	// when quiet suppresses the message.
	bool		ok = WQntuples(result) > 0;

	if (!ok && !terminal_settings.quiet)
	{
		// The format takes the pattern once or not at all; a null pattern is replaced because %s
		// needs a real string.
		char	   *message = describe_printf(not_found, pattern ? pattern : "");

		print_terminal_error("%s", message);
		tool_free(message);
	}
	// A cancel turns ok false even when the description just made succeeded. With five matches and
	// a cancel during the second, the last three are skipped and the caller sees a failure.
	for (int i = 0; ok && i < WQntuples(result); i++)
		ok = describe(i) && !cancel_requested;
	// The describe callback reads its names and OIDs out of this same result, so it can be cleared
	// only after the loop.
	WQclear(result);
	return ok;
}

bool
show_relation_details(const char *pattern, bool verbose, bool show_system)
{
	WQbufferRecord buf;

	WQbufferInit(&buf);
	WQbufferAppendStr(&buf,
					  "SELECT c.oid,\n"
					  "  n.nspname,\n"
					  "  c.relname\n"
					  "FROM vq_catalog.vq_class c\n"
					  "     LEFT JOIN vq_catalog.vq_namespace n ON n.oid = c.relnamespace\n");
	// System relations are hidden only when neither S nor a pattern was given; a pattern can find
	// a catalog table without S. The same condition tells describe_pattern whether a WHERE clause
	// is already there, so both places must change together.
	if (!show_system && !pattern)
		describe_system_filter(&buf, true);
	describe_pattern(&buf, pattern, !show_system && !pattern, false, "n.nspname", "c.relname", nullptr,
					 "vq_catalog.vq_table_is_visible(c.oid)");
	WQbufferAppendStr(&buf, "ORDER BY 2, 3;");

	WQresult   *result = describe_run(&buf);

	// The search yields OID, schema and name, while the detail routine takes schema, name and OID,
	// hence the cell order 1, 2, 0.
	return describe_found(result, "Did not find any relation named \"%s\".\n", pattern, [&](int i) {
		return show_relation_detail(WQgetvalue(result, i, 1), WQgetvalue(result, i, 2), WQgetvalue(result, i, 0),
									verbose);
	});
}

/* The relation's properties, read once. */
struct RelationInfo
{
	// Number of check constraints; at zero their query is not run.
	int			checks;
	// The relkind letter, which decides the title, the table's columns and the footers that are
	// tried.
	char		kind;
	bool		has_index;
	bool		has_rules;
	// Gates the foreign-key queries as well as the trigger query.
	bool		has_triggers;
	bool		has_oids;
	// Storage options as one comma-separated text; empty unless verbose, and for servers before
	// 8.2.
	std::string options;
	// Zero stands for the database's default tablespace and gives no footer.
	Oid			tablespace;
	// The composite type a typed table was made from; empty for other relations and for servers
	// before 9.0.
	std::string of_type;
	// 'u' marks an unlogged relation; for servers before 9.1 the query supplies a constant 'p'.
	char		persistence;
};

static WQresult *
relation_properties(const char *oid, bool verbose)
{
	// Each branch must return the same ten columns in the same order, since show_relation_detail
	// reads them as cells 0 to 9. Where a server lacks a column, a constant such as '' or 'p'
	// holds its place.
	int			version = server_version();

	if (version >= 90000)
	{
		// Joins the table's own options with those of its TOAST table, the latter prefixed, giving
		// for example "fillfactor=70, toast.autovacuum_enabled=false". The outer join to tc keeps
		// relations that have no TOAST table.
		const char *options = verbose ? "vq_catalog.array_to_string(c.reloptions || "
			"array(select 'toast.' || x from vq_catalog.unnest(tc.reloptions) x), ', ')\n" : "''";

		return detail_query("SELECT c.relchecks, c.relkind, c.relhasindex, c.relhasrules, c.relhastriggers, "
							"c.relhasoids, %s, c.reltablespace, %s%s\n"
							"FROM vq_catalog.vq_class c\n"
							" LEFT JOIN vq_catalog.vq_class tc ON (c.reltoastrelid = tc.oid)\n"
							"WHERE c.oid = '%s';",
							options,
							version >= 90000 ? "CASE WHEN c.reloftype = 0 THEN '' ELSE "
							"c.reloftype::vq_catalog.regtype::vq_catalog.text END" : "''",
							version >= 90100 ? ", c.relpersistence" : ", 'p'", oid);
	}
	if (version >= 80400)
		return detail_query("SELECT c.relchecks, c.relkind, c.relhasindex, c.relhasrules, c.relhastriggers, "
							"c.relhasoids, %s, c.reltablespace, '', 'p'\n"
							"FROM vq_catalog.vq_class c\n"
							" LEFT JOIN vq_catalog.vq_class tc ON (c.reltoastrelid = tc.oid)\n"
							"WHERE c.oid = '%s';",
							verbose ? "vq_catalog.array_to_string(c.reloptions || "
							"array(select 'toast.' || x from vq_catalog.unnest(tc.reloptions) x), ', ')\n" : "''",
							oid);
	// These servers are asked for a trigger count instead of a flag; comparing it with zero yields
	// the same boolean for cell 4.
	if (version >= 80200)
		return detail_query("SELECT relchecks, relkind, relhasindex, relhasrules, reltriggers <> 0, relhasoids, "
							"%s, reltablespace, '', 'p'\nFROM vq_catalog.vq_class WHERE oid = '%s';",
							verbose ? "vq_catalog.array_to_string(reloptions, E', ')" : "''", oid);
	// Options are left empty here, and before 8.0 the tablespace is a constant 0, which later
	// suppresses its footer.
	return detail_query("SELECT relchecks, relkind, relhasindex, relhasrules, reltriggers <> 0, relhasoids, "
						"'', %s, '', 'p'\nFROM vq_catalog.vq_class WHERE oid = '%s';",
						version >= 80000 ? "reltablespace" : "0", oid);
}

/* The column query of a description. */
static WQresult *
relation_columns(const char *oid, char kind, bool verbose)
{
	WQbufferRecord buf;
	int			version = server_version();

	// The cells are 0 name, 1 type, 2 default, 3 not null, 4 number, 5 collation, 6 index
	// definition and 7 foreign-data options. Branches that do not apply select NULL so that later
	// positions do not shift. The default expression is cut to 128 characters.
	WQbufferInit(&buf);
	WQbufferAppendStr(&buf,
					  "SELECT a.attname,"
					  "\n  vq_catalog.format_type(a.atttypid, a.atttypmod),"
					  "\n  (SELECT substring(vq_catalog.vq_get_expr(d.adbin, d.adrelid) for 128)"
					  "\n   FROM vq_catalog.vq_attrdef d"
					  "\n   WHERE d.adrelid = a.attrelid AND d.adnum = a.attnum AND a.atthasdef),"
					  "\n  a.attnotnull, a.attnum,");
	// A collation is returned only when it differs from the default of the column's type, so an
	// ordinary text column gives NULL and shows no "collate" modifier.
	if (version >= 90100)
		WQbufferAppendStr(&buf,
						  "\n  (SELECT c.collname FROM vq_catalog.vq_collation c, vq_catalog.vq_type t"
						  "\n   WHERE c.oid = a.attcollation AND t.oid = a.atttypid AND a.attcollation <> "
						  "t.typcollation) AS attcollation");
	else
		WQbufferAppendStr(&buf, "\n  NULL AS attcollation");
	// Index columns can be expressions, so the text comes from the index definition, one column at
	// a time by attnum.
	if (kind == 'i')
		WQbufferAppendStr(&buf, ",\n  vq_catalog.vq_get_indexdef(a.attrelid, a.attnum, TRUE) AS indexdef");
	else
		WQbufferAppendStr(&buf, ",\n  NULL AS indexdef");
	if (kind == 'f' && version >= 90200)
		WQbufferAppendStr(&buf,
						  ",\n  CASE WHEN attfdwoptions IS NULL THEN '' ELSE "
						  "  '(' || vq_catalog.array_to_string(ARRAY(SELECT vq_catalog.quote_ident(option_name) ||  ' ' "
						  "|| vq_catalog.quote_literal(option_value)  FROM "
						  "  vq_catalog.vq_options_to_table(attfdwoptions)), ', ') || ')' END AS attfdwoptions");
	else
		WQbufferAppendStr(&buf, ",\n  NULL AS attfdwoptions");
	// Cells 8 to 10 exist only in the verbose form, and cell 10 only for these kinds.
	// show_relation_detail must not read them under wider conditions.
	if (verbose)
	{
		WQbufferAppendStr(&buf, ",\n  a.attstorage");
		// -1 means that no target was set for the column; as NULL it prints as an unset value and
		// not as a number.
		WQbufferAppendStr(&buf, ",\n  CASE WHEN a.attstattarget=-1 THEN NULL ELSE a.attstattarget END AS attstattarget");
		if (strchr("rvmcf", kind))
			WQbufferAppendStr(&buf, ", vq_catalog.col_description(a.attrelid, a.attnum)");
	}
	// System columns have numbers below 1, and dropped columns keep their catalog row, so both are
	// filtered out. The order by attnum also lets a sequence's columns be paired with its values.
	WQbufferAppend(&buf,
				   "\nFROM vq_catalog.vq_attribute a"
				   "\nWHERE a.attrelid = '%s' AND a.attnum > 0 AND NOT a.attisdropped"
				   "\nORDER BY a.attnum;",
				   oid);
	return describe_run(&buf);
}

static std::string
relation_title(char kind, char persistence, const char *schema, const char *name)
{
	// Looked at for indexes, tables and materialized views only; the other kinds have a single
	// title.
	bool		unlogged = persistence == 'u';
	const char *fmt;

	switch (kind)
	{
		case 'S':
			fmt = "Sequence \"%s.%s\"";
			break;
		case 'c':
			fmt = "Composite type \"%s.%s\"";
			break;
		case 'f':
			fmt = "Foreign table \"%s.%s\"";
			break;
		case 'i':
			fmt = unlogged ? "Unlogged index \"%s.%s\"" : "Index \"%s.%s\"";
			break;
		case 'm':
			fmt = unlogged ? "Unlogged materialized view \"%s.%s\"" : "Materialized view \"%s.%s\"";
			break;
		case 'r':
			fmt = unlogged ? "Unlogged table \"%s.%s\"" : "Table \"%s.%s\"";
			break;
		case 's':
			fmt = "Special relation \"%s.%s\"";
			break;
		case 't':
			fmt = "TOAST table \"%s.%s\"";
			break;
		case 'v':
			fmt = "View \"%s.%s\"";
			break;
		default:
		{
			// An unknown kind puts its letter in the title, such as ?x? "public.t". It needs three
			// arguments where the shared call below passes two, so it returns from here.
			char	   *text = describe_printf("?%c? \"%s.%s\"", kind, schema, name);
			std::string title(text);

			tool_free(text);
			return title;
		}
	}
	char	   *text = describe_printf(fmt, schema, name);
	std::string title(text);

	tool_free(text);
	return title;
}

static const char *
storage_name(const char *code)
{
	switch (code[0])
	{
		case 'p':
			return "plain";
		case 'm':
			return "main";
		case 'x':
			return "extended";
		case 'e':
			return "external";
		default:
			return "???";
	}
}

static void
add_owned_cell(PrintTableData *table, const std::string &text)
{
	// The caller's string is local to one loop pass while the table lives until printing, so the
	// cell gets a heap copy and the last flag leaves freeing it to the table.
	table_add_cell(table, pstrdup(text.c_str()), false, true);
}

void
tablespace_footer(PrintTableData *table, char kind, Oid tablespace_oid, bool own_line)
{
	// Other kinds and the default tablespace get no footer and cost no query.
	if (!strchr("rmi", kind) || tablespace_oid == 0)
		return;
	char	   *sql = describe_printf("SELECT spcname FROM vq_catalog.vq_tablespace\nWHERE oid = '%u';", tablespace_oid);
	WQresult   *result = run_internal_query(sql, false);

	tool_free(sql);
	// A failed lookup merely leaves the footer out; the function returns nothing, so the
	// description goes on.
	if (!result)
		return;
	if (WQntuples(result) > 0)
	{
		char	   *text;

		if (own_line)
		{
			text = describe_printf("Tablespace: \"%s\"", WQgetvalue(result, 0, 0));
			table_add_footer(table, text);
		}
		else
		{
			// Extends the footer added last, so this form must be called directly after the line
			// it belongs to. The line    "t_pkey" PRIMARY KEY, btree (id)    becomes the same text
			// followed by    , tablespace "fast". The new text is complete before the old footer
			// is replaced, because last points into the old one.
			const char *last = table->last_footer ? table->last_footer->text : "";

			text = describe_printf("%s, tablespace \"%s\"", last, WQgetvalue(result, 0, 0));
			table_replace_footer(table, text);
		}
		tool_free(text);
	}
	WQclear(result);
}

/* The index footer of an index's own description; false when the lookup failed. */
static bool
index_footer(PrintTableData *table, DetailParts *parts, const char *oid, const char *schema,
			 const RelationInfo *info)
{
	int			version = server_version();
	// Cells are 0 unique, 1 primary, 2 clustered, 3 valid, 4 deferrable, 5 initially deferred, 6
	// access method, 7 table and 8 predicate. Older servers get constants for validity and
	// deferral, so the marks below stay silent there.
	WQresult   *result = parts->keep(detail_query(
		"SELECT i.indisunique, i.indisprimary, i.indisclustered, %s"
		"%s"
		"  a.amname, c2.relname, vq_catalog.vq_get_expr(i.indpred, i.indrelid, true)\n"
		"FROM vq_catalog.vq_index i, vq_catalog.vq_class c, vq_catalog.vq_class c2, vq_catalog.vq_am a\n"
		"WHERE i.indexrelid = c.oid AND c.oid = '%s' AND c.relam = a.oid\n"
		"AND i.indrelid = c2.oid;",
		version >= 80200 ? "i.indisvalid,\n" : "true AS indisvalid,\n",
		version >= 90000 ? "  (NOT i.indimmediate) AND EXISTS (SELECT 1 FROM vq_catalog.vq_constraint "
		"WHERE conrelid = i.indrelid AND conindid = i.indexrelid AND contype IN ('p','u','x') AND "
		"condeferrable) AS condeferrable,\n"
		"  (NOT i.indimmediate) AND EXISTS (SELECT 1 FROM vq_catalog.vq_constraint "
		"WHERE conrelid = i.indrelid AND conindid = i.indexrelid AND contype IN ('p','u','x') AND "
		"condeferred) AS condeferred,\n" : "  false AS condeferrable, false AS condeferred,\n",
		oid));

	// The joins give one row for an existing index; any other count is treated as a failure and
	// the whole description is given up.
	if (!result || WQntuples(result) != 1)
		return false;
	std::string footer;

	// A primary key index is unique as well, so primary is tested first and unique is mentioned
	// only without it.
	if (is_true(result, 0, 1))
		footer += "primary key, ";
	else if (is_true(result, 0, 0))
		footer += "unique, ";
	footer += WQgetvalue(result, 0, 6);
	footer += ", ";
	// The index's own schema is used for the table, since an index lives in the schema of its
	// table. A typical result is: primary key, btree, for table "public.t".
	char	   *for_table = describe_printf("for table \"%s.%s\"", schema, WQgetvalue(result, 0, 7));

	footer += for_table;
	tool_free(for_table);
	// Null for an index over all rows, which reads as an empty string and adds nothing.
	const char *predicate = WQgetvalue(result, 0, 8);

	if (predicate[0])
		footer += std::string(", predicate (") + predicate + ")";
	if (is_true(result, 0, 2))
		footer += ", clustered";
	// The one mark that reports a false flag: a valid index is the normal case and is left
	// unmentioned.
	if (!is_true(result, 0, 3))
		footer += ", invalid";
	if (is_true(result, 0, 4))
		footer += ", deferrable";
	if (is_true(result, 0, 5))
		footer += ", initially deferred";
	table_add_footer(table, footer.c_str());
	tablespace_footer(table, 'i', info->tablespace, true);
	return true;
}

/* "Indexes:" with one line per index of a table. */
static bool
table_index_footers(PrintTableData *table, DetailParts *parts, const char *oid)
{
	int			version = server_version();
	// The outer join keeps indexes that back no constraint; their constraint cells are null and
	// read as empty. From 9.0 on the constraint is matched by the index's OID, earlier by having
	// the index's name. Primary keys sort first, then unique indexes, then the rest by name.
	WQresult   *result = parts->keep(detail_query(
		"SELECT c2.relname, i.indisprimary, i.indisunique, i.indisclustered, %s, "
		"vq_catalog.vq_get_indexdef(i.indexrelid, 0, true),\n"
		"  vq_catalog.vq_get_constraintdef(con.oid, true), contype, condeferrable, condeferred, %s\n"
		"FROM vq_catalog.vq_class c, vq_catalog.vq_class c2, vq_catalog.vq_index i\n"
		"  LEFT JOIN vq_catalog.vq_constraint con ON (conrelid = i.indrelid AND %s AND contype IN ('p','u','x'))\n"
		"WHERE c.oid = '%s' AND c.oid = i.indrelid AND i.indexrelid = c2.oid\n"
		"ORDER BY i.indisprimary DESC, i.indisunique DESC, c2.relname;",
		version >= 80200 ? "i.indisvalid" : "true as indisvalid",
		version >= 80000 ? "c2.reltablespace" : "0",
		version >= 90000 ? "conindid = i.indexrelid" : "conname = c2.relname", oid));

	if (!result)
		return false;
	if (WQntuples(result) > 0)
		table_add_footer(table, "Indexes:");
	for (int i = 0; i < WQntuples(result); i++)
	{
		std::string line = std::string("    \"") + WQgetvalue(result, i, 0) + "\"";
		const char *contype = WQgetvalue(result, i, 7);

		// An exclusion constraint is shown by its constraint definition alone, without the index
		// definition, key words or deferral marks added in the other branch.
		if (strcmp(contype, "x") == 0)
			line += std::string(" ") + WQgetvalue(result, i, 6);
		else
		{
			// For a unique index, contype tells a declared constraint ("u") from an index that was
			// merely created unique and has an empty contype.
			if (is_true(result, i, 1))
				line += " PRIMARY KEY,";
			else if (is_true(result, i, 2))
				line += strcmp(contype, "u") == 0 ? " UNIQUE CONSTRAINT," : " UNIQUE,";
			// Keeps what follows " USING ", which is 7 characters long: "CREATE INDEX i ON t USING
			// btree (a)" leaves "btree (a)". A definition without that word is shown whole.
			const char *definition = WQgetvalue(result, i, 5);
			const char *using_part = strstr(definition, " USING ");

			line += " ";
			line += using_part ? using_part + 7 : definition;
			if (strcmp(WQgetvalue(result, i, 8), "t") == 0)
				line += " DEFERRABLE";
			if (strcmp(WQgetvalue(result, i, 9), "t") == 0)
				line += " INITIALLY DEFERRED";
		}
		if (is_true(result, i, 3))
			line += " CLUSTER";
		if (!is_true(result, i, 4))
			line += " INVALID";
		table_add_footer(table, line.c_str());
		// Must follow the footer just added, since the tablespace is appended to that line. Before
		// 8.0 there are no tablespaces to look up.
		if (version >= 80000)
			tablespace_footer(table, 'i', static_cast<Oid>(strtoul(WQgetvalue(result, i, 10), nullptr, 10)), false);
	}
	return true;
}

/* A heading and one "    \"name\" definition" line per row of a two-column result. */
static bool
named_definition_footers(PrintTableData *table, DetailParts *parts, const char *heading, const char *sql)
{
	// The caller keeps ownership of sql. An empty result adds no heading and still counts as
	// success, so only a failed query returns false.
	WQresult   *result = parts->keep(run_internal_query(sql, false));

	if (!result)
		return false;
	if (WQntuples(result) > 0)
		table_add_footer(table, heading);
	for (int i = 0; i < WQntuples(result); i++)
		add_footer(table, "    \"%s\" %s", WQgetvalue(result, i, 0), WQgetvalue(result, i, 1));
	return true;
}

static bool
constraint_footers(PrintTableData *table, DetailParts *parts, const char *oid, const RelationInfo *info)
{
	// The stored count is enough to skip the query for the many tables without check constraints.
	if (info->checks > 0)
	{
		char	   *sql = describe_printf("SELECT r.conname, vq_catalog.vq_get_constraintdef(r.oid, true)\n"
										"FROM vq_catalog.vq_constraint r\n"
										"WHERE r.conrelid = '%s' AND r.contype = 'c'\nORDER BY 1;",
										oid);
		bool		ok = named_definition_footers(table, parts, "Check constraints:", sql);

		tool_free(sql);
		if (!ok)
			return false;
	}
	// Foreign keys are enforced through triggers, so a relation without triggers neither has one
	// nor is the target of one. That saves both queries below.
	if (!info->has_triggers)
		return true;
	char	   *sql = describe_printf("SELECT conname,\n"
									"  vq_catalog.vq_get_constraintdef(r.oid, true) as condef\n"
									"FROM vq_catalog.vq_constraint r\n"
									"WHERE r.conrelid = '%s' AND r.contype = 'f' ORDER BY 1;",
									oid);
	bool		ok = named_definition_footers(table, parts, "Foreign-key constraints:", sql);

	tool_free(sql);
	if (!ok)
		return false;
	// The opposite direction: conrelid was matched above to find this table's own keys, confrelid
	// is matched here to find the tables that point at it. A key that refers to its own table
	// appears in both lists.
	WQresult   *result = parts->keep(detail_query(
		"SELECT conname, conrelid::vq_catalog.regclass,\n"
		"  vq_catalog.vq_get_constraintdef(c.oid, true) as condef\n"
		"FROM vq_catalog.vq_constraint c\n"
		"WHERE c.confrelid = '%s' AND c.contype = 'f' ORDER BY 1;",
		oid));

	if (!result)
		return false;
	if (WQntuples(result) > 0)
		table_add_footer(table, "Referenced by:");
	for (int i = 0; i < WQntuples(result); i++)
		add_footer(table, "    TABLE \"%s\" CONSTRAINT \"%s\" %s", WQgetvalue(result, i, 1), WQgetvalue(result, i, 0),
				   WQgetvalue(result, i, 2));
	return true;
}

/* The definition of a rule without its leading "CREATE RULE ". */
static const char *
rule_body(const char *definition)
{
	// "CREATE RULE " is 12 characters long. The length test keeps the pointer inside the string
	// when a definition is shorter, for instance empty because the server returned null.
	return strlen(definition) > 12 ? definition + 12 : "";
}

static bool
rule_footers(PrintTableData *table, DetailParts *parts, const char *oid)
{
	// The trailing semicolon is trimmed by the server. Before 8.3 rules have no firing state, so a
	// constant 'O' puts them all under the first heading.
	WQresult   *result = parts->keep(detail_query(
		"SELECT r.rulename, trim(trailing ';' from vq_catalog.vq_get_ruledef(r.oid, true)), %s\n"
		"FROM vq_catalog.vq_rewrite r\n"
		"WHERE r.ev_class = '%s' ORDER BY 1;",
		server_version() >= 80300 ? "ev_enabled" : "'O'::char AS ev_enabled", oid));

	if (!result)
		return false;
	static const struct
	{
		char		state;
		const char *heading;
	}			groups[] = {{'O', "Rules:"}, {'D', "Disabled rules:"}, {'A', "Rules firing always:"},
							{'R', "Rules firing on replica only:"}};

	// The rows are scanned once per state, which keeps name order within a group. With states O,
	// D, O, the first pass prints rows 1 and 3 under "Rules:" and the second prints row 2 as
	// disabled.
	for (const auto &group : groups)
	{
		bool		heading_added = false;

		for (int i = 0; i < WQntuples(result); i++)
		{
			if (WQgetvalue(result, i, 2)[0] != group.state)
				continue;
			// Written at the first match, so a state without rules leaves no empty heading.
			if (!heading_added)
			{
				table_add_footer(table, group.heading);
				heading_added = true;
			}
			add_footer(table, "    %s", rule_body(WQgetvalue(result, i, 1)));
		}
	}
	return true;
}

static bool
trigger_footers(PrintTableData *table, DetailParts *parts, const char *oid)
{
	int			version = server_version();
	const char *condition;

	// Leaves out triggers the system made for constraints, since those constraints have footers of
	// their own. Each server generation marks them differently; the oldest needs a search through
	// the dependency catalog for a foreign key that owns the trigger.
	if (version >= 90000)
		condition = "NOT t.tgisinternal";
	else if (version >= 80300)
		condition = "t.tgconstraint = 0";
	else
		condition = "(NOT tgisconstraint  OR NOT EXISTS  (SELECT 1 FROM vq_catalog.vq_depend d    JOIN "
			"vq_catalog.vq_constraint c ON (d.refclassid = c.tableoid AND d.refobjid = c.oid)    WHERE "
			"d.classid = t.tableoid AND d.objid = t.oid AND d.deptype = 'i' AND c.contype = 'f'))";
	WQresult   *result = parts->keep(detail_query(
		"SELECT t.tgname, vq_catalog.vq_get_triggerdef(t.oid%s), t.tgenabled\n"
		"FROM vq_catalog.vq_trigger t\n"
		"WHERE t.tgrelid = '%s' AND %s\nORDER BY 1;",
		version >= 90000 ? ", true" : "", oid, condition));

	if (!result)
		return false;
	// tgenabled can arrive as a letter or, from older servers, as a boolean, so "t" shares a group
	// with O and "f" with D.
	static const struct
	{
		const char *states;
		const char *heading;
	}			groups[] = {{"Ot", "Triggers:"}, {"Df", "Disabled triggers:"}, {"A", "Triggers firing always:"},
							{"R", "Triggers firing on replica only:"}};

	for (const auto &group : groups)
	{
		bool		heading_added = false;

		for (int i = 0; i < WQntuples(result); i++)
		{
			const char *state = WQgetvalue(result, i, 2);

			// strchr also finds the terminating null byte, so an empty state would match each
			// group if it were not rejected first.
			if (state[0] == '\0' || !strchr(group.states, state[0]))
				continue;
			if (!heading_added)
			{
				table_add_footer(table, group.heading);
				heading_added = true;
			}
			const char *definition = WQgetvalue(result, i, 1);
			// Skips the 9 characters of " TRIGGER " and what stands before them. Searching for the
			// word also copes with forms such as CREATE CONSTRAINT TRIGGER, where a fixed offset
			// would cut in the wrong place.
			const char *after = strstr(definition, " TRIGGER ");
			add_footer(table, "    %s", after ? after + 9 : definition);
		}
	}
	return true;
}

/* "Inherits" or "Child tables": the first name after the word, the others aligned under it. */
static void
relation_list_footers(PrintTableData *table, const WQresult *result, const char *word)
{
	int			count = WQntuples(result);
	// Measured in display columns and not bytes, because it is used for alignment. "Inherits"
	// gives 8, and with the two blanks in the format later names start in column 10, right under
	// the first name after "Inherits: ".
	int			width = text_display_width(word, static_cast<int>(strlen(word)), terminal_settings.encoding);

	for (int i = 0; i < count; i++)
	{
		char	   *line;

		if (i == 0)
			line = describe_printf("%s: %s", word, WQgetvalue(result, i, 0));
		else
			line = describe_printf("%*s  %s", width, "", WQgetvalue(result, i, 0));
		// All names but the last get a comma. The longer text is built before the old one is
		// freed, as it is made from it.
		if (i < count - 1)
		{
			char	   *with_comma = describe_printf("%s,", line);

			tool_free(line);
			line = with_comma;
		}
		table_add_footer(table, line);
		tool_free(line);
	}
}

static bool
inheritance_footers(PrintTableData *table, DetailParts *parts, const char *oid, bool verbose)
{
	WQresult   *parents = parts->keep(detail_query(
		"SELECT c.oid::vq_catalog.regclass FROM vq_catalog.vq_class c, vq_catalog.vq_inherits i "
		"WHERE c.oid=i.inhparent AND i.inhrelid = '%s' ORDER BY inhseqno;",
		oid));

	if (!parents)
		return false;
	// Parents come in inhseqno order, the order in which they were declared. With no parents the
	// loop runs zero times, so no check is needed.
	relation_list_footers(table, parents, "Inherits");
	// Children have no declared order and are sorted by name; casting the name to text is done
	// from 8.3 on.
	WQresult   *children = parts->keep(detail_query(
		"SELECT c.oid::vq_catalog.regclass FROM vq_catalog.vq_class c, vq_catalog.vq_inherits i "
		"WHERE c.oid=i.inhrelid AND i.inhparent = '%s' ORDER BY %s;",
		oid, server_version() >= 80300 ? "c.oid::vq_catalog.regclass::vq_catalog.text" : "c.relname"));

	if (!children)
		return false;
	// A table can have very many children, so the plain form gives just their number.
	if (verbose)
		relation_list_footers(table, children, "Child tables");
	else if (WQntuples(children) > 0)
		add_footer(table, "Number of child tables: %d (Use \\d+ to list them.)", WQntuples(children));
	return true;
}

/* The server and options footers of a foreign table; false when its server row is missing. */
static bool
foreign_table_footers(PrintTableData *table, DetailParts *parts, const char *oid)
{
	WQresult   *result = parts->keep(detail_query(
		"SELECT s.srvname,\n"
		"       array_to_string(ARRAY(SELECT "
		"       quote_ident(option_name) ||  ' ' || "
		"       quote_literal(option_value)  FROM "
		"       vq_options_to_table(ftoptions)),  ', ') "
		"FROM vq_catalog.vq_foreign_table f,\n"
		"     vq_catalog.vq_foreign_server s\n"
		"WHERE f.ftrelid = %s AND s.oid = f.ftserver;",
		oid));

	// A foreign table belongs to one server, so a missing row makes the description fail instead
	// of printing it without its server.
	if (!result || WQntuples(result) != 1)
		return false;
	add_footer(table, "Server: %s", WQgetvalue(result, 0, 0));
	const char *options = WQgetvalue(result, 0, 1);

	// A table without options yields an empty string and no footer.
	if (options[0])
		add_footer(table, "FDW Options: (%s)", options);
	return true;
}

/* The view's definition and its rules other than the one that makes it a view. */
static bool
view_footers(PrintTableData *table, DetailParts *parts, const char *oid, const char *definition,
			 const RelationInfo *info)
{
	table_add_footer(table, "View definition:");
	table_add_footer(table, definition);
	// Rules are looked up only after the definition has been added. "_RETURN" is the rule that
	// holds the view's query, already shown as the definition, so the query leaves it out.
	if (!info->has_rules)
		return true;
	WQresult   *result = parts->keep(detail_query(
		"SELECT r.rulename, trim(trailing ';' from vq_catalog.vq_get_ruledef(r.oid, true))\n"
		"FROM vq_catalog.vq_rewrite r\n"
		"WHERE r.ev_class = '%s' AND r.rulename != '_RETURN' ORDER BY 1;",
		oid));

	if (!result)
		return false;
	if (WQntuples(result) > 0)
		table_add_footer(table, "Rules:");
	for (int i = 0; i < WQntuples(result); i++)
		add_footer(table, " %s", rule_body(WQgetvalue(result, i, 1)));
	return true;
}

/* All footers of one relation; false when a query failed. */
static bool
relation_footers(PrintTableData *table, DetailParts *parts, const char *schema, const char *oid,
				 const RelationInfo *info, const char *view_definition, bool verbose)
{
	char		kind = info->kind;
	// The kinds that can have indexes, constraints and inheritance. Plain views are not among them
	// and get their footers from the view and trigger steps.
	bool		table_like = kind == 'r' || kind == 'm' || kind == 'f';

	if (kind == 'i')
	{
		if (!index_footer(table, parts, oid, schema, info))
			return false;
	}
	else if (kind == 'S')
	{
		// Finds the column that owns the sequence: an automatic dependency ('a') of this relation
		// on a column of another one, which refobjsubid identifies. The name comes back quoted by
		// the server.
		WQresult   *result = parts->keep(detail_query(
			"SELECT vq_catalog.quote_ident(nspname) || '.' ||\n"
			"   vq_catalog.quote_ident(relname) || '.' ||\n"
			"   vq_catalog.quote_ident(attname)\n"
			"FROM vq_catalog.vq_class c\n"
			"INNER JOIN vq_catalog.vq_depend d ON c.oid=d.refobjid\n"
			"INNER JOIN vq_catalog.vq_namespace n ON n.oid=c.relnamespace\n"
			"INNER JOIN vq_catalog.vq_attribute a ON (\n"
			" a.attrelid=c.oid AND\n"
			" a.attnum=d.refobjsubid)\n"
			"WHERE d.classid='vq_catalog.vq_class'::vq_catalog.regclass\n"
			" AND d.refclassid='vq_catalog.vq_class'::vq_catalog.regclass\n"
			" AND d.objid=%s\n"
			" AND d.deptype='a'",
			oid));

		if (!result)
			return false;
		// A sequence without an owner gives no row, which is normal and adds no footer.
		if (WQntuples(result) == 1)
			add_footer(table, "Owned by: %s", WQgetvalue(result, 0, 0));
	}
	else if (table_like)
	{
		if (info->has_index && !table_index_footers(table, parts, oid))
			return false;
		if (!constraint_footers(table, parts, oid, info))
			return false;
		// A materialized view keeps its query as a rule, so it is excluded here; its other rules
		// appear through view_footers, which drops "_RETURN".
		if (info->has_rules && kind != 'm' && !rule_footers(table, parts, oid))
			return false;
	}
	// The definition is fetched only in verbose mode, so without it a view shows neither its text
	// nor its rules.
	if (view_definition && !view_footers(table, parts, oid, view_definition, info))
		return false;
	// Outside the table-like branch because views can have triggers too. The flag also counts
	// internal triggers, so the query may still find nothing to print.
	if (info->has_triggers && !trigger_footers(table, parts, oid))
		return false;
	if (table_like)
	{
		if (kind == 'f' && !foreign_table_footers(table, parts, oid))
			return false;
		if (!inheritance_footers(table, parts, oid, verbose))
			return false;
		if (!info->of_type.empty())
			add_footer(table, "Typed table of type: %s", info->of_type.c_str());
		if (verbose && kind != 'm')
			add_footer(table, "%s: %s", "Has OIDs", info->has_oids ? "yes" : "no");
		if (kind != 'f')
			tablespace_footer(table, kind, info->tablespace, true);
	}
	if (verbose && !info->options.empty())
		add_footer(table, "%s: %s", "Options", info->options.c_str());
	return true;
}

bool
show_relation_detail(const char *schema, const char *name, const char *oid, bool verbose)
{
	// Declared before the table, whose cells point into these results; it releases them on each
	// return path.
	DetailParts parts;
	WQresult   *properties = parts.keep(relation_properties(oid, verbose));

	if (!properties)
		return false;
	// Possible even right after a successful search, because no transaction joins the queries and
	// the relation may be dropped in between.
	if (WQntuples(properties) == 0)
	{
		if (!terminal_settings.quiet)
			print_terminal_error("Did not find any relation with OID %s.\n", oid);
		return false;
	}
	RelationInfo info;

	info.checks = atoi(WQgetvalue(properties, 0, 0));
	info.kind = WQgetvalue(properties, 0, 1)[0];
	info.has_index = is_true(properties, 0, 2);
	info.has_rules = is_true(properties, 0, 3);
	info.has_triggers = is_true(properties, 0, 4);
	info.has_oids = is_true(properties, 0, 5);
	info.options = WQgetvalue(properties, 0, 6);
	// An OID is unsigned, so strtoul is used; a value such as 4000000000 does not fit the int that
	// atoi returns.
	info.tablespace = static_cast<Oid>(strtoul(WQgetvalue(properties, 0, 7), nullptr, 10));
	info.of_type = WQgetvalue(properties, 0, 8);
	info.persistence = WQgetvalue(properties, 0, 9)[0];

	char		kind = info.kind;
	WQresult   *sequence = nullptr;

	// A sequence's current values are stored in the relation itself, so it is read like a table,
	// with both names quoted as identifiers. This runs before the columns are laid out, since they
	// show the values.
	if (kind == 'S')
	{
		std::string sql = std::string("SELECT * FROM ") + formatIdentifier(schema);

		sql += std::string(".") + formatIdentifier(name) + ";";
		sequence = parts.keep(run_internal_query(sql.c_str(), false));
		if (!sequence)
			return false;
	}
	WQresult   *columns = parts.keep(relation_columns(oid, kind, verbose));

	if (!columns)
		return false;
	// Points into a kept result. Null means that the view steps are skipped, which is the case for
	// other kinds and for the plain form.
	const char *view_definition = nullptr;

	if (verbose && (kind == 'v' || kind == 'm'))
	{
		WQresult   *definition = parts.keep(detail_query(
			"SELECT vq_catalog.vq_get_viewdef('%s'::vq_catalog.oid, true);", oid));

		if (!definition)
			return false;
		if (WQntuples(definition) > 0)
			view_definition = WQgetvalue(definition, 0, 0);
	}

	// Same list of kinds as the description column in relation_columns. If the two drift apart,
	// cell 10 is read from a result that does not have it.
	bool		with_modifiers = strchr("rvmcf", kind) != nullptr;
	bool		with_fdw_options = kind == 'f' && server_version() >= 90200;
	bool		with_stats = verbose && strchr("rmf", kind) != nullptr;
	bool		with_description = verbose && with_modifiers;
	// The order here must match the order of the cells in the row loop. A verbose ordinary table
	// has six columns: Column, Type, Modifiers, Storage, Stats target, Description. A verbose
	// index has four: Column, Type, Definition, Storage.
	std::vector<const char *> headers = {"Column", "Type"};

	if (with_modifiers)
		headers.push_back("Modifiers");
	if (kind == 'S')
		headers.push_back("Value");
	if (kind == 'i')
		headers.push_back("Definition");
	if (with_fdw_options)
		headers.push_back("FDW Options");
	if (verbose)
		headers.push_back("Storage");
	if (with_stats)
		headers.push_back("Stats target");
	if (with_description)
		headers.push_back("Description");

	std::string title = relation_title(kind, info.persistence, schema, name);
	// A copy, so the settings forced below do not change the user's own.
	PrintTableOptions options = terminal_settings.print_options.table;
	PrintTableData table;
	int			rows = WQntuples(columns);

	options.expanded = 0;
	options.footer = false;
	// The size is fixed here from the headers, so each row must add exactly headers.size() cells.
	table_begin(&table, &options, title.c_str(), static_cast<int>(headers.size()), rows);
	for (const char *header : headers)
		table_add_header(&table, const_cast<char *>(header), true, 'l');
	for (int i = 0; i < rows; i++)
	{
		table_add_cell(&table, WQgetvalue(columns, i, 0), false, false);
		table_add_cell(&table, WQgetvalue(columns, i, 1), false, false);
		if (with_modifiers)
		{
			// Parts are joined by one blank, with none in front of the first: collation, not null
			// and default give, for example, collate "C" not null default 'x' in that order, and a
			// column with none of them gets an empty cell.
			std::string modifiers;

			if (!WQgetisnull(columns, i, 5))
				modifiers = std::string("collate ") + WQgetvalue(columns, i, 5);
			if (is_true(columns, i, 3))
				modifiers += std::string(modifiers.empty() ? "" : " ") + "not null";
			if (!WQgetisnull(columns, i, 2))
				modifiers += std::string(modifiers.empty() ? "" : " ") + "default " + WQgetvalue(columns, i, 2);
			add_owned_cell(&table, modifiers);
		}
		// Row i describes the sequence's column i, and field i of its single row holds that
		// column's value. The bound check gives an empty cell if there are more columns than
		// fields.
		if (kind == 'S')
			table_add_cell(&table, i < WQnfields(sequence) ? WQgetvalue(sequence, 0, i) : const_cast<char *>(""),
						   false, false);
		if (kind == 'i')
			table_add_cell(&table, WQgetvalue(columns, i, 6), false, false);
		if (with_fdw_options)
			table_add_cell(&table, WQgetvalue(columns, i, 7), false, false);
		if (verbose)
			table_add_cell(&table, const_cast<char *>(storage_name(WQgetvalue(columns, i, 8))), false, false);
		if (with_stats)
			table_add_cell(&table, WQgetvalue(columns, i, 9), false, false);
		if (with_description)
			table_add_cell(&table, WQgetvalue(columns, i, 10), false, false);
	}
	// The footers run the last queries, so nothing has been printed yet and a failure only has to
	// release the table.
	if (!relation_footers(&table, &parts, schema, oid, &info, view_definition, verbose))
	{
		table_release(&table);
		return false;
	}
	table_print(&table, terminal_settings.query_output, terminal_settings.log_file);
	table_release(&table);
	return true;
}

bool
show_ts_parser_details(const char *pattern)
{
	WQbufferRecord buf;

	WQbufferInit(&buf);
	WQbufferAppendStr(&buf,
					  "SELECT p.oid, \n"
					  "  n.nspname, \n"
					  "  p.prsname \n"
					  "FROM vq_catalog.vq_ts_parser p\n"
					  "LEFT JOIN vq_catalog.vq_namespace n ON n.oid = p.prsnamespace\n");
	// The query has no WHERE clause so far, hence the false; describe_pattern starts one if it
	// needs it.
	describe_pattern(&buf, pattern, false, false, "n.nspname", "p.prsname", nullptr,
					 "vq_catalog.vq_ts_parser_is_visible(p.oid)");
	WQbufferAppendStr(&buf, "ORDER BY 1, 2;");

	WQresult   *result = describe_run(&buf);

	return describe_found(result, "Did not find any text search parser named \"%s\".\n", pattern, [&](int i) {
		// The schema is null when the outer join found no namespace row; a null pointer makes
		// qualified_title use the form without a schema.
		return show_ts_parser_detail(WQgetvalue(result, i, 0),
									 WQgetisnull(result, i, 1) ? nullptr : WQgetvalue(result, i, 1),
									 WQgetvalue(result, i, 2));
	});
}

/* A title naming an object with or without its schema. */
static std::string
qualified_title(const char *fmt_with_schema, const char *fmt_without, const char *schema, const char *name)
{
	// The two formats take two arguments and one; a caller must pass them in that order.
	char	   *text = schema ? describe_printf(fmt_with_schema, schema, name) : describe_printf(fmt_without, name);
	std::string title(text);

	tool_free(text);
	return title;
}

bool
show_ts_parser_detail(const char *oid, const char *schema, const char *name)
{
	// One flag per result column: only the first holds fixed English labels, the others hold names
	// and comments from the catalog.
	static const bool translated[] = {true, false, false};
	static const struct
	{
		const char *method;
		const char *column;
	}			methods[] = {{"Start parse", "prsstart"}, {"Get next token", "prstoken"}, {"End parse", "prsend"},
						 {"Get headline", "prsheadline"}, {"Get token types", "prslextype"}};
	WQbufferRecord buf;

	WQbufferInit(&buf);
	// Turns one catalog row into five result rows, one SELECT per support function, joined by
	// UNION ALL so that none is merged away. The column names must be catalog columns of type OID,
	// since each is cast to a function name and looked up for its comment.
	for (size_t i = 0; i < lengthof(methods); i++)
	{
		if (i > 0)
			WQbufferAppendStr(&buf, "UNION ALL\n");
		WQbufferAppend(&buf,
					   "SELECT '%s' AS \"%s\",\n"
					   "   p.%s::vq_catalog.regproc AS \"%s\",\n"
					   "   vq_catalog.obj_description(p.%s, 'vq_proc') as \"%s\"\n"
					   " FROM vq_catalog.vq_ts_parser p\n"
					   " WHERE p.oid = '%s'\n",
					   methods[i].method, "Method", methods[i].column, "Function", methods[i].column, "Description",
					   oid);
	}
	WQbufferAppendStr(&buf, ";");

	WQresult   *functions = describe_run(&buf);

	if (!functions)
		return false;
	std::string title = qualified_title("Text search parser \"%s.%s\"", "Text search parser \"%s\"", schema, name);
	PrintQueryOptions options = terminal_settings.print_options;

	// Applied to a copy of the user's print settings: the null text and the footer choice are set
	// here for this table alone.
	options.null = nullptr;
	options.title = title.c_str();
	options.table.footer = false;
	options.translate_headers = true;
	options.translated_columns = translated;
	print_rows_with(functions, &options, terminal_settings.query_output);
	WQclear(functions);

	// The second table is a query of its own, printed after the functions; the buffer is
	// initialised again for it.
	WQbufferInit(&buf);
	WQbufferAppend(&buf,
				   "SELECT t.alias as \"%s\", \n"
				   "  t.description as \"%s\" \n"
				   "FROM vq_catalog.ts_token_type( '%s'::vq_catalog.oid ) as t \n"
				   "ORDER BY 1;",
				   "Token name", "Description", oid);
	title = qualified_title("Token types for parser \"%s.%s\"", "Token types for parser \"%s\"", schema, name);
	return describe_print(describe_run(&buf), title.c_str(), nullptr);
}

bool
show_ts_config_details(const char *pattern)
{
	WQbufferRecord buf;

	WQbufferInit(&buf);
	WQbufferAppendStr(&buf,
					  "SELECT c.oid, c.cfgname,\n"
					  "   n.nspname, \n"
					  "   p.prsname, \n"
					  "   np.nspname as pnspname \n"
					  "FROM vq_catalog.vq_ts_config c \n"
					  "   LEFT JOIN vq_catalog.vq_namespace n ON n.oid = c.cfgnamespace, \n"
					  " vq_catalog.vq_ts_parser p \n"
					  "   LEFT JOIN vq_catalog.vq_namespace np ON np.oid = p.prsnamespace \n"
					  "WHERE  p.oid = c.cfgparser\n");
	// The query already has a WHERE clause joining the parser, so true makes the pattern's
	// conditions continue it.
	describe_pattern(&buf, pattern, true, false, "n.nspname", "c.cfgname", nullptr,
					 "vq_catalog.vq_ts_config_is_visible(c.oid)");
	WQbufferAppendStr(&buf, "ORDER BY 3, 2;");

	WQresult   *result = describe_run(&buf);

	return describe_found(result, "Did not find any text search configuration named \"%s\".\n", pattern,
						  [&](int i) {
							  // Keeps a null cell apart from an empty string, as the titles depend
							  // on a null schema. The call takes schema before name and parser
							  // schema before parser, hence the cells 2, 1, 4, 3.
							  auto value = [&](int column) {
								  return WQgetisnull(result, i, column) ? nullptr : WQgetvalue(result, i, column);
							  };

							  return show_ts_config_detail(WQgetvalue(result, i, 0), value(2), WQgetvalue(result, i, 1),
														   value(4), value(3));
						  });
}

bool
show_ts_config_detail(const char *oid, const char *schema, const char *name, const char *parser_schema,
					  const char *parser_name)
{
	WQbufferRecord buf;

	WQbufferInit(&buf);
	// One row per token type, because the map holds a row for each pair of token type and
	// dictionary. The inner query collects the dictionaries in mapseqno order, the order in which
	// they are tried, and btrim strips the array's braces: {simple,english} becomes
	// simple,english.
	WQbufferAppend(&buf,
				   "SELECT \n"
				   "  ( SELECT t.alias FROM \n"
				   "    vq_catalog.ts_token_type(c.cfgparser) AS t \n"
				   "    WHERE t.tokid = m.maptokentype ) AS \"%s\", \n"
				   "  vq_catalog.btrim( \n"
				   "    ARRAY( SELECT mm.mapdict::vq_catalog.regdictionary \n"
				   "           FROM vq_catalog.vq_ts_config_map AS mm \n"
				   "           WHERE mm.mapcfg = m.mapcfg AND mm.maptokentype = m.maptokentype \n"
				   "           ORDER BY mapcfg, maptokentype, mapseqno \n"
				   "    ) :: vq_catalog.text , \n"
				   "  '{}') AS \"%s\" \n"
				   "FROM vq_catalog.vq_ts_config AS c, vq_catalog.vq_ts_config_map AS m \n"
				   "WHERE c.oid = '%s' AND m.mapcfg = c.oid \n"
				   "GROUP BY m.mapcfg, m.maptokentype, c.cfgparser \n"
				   "ORDER BY 1;",
				   "Token", "Dictionaries", oid);

	WQresult   *result = describe_run(&buf);

	if (!result)
		return false;
	std::string title = qualified_title("Text search configuration \"%s.%s\"", "Text search configuration \"%s\"",
										schema, name);

	// The parser goes on a second title line, and its schema is left out on its own terms,
	// independently of the configuration's.
	title += qualified_title("\nParser: \"%s.%s\"", "\nParser: \"%s\"", parser_schema, parser_name);
	PrintQueryOptions options = terminal_settings.print_options;

	options.null = nullptr;
	options.title = title.c_str();
	options.table.footer = false;
	options.translate_headers = true;
	options.translated_columns = nullptr;
	print_rows_with(result, &options, terminal_settings.query_output);
	WQclear(result);
	return true;
}

bool
show_extension_details(const char *pattern)
{
	// The extension catalog is queried only from 9.1 on; an older server gets a refusal before any
	// SQL is built.
	if (server_version() < 90100)
		return describe_refuse("extensions");
	WQbufferRecord buf;

	WQbufferInit(&buf);
	WQbufferAppendStr(&buf, "SELECT e.extname, e.oid\nFROM vq_catalog.vq_extension e\n");
	// Extensions are not found through a search path, so there is neither a schema column nor a
	// visibility test.
	describe_pattern(&buf, pattern, false, false, nullptr, "e.extname", nullptr, nullptr);
	WQbufferAppendStr(&buf, "ORDER BY 1;");

	WQresult   *result = describe_run(&buf);

	// Without a pattern there is no name to quote, so the second text has no placeholder and the
	// argument passed with it goes unused.
	const char *not_found = pattern ? "Did not find any extension named \"%s\".\n" : "Did not find any extensions.\n";

	return describe_found(result, not_found, pattern, [&](int i) {
		return show_extension_objects(WQgetvalue(result, i, 0), WQgetvalue(result, i, 1));
	});
}

bool
show_extension_objects(const char *name, const char *oid)
{
	WQbufferRecord buf;

	WQbufferInit(&buf);
	// Dependencies of type 'e' mark an object as a member of the extension. The constant 0
	// describes whole objects and not single columns.
	WQbufferAppend(&buf,
				   "SELECT vq_catalog.vq_describe_object(classid, objid, 0) AS \"%s\"\n"
				   "FROM vq_catalog.vq_depend\n"
				   "WHERE refclassid = 'vq_catalog.vq_extension'::vq_catalog.regclass AND refobjid = '%s' AND "
				   "deptype = 'e'\n"
				   "ORDER BY 1;",
				   "Object Description", oid);

	// snprintf cuts a title that would not fit and still terminates it.
	char		title[1024];

	snprintf(title, sizeof(title), "Objects in extension \"%s\"", name);
	return describe_print(describe_run(&buf), title, nullptr);
}
