/*
 * describe.cpp
 *	  The describe listings: one catalog query per kind of object, built
 *	  for the connected server's version, printed as a titled table whose
 *	  headers are the query's column aliases.
 *
 * Without a pattern only objects visible in the search path are listed,
 * and, unless S is given, none of the system schemas; a pattern reaches
 * system objects too.
 */
#include "c.h"

#include "describe.h"

#include "common.h"
#include "print.h"
#include "settings.h"
#include "sql_quoting.h"

#include "common/fe_memutils.h"

#include <cstdio>
#include <cstring>
#include <utility>

/* The server's version number (90312 for 9.3.12). */
static int
server_version(void)
{
	return terminal_settings.server_version;
}

// Returns true because the command has been dealt with; false is kept for failed queries. Version
// 90312 is shown as 9.3: 90312 / 10000 is 9, and 90312 / 100 is 903, whose remainder by 100 is 3.
bool
describe_refuse(const char *feature)
{
	int			version = server_version();

	print_terminal_error("The server (version %d.%d) does not support %s.\n", version / 10000,
						 (version / 100) % 100, feature);
	return true;
}

// Needs a vq_namespace joined as n. With where false it adds to an existing condition, so the
// query must already hold a WHERE, if only "WHERE true".
void
describe_system_filter(WQbuffer buf, bool where)
{
	WQbufferAppend(buf, "%s n.nspname <> 'vq_catalog'\n      AND n.nspname <> 'information_schema'\n",
				   where ? "WHERE" : "      AND");
}

// Adds the bare column without a comma on either side; the caller writes the separators. The
// array's entries are joined by newlines, so each privilege gets its own line in the cell.
void
describe_acl_column(WQbuffer buf, const char *column)
{
	// Servers from 8.1 on take the E prefix for a string with a backslash escape; older ones get
	// the plain string.
	if (server_version() >= 80100)
		WQbufferAppend(buf, "vq_catalog.array_to_string(%s, E'\\n') AS \"%s\"", column, "Access privileges");
	else
		WQbufferAppend(buf, "vq_catalog.array_to_string(%s, '\\n') AS \"%s\"", column, "Access privileges");
}

// Turns an options array into text such as (host 'a', port '1'), and a null array into an empty
// text. The column name goes in twice, and as with the privileges the caller adds the separating
// comma.
void
describe_options_column(WQbuffer buf, const char *column, const char *header)
{
	WQbufferAppend(buf,
				   " CASE WHEN %s IS NULL THEN '' ELSE "
				   "  '(' || vq_catalog.array_to_string(ARRAY(SELECT "
				   "  vq_catalog.quote_ident(option_name) ||  ' ' || "
				   "  vq_catalog.quote_literal(option_value)  FROM "
				   "  vq_catalog.vq_options_to_table(%s)),  ', ') || ')' "
				   "  END AS \"%s\"",
				   column, column, header);
}

// Adds the conditions for a name pattern over the current connection. where_present must say
// truthfully whether the query already has a WHERE, because it decides if the first condition is
// joined with WHERE or AND. A null column or visibility argument leaves that test out.
bool
describe_pattern(WQbuffer buf, const char *pattern, bool where_present, bool force_escape,
				 const char *schema_column, const char *name_column, const char *alternative_column,
				 const char *visibility)
{
	return translateNamePattern(terminal_settings.connection, buf, pattern, where_present, force_escape,
								schema_column, name_column, alternative_column, visibility);
}

// Formats into a buffer of exactly the needed size. The caller frees the text with tool_free.
char *
describe_vprintf(const char *fmt, va_list args)
{
	va_list		again;

	// The measuring pass uses up its argument list, so it gets a copy and the original remains for
	// the second pass.
	va_copy(again, args);
	// With no buffer and size 0, vsnprintf writes nothing and returns the length the text would
	// have, without the terminating null.
	int			length = vsnprintf(nullptr, 0, fmt, again);

	va_end(again);
	char	   *text = static_cast<char *>(tool_malloc(static_cast<size_t>(length) + 1));

	vsnprintf(text, static_cast<size_t>(length) + 1, fmt, args);
	return text;
}

char *
describe_printf(const char *fmt, ...)
{
	va_list		args;

	va_start(args, fmt);
	char	   *text = describe_vprintf(fmt, args);

	va_end(args);
	return text;
}

// Frees the query text whether or not the query succeeded, so buf must not be used afterwards. The
// result is null on failure and otherwise belongs to the caller.
WQresult *
describe_run(WQbuffer buf)
{
	WQresult   *result = run_internal_query(buf->data, false);

	WQbufferTerm(buf);
	return result;
}

// Takes over the result and frees it. A null result gives false, so the outcome of describe_run
// can be passed straight in. translated holds one flag per column, and a null pointer marks no
// column.
bool
describe_print(WQresult *result, const char *title, const bool *translated)
{
	if (!result)
		return false;
	// A copy, so that the title and flags set for this listing do not stick to the user's own
	// query output.
	PrintQueryOptions options = terminal_settings.print_options;

	// The user's \pset null text is dropped here, so empty catalog values print as blanks.
	options.null = nullptr;
	options.title = title;
	options.translate_headers = true;
	options.translated_columns = translated;
	print_rows_with(result, &options, terminal_settings.query_output);
	WQclear(result);
	return true;
}

/* Runs the query of a listing and prints it; false when the query failed. */
static bool
run_listing(WQbuffer buf, const char *title, const bool *translated = nullptr)
{
	return describe_print(describe_run(buf), title, translated);
}

/* The pattern on one name column (no schema, no visibility), the ordering and the printed listing. */
static bool
finish_by_name(WQbuffer buf, const char *pattern, const char *name_column, const char *alternative,
			   const char *order, const char *title, const bool *translated = nullptr)
{
	// where_present is false, so a query finished this way must end right after its FROM clause,
	// with no WHERE of its own.
	describe_pattern(buf, pattern, false, false, nullptr, name_column, alternative, nullptr);
	WQbufferAppend(buf, "ORDER BY %s;", order);
	return run_listing(buf, title, translated);
}

/* The pattern on n.nspname and a name column with its visibility, then ORDER BY 1, 2 and the listing. */
static bool
finish_in_schema(WQbuffer buf, const char *pattern, bool where_present, const char *name_column,
				 const char *visibility, const char *title, const bool *translated = nullptr)
{
	// The query must join vq_namespace as n, and its first two columns must be the schema and the
	// name, because the ordering goes by position.
	describe_pattern(buf, pattern, where_present, false, "n.nspname", name_column, nullptr, visibility);
	WQbufferAppendStr(buf, "ORDER BY 1, 2;");
	return run_listing(buf, title, translated);
}

// Lists the functions marked as aggregates. The query is built in version-dependent pieces that
// must give the same columns in the same order, because the ordering refers to column 4, the
// argument types.
bool
show_aggregates(const char *pattern, bool verbose, bool show_system)
{
	(void) verbose;
	WQbufferRecord buf;

	WQbufferInit(&buf);
	WQbufferAppend(&buf,
				   "SELECT n.nspname as \"%s\",\n"
				   "  p.proname AS \"%s\",\n"
				   "  vq_catalog.format_type(p.prorettype, NULL) AS \"%s\",\n",
				   "Schema", "Name", "Result data type");
	// From 8.2 on an aggregate can take any number of arguments. None is shown as *, otherwise the
	// types are joined by commas; proargtypes counts from 0, hence the series starting there.
	// Older servers have exactly one argument to show.
	if (server_version() >= 80200)
		WQbufferAppend(&buf,
					   "  CASE WHEN p.pronargs = 0\n"
					   "    THEN CAST('*' AS vq_catalog.text)\n"
					   "    ELSE\n"
					   "    vq_catalog.array_to_string(ARRAY(\n"
					   "      SELECT\n"
					   "        vq_catalog.format_type(p.proargtypes[s.i], NULL)\n"
					   "      FROM\n"
					   "        vq_catalog.generate_series(0, vq_catalog.array_upper(p.proargtypes, 1)) AS s(i)\n"
					   "    ), ', ')\n"
					   "  END AS \"%s\",\n",
					   "Argument data types");
	else
		WQbufferAppend(&buf, "  vq_catalog.format_type(p.proargtypes[0], NULL) AS \"%s\",\n", "Argument data types");
	WQbufferAppend(&buf,
				   "  vq_catalog.obj_description(p.oid, 'vq_proc') as \"%s\"\n"
				   "FROM vq_catalog.vq_proc p\n"
				   "     LEFT JOIN vq_catalog.vq_namespace n ON n.oid = p.pronamespace\n"
				   "WHERE p.proisagg\n",
				   "Description");
	if (!show_system && !pattern)
		describe_system_filter(&buf, false);
	describe_pattern(&buf, pattern, true, false, "n.nspname", "p.proname", nullptr,
					 "vq_catalog.vq_function_is_visible(p.oid)");
	// Ordering by the argument types as well gives overloaded aggregates of one name a stable
	// order.
	WQbufferAppendStr(&buf, "ORDER BY 1, 2, 4;");
	return run_listing(&buf, "List of aggregate functions");
}

