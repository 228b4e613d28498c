/*
 * help.cpp
 *	  The terminal's help texts: the command-line usage (--help), the list
 *	  of backslash commands (\?) with the current values of the settings
 *	  they toggle, and the \copyright notice.
 */
#include "c.h"

#include "help.h"

#include "print.h"
#include "settings.h"

#include "libwq.h"

#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace
{

/*
 * One entry: two spaces, the option or command padded to its column and
 * the description; text too long for the column stands alone and the
 * description follows on the next line.  A description of several lines
 * has its later lines indented to the description column.
 */
void
emit_entry(FILE *out, int column, const char *what, const char *description)
{
	int			width = static_cast<int>(strlen(what));

	fprintf(out, "  %s", what);
	if (!description)
	{
		fputc('\n', out);
		return;
	}
	if (width >= column)
		fprintf(out, "\n%*s", column + 2, "");
	else
		fprintf(out, "%*s", column - width, "");
	for (const char *p = description; *p; p++)
	{
		fputc(*p, out);
		if (*p == '\n' && p[1])
			fprintf(out, "%*s", column + 2, "");
	}
	fputc('\n', out);
}

/* The user the client library connects as by default. */
std::string
default_user(void)
{
	const char *user = getenv("VQUSER");

	if (user && *user)
		return user;
	struct passwd *account = getpwuid(geteuid());

	if (account && account->pw_name)
		return std::string(account->pw_name).substr(0, 127);
	return "";
}

std::string
env_or(const char *name, const std::string &otherwise)
{
	const char *value = getenv(name);

	return value && *value ? value : otherwise;
}

std::string
defaulted(const char *format, const std::string &value)
{
	std::string text = format;
	size_t		at = text.find("%s");

	return text.replace(at, 2, value);
}

}								/* namespace */

void
print_usage(void)
{
	const int	column = 25;
	const std::string user = default_user();

	printf("vqterm is the Vortaq interactive terminal.\n\n");
	printf("Usage:\n");
	printf("  vqterm [OPTION]... [DBNAME [USERNAME]]\n\n");

	printf("General options:\n");
	emit_entry(stdout, column, "-c, --command=COMMAND", "run only single command (SQL or internal) and exit");
	emit_entry(stdout, column, "-d, --dbname=DBNAME",
			   defaulted("database name to connect to (default: \"%s\")", env_or("VQDATABASE", user)).c_str());
	emit_entry(stdout, column, "-f, --file=FILENAME", "execute commands from file, then exit");
	emit_entry(stdout, column, "-l, --list", "list available databases, then exit");
	emit_entry(stdout, column, "-v, --set=, --variable=NAME=VALUE", "set vqterm variable NAME to VALUE");
	emit_entry(stdout, column, "-V, --version", "output version information, then exit");
	emit_entry(stdout, column, "-X, --no-vqtermrc", "do not read startup file (~/.vqtermrc)");
	emit_entry(stdout, column, "-1 (\"one\"), --single-transaction",
			   "execute as a single transaction (if non-interactive)");
	emit_entry(stdout, column, "-?, --help", "show this help, then exit");

	printf("\nInput and output options:\n");
	emit_entry(stdout, column, "-a, --echo-all", "echo all input from script");
	emit_entry(stdout, column, "-e, --echo-queries", "echo commands sent to server");
	emit_entry(stdout, column, "-E, --echo-hidden", "display queries that internal commands generate");
	emit_entry(stdout, column, "-L, --log-file=FILENAME", "send session log to file");
	emit_entry(stdout, column, "-n, --no-readline", "disable enhanced command line editing (readline)");
	emit_entry(stdout, column, "-o, --output=FILENAME", "send query results to file (or |pipe)");
	emit_entry(stdout, column, "-q, --quiet", "run quietly (no messages, only query output)");
	emit_entry(stdout, column, "-s, --single-step", "single-step mode (confirm each query)");
	emit_entry(stdout, column, "-S, --single-line", "single-line mode (end of line terminates SQL command)");

	printf("\nOutput format options:\n");
	emit_entry(stdout, column, "-A, --no-align", "unaligned table output mode");
	emit_entry(stdout, column, "-F, --field-separator=STRING",
			   defaulted("set field separator (default: \"%s\")", "|").c_str());
	emit_entry(stdout, column, "-H, --html", "HTML table output mode");
	emit_entry(stdout, column, "-P, --pset=VAR[=ARG]", "set printing option VAR to ARG (see \\pset command)");
	emit_entry(stdout, column, "-R, --record-separator=STRING", "set record separator (default: newline)");
	emit_entry(stdout, column, "-t, --tuples-only", "print rows only");
	emit_entry(stdout, column, "-T, --table-attr=TEXT", "set HTML table tag attributes (e.g., width, border)");
	emit_entry(stdout, column, "-x, --expanded", "turn on expanded table output");
	emit_entry(stdout, column, "-z, --field-separator-zero", "set field separator to zero byte");
	emit_entry(stdout, column, "-0, --record-separator-zero", "set record separator to zero byte");

	printf("\nConnection options:\n");
	/* Without VQHOST the client library connects to localhost over TCP. */
	emit_entry(stdout, column, "-h, --host=HOSTNAME",
			   defaulted("database server host or socket directory (default: \"%s\")",
						 env_or("VQHOST", "localhost")).c_str());
	emit_entry(stdout, column, "-p, --port=PORT",
			   defaulted("database server port (default: \"%s\")", env_or("VQPORT", "5432")).c_str());
	emit_entry(stdout, column, "-U, --username=USERNAME",
			   defaulted("database user name (default: \"%s\")", user).c_str());
	emit_entry(stdout, column, "-w, --no-password", "never prompt for password");
	emit_entry(stdout, column, "-W, --password", "force password prompt (should happen automatically)");

	printf("\nFor more information, type \"\\?\" (for internal commands) or \"\\help\" (for SQL\n"
		   "commands) from within vqterm, or consult the vqterm section in the Vortaq\n"
		   "documentation.\n\n");
	printf("Report bugs to <%s>.\n", VQ_BUGREPORT);
}

