/*
 * setting_hooks_session_test.cpp
 *	  The hooks of the seed, role and tablespace settings as a client sees
 *	  them, through a whole session: SET seed makes random() repeat and a
 *	  configured seed does not; SET ROLE and SHOW role for the session's
 *	  own superuser; default_tablespace and temp_tablespaces refused inside
 *	  a transaction when they name a missing tablespace, and accepted
 *	  unresolved from the configuration file.
 */
#include "vq_test_session_fixture.h"

#include <string>
#include <vector>

namespace
{

using Lines = std::vector<std::string>;

class SettingHooksSessionTest : public VqSessionFixture
{
protected:
	SettingHooksSessionTest() : VqSessionFixture("setting_hooks") {}

	/*
	 * The answer to one text, a line per message but the row descriptions
	 * and parameter statuses: "C <tag>", "E <SQLSTATE> <message>" (then
	 * " | <detail>" when there is one), "N ..." alike, "D <columns joined
	 * by |>", "Z <status>".
	 */
	Lines answer(const std::string &sql)
	{
		session_.send_query(sql);

		Lines		lines;

		for (const VqTestMessage &m : session_.read_until_ready())
		{
			switch (m.type)
			{
				case 'T':
				case 'S':
					break;
				case 'C':
					lines.push_back("C " + vq_test_command_tag(m));
					break;
				case 'E':
				case 'N':
					{
						std::string line = std::string(1, m.type) + " " + vq_test_error_field(m, 'C') + " " +
							vq_test_error_field(m, 'M');
						const std::string detail = vq_test_error_field(m, 'D');

						lines.push_back(detail.empty() ? line : line + " | " + detail);
						break;
					}
				case 'D':
					{
						std::string row;

						for (const std::string &v : vq_test_row_values(m))
							row += (row.empty() ? "" : "|") + v;
						lines.push_back("D " + row);
						break;
					}
				case 'Z':
					lines.push_back("Z " + m.body);
					break;
				default:
					lines.push_back(std::string(1, m.type));
					break;
			}
		}
		return lines;
	}

	/* The one value of a text that ends in a one-row, one-column result. */
	std::string value(const std::string &sql)
	{
		const Lines lines = answer(sql);

		for (auto it = lines.rbegin(); it != lines.rend(); ++it)
			if (it->rfind("D ", 0) == 0)
				return it->substr(2);
		ADD_FAILURE() << sql << ": no row in " << ::testing::PrintToString(lines);
		return "";
	}

};

}								/* namespace */

/*
 * SET seed seeds the generator random() draws on, once per SET: the
 * sequence repeats after each SET, a RESET or a rolled-back SET seeds
 * nothing, and setseed() is the same generator.
 */
TEST_F(SettingHooksSessionTest, SetSeedRepeatsTheSequence)
{
	ASSERT_NO_FATAL_FAILURE(start());

	EXPECT_EQ(value("SHOW seed"), "unavailable");

	const std::string first = value("SET seed = 0.5; SELECT random()");
	const std::string second = value("SELECT random()");

	EXPECT_NE(first, second);
	EXPECT_EQ(value("SET seed = 0.5; SELECT random()"), first);
	EXPECT_EQ(value("SELECT setseed(0.5); SELECT random()"), first);

	/* the reset value comes from the defaults, which never seed */
	EXPECT_EQ(value("SET seed = 0.5; RESET seed; SELECT random()"), first);
	EXPECT_EQ(value("SELECT random()"), second);

	/* the rollback puts 0.5 back without seeding with it again */
	const std::string other_first = value("SET seed = -0.25; SELECT random()");
	const std::string other_second = value("SET seed = -0.25; SELECT random(); SELECT random()");

	EXPECT_NE(other_first, first);
	EXPECT_EQ(answer("SET seed = 0.5"), (Lines{"C SET", "Z I"}));
	EXPECT_EQ(answer("BEGIN; SET seed = -0.25; SELECT random(); ROLLBACK"),
			  (Lines{"C BEGIN", "C SET", "D " + other_first, "C SELECT 1", "C ROLLBACK", "Z I"}));
	EXPECT_EQ(value("SHOW seed"), "unavailable");
	EXPECT_EQ(value("SELECT random()"), other_second);

	EXPECT_EQ(answer("SET seed = 1.5"),
			  (Lines{"E 22023 1.5 is outside the valid range for parameter \"seed\" (-1 .. 1)", "Z I"}));
}