/* The type condition of the function listing: the kinds not shown are left out. */
static void
function_kind_filter(WQbuffer buf, bool agg, bool normal, bool trigger, bool window, bool *have_where)
{
	// A normal function has no mark of its own and is only known by not being one of the other
	// kinds. So when normal ones are wanted, the unwanted kinds are excluded one by one; for \dfn
	// that gives NOT p.proisagg AND the return type is not trigger AND NOT p.proiswindow.
	if (normal)
	{
		// A null entry stands for a kind that is shown and needs no condition. Before 8.4 the
		// column proiswindow does not exist and must not be mentioned.
		const char *kinds[3] = {agg ? nullptr : "NOT p.proisagg\n",
								trigger ? nullptr : "p.prorettype <> 'vq_catalog.trigger'::vq_catalog.regtype\n",
								window || server_version() < 80400 ? nullptr : "NOT p.proiswindow\n"};

		for (const char *kind : kinds)
			if (kind)
			{
				WQbufferAppend(buf, "%s%s", *have_where ? "      AND " : "WHERE ", kind);
				*have_where = true;
			}
		return;
	}
	// Without normal functions the wanted kinds are joined by OR: \dfat gives "(p.proisagg OR the
	// return type is trigger)". At least one kind must be wanted, or the parentheses would stay
	// empty; show_functions sees to that by turning on the defaults.
	bool		first = true;

	WQbufferAppendStr(buf, "WHERE (\n       ");
	*have_where = true;
	for (auto [shown, text] : {std::pair{agg, "p.proisagg\n"},
							   std::pair{trigger, "p.prorettype = 'vq_catalog.trigger'::vq_catalog.regtype\n"},
							   std::pair{window, "p.proiswindow\n"}})
		if (shown)
		{
			// The first condition follows the opening parenthesis directly; only later ones need
			// the OR.
			if (!first)
				WQbufferAppendStr(buf, "       OR ");
			WQbufferAppendStr(buf, text);
			first = false;
		}
	WQbufferAppendStr(buf, "      )\n");
}

// letters holds the command's letters, of which a, n, t and w choose the kinds. A wrong letter or
// one the server does not support is reported and still returns true, as the command itself was
// recognised.
bool
show_functions(const char *letters, const char *pattern, bool verbose, bool show_system)
{
	// One flag for each of the eleven columns of the verbose form: Type, Security and Volatility
	// hold fixed words, the rest catalog data. The short form has the first five, so a column
	// added in the middle moves the flags.
	static const bool translated[] = {false, false, false, false, true, true, true, false, false, false, false};
	bool		agg = strchr(letters, 'a') != nullptr;
	bool		normal = strchr(letters, 'n') != nullptr;
	bool		trigger = strchr(letters, 't') != nullptr;
	bool		window = strchr(letters, 'w') != nullptr;
	int			version = server_version();

	// strspn counts the leading characters that are allowed, so a shorter count than the whole
	// length means a foreign letter somewhere.
	if (strlen(letters) != strspn(letters, "antwS+"))
	{
		print_terminal_error("\\df only takes [antwS+] as options\n");
		return true;
	}
	if (window && version < 80400)
	{
		print_terminal_error("\\df does not take a \"w\" option with server version %d.%d\n", version / 10000,
							 (version / 100) % 100);
		return true;
	}
	// No kind letter means every kind, but window functions only where the server has them,
	// because the filter would name a missing column.
	if (!agg && !normal && !trigger && !window)
	{
		agg = normal = trigger = true;
		window = version >= 80400;
	}

	WQbufferRecord buf;

	WQbufferInit(&buf);
	WQbufferAppend(&buf, "SELECT n.nspname as \"%s\",\n  p.proname as \"%s\",\n", "Schema", "Name");
	// All three forms give the result, argument and type columns in the same places. From 8.4 on
	// the server formats them itself. For 8.1 to 8.3 the arguments are put together from arrays:
	// proallargtypes counts from 1 and is null unless there are output arguments, while
	// proargtypes counts from 0, so its names are read at s.i+1. A function with IN a int and OUT
	// b text shows "a integer, OUT b text".
	if (version >= 80400)
		WQbufferAppend(&buf,
					   "  vq_catalog.vq_get_function_result(p.oid) as \"%s\",\n"
					   "  vq_catalog.vq_get_function_arguments(p.oid) as \"%s\",\n"
					   " CASE\n"
					   "  WHEN p.proisagg THEN '%s'\n"
					   "  WHEN p.proiswindow THEN '%s'\n"
					   "  WHEN p.prorettype = 'vq_catalog.trigger'::vq_catalog.regtype THEN '%s'\n"
					   "  ELSE '%s'\n"
					   " END as \"%s\"",
					   "Result data type", "Argument data types", "agg", "window", "trigger", "normal", "Type");
	else if (version >= 80100)
		WQbufferAppend(&buf,
					   "  CASE WHEN p.proretset THEN 'SETOF ' ELSE '' END ||\n"
					   "  vq_catalog.format_type(p.prorettype, NULL) as \"%s\",\n"
					   "  CASE WHEN proallargtypes IS NOT NULL THEN\n"
					   "    vq_catalog.array_to_string(ARRAY(\n"
					   "      SELECT\n"
					   "        CASE\n"
					   "          WHEN p.proargmodes[s.i] = 'i' THEN ''\n"
					   "          WHEN p.proargmodes[s.i] = 'o' THEN 'OUT '\n"
					   "          WHEN p.proargmodes[s.i] = 'b' THEN 'INOUT '\n"
					   "          WHEN p.proargmodes[s.i] = 'v' THEN 'VARIADIC '\n"
					   "        END ||\n"
					   "        CASE\n"
					   "          WHEN COALESCE(p.proargnames[s.i], '') = '' THEN ''\n"
					   "          ELSE p.proargnames[s.i] || ' '\n"
					   "        END ||\n"
					   "        vq_catalog.format_type(p.proallargtypes[s.i], NULL)\n"
					   "      FROM\n"
					   "        vq_catalog.generate_series(1, vq_catalog.array_upper(p.proallargtypes, 1)) AS s(i)\n"
					   "    ), ', ')\n"
					   "  ELSE\n"
					   "    vq_catalog.array_to_string(ARRAY(\n"
					   "      SELECT\n"
					   "        CASE\n"
					   "          WHEN COALESCE(p.proargnames[s.i+1], '') = '' THEN ''\n"
					   "          ELSE p.proargnames[s.i+1] || ' '\n"
					   "          END ||\n"
					   "        vq_catalog.format_type(p.proargtypes[s.i], NULL)\n"
					   "      FROM\n"
					   "        vq_catalog.generate_series(0, vq_catalog.array_upper(p.proargtypes, 1)) AS s(i)\n"
					   "    ), ', ')\n"
					   "  END AS \"%s\",\n"
					   "  CASE\n"
					   "    WHEN p.proisagg THEN '%s'\n"
					   "    WHEN p.prorettype = 'vq_catalog.trigger'::vq_catalog.regtype THEN '%s'\n"
					   "    ELSE '%s'\n"
					   "  END AS \"%s\"",
					   "Result data type", "Argument data types", "agg", "trigger", "normal", "Type");
	else
		WQbufferAppend(&buf,
					   "  CASE WHEN p.proretset THEN 'SETOF ' ELSE '' END ||\n"
					   "  vq_catalog.format_type(p.prorettype, NULL) as \"%s\",\n"
					   "  vq_catalog.oidvectortypes(p.proargtypes) as \"%s\",\n"
					   "  CASE\n"
					   "    WHEN p.proisagg THEN '%s'\n"
					   "    WHEN p.prorettype = 'vq_catalog.trigger'::vq_catalog.regtype THEN '%s'\n"
					   "    ELSE '%s'\n"
					   "  END AS \"%s\"",
					   "Result data type", "Argument data types", "agg", "trigger", "normal", "Type");
	if (verbose)
		WQbufferAppend(&buf,
					   ",\n CASE WHEN prosecdef THEN '%s' ELSE '%s' END AS \"%s\""
					   ",\n CASE\n"
					   "  WHEN p.provolatile = 'i' THEN '%s'\n"
					   "  WHEN p.provolatile = 's' THEN '%s'\n"
					   "  WHEN p.provolatile = 'v' THEN '%s'\n"
					   " END as \"%s\""
					   ",\n  vq_catalog.vq_get_userbyid(p.proowner) as \"%s\",\n"
					   "  l.lanname as \"%s\",\n"
					   "  p.prosrc as \"%s\",\n"
					   "  vq_catalog.obj_description(p.oid, 'vq_proc') as \"%s\"",
					   "definer", "invoker", "Security", "immutable", "stable", "volatile", "Volatility", "Owner",
					   "Language", "Source code", "Description");
	WQbufferAppendStr(&buf,
					  "\nFROM vq_catalog.vq_proc p"
					  "\n     LEFT JOIN vq_catalog.vq_namespace n ON n.oid = p.pronamespace\n");
	// Only the verbose columns use l, so the join comes and goes with them.
	if (verbose)
		WQbufferAppendStr(&buf, "     LEFT JOIN vq_catalog.vq_language l ON l.oid = p.prolang\n");

	bool		have_where = false;

	// With every kind wanted a filter would exclude nothing, so it is left out and have_where
	// stays false.
	if (!(agg && normal && trigger && (window || version < 80400)))
		function_kind_filter(&buf, agg, normal, trigger, window, &have_where);
	// This has to come before the system filter, which joins with AND. When no kind filter was
	// written, the visibility condition added here for a missing pattern supplies the WHERE.
	describe_pattern(&buf, pattern, have_where, false, "n.nspname", "p.proname", nullptr,
					 "vq_catalog.vq_function_is_visible(p.oid)");
	if (!show_system && !pattern)
		describe_system_filter(&buf, false);
	WQbufferAppendStr(&buf, "ORDER BY 1, 2, 4;");
	return run_listing(&buf, "List of functions", translated);
}

