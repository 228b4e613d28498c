/*
 * variables.cpp
 *	  The terminal's variables and the assign hooks of the special ones.
 *
 * Each special variable's hook turns its text into the typed mirror in
 * TerminalSettings; a value a hook does not recognise is reported and
 * replaced by the documented default, never refused, so that a start-up
 * file with a typo still leaves the terminal usable.
 */
#include "c.h"

#include "variables.h"

#include "settings.h"
#include "libwq.h"

#include "common/fe_memutils.h"
#include "port/vq_snprintf.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// Keeps named values in a singly linked list behind a dummy head node and lets a name carry a hook
// that runs whenever its value is set or unset. Setting, unsetting and hook registration share one
// search, which also hands back the preceding node for appending or unlinking. The hooks parse the
// text and store the result in terminal_settings. The public calls that take a list accept a null
// one: lookups find nothing and changes return false.
static bool
valid_variable_name(const char *name)
{
	if (name == nullptr || *name == '\0')
		return false;
	for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; p++)
	{
		bool		ascii_alnum = (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') ||
			(*p >= '0' && *p <= '9');

		// Bytes from 0x80 up pass, so names may hold multibyte letters; "a-b" fails at the hyphen.
		if (!ascii_alnum && *p != '_' && *p < 0x80)
			return false;
	}
	return true;
}

TerminalVariables
var_create_space(void)
{
	// The zeroed head never holds a variable. It gives an empty list a node to append to and the
	// first variable a predecessor.
	return static_cast<TerminalVariable *>(palloc0(sizeof(TerminalVariable)));
}

// On a hit, previous receives the node before the match, for unlinking; on a miss it receives the
// last node, for appending. Names compare case-sensitively.
static TerminalVariable *
find_variable(TerminalVariables space, const char *name, TerminalVariable **previous)
{
	TerminalVariable *prev = space;

	for (TerminalVariable *v = space->next; v; prev = v, v = v->next)
		if (strcmp(v->name, name) == 0)
		{
			if (previous)
				*previous = prev;
			return v;
		}
	if (previous)
		*previous = prev;
	return nullptr;
}

// Returns null both for an unknown name and for a variable without a value. The string belongs to
// the list and lasts only until that variable is next set or unset.
const char *
var_get(TerminalVariables space, const char *name)
{
	if (space == nullptr)
		return nullptr;
	TerminalVariable *v = find_variable(space, name, nullptr);

	return v ? v->value : nullptr;
}

// Expects last to be the tail, since overwriting its next would cut off later nodes. It stores
// copies of both strings and leaves running the hook to the caller.
static TerminalVariable *
append_variable(TerminalVariable *last, const char *name, const char *value, VariableAssignHook hook)
{
	TerminalVariable *v = static_cast<TerminalVariable *>(palloc0(sizeof(TerminalVariable)));

	v->name = pstrdup(name);
	v->value = value ? pstrdup(value) : nullptr;
	v->assign_hook = hook;
	last->next = v;
	return v;
}

bool
var_set(TerminalVariables space, const char *name, const char *value)
{
	if (space == nullptr || !valid_variable_name(name))
		return false;
	if (value == nullptr)
		return var_unset(space, name);
	TerminalVariable *last;
	TerminalVariable *v = find_variable(space, name, &last);

	if (v == nullptr)
	{
		append_variable(last, name, value, nullptr);
		return true;
	}
	// Copied before the old value is freed, because the caller may pass a string obtained from
	// var_get for this same variable.
	char	   *copy = pstrdup(value);

	if (v->value)
		pfree(v->value);
	v->value = copy;
	// The hook gets the stored copy, not the caller's string, since the prompt hooks keep the
	// pointer.
	if (v->assign_hook)
		v->assign_hook(copy);
	return true;
}

bool
var_set_on(TerminalVariables space, const char *name)
{
	return var_set(space, name, "on");
}

bool
var_unset(TerminalVariables space, const char *name)
{
	if (space == nullptr)
		return false;
	TerminalVariable *previous;
	TerminalVariable *v = find_variable(space, name, &previous);

	// Unsetting an unknown name counts as success.
	if (v == nullptr)
		return true;
	if (v->value)
		pfree(v->value);
	v->value = nullptr;
	// A hooked variable stays in the list with a null value, so its hook still runs at the next
	// set. Only unhooked ones are unlinked and freed.
	if (v->assign_hook)
	{
		v->assign_hook(nullptr);
		return true;
	}
	previous->next = v->next;
	pfree(v->name);
	pfree(v);
	return true;
}