void
print_backslash_help(unsigned short pager_setting)
{
	const int	column = 23;
	const PrintTableOptions &table = terminal_settings.print_options.table;
	FILE	   *out = pager_open(103, pager_setting);
	auto		entry = [out](const char *what, const char *description) {
		emit_entry(out, column, what, description);
	};
	auto		state = [](const char *format, const char *value) {
		return defaulted(format, value);
	};

	fprintf(out, "General\n");
	entry("\\copyright", "show Vortaq usage and distribution terms");
	entry("\\g [FILE] or ;", "execute query (and send results to file or |pipe)");
	entry("\\gset [PREFIX]", "execute query and store results in vqterm variables");
	entry("\\h [NAME]", "help on syntax of SQL commands, * for all commands");
	entry("\\q", "quit vqterm");
	entry("\\watch [SEC]", "execute query every SEC seconds");
	fprintf(out, "\n");

	fprintf(out, "Query Buffer\n");
	entry("\\e [FILE] [LINE]", "edit the query buffer (or file) with external editor");
	entry("\\ef [FUNCNAME [LINE]]", "edit function definition with external editor");
	entry("\\p", "show the contents of the query buffer");
	entry("\\r", "reset (clear) the query buffer");
	entry("\\w FILE", "write query buffer to file");
	fprintf(out, "\n");

	fprintf(out, "Input/Output\n");
	entry("\\copy ...", "perform SQL COPY with data stream to the client host");
	entry("\\echo [STRING]", "write string to standard output");
	entry("\\i FILE", "execute commands from file");
	entry("\\ir FILE", "as \\i, but relative to location of current script");
	entry("\\o [FILE]", "send all query results to file or |pipe");
	entry("\\qecho [STRING]", "write string to query output stream (see \\o)");
	fprintf(out, "\n");

	fprintf(out, "Informational\n");
	fprintf(out, "  (options: S = show system objects, + = additional detail)\n");
	entry("\\d[S+]", "list tables, views, and sequences");
	entry("\\d[S+]  NAME", "describe table, view, sequence, or index");
	entry("\\da[S]  [PATTERN]", "list aggregates");
	entry("\\db[+]  [PATTERN]", "list tablespaces");
	entry("\\dc[S+] [PATTERN]", "list conversions");
	entry("\\dC[+]  [PATTERN]", "list casts");
	entry("\\dd[S]  [PATTERN]", "show object descriptions not displayed elsewhere");
	entry("\\ddp    [PATTERN]", "list default privileges");
	entry("\\dD[S+] [PATTERN]", "list domains");
	entry("\\det[+] [PATTERN]", "list foreign tables");
	entry("\\des[+] [PATTERN]", "list foreign servers");
	entry("\\deu[+] [PATTERN]", "list user mappings");
	entry("\\dew[+] [PATTERN]", "list foreign-data wrappers");
	entry("\\df[antw][S+] [PATRN]", "list [only agg/normal/trigger/window] functions");
	entry("\\dF[+]  [PATTERN]", "list text search configurations");
	entry("\\dFd[+] [PATTERN]", "list text search dictionaries");
	entry("\\dFp[+] [PATTERN]", "list text search parsers");
	entry("\\dFt[+] [PATTERN]", "list text search templates");
	entry("\\dg[+]  [PATTERN]", "list roles");
	entry("\\di[S+] [PATTERN]", "list indexes");
	entry("\\dl", "list large objects, same as \\lo_list");
	entry("\\dL[S+] [PATTERN]", "list procedural languages");
	entry("\\dm[S+] [PATTERN]", "list materialized views");
	entry("\\dn[S+] [PATTERN]", "list schemas");
	entry("\\do[S]  [PATTERN]", "list operators");
	entry("\\dO[S+] [PATTERN]", "list collations");
	entry("\\dp     [PATTERN]", "list table, view, and sequence access privileges");
	entry("\\drds [PATRN1 [PATRN2]]", "list per-database role settings");
	entry("\\ds[S+] [PATTERN]", "list sequences");
	entry("\\dt[S+] [PATTERN]", "list tables");
	entry("\\dT[S+] [PATTERN]", "list data types");
	entry("\\du[+]  [PATTERN]", "list roles");
	entry("\\dv[S+] [PATTERN]", "list views");
	entry("\\dE[S+] [PATTERN]", "list foreign tables");
	entry("\\dx[+]  [PATTERN]", "list extensions");
	entry("\\dy     [PATTERN]", "list event triggers");
	entry("\\l[+]   [PATTERN]", "list databases");
	entry("\\sf[+] FUNCNAME", "show a function's definition");
	entry("\\z      [PATTERN]", "same as \\dp");
	fprintf(out, "\n");

	fprintf(out, "Formatting\n");
	entry("\\a", "toggle between unaligned and aligned output mode");
	entry("\\C [STRING]", "set table title, or unset if none");
	entry("\\f [STRING]", "show or set field separator for unaligned query output");
	entry("\\H", state("toggle HTML output mode (currently %s)", table.format == PRINT_HTML ? "on" : "off").c_str());
	entry("\\pset NAME [VALUE]",
		  "set table output option\n"
		  "(NAME := {format|border|expanded|fieldsep|fieldsep_zero|footer|null|\n"
		  "numericlocale|recordsep|recordsep_zero|tuples_only|title|tableattr|pager})");
	entry("\\t [on|off]", state("show only rows (currently %s)", table.tuples_only ? "on" : "off").c_str());
	entry("\\T [STRING]", "set HTML <table> tag attributes, or unset if none");
	entry("\\x [on|off|auto]",
		  state("toggle expanded output (currently %s)",
				table.expanded == 2 ? "auto" : table.expanded == 1 ? "on" : "off").c_str());
	fprintf(out, "\n");

	fprintf(out, "Connection\n");
	const char *database = terminal_settings.connection ? WQdb(terminal_settings.connection) : nullptr;
	std::string connect_text = database ? state("connect to new database (currently \"%s\")", database)
		: std::string("connect to new database (currently no connection)");

	entry("\\c[onnect] {[DBNAME|- USER|- HOST|- PORT|-] | conninfo}", connect_text.c_str());
	entry("\\encoding [ENCODING]", "show or set client encoding");
	entry("\\password [USERNAME]", "securely change the password for a user");
	entry("\\conninfo", "display information about current connection");
	fprintf(out, "\n");

	fprintf(out, "Operating System\n");
	entry("\\cd [DIR]", "change the current working directory");
	entry("\\setenv NAME [VALUE]", "set or unset environment variable");
	entry("\\timing [on|off]", state("toggle timing of commands (currently %s)",
									terminal_settings.timing ? "on" : "off").c_str());
	entry("\\! [COMMAND]", "execute command in shell or start interactive shell");
	fprintf(out, "\n");

	fprintf(out, "Variables\n");
	entry("\\prompt [TEXT] NAME", "prompt user to set internal variable");
	entry("\\set [NAME [VALUE]]", "set internal variable, or list all if no parameters");
	entry("\\unset NAME", "unset (delete) internal variable");
	fprintf(out, "\n");

	fprintf(out, "Large Objects\n");
	entry("\\lo_export LOBOID FILE", nullptr);
	entry("\\lo_import FILE [COMMENT]", nullptr);
	entry("\\lo_list", nullptr);
	entry("\\lo_unlink LOBOID", "large object operations");

	pager_close(out);
}

void
print_copyright(void)
{
	puts("Vortaq Database Management System\n"
		 "\n"
		 "Copyright (c) the Vortaq developers.\n"
		 "\n"
		 "Vortaq may be used, copied, changed and passed on, with or without fee,\n"
		 "provided that this notice stays with every copy of the software and its\n"
		 "documentation.\n"
		 "\n"
		 "The software is provided as it is, without any warranty, express or\n"
		 "implied, including warranties of merchantability and of fitness for a\n"
		 "particular purpose.  The Vortaq developers are not liable for any damage\n"
		 "that its use causes, and they owe no maintenance, support or updates.");
}