bool
show_operators(const char *pattern, bool show_system)
{
	WQbufferRecord buf;

	WQbufferInit(&buf);
	// A side that an operator lacks is shown as null instead of a type. An operator without a
	// comment of its own shows that of the function behind it.
	WQbufferAppend(&buf,
				   "SELECT n.nspname as \"%s\",\n"
				   "  o.oprname AS \"%s\",\n"
				   "  CASE WHEN o.oprkind='l' THEN NULL ELSE vq_catalog.format_type(o.oprleft, NULL) END AS \"%s\",\n"
				   "  CASE WHEN o.oprkind='r' THEN NULL ELSE vq_catalog.format_type(o.oprright, NULL) END AS \"%s\",\n"
				   "  vq_catalog.format_type(o.oprresult, NULL) AS \"%s\",\n"
				   "  coalesce(vq_catalog.obj_description(o.oid, 'vq_operator'),\n"
				   "           vq_catalog.obj_description(o.oprcode, 'vq_proc')) AS \"%s\"\n"
				   "FROM vq_catalog.vq_operator o\n"
				   "     LEFT JOIN vq_catalog.vq_namespace n ON n.oid = o.oprnamespace\n",
				   "Schema", "Name", "Left arg type", "Right arg type", "Result type", "Description");
	if (!show_system && !pattern)
		describe_system_filter(&buf, true);
	// where_present repeats the condition of the filter just above, and the two must change
	// together. force_escape is true here, unlike in the other listings, because operator names
	// are made of characters such as * and + that also have a meaning in patterns.
	describe_pattern(&buf, pattern, !show_system && !pattern, true, "n.nspname", "o.oprname", nullptr,
					 "vq_catalog.vq_operator_is_visible(o.oid)");
	WQbufferAppendStr(&buf, "ORDER BY 1, 2, 3, 4;");
	return run_listing(&buf, "List of operators");
}

/* One branch of the comment listing's union: its system filter and pattern. */
static void
comment_branch_conditions(WQbuffer buf, const char *pattern, bool show_system, const char *name_column,
						  const char *visibility)
{
	// Adds with AND, so every branch has to end in a WHERE clause before this is called, even if
	// it is only "WHERE true".
	if (!show_system && !pattern)
		describe_system_filter(buf, false);
	describe_pattern(buf, pattern, true, false, "n.nspname", name_column, nullptr, visibility);
}

// Collects several kinds of object in a UNION ALL and then joins the comments once. Each branch
// must give oid, tableoid, schema, name and kind in this order, and carries its own filters
// because the columns to test differ.
bool
show_object_comments(const char *pattern, bool show_system)
{
	static const bool translated[] = {false, false, true, false};
	WQbufferRecord buf;

	WQbufferInit(&buf);
	WQbufferAppend(&buf,
				   "SELECT DISTINCT tt.nspname AS \"%s\", tt.name AS \"%s\", tt.object AS \"%s\", d.description AS \"%s\"\n"
				   "FROM (\n",
				   "Schema", "Name", "Object", "Description");
	// A constraint has no visibility of its own, so it follows the table it belongs to; rules and
	// triggers below do the same.
	WQbufferAppend(&buf,
				   "  SELECT vqc.oid as oid, vqc.tableoid AS tableoid,\n"
				   "  n.nspname as nspname,\n"
				   "  CAST(vqc.conname AS vq_catalog.text) as name,  CAST('%s' AS vq_catalog.text) as object\n"
				   "  FROM vq_catalog.vq_constraint vqc\n"
				   "    JOIN vq_catalog.vq_class c ON c.oid = vqc.conrelid\n"
				   "    LEFT JOIN vq_catalog.vq_namespace n     ON n.oid = c.relnamespace\n"
				   "WHERE true\n",
				   "constraint");
	comment_branch_conditions(&buf, pattern, show_system, "vqc.conname", "vq_catalog.vq_table_is_visible(c.oid)");
	// Operator classes are read only from servers of 8.3 or later, operator families only from 9.2
	// on; older servers get a shorter union.
	if (server_version() >= 80300)
	{
		WQbufferAppend(&buf,
					   "UNION ALL\n"
					   "  SELECT o.oid as oid, o.tableoid as tableoid,\n"
					   "  n.nspname as nspname,\n"
					   "  CAST(o.opcname AS vq_catalog.text) as name,\n"
					   "  CAST('%s' AS vq_catalog.text) as object\n"
					   "  FROM vq_catalog.vq_opclass o\n"
					   "    JOIN vq_catalog.vq_am am ON o.opcmethod = am.oid\n"
					   "    JOIN vq_catalog.vq_namespace n ON n.oid = o.opcnamespace\n"
					   "WHERE true\n",
					   "operator class");
		comment_branch_conditions(&buf, pattern, show_system, "o.opcname", "vq_catalog.vq_opclass_is_visible(o.oid)");
	}
	if (server_version() >= 90200)
	{
		WQbufferAppend(&buf,
					   "UNION ALL\n"
					   "  SELECT opf.oid as oid, opf.tableoid as tableoid,\n"
					   "  n.nspname as nspname,\n"
					   "  CAST(opf.opfname AS vq_catalog.text) AS name,\n"
					   "  CAST('%s' AS vq_catalog.text) as object\n"
					   "  FROM vq_catalog.vq_opfamily opf\n"
					   "    JOIN vq_catalog.vq_am am ON opf.opfmethod = am.oid\n"
					   "    JOIN vq_catalog.vq_namespace n ON opf.opfnamespace = n.oid\n"
					   "WHERE true\n",
					   "operator family");
		comment_branch_conditions(&buf, pattern, show_system, "opf.opfname",
								  "vq_catalog.vq_opfamily_is_visible(opf.oid)");
	}
	// The rule _RETURN is the one behind each view, and listing it would repeat every commented
	// view's rule as noise.
	WQbufferAppend(&buf,
				   "UNION ALL\n"
				   "  SELECT r.oid as oid, r.tableoid as tableoid,\n"
				   "  n.nspname as nspname,\n"
				   "  CAST(r.rulename AS vq_catalog.text) as name,  CAST('%s' AS vq_catalog.text) as object\n"
				   "  FROM vq_catalog.vq_rewrite r\n"
				   "       JOIN vq_catalog.vq_class c ON c.oid = r.ev_class\n"
				   "       LEFT JOIN vq_catalog.vq_namespace n ON n.oid = c.relnamespace\n"
				   "  WHERE r.rulename != '_RETURN'\n",
				   "rule");
	comment_branch_conditions(&buf, pattern, show_system, "r.rulename", "vq_catalog.vq_table_is_visible(c.oid)");
	WQbufferAppend(&buf,
				   "UNION ALL\n"
				   "  SELECT t.oid as oid, t.tableoid as tableoid,\n"
				   "  n.nspname as nspname,\n"
				   "  CAST(t.tgname AS vq_catalog.text) as name,  CAST('%s' AS vq_catalog.text) as object\n"
				   "  FROM vq_catalog.vq_trigger t\n"
				   "       JOIN vq_catalog.vq_class c ON c.oid = t.tgrelid\n"
				   "       LEFT JOIN vq_catalog.vq_namespace n ON n.oid = c.relnamespace\n"
				   "WHERE true\n",
				   "trigger");
	comment_branch_conditions(&buf, pattern, show_system, "t.tgname", "vq_catalog.vq_table_is_visible(c.oid)");
	// The oid alone is not unique across catalogs, so tableoid is matched too. objsubid 0 means
	// the comment on the object itself, not on one of its columns.
	WQbufferAppendStr(&buf,
					  ") AS tt\n"
					  "  JOIN vq_catalog.vq_description d ON (tt.oid = d.objoid AND tt.tableoid = d.classoid AND d.objsubid = 0)\n"
					  "ORDER BY 1, 2, 3;");
	return run_listing(&buf, "Object descriptions", translated);
}

