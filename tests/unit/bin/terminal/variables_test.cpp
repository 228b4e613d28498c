/*
 * variables_test.cpp
 *	  The terminal's variables: names, setting and deleting, the parse
 *	  rules of booleans and numbers, the assign hooks of the special
 *	  variables with their warnings, and the listing order.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <string>
#include <unistd.h>

#include "c.h"
#include "common/fe_memutils.h"
#include "settings.h"
#include "terminal_test_support.h"
#include "variables.h"

namespace
{

/* Each case starts from fresh settings with the special variables. */
class Variables : public TerminalSettingsTest
{
  protected:
	void		SetUp() override { start(register_special_variables); }

	// The list head is read from the settings at each call, so the helper follows the record that
	// start() installed.
	TerminalVariables vars() { return terminal_settings.variables; }
};

TEST_F(Variables, NamesSetAndUnset)
{
	struct Case
	{
		const char *name;
		bool		valid;
	} cases[] = {
		{"x", true}, {"1abc", true}, {"under_score", true}, {"\xc3\xa9t\xc3\xa9", true},
		{"a-b", false}, {"", false}, {"a b", false}, {"a:b", false},
	};

	for (const Case &c : cases)
	{
		// Letters, digits even in first place, underscores and bytes above 127 are accepted; an
		// empty name, a blank, a hyphen or a colon is refused. Setting the value and attaching a
		// hook must agree on this.
		EXPECT_EQ(var_set(vars(), c.name, "v"), c.valid) << c.name;
		EXPECT_EQ(var_set_hook(vars(), c.name, nullptr), c.valid) << c.name;
		if (c.valid)
		{
			// The null hook attached just before must leave the stored value as it was.
			EXPECT_STREQ(var_get(vars(), c.name), "v") << c.name;
		}
	}
	// A null store is tolerated: setting and unsetting report failure, and reading gives null.
	EXPECT_FALSE(var_set(nullptr, "x", "v"));
	EXPECT_FALSE(var_unset(nullptr, "x"));
	EXPECT_EQ(var_get(nullptr, "x"), nullptr);

	EXPECT_TRUE(var_set(vars(), "x", "other"));
	EXPECT_STREQ(var_get(vars(), "x"), "other");
	EXPECT_EQ(var_get(vars(), "X"), nullptr);		/* case matters */
	EXPECT_TRUE(var_set(vars(), "x", nullptr));		/* deletes */
	EXPECT_EQ(var_get(vars(), "x"), nullptr);
	// Deleting a name that was never set counts as success, unlike a call with no store.
	EXPECT_TRUE(var_unset(vars(), "never_set"));
	EXPECT_TRUE(var_set_on(vars(), "flag"));
	EXPECT_STREQ(var_get(vars(), "flag"), "on");
}

TEST_F(Variables, HookedVariableSurvivesUnset)
{
	EXPECT_TRUE(terminal_settings.autocommit == false);
	EXPECT_TRUE(var_set(vars(), "AUTOCOMMIT", ""));
	EXPECT_TRUE(terminal_settings.autocommit);		/* the empty text is true */
	// Unsetting a hooked variable calls its hook with null, which brings the setting back to
	// false. The entry stays in the store without a value, so var_get gives null and a later
	// var_set still reaches the hook.
	EXPECT_TRUE(var_unset(vars(), "AUTOCOMMIT"));
	EXPECT_FALSE(terminal_settings.autocommit);
	EXPECT_EQ(var_get(vars(), "AUTOCOMMIT"), nullptr);
	/* the hook is still attached */
	EXPECT_TRUE(var_set(vars(), "AUTOCOMMIT", "yes"));
	EXPECT_TRUE(terminal_settings.autocommit);
	/* attaching a hook calls it with the current value */
	EXPECT_TRUE(var_set(vars(), "ordinary", "7"));
	// The hook is a lambda that captures nothing, so it can reach only a static variable. Statics
	// outlive a run of the test, hence the assignment below when the test is repeated.
	static int	seen;

	seen = 0;
	// The hook turns null into -5, a value distinct from the numbers set here, so the checks can
	// tell "called with no value" from "not called". The sequence seen is 7 on attaching, -5 on
	// unset and 9 on the next set.
	EXPECT_TRUE(var_set_hook(vars(), "ordinary", [](const char *v) { seen = v ? atoi(v) : -5; }));
	EXPECT_EQ(seen, 7);
	EXPECT_TRUE(var_unset(vars(), "ordinary"));
	EXPECT_EQ(seen, -5);
	EXPECT_TRUE(var_set(vars(), "ordinary", "9"));
	EXPECT_EQ(seen, 9);
}