bool
var_set_hook(TerminalVariables space, const char *name, VariableAssignHook hook)
{
	if (space == nullptr || !valid_variable_name(name))
		return false;
	TerminalVariable *last;
	TerminalVariable *v = find_variable(space, name, &last);

	if (v == nullptr)
		v = append_variable(last, name, nullptr, hook);
	v->assign_hook = hook;
	// Runs at once with the current value, null for a variable just created, so the mirror is
	// right from the start.
	if (hook)
		hook(v->value);
	return true;
}

// Null gives missing_value and empty text bad_value. With trailing_allowed "12abc" gives 12,
// otherwise bad_value. Base 0 accepts prefixes, so "0x10" is 16 and "010" is 8.
int
parse_int_value(const char *text, int missing_value, int bad_value, bool trailing_allowed)
{
	if (text == nullptr)
		return missing_value;
	if (*text == '\0')
		return bad_value;
	char	   *end;

	errno = 0;
	long		value = strtol(text, &end, 0);

	if (!trailing_allowed && *end != '\0')
		return bad_value;
	/* saturate as a 32-bit conversion does instead of wrapping */
	if (value > INT_MAX)
		return INT_MAX;
	if (value < INT_MIN)
		return INT_MIN;
	return static_cast<int>(value);
}

int
var_get_int(TerminalVariables space, const char *name, int missing_value, int bad_value,
			bool trailing_allowed)
{
	return parse_int_value(var_get(space, name), missing_value, bad_value, trailing_allowed);
}

void
var_print_all(TerminalVariables space)
{
	if (space == nullptr)
		return;
	for (TerminalVariable *v = space->next; v; v = v->next)
	{
		// Tested before each variable so that a cancel stops a long listing.
		if (cancel_requested)
			break;
		// Skips hooked variables that are currently unset.
		if (v->value)
			vq_printf("%s = '%s'\n", v->name, v->value);
	}
}

static void
warn_unrecognized(const char *value, const char *name, const char *assumed)
{
	print_terminal_error("unrecognized value \"%s\" for \"%s\"; assuming \"%s\"\n", value, name, assumed);
}

// Accepts case-insensitive prefixes of the words, so "t" and "YE" are true and "f" is false. Empty
// text matches the first test and is true. Unrecognised text is true as well, with a warning only
// when a name is given.
bool
parse_bool_value(const char *text, const char *name)
{
	if (text == nullptr)
		return false;
	size_t		n = strlen(text);

	if (strncasecmp(text, "true", n) == 0)
		return true;
	if (strncasecmp(text, "false", n) == 0)
		return false;
	if (strncasecmp(text, "yes", n) == 0)
		return true;
	if (strncasecmp(text, "no", n) == 0)
		return false;
	// Compares at least two characters, because "o" alone could begin either "on" or "off"; it
	// falls through to the warning. "of" is enough for false.
	size_t		two = n > 2 ? n : 2;

	if (strncasecmp(text, "on", two) == 0)
		return true;
	if (strncasecmp(text, "off", two) == 0)
		return false;
	if (strcasecmp(text, "1") == 0)
		return true;
	if (strcasecmp(text, "0") == 0)
		return false;
	if (name)
		warn_unrecognized(text, name, "on");
	return true;
}

/* A keyword-valued variable: the keywords, their codes and the default. */
struct KeywordChoice
{
	const char *keyword;
	// Cast straight to the matching enum in settings.h, so the numbers must agree with it.
	int			code;
};

// Matches whole keywords in any case, not prefixes. Null gives the default silently, other text
// with a warning; default_keyword must name the choice that default_code stands for.
static int
parse_keyword(const char *value, const char *name, const KeywordChoice *choices, size_t count,
			  const char *default_keyword, int default_code)
{
	if (value == nullptr)
		return default_code;
	for (size_t i = 0; i < count; i++)
		if (strcasecmp(value, choices[i].keyword) == 0)
			return choices[i].code;
	warn_unrecognized(value, name, default_keyword);
	return default_code;
}

static void
autocommit_hook(const char *value)
{
	// Null parses as false, so autocommit is off from registration until the variable is set, and
	// again after an unset.
	terminal_settings.autocommit = parse_bool_value(value, "AUTOCOMMIT");
}

static void
on_error_stop_hook(const char *value)
{
	terminal_settings.on_error_stop = parse_bool_value(value, "ON_ERROR_STOP");
}

static void
quiet_hook(const char *value)
{
	terminal_settings.quiet = parse_bool_value(value, "QUIET");
}

static void
singleline_hook(const char *value)
{
	terminal_settings.single_line = parse_bool_value(value, "SINGLELINE");
}

static void
singlestep_hook(const char *value)
{
	terminal_settings.single_step = parse_bool_value(value, "SINGLESTEP");
}

