/*
 * describe_command.cpp
 *	  The describe commands' letters: \d and its companions, \l and \z,
 *	  each read with its pattern and handed to its listing.
 *
 * A + anywhere in the name asks for the verbose form, an S for system
 * objects too.
 */
#include "c.h"

#include "describe.h"
#include "describe_command.h"
#include "settings.h"

#include "common/fe_memutils.h"

#include <cstring>

// Turns the name of a describe command into one call of a listing routine. run_describe_command
// takes the first argument as the pattern before it looks at the name, sends the database and
// privilege names straight to their listings and passes the rest to describe_letters, which
// chooses by the letter after the leading d. A second argument is read in one case only, the role
// settings, so the scanner must still stand right behind the pattern at that point. Arguments are
// freed by the function that asked for them, once the listing has returned.
static char *
pattern_argument(StatementScanner *scanner)
{
	return scan_command_argument(scanner, ARG_NORMAL, nullptr, true);
}

/* The \d family; *known is false for letters that name no listing. */
static bool
describe_letters(const char *name, const char *pattern, StatementScanner *scanner, bool *known)
{
	// Skips the leading d without checking it: "dt+" leaves "t+". The + and S stay in the string,
	// so the cases below can meet them.
	const char *letters = name + 1;
	bool		verbose = strchr(name, '+') != nullptr;
	bool		show_system = strchr(name, 'S') != nullptr;

	*known = true;
	switch (letters[0])
	{
		case '\0':
		case '+':
		case 'S':
			if (pattern)
				return show_relation_details(pattern, verbose, show_system);
			return show_relations("tvmsE", nullptr, verbose, show_system);
		case 't':
		case 'v':
		case 'm':
		case 'i':
		case 's':
		case 'E':
			// The whole string goes on, so kinds can be combined: \dtv arrives as "tv".
			return show_relations(letters, pattern, verbose, show_system);
		case 'a':
			return show_aggregates(pattern, verbose, show_system);
		case 'b':
			return show_tablespaces(pattern, verbose);
		case 'c':
			return show_conversions(pattern, verbose, show_system);
		case 'C':
			return show_casts(pattern, verbose);
		case 'd':
			// letters still starts with the second d here, so \ddp is "dp" and \dd is "d".
			if (strncmp(letters, "dp", 2) == 0)
				return show_default_privileges(pattern);
			return show_object_comments(pattern, show_system);
		case 'D':
			return show_domains(pattern, verbose, show_system);
		case 'f':
			return show_functions(letters + 1, pattern, verbose, show_system);
		case 'g':
		case 'u':
			return show_roles(pattern, verbose);
		case 'L':
			return show_languages(pattern, verbose, show_system);
		case 'n':
			return show_schemas(pattern, verbose, show_system);
		case 'o':
			return show_operators(pattern, show_system);
		case 'O':
			return show_collations(pattern, verbose, show_system);
		case 'p':
			return show_privileges(pattern);
		case 'T':
			return show_types(pattern, verbose, show_system);
		case 'x':
			if (verbose)
				return show_extension_details(pattern);
			return show_extensions(pattern);
		case 'y':
			return show_event_triggers(pattern, verbose);
		case 'F':
			// Only this one letter decides, so \dFp+ works like \dFp with verbose set; another
			// letter, as in \dFx, ends as unknown.
			switch (letters[1])
			{
				case '\0':
				case '+':
					return show_ts_configs(pattern, verbose);
				case 'p':
					return show_ts_parsers(pattern, verbose);
				case 'd':
					return show_ts_dictionaries(pattern, verbose);
				case 't':
					return show_ts_templates(pattern, verbose);
			}
			break;
		case 'e':
			switch (letters[1])
			{
				case 'u':
					return show_user_mappings(pattern, verbose);
				case 's':
					return show_foreign_servers(pattern, verbose);
				case 't':
					return show_foreign_tables(pattern, verbose);
				case 'w':
					return show_foreign_data_wrappers(pattern, verbose);
			}
			break;
		case 'r':
			if (strncmp(letters, "rds", 3) == 0)
			{
				// A missing first argument means there is no second one to read.
				char	   *database_pattern = pattern ? pattern_argument(scanner) : nullptr;
				bool		ok = show_role_settings(pattern, database_pattern);

				tool_free(database_pattern);
				return ok;
			}
			break;
	}
	*known = false;
	return false;
}

bool
run_describe_command(const char *name, StatementScanner *scanner, bool *known)
{
	// Read before the name is judged, so an unknown name uses up its argument too.
	char	   *pattern = pattern_argument(scanner);
	bool		ok;

	*known = true;
	if (strcmp(name, "l") == 0 || strcmp(name, "list") == 0 || strcmp(name, "l+") == 0 ||
		strcmp(name, "list+") == 0)
		ok = show_databases(pattern, strchr(name, '+') != nullptr);
	else if (strcmp(name, "z") == 0)
		ok = show_privileges(pattern);
	else
		ok = describe_letters(name, pattern, scanner, known);
	tool_free(pattern);
	return ok;
}