TEST_F(Variables, BooleanParse)
{
	struct Case
	{
		const char *text;
		bool		value;
		bool		warns;
	} cases[] = {
		{"true", true, false}, {"TRUE", true, false}, {"t", true, false}, {"", true, false},
		{"false", false, false}, {"F", false, false}, {"yes", true, false}, {"y", true, false},
		{"no", false, false}, {"n", false, false}, {"on", true, false}, {"ON", true, false},
		{"off", false, false}, {"of", false, false}, {"1", true, false}, {"0", false, false},
		{"o", true, true}, {"truth", true, true}, {"2", true, true}, {"onx", true, true},
	};

	// Case is ignored and unique prefixes count, so "t" is true and "of" is false. "o" could begin
	// either on or off, so it warns and gives true, as do longer words such as "truth" and "onx".
	for (const Case &c : cases)
	{
		bool		value = false;
		std::string warning = output_of(stderr, [&] { value = parse_bool_value(c.text, "FLAG"); });

		EXPECT_EQ(value, c.value) << c.text;
		EXPECT_EQ(warning, c.warns ? "unrecognized value \"" + std::string(c.text) +
				  "\" for \"FLAG\"; assuming \"on\"\n" : "") << c.text;
		/* without a name nothing is written */
		EXPECT_EQ(output_of(stderr, [&] { value = parse_bool_value(c.text, nullptr); }), "");
		EXPECT_EQ(value, c.value) << c.text;
	}
	// Null means the variable is unset and reads as false, whereas the empty text in the table
	// above reads as true.
	EXPECT_FALSE(parse_bool_value(nullptr, "FLAG"));
}

TEST_F(Variables, IntegerParse)
{
	struct Case
	{
		const char *text;
		bool		trailing;
		int			value;
	} cases[] = {
		{nullptr, false, -100}, {"", false, -200}, {"0x20", false, 32}, {"010", false, 8},
		{"-5", false, -5}, {"10rows", false, -200}, {"10rows", true, 10}, {"rows", false, -200},
		{"99999999999", false, INT_MAX}, {"-99999999999", false, INT_MIN},
	};

	// -100 is the answer for null and -200 the one for text that is not a number, so the two
	// defaults cannot be confused. A prefix picks the base (0x20 is 32, 010 is 8), and a value
	// beyond int is clamped to INT_MAX or INT_MIN.
	for (const Case &c : cases)
		EXPECT_EQ(parse_int_value(c.text, -100, -200, c.trailing), c.value) << (c.text ? c.text : "null");
	EXPECT_TRUE(var_set(vars(), "IGNOREEOF", "3"));
	// The third argument is for a variable without a value and the fourth for one whose text is
	// not a number. With 0 and 10, "3" gives 3, the empty text gives 10 and an unknown name gives
	// 0.
	EXPECT_EQ(var_get_int(vars(), "IGNOREEOF", 0, 10, false), 3);
	EXPECT_TRUE(var_set(vars(), "IGNOREEOF", ""));
	EXPECT_EQ(var_get_int(vars(), "IGNOREEOF", 0, 10, false), 10);
	EXPECT_EQ(var_get_int(vars(), "NOSUCH", 0, 10, false), 0);
	EXPECT_EQ(var_get_int(vars(), "AUTOCOMMIT", 4, 10, false), 4);	/* hooked, no value */
	EXPECT_EQ(var_get_int(nullptr, "IGNOREEOF", 0, 10, false), 0);
}