// kinds holds the letters t, i, v, m, s and E. An empty outcome gets a short message instead of an
// empty table, which is why the query is run and printed in separate steps.
bool
show_relations(const char *kinds, const char *pattern, bool verbose, bool show_system)
{
	// Only Type holds words to translate. The flags cover the longest form: Schema, Name, Type,
	// Owner, Table, Size and Description.
	static const bool translated[] = {false, false, true, false, false, false, false};
	bool		tables = strchr(kinds, 't') != nullptr;
	bool		indexes = strchr(kinds, 'i') != nullptr;
	bool		views = strchr(kinds, 'v') != nullptr;
	bool		matviews = strchr(kinds, 'm') != nullptr;
	bool		sequences = strchr(kinds, 's') != nullptr;
	// The letters are not the relkind codes: E stands for relkind f, and the small s for
	// sequences, whose relkind is the capital S.
	bool		foreign = strchr(kinds, 'E') != nullptr;

	// Without any kind letter everything but indexes is listed, so the Table column below appears
	// only when indexes were asked for.
	if (!(tables || indexes || views || matviews || sequences || foreign))
		tables = views = matviews = sequences = foreign = true;

	WQbufferRecord buf;

	WQbufferInit(&buf);
	WQbufferAppend(&buf,
				   "SELECT n.nspname as \"%s\",\n"
				   "  c.relname as \"%s\",\n"
				   "  CASE c.relkind WHEN 'r' THEN '%s' WHEN 'v' THEN '%s' WHEN 'm' THEN '%s' WHEN 'i' THEN '%s' "
				   "WHEN 'S' THEN '%s' WHEN 's' THEN '%s' WHEN 'f' THEN '%s' END as \"%s\",\n"
				   "  vq_catalog.vq_get_userbyid(c.relowner) as \"%s\"",
				   "Schema", "Name", "table", "view", "materialized view", "index", "sequence", "special",
				   "foreign table", "Type", "Owner");
	if (indexes)
		WQbufferAppend(&buf, ",\n c2.relname as \"%s\"", "Table");
	if (verbose)
	{
		// vq_table_size is used from 9.0 on, the plain relation size from 8.1 on, and older
		// servers get no Size column at all.
		if (server_version() >= 90000)
			WQbufferAppend(&buf, ",\n  vq_catalog.vq_size_pretty(vq_catalog.vq_table_size(c.oid)) as \"%s\"", "Size");
		else if (server_version() >= 80100)
			WQbufferAppend(&buf, ",\n  vq_catalog.vq_size_pretty(vq_catalog.vq_relation_size(c.oid)) as \"%s\"",
						   "Size");
		WQbufferAppend(&buf, ",\n  vq_catalog.obj_description(c.oid, 'vq_class') as \"%s\"", "Description");
	}
	WQbufferAppendStr(&buf,
					  "\nFROM vq_catalog.vq_class c"
					  "\n     LEFT JOIN vq_catalog.vq_namespace n ON n.oid = c.relnamespace");
	// Outer joins, because a listing such as \dti also holds tables, which have no row in vq_index
	// and must not drop out; their Table column is null.
	if (indexes)
		WQbufferAppendStr(&buf,
						  "\n     LEFT JOIN vq_catalog.vq_index i ON i.indexrelid = c.oid"
						  "\n     LEFT JOIN vq_catalog.vq_class c2 ON i.indrelid = c2.oid");
	WQbufferAppendStr(&buf, "\nWHERE c.relkind IN (");
	// Each code brings its own trailing comma, and the closing entry after the loop takes up the
	// last one: tables and views give IN ('r','v',''). Relkind s, the special relations, joins in
	// only with S or a pattern.
	for (auto [wanted, kind] : {std::pair{tables, "'r',"}, std::pair{views, "'v',"}, std::pair{matviews, "'m',"},
								std::pair{indexes, "'i',"}, std::pair{sequences, "'S',"},
								std::pair{show_system || pattern != nullptr, "'s',"}, std::pair{foreign, "'f',"}})
		if (wanted)
			WQbufferAppendStr(&buf, kind);
	WQbufferAppendStr(&buf, "'')\n");
	if (!show_system && !pattern)
		describe_system_filter(&buf, false);
	// Applied even with S or a pattern, so the relations of toast schemas are not listed in any
	// case.
	WQbufferAppendStr(&buf, "      AND n.nspname !~ '^vq_toast'\n");
	describe_pattern(&buf, pattern, true, false, "n.nspname", "c.relname", nullptr,
					 "vq_catalog.vq_table_is_visible(c.oid)");
	WQbufferAppendStr(&buf, "ORDER BY 1,2;");

	WQresult   *result = describe_run(&buf);

	if (!result)
		return false;
	// With quiet set the message is left out and the empty table is printed instead.
	if (WQntuples(result) == 0 && !terminal_settings.quiet)
	{
		fputs(pattern ? "No matching relations found.\n" : "No relations found.\n", terminal_settings.query_output);
		// describe_print is not reached on this path, so the result has to be freed here.
		WQclear(result);
		return true;
	}
	return describe_print(result, "List of relations", translated);
}