static void
fetch_count_hook(const char *value)
{
	// Unset, empty or partly numeric text gives -1: "100" is stored as 100, "100x" as -1.
	terminal_settings.fetch_count = parse_int_value(value, -1, -1, false);
}

static void
echo_hook(const char *value)
{
	static const KeywordChoice choices[] = {{"queries", 1}, {"all", 2}, {"none", 0}};

	terminal_settings.echo = static_cast<EchoMode>(
		parse_keyword(value, "ECHO", choices, lengthof(choices), "none", 0));
}

static void
echo_hidden_hook(const char *value)
{
	if (value == nullptr)
		terminal_settings.echo_hidden = EchoHiddenMode::off;
	else if (strcasecmp(value, "noexec") == 0)
		terminal_settings.echo_hidden = EchoHiddenMode::noexec;
	else
		terminal_settings.echo_hidden = parse_bool_value(value, "ECHO_HIDDEN") ? EchoHiddenMode::on :
			EchoHiddenMode::off;
}

static void
on_error_rollback_hook(const char *value)
{
	if (value == nullptr)
		terminal_settings.on_error_rollback = OnErrorRollback::off;
	else if (strcasecmp(value, "interactive") == 0)
		terminal_settings.on_error_rollback = OnErrorRollback::interactive;
	else
		terminal_settings.on_error_rollback = parse_bool_value(value, "ON_ERROR_ROLLBACK") ?
			OnErrorRollback::on : OnErrorRollback::off;
}

static void
comp_keyword_case_hook(const char *value)
{
	static const KeywordChoice choices[] = {
		{"preserve-upper", 0}, {"preserve-lower", 1}, {"upper", 2}, {"lower", 3},
	};

	terminal_settings.keyword_case = static_cast<KeywordCase>(
		parse_keyword(value, "COMP_KEYWORD_CASE", choices, lengthof(choices), "preserve-upper", 0));
}

static void
histcontrol_hook(const char *value)
{
	static const KeywordChoice choices[] = {
		{"ignorespace", 1}, {"ignoredups", 2}, {"ignoreboth", 3}, {"none", 0},
	};

	terminal_settings.history_control = static_cast<HistoryControl>(
		parse_keyword(value, "HISTCONTROL", choices, lengthof(choices), "none", 0));
}

static void
prompt1_hook(const char *value)
{
	// Keeps a pointer into the variable's own value, without copying. It stays valid because both
	// set and unset run this hook again after replacing the string. An unset prompt becomes an
	// empty string, so readers need no null check.
	terminal_settings.prompt1 = value ? value : "";
}

static void
prompt2_hook(const char *value)
{
	terminal_settings.prompt2 = value ? value : "";
}

static void
prompt3_hook(const char *value)
{
	terminal_settings.prompt3 = value ? value : "";
}

/* The mirror, and the open connection's error verbosity with it. */
static void
verbosity_hook(const char *value)
{
	static const KeywordChoice choices[] = {{"default", 1}, {"terse", 0}, {"verbose", 2}};

	terminal_settings.verbosity = static_cast<Verbosity>(
		parse_keyword(value, "VERBOSITY", choices, lengthof(choices), "default", 1));
	// Without a connection only the mirror changes. The cast relies on Verbosity having the same
	// numbers as the client library's enum.
	if (terminal_settings.connection)
		WQsetErrorVerbosity(terminal_settings.connection,
							static_cast<WQverbosity>(terminal_settings.verbosity));
}

// Meant to run once, before variables are set: another call would install a new list and lose the
// values in the old one.
void
register_special_variables(void)
{
	static const struct
	{
		const char *name;
		VariableAssignHook hook;
	} specials[] = {
		{"AUTOCOMMIT", autocommit_hook},
		{"ON_ERROR_STOP", on_error_stop_hook},
		{"QUIET", quiet_hook},
		{"SINGLELINE", singleline_hook},
		{"SINGLESTEP", singlestep_hook},
		{"FETCH_COUNT", fetch_count_hook},
		{"ECHO", echo_hook},
		{"ECHO_HIDDEN", echo_hidden_hook},
		{"ON_ERROR_ROLLBACK", on_error_rollback_hook},
		{"COMP_KEYWORD_CASE", comp_keyword_case_hook},
		{"HISTCONTROL", histcontrol_hook},
		{"PROMPT1", prompt1_hook},
		{"PROMPT2", prompt2_hook},
		{"PROMPT3", prompt3_hook},
		{"VERBOSITY", verbosity_hook},
	};

	terminal_settings.variables = var_create_space();
	// Each hook runs here with null, which puts the unset defaults into the mirrors, such as -1
	// for fetch_count and default_ for verbosity.
	for (const auto &s : specials)
		var_set_hook(terminal_settings.variables, s.name, s.hook);
}