TEST_F(Variables, SpecialVariablesAndTheirWarnings)
{
	struct Case
	{
		const char *name;
		const char *value;				/* null: \unset */
		// Reads the setting that the variable's hook should have changed, as an int so that
		// booleans, enums and counts fit one column.
		std::function<int()> mirror;
		int			expected;
		const char *assumed;			/* the warning's keyword, or null */
	} cases[] = {
		{"ON_ERROR_STOP", "of", [] { return int(terminal_settings.on_error_stop); }, 0, nullptr},
		{"ON_ERROR_STOP", "o", [] { return int(terminal_settings.on_error_stop); }, 1, "on"},
		{"ON_ERROR_STOP", "TRUE", [] { return int(terminal_settings.on_error_stop); }, 1, nullptr},
		{"QUIET", "on", [] { return int(terminal_settings.quiet); }, 1, nullptr},
		{"SINGLELINE", "1", [] { return int(terminal_settings.single_line); }, 1, nullptr},
		{"SINGLESTEP", "yes", [] { return int(terminal_settings.single_step); }, 1, nullptr},
		{"FETCH_COUNT", "0x20", [] { return terminal_settings.fetch_count; }, 32, nullptr},
		{"FETCH_COUNT", "10rows", [] { return terminal_settings.fetch_count; }, -1, nullptr},
		{"FETCH_COUNT", nullptr, [] { return terminal_settings.fetch_count; }, -1, nullptr},
		{"ECHO", "ALL", [] { return int(terminal_settings.echo); }, 2, nullptr},
		{"ECHO", "queries", [] { return int(terminal_settings.echo); }, 1, nullptr},
		{"ECHO", "loud", [] { return int(terminal_settings.echo); }, 0, "none"},
		{"ECHO_HIDDEN", "noexec", [] { return int(terminal_settings.echo_hidden); }, 2, nullptr},
		{"ECHO_HIDDEN", "on", [] { return int(terminal_settings.echo_hidden); }, 1, nullptr},
		{"ECHO_HIDDEN", "off", [] { return int(terminal_settings.echo_hidden); }, 0, nullptr},
		{"ON_ERROR_ROLLBACK", "interactive", [] { return int(terminal_settings.on_error_rollback); }, 1, nullptr},
		{"ON_ERROR_ROLLBACK", "on", [] { return int(terminal_settings.on_error_rollback); }, 2, nullptr},
		{"ON_ERROR_ROLLBACK", nullptr, [] { return int(terminal_settings.on_error_rollback); }, 0, nullptr},
		{"COMP_KEYWORD_CASE", "Lower", [] { return int(terminal_settings.keyword_case); }, 3, nullptr},
		{"COMP_KEYWORD_CASE", "mixed", [] { return int(terminal_settings.keyword_case); }, 0, "preserve-upper"},
		{"HISTCONTROL", "ignoreboth", [] { return int(terminal_settings.history_control); }, 3, nullptr},
		{"HISTCONTROL", "all", [] { return int(terminal_settings.history_control); }, 0, "none"},
		{"VERBOSITY", "terse", [] { return int(terminal_settings.verbosity); }, 0, nullptr},
		{"VERBOSITY", "chatty", [] { return int(terminal_settings.verbosity); }, 1, "default"},
	};

	// The cases share one store and run in table order, so a row starts from what earlier rows for
	// the same variable left behind.
	for (const Case &c : cases)
	{
		/* start from a value the case must change */
		terminal_settings.fetch_count = 77;
		std::string warning = output_of(stderr, [&] {
			// An unrecognized value still counts as a successful set: the hook warns and falls
			// back to the assumed keyword, but var_set returns true.
			EXPECT_TRUE(c.value ? var_set(vars(), c.name, c.value) : var_unset(vars(), c.name));
		});

		EXPECT_EQ(c.mirror(), c.expected) << c.name << " " << (c.value ? c.value : "unset");
		// A row that names an assumed keyword must also have a value, since building a string from
		// null is undefined. The unset rows meet this by expecting no warning.
		std::string expected = c.assumed ? "unrecognized value \"" + std::string(c.value) + "\" for \"" +
			c.name + "\"; assuming \"" + c.assumed + "\"\n" : "";

		EXPECT_EQ(warning, expected) << c.name;
	}
}

TEST_F(Variables, PromptsPointIntoTheStore)
{
	EXPECT_STREQ(terminal_settings.prompt1, "");
	EXPECT_TRUE(var_set(vars(), "PROMPT1", "%/%R%# "));
	// EXPECT_EQ on two char pointers compares addresses, so this demands that the setting points
	// at the stored text itself. A copy with equal contents would fail.
	EXPECT_EQ(terminal_settings.prompt1, var_get(vars(), "PROMPT1"));
	EXPECT_TRUE(var_set(vars(), "PROMPT2", "two"));
	EXPECT_STREQ(terminal_settings.prompt2, "two");
	EXPECT_TRUE(var_unset(vars(), "PROMPT2"));
	// After the unset the prompt must be an empty string and not null; EXPECT_STREQ tells the two
	// apart.
	EXPECT_STREQ(terminal_settings.prompt2, "");
}

TEST_F(Variables, ListingOrderAndScriptPrefix)
{
	// The names are set in mixed order to show the listing rule: the special variables come first,
	// then zeta before alpha, in the order they were created and not sorted. Special variables
	// without a value are left out, and the quote in it's is not escaped.
	EXPECT_TRUE(var_set(vars(), "zeta", "1"));
	EXPECT_TRUE(var_set(vars(), "VERBOSITY", "verbose"));
	EXPECT_TRUE(var_set(vars(), "alpha", "it's"));
	EXPECT_TRUE(var_set(vars(), "AUTOCOMMIT", "on"));
	EXPECT_EQ(output_of(stdout, [&] { var_print_all(vars()); }),
			  "AUTOCOMMIT = 'on'\nVERBOSITY = 'verbose'\nzeta = '1'\nalpha = 'it's'\n");

	// This flag is not part of the settings record, so TearDown does not restore it. It is cleared
	// by hand before the checks go on.
	cancel_requested = true;
	std::string cancelled = output_of(stdout, [&] { var_print_all(vars()); });

	cancel_requested = false;
	EXPECT_EQ(cancelled, "");

	/* while a script is read, warnings carry its name and line */
	terminal_settings.input_file_name = "s.sql";
	// The file name and line number belong to the settings record and go away with TearDown. The
	// "vqterm" at the front of the expected message is the program name that start() sets.
	terminal_settings.line_number = 12;
	EXPECT_EQ(output_of(stderr, [&] { var_set(vars(), "ECHO", "loud"); }),
			  "vqterm:s.sql:12: unrecognized value \"loud\" for \"ECHO\"; assuming \"none\"\n");
}

}								/* namespace */