// Lists character set conversions. The "WHERE true" in the query is there so that the system
// filter and the pattern can both follow with AND, whichever of them is present.
bool
show_conversions(const char *pattern, bool verbose, bool show_system)
{
	static const bool translated[] = {false, false, false, false, true, false};
	WQbufferRecord buf;

	WQbufferInit(&buf);
	WQbufferAppend(&buf,
				   "SELECT n.nspname AS \"%s\",\n"
				   "       c.conname AS \"%s\",\n"
				   "       vq_catalog.vq_encoding_to_char(c.conforencoding) AS \"%s\",\n"
				   "       vq_catalog.vq_encoding_to_char(c.contoencoding) AS \"%s\",\n"
				   "       CASE WHEN c.condefault THEN '%s'\n"
				   "       ELSE '%s' END AS \"%s\"",
				   "Schema", "Name", "Source", "Destination", "yes", "no", "Default?");
	if (verbose)
		WQbufferAppend(&buf, ",\n       d.description AS \"%s\"", "Description");
	WQbufferAppendStr(&buf,
					  "\nFROM vq_catalog.vq_conversion c\n"
					  "     JOIN vq_catalog.vq_namespace n ON n.oid = c.connamespace\n");
	// Only the verbose form selects d.description. It is an outer join, so conversions without a
	// comment stay in the list.
	if (verbose)
		WQbufferAppendStr(&buf,
						  "LEFT JOIN vq_catalog.vq_description d ON d.classoid = c.tableoid\n"
						  "          AND d.objoid = c.oid AND d.objsubid = 0\n");
	WQbufferAppendStr(&buf, "WHERE true\n");
	if (!show_system && !pattern)
		describe_system_filter(&buf, false);
	return finish_in_schema(&buf, pattern, true, "c.conname", "vq_catalog.vq_conversion_is_visible(c.oid)",
							"List of conversions", translated);
}

// Event triggers belong to no schema, so there is no system filter and the pattern works on the
// name alone. The one-letter enabled codes are turned into words, and that is the column flagged
// for translation.
bool
show_event_triggers(const char *pattern, bool verbose)
{
	static const bool translated[] = {false, false, false, true, false, false, false};
	WQbufferRecord buf;

	WQbufferInit(&buf);
	WQbufferAppend(&buf,
				   "SELECT evtname as \"%s\", evtevent as \"%s\", vq_catalog.vq_get_userbyid(e.evtowner) as \"%s\",\n"
				   " case evtenabled when 'O' then '%s'  when 'R' then '%s'  when 'A' then '%s'  when 'D' then '%s' end as \"%s\",\n"
				   " e.evtfoid::vq_catalog.regproc as \"%s\", vq_catalog.array_to_string(array(select x  from vq_catalog.unnest(evttags) as t(x)), ', ') as \"%s\"",
				   "Name", "Event", "Owner", "enabled", "replica", "always", "disabled", "Enabled", "Procedure",
				   "Tags");
	if (verbose)
		WQbufferAppend(&buf, ",\nvq_catalog.obj_description(e.oid, 'vq_event_trigger') as \"%s\"", "Description");
	WQbufferAppendStr(&buf, "\nFROM vq_catalog.vq_event_trigger e ");
	return finish_by_name(&buf, pattern, "evtname", nullptr, "1", "List of event triggers", translated);
}

/* The pattern of the cast listing on one side's type. */
static void
cast_type_pattern(WQbuffer buf, const char *pattern, const char *namespace_alias, const char *type_alias)
{
	// The aliases are two letters long, which these sizes fit with room to spare: the longest
	// texts come to 36 characters for the alternative name and 37 for the visibility. A much
	// longer alias would be cut off silently by snprintf.
	char		schema[32];
	char		name[32];
	char		alternative[48];
	char		visibility[64];

	snprintf(schema, sizeof(schema), "%s.nspname", namespace_alias);
	snprintf(name, sizeof(name), "%s.typname", type_alias);
	snprintf(alternative, sizeof(alternative), "vq_catalog.format_type(%s.oid, NULL)", type_alias);
	snprintf(visibility, sizeof(visibility), "vq_catalog.vq_type_is_visible(%s.oid)", type_alias);
	describe_pattern(buf, pattern, true, false, schema, name, alternative, visibility);
}

// Lists casts whose source or target type matches the pattern. Both types are joined with their
// schemas under separate aliases, ts and ns for the source and tt and nt for the target, so that
// the same pattern can be applied to each.
bool
show_casts(const char *pattern, bool verbose)
{
	static const bool translated[] = {false, false, false, true, false};
	WQbufferRecord buf;

	WQbufferInit(&buf);
	// A castfunc of 0 means that the value is reused without a conversion function. The context
	// codes become the Implicit? column: e gives no, a gives in assignment, and the remaining one
	// gives yes.
	WQbufferAppend(&buf,
				   "SELECT vq_catalog.format_type(castsource, NULL) AS \"%s\",\n"
				   "       vq_catalog.format_type(casttarget, NULL) AS \"%s\",\n"
				   "       CASE WHEN castfunc = 0 THEN '(binary coercible)'\n"
				   "            ELSE p.proname\n"
				   "       END as \"%s\",\n"
				   "       CASE WHEN c.castcontext = 'e' THEN '%s'\n"
				   "            WHEN c.castcontext = 'a' THEN '%s'\n"
				   "            ELSE '%s'\n"
				   "       END as \"%s\"",
				   "Source type", "Target type", "Function", "no", "in assignment", "yes", "Implicit?");
	if (verbose)
		WQbufferAppend(&buf, ",\n       d.description AS \"%s\"\n", "Description");
	WQbufferAppendStr(&buf,
					  "\nFROM vq_catalog.vq_cast c LEFT JOIN vq_catalog.vq_proc p\n"
					  "     ON c.castfunc = p.oid\n"
					  "     LEFT JOIN vq_catalog.vq_type ts\n"
					  "     ON c.castsource = ts.oid\n"
					  "     LEFT JOIN vq_catalog.vq_namespace ns\n"
					  "     ON ns.oid = ts.typnamespace\n"
					  "     LEFT JOIN vq_catalog.vq_type tt\n"
					  "     ON c.casttarget = tt.oid\n"
					  "     LEFT JOIN vq_catalog.vq_namespace nt\n"
					  "     ON nt.oid = tt.typnamespace\n");
	if (verbose)
		WQbufferAppendStr(&buf,
						  "     LEFT JOIN vq_catalog.vq_description d\n"
						  "     ON d.classoid = c.tableoid AND d.objoid = c.oid AND d.objsubid = 0\n");
	// Each side stands in its own parentheses starting with true, so that the pattern's conditions
	// can be added with AND and still not mix across the OR. One matching side is enough for the
	// cast to be listed.
	WQbufferAppendStr(&buf, "WHERE ( (true");
	cast_type_pattern(&buf, pattern, "ns", "ts");
	WQbufferAppendStr(&buf, ") OR (true");
	cast_type_pattern(&buf, pattern, "nt", "tt");
	WQbufferAppendStr(&buf, ") )\nORDER BY 1, 2;");
	return run_listing(&buf, "List of casts", translated);
}

bool
show_collations(const char *pattern, bool verbose, bool show_system)
{
	// The catalog does not exist before 9.1, so the check comes before any query is built.
	if (server_version() < 90100)
		return describe_refuse("collations");
	WQbufferRecord buf;

	WQbufferInit(&buf);
	WQbufferAppend(&buf,
				   "SELECT n.nspname AS \"%s\",\n"
				   "       c.collname AS \"%s\",\n"
				   "       c.collcollate AS \"%s\",\n"
				   "       c.collctype AS \"%s\"",
				   "Schema", "Name", "Collate", "Ctype");
	if (verbose)
		WQbufferAppend(&buf, ",\n       vq_catalog.obj_description(c.oid, 'vq_collation') AS \"%s\"", "Description");
	WQbufferAppendStr(&buf,
					  "\nFROM vq_catalog.vq_collation c, vq_catalog.vq_namespace n\n"
					  "WHERE n.oid = c.collnamespace\n");
	if (!show_system && !pattern)
		describe_system_filter(&buf, false);
	// A collation entry is bound to one encoding, or to none when collencoding is -1. Those for
	// other encodings cannot be used in this database and would only appear as duplicates of a
	// name.
	WQbufferAppendStr(&buf,
					  "      AND c.collencoding IN (-1, vq_catalog.vq_char_to_encoding(vq_catalog.getdatabaseencoding()))\n");
	return finish_in_schema(&buf, pattern, true, "c.collname", "vq_catalog.vq_collation_is_visible(c.oid)",
							"List of collations");
}

