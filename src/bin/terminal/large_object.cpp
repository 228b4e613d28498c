/*
 * large_object.cpp
 *	  \lo_import, \lo_export, \lo_unlink and \lo_list (also \dl): large
 *	  objects moved between client files and the server.
 *
 * Large-object calls work only inside a transaction.  A command started
 * outside one begins its own and, with AUTOCOMMIT on, commits it (or rolls
 * it back on failure); with AUTOCOMMIT off the transaction it began stays
 * open for the user to end.
 */
#include "c.h"

#include "large_object.h"

#include "common.h"
#include "print.h"
#include "settings.h"
#include "variables.h"

#include "common/fe_memutils.h"
#include "libwq.h"
#include "port/vq_snprintf.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

/* Runs a statement of the wrapper; true when it was accepted. */
bool
run_wrapper_statement(const char *sql)
{
	WQresult   *result = run_internal_query(sql, false);

	WQclear(result);
	return result != nullptr;
}

/* Makes sure a transaction is open; *owned tells whether this command began it. */
bool
begin_large_object(const char *command, bool *owned)
{
	*owned = false;
	if (!terminal_settings.connection)
	{
		print_terminal_error("%s: not connected to a database\n", command);
		return false;
	}
	switch (WQtransactionStatus(terminal_settings.connection))
	{
		case WQ_XACT_IDLE:
			if (!run_wrapper_statement("BEGIN"))
				return false;
			*owned = true;
			return true;
		case WQ_XACT_IN_BLOCK:
			return true;
		case WQ_XACT_FAILED:
			print_terminal_error("%s: current transaction is aborted\n", command);
			return false;
		default:
			print_terminal_error("%s: unknown transaction status\n", command);
			return false;
	}
}

bool
commit_large_object(bool owned)
{
	if (!owned || !terminal_settings.autocommit)
		return true;
	if (run_wrapper_statement("COMMIT"))
		return true;
	run_wrapper_statement("ROLLBACK");
	return false;
}

bool
abort_large_object(bool owned)
{
	if (owned && terminal_settings.autocommit)
		run_wrapper_statement("ROLLBACK");
	return false;
}

bool
report_connection_error(bool owned)
{
	print_terminal_error("%s", WQerrorMessage(terminal_settings.connection));
	return abort_large_object(owned);
}

/* The command's outcome on the query output (unless quiet) and in the log. */
void
report_outcome(const char *text)
{
	if (!terminal_settings.quiet)
	{
		FILE	   *out = terminal_settings.query_output;

		if (terminal_settings.print_options.table.format == PRINT_HTML)
			fprintf(out, "<p>%s</p>\n", text);
		else
			fprintf(out, "%s\n", text);
	}
	if (terminal_settings.log_file)
		fprintf(terminal_settings.log_file, "%s\n", text);
}

Oid
parse_oid(const char *text)
{
	return static_cast<Oid>(strtoul(text, nullptr, 10));
}

}								/* namespace */

bool
lo_export_command(const char *oid_text, const char *file)
{
	bool		owned;

	if (!begin_large_object("\\lo_export", &owned))
		return false;
	arm_cancel();
	int			status = lo_export(terminal_settings.connection, parse_oid(oid_text), file);

	disarm_cancel();
	if (status != 1)
		return report_connection_error(owned);
	if (!commit_large_object(owned))
		return false;
	report_outcome("lo_export");
	return true;
}

bool
lo_import_command(const char *file, const char *comment)
{
	bool		owned;

	if (!begin_large_object("\\lo_import", &owned))
		return false;
	arm_cancel();
	Oid			oid = lo_import(terminal_settings.connection, file);

	disarm_cancel();
	if (oid == 0)
		return report_connection_error(owned);
	if (comment)
	{
		size_t		length = strlen(comment);
		std::vector<char> escaped(2 * length + 1);
		int			error = 0;

		WQescapeStringConn(terminal_settings.connection, escaped.data(), comment, length, &error);
		std::string sql = "COMMENT ON LARGE OBJECT " + std::to_string(oid) + " IS '" + escaped.data() + "'";

		if (error || !run_wrapper_statement(sql.c_str()))
			return abort_large_object(owned);
	}
	if (!commit_large_object(owned))
		return false;
	char		text[32];

	vq_snprintf(text, sizeof(text), "lo_import %u", oid);
	report_outcome(text);
	vq_snprintf(text, sizeof(text), "%u", oid);
	var_set(terminal_settings.variables, "LASTOID", text);
	return true;
}

bool
lo_unlink_command(const char *oid_text)
{
	bool		owned;
	Oid			oid = parse_oid(oid_text);

	if (!begin_large_object("\\lo_unlink", &owned))
		return false;
	arm_cancel();
	int			status = lo_unlink(terminal_settings.connection, oid);

	disarm_cancel();
	if (status == -1)
		return report_connection_error(owned);
	if (!commit_large_object(owned))
		return false;
	char		text[32];

	vq_snprintf(text, sizeof(text), "lo_unlink %u", oid);
	report_outcome(text);
	return true;
}

bool
lo_list_command(void)
{
	char		sql[1024];

	if (terminal_settings.server_version != 0 && terminal_settings.server_version < 90000)
		vq_snprintf(sql, sizeof(sql),
					"SELECT loid as \"%s\",\n"
					"  vq_catalog.obj_description(loid, 'vq_largeobject') as \"%s\"\n"
					"FROM (SELECT DISTINCT loid FROM vq_catalog.vq_largeobject) x\n"
					"ORDER BY 1",
					"ID", "Description");
	else
		vq_snprintf(sql, sizeof(sql),
					"SELECT oid as \"%s\",\n"
					"  vq_catalog.vq_get_userbyid(lomowner) as \"%s\",\n"
					"  vq_catalog.obj_description(oid, 'vq_largeobject') as \"%s\"\n"
					"  FROM vq_catalog.vq_largeobject_metadata   ORDER BY oid",
					"ID", "Owner", "Description");
	WQresult   *result = run_internal_query(sql, false);

	if (!result)
		return false;
	PrintQueryOptions options = terminal_settings.print_options;

	options.table.tuples_only = false;
	options.null = nullptr;
	options.title = "Large objects";
	options.translate_headers = true;
	print_rows_with(result, &options, terminal_settings.query_output);
	WQclear(result);
	return true;
}

bool
command_large_object(const char *name, StatementScanner *scanner)
{
	char	   *first = scan_command_argument(scanner, ARG_NORMAL, nullptr, true);
	char	   *second = first ? scan_command_argument(scanner, ARG_NORMAL, nullptr, true) : nullptr;
	bool		ok = false;

	if (strcmp(name, "lo_list") == 0)
		ok = lo_list_command();
	else if (!first || (strcmp(name, "lo_export") == 0 && !second))
		print_terminal_error("\\%s: missing required argument\n", name);
	else if (strcmp(name, "lo_export") == 0)
		ok = lo_export_command(first, second);
	else if (strcmp(name, "lo_import") == 0)
		ok = lo_import_command(first, second);
	else
		ok = lo_unlink_command(first);
	tool_free(first);
	tool_free(second);
	return ok;
}