/* A seed from the configuration file seeds nothing: the session's first value is not the seeded one. */
TEST_F(SettingHooksSessionTest, ConfiguredSeedDoesNotSeed)
{
	ASSERT_NO_FATAL_FAILURE(start("seed = 0.5\n"));

	const std::string unseeded = value("SELECT random()");

	EXPECT_NE(value("SET seed = 0.5; SELECT random()"), unseeded);
}

/*
 * SET ROLE to the session's own superuser makes it the current role, shown
 * by SHOW role until SET ROLE NONE, the end of a SET LOCAL's transaction or
 * SET SESSION AUTHORIZATION; a role that does not exist is refused.
 */
TEST_F(SettingHooksSessionTest, SetRoleToTheSessionsSuperuser)
{
	ASSERT_NO_FATAL_FAILURE(start());

	const struct
	{
		const char *sql;
		Lines		answer;
	}			cases[] = {
		{"SHOW role", {"D none", "C SHOW", "Z I"}},
		{"SET ROLE vqsuper; SHOW role", {"C SET", "D vqsuper", "C SHOW", "Z I"}},
		{"SELECT current_user, session_user", {"D vqsuper|vqsuper", "C SELECT 1", "Z I"}},
		{"SET ROLE nosuch", {"E 42704 role \"nosuch\" does not exist", "Z I"}},
		{"SHOW role", {"D vqsuper", "C SHOW", "Z I"}},
		{"SET ROLE NONE; SHOW role", {"C SET", "D none", "C SHOW", "Z I"}},
		{"BEGIN; SET LOCAL ROLE vqsuper; SHOW role; COMMIT; SHOW role",
		 {"C BEGIN", "C SET", "D vqsuper", "C SHOW", "C COMMIT", "D none", "C SHOW", "Z I"}},
		/* the role's text stays, but the session authorization ended the SET ROLE */
		{"SET ROLE vqsuper; SET SESSION AUTHORIZATION vqsuper; SHOW role",
		 {"C SET", "C SET", "D none", "C SHOW", "Z I"}},
		{"SET SESSION AUTHORIZATION nosuch", {"E 42704 role \"nosuch\" does not exist", "Z I"}},
		{"SELECT current_user", {"D vqsuper", "C SELECT 1", "Z I"}},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.sql);
		EXPECT_EQ(answer(c.sql), c.answer);
	}
}

/*
 * Inside a transaction a tablespace setting that names a missing
 * tablespace is refused; existing and empty names pass.
 */
TEST_F(SettingHooksSessionTest, TablespaceSettingsNameExistingTablespaces)
{
	ASSERT_NO_FATAL_FAILURE(start());

	const struct
	{
		const char *sql;
		Lines		answer;
	}			cases[] = {
		{"SET default_tablespace = 'nope'",
		 {"E 22023 invalid value for parameter \"default_tablespace\": \"nope\" | Tablespace \"nope\" does not exist.",
		  "Z I"}},
		{"BEGIN; SET default_tablespace = 'nope'",
		 {"C BEGIN",
		  "E 22023 invalid value for parameter \"default_tablespace\": \"nope\" | Tablespace \"nope\" does not exist.",
		  "Z E"}},
		{"ROLLBACK", {"C ROLLBACK", "Z I"}},
		{"SET default_tablespace = vq_default; SHOW default_tablespace", {"C SET", "D vq_default", "C SHOW", "Z I"}},
		{"SET default_tablespace = ''; SHOW default_tablespace", {"C SET", "D ", "C SHOW", "Z I"}},
		{"SET temp_tablespaces = vq_default, nope", {"E 42704 tablespace \"nope\" does not exist", "Z I"}},
		{"SET temp_tablespaces = vq_default, '', vq_global; SHOW temp_tablespaces",
		 {"C SET", "D vq_default, \"\", vq_global", "C SHOW", "Z I"}},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.sql);
		EXPECT_EQ(answer(c.sql), c.answer);
	}
}

/* The configuration file is read outside any transaction: its names are kept unresolved. */
TEST_F(SettingHooksSessionTest, ConfiguredTablespacesAreNotLookedUp)
{
	ASSERT_NO_FATAL_FAILURE(start("default_tablespace = 'nope'\ntemp_tablespaces = 'nope, vq_default'\n"));

	EXPECT_EQ(value("SHOW default_tablespace"), "nope");
	EXPECT_EQ(value("SHOW temp_tablespaces"), "nope, vq_default");
}