/* One text-search catalog as its listing reads it. */
struct TextSearchCatalog
{
	const char *title;
	// The table alias in the query; name_column and namespace_column are written without it and
	// get it when the query is built.
	const char *alias;
	const char *name_column;
	// Used twice: as the table read and as the catalog name under which obj_description looks up
	// the comment.
	const char *catalog;
	const char *namespace_column;
	// The bare function name; the schema and the oid argument are added in show_ts_listing.
	const char *visibility;
};

/* Schema, Name, the verbose columns given and Description of one text-search catalog. */
static bool
show_ts_listing(const TextSearchCatalog *of, const char *pattern, const char *verbose_columns)
{
	WQbufferRecord buf;
	char		name_column[32];
	char		visibility[64];

	// Gives for example p.prsname and vq_catalog.vq_ts_parser_is_visible(p.oid), the forms that
	// the pattern conditions need.
	snprintf(name_column, sizeof(name_column), "%s.%s", of->alias, of->name_column);
	snprintf(visibility, sizeof(visibility), "vq_catalog.%s(%s.oid)", of->visibility, of->alias);
	WQbufferInit(&buf);
	// verbose_columns lands between Name and Description, so it must be empty or end with a comma.
	// It is passed as an argument, not as part of the format, so it must already be fully
	// formatted.
	WQbufferAppend(&buf,
				   "SELECT\n"
				   "  n.nspname as \"%s\",\n"
				   "  %s as \"%s\",\n"
				   "%s"
				   "  vq_catalog.obj_description(%s.oid, '%s') as \"%s\"\n"
				   "FROM vq_catalog.%s %s\n"
				   "LEFT JOIN vq_catalog.vq_namespace n ON n.oid = %s.%s\n",
				   "Schema", name_column, "Name", verbose_columns, of->alias, of->catalog, "Description", of->catalog,
				   of->alias, of->alias, of->namespace_column);
	// The query ends with its join, hence no WHERE is announced.
	return finish_in_schema(&buf, pattern, false, name_column, visibility, of->title);
}

// The verbose form is a separate description of each matching parser, not a wider table, so the
// shared listing serves only the short form.
bool
show_ts_parsers(const char *pattern, bool verbose)
{
	static const TextSearchCatalog parsers = {"List of text search parsers", "p", "prsname", "vq_ts_parser",
											  "prsnamespace", "vq_ts_parser_is_visible"};

	if (server_version() < 80300)
		return describe_refuse("full text search");
	if (verbose)
		return show_ts_parser_details(pattern);
	return show_ts_listing(&parsers, pattern, "");
}

bool
show_ts_dictionaries(const char *pattern, bool verbose)
{
	static const TextSearchCatalog dictionaries = {"List of text search dictionaries", "d", "dictname",
												   "vq_ts_dict", "dictnamespace", "vq_ts_dict_is_visible"};

	if (server_version() < 80300)
		return describe_refuse("full text search");
	// Built in both cases and used only when verbose. The template is looked up by a subquery and
	// shown as schema.name, with (null) for a schema that cannot be found, since joining a null
	// would make the whole text null.
	char	   *columns = describe_printf(
		"  ( SELECT COALESCE(nt.nspname, '(null)')::vq_catalog.text || '.' || t.tmplname FROM\n"
		"    vq_catalog.vq_ts_template t\n"
		"    LEFT JOIN vq_catalog.vq_namespace nt ON nt.oid = t.tmplnamespace\n"
		"    WHERE d.dicttemplate = t.oid ) AS  \"%s\",\n"
		"  d.dictinitoption as \"%s\",\n",
		"Template", "Init options");
	bool		ok = show_ts_listing(&dictionaries, pattern, verbose ? columns : "");

	// Freed after the listing has returned, because the query text is built from it inside that
	// call.
	tool_free(columns);
	return ok;
}

bool
show_ts_templates(const char *pattern, bool verbose)
{
	static const TextSearchCatalog templates = {"List of text search templates", "t", "tmplname",
												"vq_ts_template", "tmplnamespace", "vq_ts_template_is_visible"};

	if (server_version() < 80300)
		return describe_refuse("full text search");
	// The regproc cast shows the template's functions by name instead of by number.
	char	   *columns = describe_printf("  t.tmplinit::vq_catalog.regproc AS \"%s\",\n"
										  "  t.tmpllexize::vq_catalog.regproc AS \"%s\",\n",
										  "Init", "Lexize");
	bool		ok = show_ts_listing(&templates, pattern, verbose ? columns : "");

	tool_free(columns);
	return ok;
}

// Works like the parser listing: the verbose form goes to its own detailed description, the short
// one through the shared query.
bool
show_ts_configs(const char *pattern, bool verbose)
{
	static const TextSearchCatalog configs = {"List of text search configurations", "c", "cfgname", "vq_ts_config",
											  "cfgnamespace", "vq_ts_config_is_visible"};

	if (server_version() < 80300)
		return describe_refuse("full text search");
	if (verbose)
		return show_ts_config_details(pattern);
	return show_ts_listing(&configs, pattern, "");
}

// Lists user mappings from 8.4 on. The pattern is tried on the server name and, as the
// alternative, on the user name, so either of them finds a mapping.
bool
show_user_mappings(const char *pattern, bool verbose)
{
	if (server_version() < 80400)
		return describe_refuse("user mappings");
	WQbufferRecord buf;

	WQbufferInit(&buf);
	WQbufferAppend(&buf, "SELECT um.srvname AS \"%s\",\n  um.usename AS \"%s\"", "Server", "User name");
	if (verbose)
	{
		// The options column starts without a comma, so the separator is written here.
		WQbufferAppendStr(&buf, ",\n");
		describe_options_column(&buf, "umoptions", "FDW Options");
	}
	WQbufferAppendStr(&buf, "\nFROM vq_catalog.vq_user_mappings um\n");
	return finish_by_name(&buf, pattern, "um.srvname", "um.usename", "1, 2", "List of user mappings");
}

// The table name and schema come from vq_class, as vq_foreign_table only holds the link to the
// relation, its server and the options. The inner joins drop nothing, since each foreign table has
// both.
bool
show_foreign_tables(const char *pattern, bool verbose)
{
	if (server_version() < 90100)
		return describe_refuse("foreign tables");
	WQbufferRecord buf;

	WQbufferInit(&buf);
	WQbufferAppend(&buf,
				   "SELECT n.nspname AS \"%s\",\n"
				   "  c.relname AS \"%s\",\n"
				   "  s.srvname AS \"%s\"",
				   "Schema", "Table", "Server");
	if (verbose)
	{
		WQbufferAppendStr(&buf, ",\n");
		describe_options_column(&buf, "ftoptions", "FDW Options");
		WQbufferAppend(&buf, ",\n  d.description AS \"%s\"", "Description");
	}
	WQbufferAppendStr(&buf,
					  "\nFROM vq_catalog.vq_foreign_table ft\n"
					  "  INNER JOIN vq_catalog.vq_class c ON c.oid = ft.ftrelid\n"
					  "  INNER JOIN vq_catalog.vq_namespace n ON n.oid = c.relnamespace\n"
					  "  INNER JOIN vq_catalog.vq_foreign_server s ON s.oid = ft.ftserver\n");
	// Must go with the Description column above: both depend on verbose, and one without the other
	// would make the query fail or join for nothing.
	if (verbose)
		WQbufferAppendStr(&buf,
						  "   LEFT JOIN vq_catalog.vq_description d\n"
						  "          ON d.classoid = c.tableoid AND d.objoid = c.oid AND d.objsubid = 0\n");
	return finish_in_schema(&buf, pattern, false, "c.relname", "vq_catalog.vq_table_is_visible(c.oid)",
							"List of foreign tables");
}

// Lists foreign-data wrappers from 8.4 on. Handler and comments are only asked for from 9.1 on, so
// the columns differ with the version as well as with verbose.
bool
show_foreign_data_wrappers(const char *pattern, bool verbose)
{
	if (server_version() < 80400)
		return describe_refuse("foreign-data wrappers");
	WQbufferRecord buf;

	WQbufferInit(&buf);
	WQbufferAppend(&buf,
				   "SELECT fdw.fdwname AS \"%s\",\n"
				   "   vq_catalog.vq_get_userbyid(fdw.fdwowner) AS \"%s\",\n",
				   "Name", "Owner");
	if (server_version() >= 90100)
		WQbufferAppend(&buf, "  fdw.fdwhandler::vq_catalog.regproc AS \"%s\",\n", "Handler");
	// The last of the fixed columns ends without a comma, and each optional column below brings
	// its own in front, so that the list is valid with or without them.
	WQbufferAppend(&buf, "  fdw.fdwvalidator::vq_catalog.regproc AS \"%s\"", "Validator");
	if (verbose)
	{
		WQbufferAppendStr(&buf, ",\n  ");
		describe_acl_column(&buf, "fdwacl");
		WQbufferAppendStr(&buf, ",\n");
		describe_options_column(&buf, "fdwoptions", "FDW Options");
		if (server_version() >= 90100)
			WQbufferAppend(&buf, ",\n  d.description AS \"%s\" ", "Description");
	}
	WQbufferAppendStr(&buf, "\nFROM vq_catalog.vq_foreign_data_wrapper fdw\n");
	// The same condition as for the Description column above; the alias d exists only if both
	// hold.
	if (verbose && server_version() >= 90100)
		WQbufferAppendStr(&buf,
						  "LEFT JOIN vq_catalog.vq_description d\n"
						  "       ON d.classoid = fdw.tableoid AND d.objoid = fdw.oid AND d.objsubid = 0\n");
	return finish_by_name(&buf, pattern, "fdwname", nullptr, "1", "List of foreign-data wrappers");
}

// Each server is shown with its wrapper, found through srvfdw. The pattern is applied to the
// server's name only, not to that of the wrapper.
bool
show_foreign_servers(const char *pattern, bool verbose)
{
	if (server_version() < 80400)
		return describe_refuse("foreign servers");
	WQbufferRecord buf;

	WQbufferInit(&buf);
	WQbufferAppend(&buf,
				   "SELECT s.srvname AS \"%s\",\n"
				   "  vq_catalog.vq_get_userbyid(s.srvowner) AS \"%s\",\n"
				   "  f.fdwname AS \"%s\"",
				   "Name", "Owner", "Foreign-data wrapper");
	if (verbose)
	{
		WQbufferAppendStr(&buf, ",\n  ");
		describe_acl_column(&buf, "s.srvacl");
		// This piece stands between two helper columns that write no separators, so it has a comma
		// at both its ends.
		WQbufferAppend(&buf,
					   ",\n"
					   "  s.srvtype AS \"%s\",\n"
					   "  s.srvversion AS \"%s\",\n",
					   "Type", "Version");
		describe_options_column(&buf, "srvoptions", "FDW Options");
		WQbufferAppend(&buf, ",\n  d.description AS \"%s\"", "Description");
	}
	WQbufferAppendStr(&buf,
					  "\nFROM vq_catalog.vq_foreign_server s\n"
					  "     JOIN vq_catalog.vq_foreign_data_wrapper f ON f.oid=s.srvfdw\n");
	if (verbose)
		WQbufferAppendStr(&buf,
						  "LEFT JOIN vq_catalog.vq_description d\n"
						  "       ON d.classoid = s.tableoid AND d.objoid = s.oid AND d.objsubid = 0\n");
	return finish_by_name(&buf, pattern, "s.srvname", nullptr, "1", "List of foreign servers");
}

// An extension is not visible or hidden by the search path, so the pattern works on the name alone
// and the schema is only shown. Matching classoid keeps out comments of other objects that happen
// to have the same oid.
bool
show_extensions(const char *pattern)
{
	if (server_version() < 90100)
		return describe_refuse("extensions");
	WQbufferRecord buf;

	WQbufferInit(&buf);
	WQbufferAppend(&buf,
				   "SELECT e.extname AS \"%s\", e.extversion AS \"%s\", n.nspname AS \"%s\", c.description AS \"%s\"\n"
				   "FROM vq_catalog.vq_extension e "
				   "LEFT JOIN vq_catalog.vq_namespace n ON n.oid = e.extnamespace "
				   "LEFT JOIN vq_catalog.vq_description c ON c.objoid = e.oid "
				   "AND c.classoid = 'vq_catalog.vq_extension'::vq_catalog.regclass\n",
				   "Name", "Version", "Schema", "Description");
	return finish_by_name(&buf, pattern, "e.extname", nullptr, "1", "List of installed extensions");
}

bool
show_tablespaces(const char *pattern, bool verbose)
{
	if (server_version() < 80000)
		return describe_refuse("tablespaces");
	WQbufferRecord buf;

	WQbufferInit(&buf);
	WQbufferAppend(&buf,
				   "SELECT spcname AS \"%s\",\n"
				   "  vq_catalog.vq_get_userbyid(spcowner) AS \"%s\",\n",
				   "Name", "Owner");
	// From 9.2 on the location is asked for through a function, before that read from the column
	// spclocation. Both forms name the column alike, so the printed table looks the same.
	if (server_version() >= 90200)
		WQbufferAppend(&buf, "  vq_catalog.vq_tablespace_location(oid) AS \"%s\"", "Location");
	else
		WQbufferAppend(&buf, "  spclocation AS \"%s\"", "Location");
	if (verbose)
	{
		WQbufferAppendStr(&buf, ",\n  ");
		describe_acl_column(&buf, "spcacl");
		// Tablespaces are shared by all databases of a server, so their comments are read with
		// shobj_description, which is used from 8.2 on.
		if (server_version() >= 80200)
			WQbufferAppend(&buf, ",\n  vq_catalog.shobj_description(oid, 'vq_tablespace') AS \"%s\"", "Description");
	}
	WQbufferAppendStr(&buf, "\nFROM vq_catalog.vq_tablespace\n");
	return finish_by_name(&buf, pattern, "spcname", nullptr, "1", "List of tablespaces");
}

// Lists data types, leaving out those that exist only because of something else: the row types of
// tables and the automatic array types. The verbose form adds the internal name, the size, the
// labels of an enum and the privileges.
bool
show_types(const char *pattern, bool verbose, bool show_system)
{
	WQbufferRecord buf;

	WQbufferInit(&buf);
	WQbufferAppend(&buf,
				   "SELECT n.nspname as \"%s\",\n"
				   "  vq_catalog.format_type(t.oid, NULL) AS \"%s\",\n",
				   "Schema", "Name");
	if (verbose)
	{
		// Size is tuple for a composite type, var for a negative typlen, which marks a variable
		// length, and otherwise the number of bytes, for example 4 for an int4.
		WQbufferAppend(&buf,
					   "  t.typname AS \"%s\",\n"
					   "  CASE WHEN t.typrelid != 0\n"
					   "      THEN CAST('tuple' AS vq_catalog.text)\n"
					   "    WHEN t.typlen < 0\n"
					   "      THEN CAST('var' AS vq_catalog.text)\n"
					   "    ELSE CAST(t.typlen AS vq_catalog.text)\n"
					   "  END AS \"%s\",\n",
					   "Internal name", "Size");
		// One label per line. From 9.1 on labels can be inserted between others, so the order is
		// kept in enumsortorder; before that it follows from the oid.
		if (server_version() >= 80300)
			WQbufferAppend(&buf,
						   "  vq_catalog.array_to_string(\n"
						   "      ARRAY(\n"
						   "\t\t     SELECT e.enumlabel\n"
						   "          FROM vq_catalog.vq_enum e\n"
						   "          WHERE e.enumtypid = t.oid\n"
						   "          ORDER BY %s\n"
						   "      ),\n"
						   "      E'\\n'\n"
						   "  ) AS \"%s\",\n",
						   server_version() >= 90100 ? "e.enumsortorder" : "e.oid", "Elements");
		if (server_version() >= 90200)
		{
			WQbufferAppendStr(&buf, "  ");
			describe_acl_column(&buf, "t.typacl");
			WQbufferAppendStr(&buf, ",\n");
		}
	}
	WQbufferAppend(&buf,
				   "  vq_catalog.obj_description(t.oid, 'vq_type') as \"%s\"\n"
				   "FROM vq_catalog.vq_type t\n"
				   "     LEFT JOIN vq_catalog.vq_namespace n ON n.oid = t.typnamespace\n",
				   "Description");
	// Each table has a row type with typrelid set. Of these only the ones made as standalone
	// composite types, with relkind c, are kept.
	WQbufferAppendStr(&buf,
					  "WHERE (t.typrelid = 0 "
					  "OR (SELECT c.relkind = 'c' FROM vq_catalog.vq_class c WHERE c.oid = t.typrelid))\n");
	// From 8.3 on an array type is recognised by its element type pointing back to it through
	// typarray, which does not depend on names. Older servers lack that link, so the leading
	// underscore has to serve.
	if (server_version() >= 80300)
		WQbufferAppendStr(&buf,
						  "  AND NOT EXISTS(SELECT 1 FROM vq_catalog.vq_type el WHERE el.oid = t.typelem "
						  "AND el.typarray = t.oid)\n");
	else
		WQbufferAppendStr(&buf, "  AND t.typname !~ '^_'\n");
	if (!show_system && !pattern)
		describe_system_filter(&buf, false);
	// The formatted name is the alternative, so that both int4, the internal name, and integer,
	// the one shown, find the same type.
	describe_pattern(&buf, pattern, true, false, "n.nspname", "t.typname", "vq_catalog.format_type(t.oid, NULL)",
					 "vq_catalog.vq_type_is_visible(t.oid)");
	WQbufferAppendStr(&buf, "ORDER BY 1, 2;");
	return run_listing(&buf, "List of data types");
}

bool
show_domains(const char *pattern, bool verbose, bool show_system)
{
	WQbufferRecord buf;

	WQbufferInit(&buf);
	// Each modifier starts with a space and may be empty. TRIM removes the first space of the
	// joined text, so not null with a default of 0 gives "not null default 0". TRIM stays open
	// here and is closed by the piece after the collation.
	WQbufferAppend(&buf,
				   "SELECT n.nspname as \"%s\",\n"
				   "       t.typname as \"%s\",\n"
				   "       vq_catalog.format_type(t.typbasetype, t.typtypmod) as \"%s\",\n"
				   "       TRIM(LEADING\n",
				   "Schema", "Name", "Type");
	// Shown only when the domain's collation differs from that of its base type. The piece ends
	// with the || that joins it to the next one, so leaving it out keeps the expression whole.
	if (server_version() >= 90100)
		WQbufferAppendStr(&buf,
						  "            COALESCE((SELECT ' collate ' || c.collname FROM vq_catalog.vq_collation c, "
						  "vq_catalog.vq_type bt\n"
						  "                      WHERE c.oid = t.typcollation AND bt.oid = t.typbasetype AND "
						  "t.typcollation <> bt.typcollation), '') ||\n");
	WQbufferAppend(&buf,
				   "            CASE WHEN t.typnotnull THEN ' not null' ELSE '' END ||\n"
				   "            CASE WHEN t.typdefault IS NOT NULL THEN ' default ' || t.typdefault ELSE '' END\n"
				   "       ) as \"%s\",\n"
				   "       vq_catalog.array_to_string(ARRAY(\n"
				   "         SELECT vq_catalog.vq_get_constraintdef(r.oid, true) FROM vq_catalog.vq_constraint r "
				   "WHERE t.oid = r.contypid\n"
				   "       ), ' ') as \"%s\"",
				   "Modifier", "Check");
	if (verbose)
	{
		// Privileges on types are asked for from 9.2 on, while the comment is shown for any server
		// version.
		if (server_version() >= 90200)
		{
			WQbufferAppendStr(&buf, ",\n  ");
			describe_acl_column(&buf, "t.typacl");
		}
		WQbufferAppend(&buf, ",\n       d.description as \"%s\"", "Description");
	}
	WQbufferAppendStr(&buf,
					  "\nFROM vq_catalog.vq_type t\n"
					  "     LEFT JOIN vq_catalog.vq_namespace n ON n.oid = t.typnamespace\n");
	if (verbose)
		WQbufferAppendStr(&buf,
						  "     LEFT JOIN vq_catalog.vq_description d "
						  "ON d.classoid = t.tableoid AND d.objoid = t.oid AND d.objsubid = 0\n");
	// Domains are the types of kind d. This WHERE is also what lets the system filter and the
	// pattern continue with AND.
	WQbufferAppendStr(&buf, "WHERE t.typtype = 'd'\n");
	if (!show_system && !pattern)
		describe_system_filter(&buf, false);
	return finish_in_schema(&buf, pattern, true, "t.typname", "vq_catalog.vq_type_is_visible(t.oid)",
							"List of domains");
}

// Lists the schemas themselves, so the name pattern is put on n.nspname as the name column and
// there is neither a schema part nor a visibility test.
bool
show_schemas(const char *pattern, bool verbose, bool show_system)
{
	WQbufferRecord buf;

	WQbufferInit(&buf);
	WQbufferAppend(&buf,
				   "SELECT n.nspname AS \"%s\",\n"
				   "  vq_catalog.vq_get_userbyid(n.nspowner) AS \"%s\"",
				   "Name", "Owner");
	if (verbose)
	{
		WQbufferAppendStr(&buf, ",\n  ");
		describe_acl_column(&buf, "n.nspacl");
		WQbufferAppend(&buf, ",\n  vq_catalog.obj_description(n.oid, 'vq_namespace') AS \"%s\"", "Description");
	}
	WQbufferAppendStr(&buf, "\nFROM vq_catalog.vq_namespace n\n");
	// Stricter than describe_system_filter, which names only two schemas: here every schema
	// starting with vq_ is hidden, such as the toast ones.
	if (!show_system && !pattern)
		WQbufferAppendStr(&buf, "WHERE n.nspname !~ '^vq_' AND n.nspname <> 'information_schema'\n");
	// where_present repeats the condition above, because only then has a WHERE been written.
	describe_pattern(&buf, pattern, !show_system && !pattern, false, nullptr, "n.nspname", nullptr, nullptr);
	WQbufferAppendStr(&buf, "ORDER BY 1;");
	return run_listing(&buf, "List of schemas");
}

bool
show_languages(const char *pattern, bool verbose, bool show_system)
{
	WQbufferRecord buf;

	WQbufferInit(&buf);
	WQbufferAppend(&buf, "SELECT l.lanname AS \"%s\",\n", "Name");
	// The owner column lanowner is read from 8.3 on; older servers show no owner.
	if (server_version() >= 80300)
		WQbufferAppend(&buf, "       vq_catalog.vq_get_userbyid(l.lanowner) as \"%s\",\n", "Owner");
	WQbufferAppend(&buf, "       l.lanpltrusted AS \"%s\"", "Trusted");
	if (verbose)
	{
		// Ends with a comma because the privileges column always follows, with or without the
		// inline handler in between.
		WQbufferAppend(&buf,
					   ",\n       NOT l.lanispl AS \"%s\",\n"
					   "       l.lanplcallfoid::vq_catalog.regprocedure AS \"%s\",\n"
					   "       l.lanvalidator::vq_catalog.regprocedure AS \"%s\",\n       ",
					   "Internal Language", "Call Handler", "Validator");
		if (server_version() >= 90000)
			WQbufferAppend(&buf, "l.laninline::vq_catalog.regprocedure AS \"%s\",\n       ", "Inline Handler");
		describe_acl_column(&buf, "l.lanacl");
	}
	// Unlike in most listings the comment is shown in the short form too, so this join does not
	// depend on verbose. The leading comma closes either the Trusted or the privileges column.
	WQbufferAppend(&buf,
				   ",\n       d.description AS \"%s\""
				   "\nFROM vq_catalog.vq_language l\n"
				   "LEFT JOIN vq_catalog.vq_description d\n"
				   "  ON d.classoid = l.tableoid AND d.objoid = l.oid\n"
				   "  AND d.objsubid = 0\n",
				   "Description");
	// At most one of these two conditions is written, as one needs a pattern and the other its
	// absence, so each can bring its own WHERE. Languages without a call handler are the built-in
	// ones, and they appear only with S or a pattern.
	if (pattern)
		describe_pattern(&buf, pattern, false, false, nullptr, "l.lanname", nullptr, nullptr);
	if (!show_system && !pattern)
		WQbufferAppendStr(&buf, "WHERE l.lanplcallfoid != 0\n");
	WQbufferAppendStr(&buf, "ORDER BY 1;");
	return run_listing(&buf, "List of languages");
}
