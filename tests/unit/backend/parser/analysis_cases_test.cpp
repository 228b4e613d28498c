/*
 * analysis_cases_test.cpp
 *	  SQL through the analysis harness: the target-list limit, error
 *	  positions in characters, typed constants of literals, parameters with
 *	  fixed and deduced types, and array subscripts.
 */
#include "vq_analysis_harness.h"

#include <string>
#include <vector>

#include "catalog/vq_type_oids.h"

namespace
{

class AnalysisCaseTest : public VqAnalysisTest
{
protected:
	void SetUp() override
	{
		VqAnalysisTest::SetUp();
		if (HasFatalFailure())
			return;
		make_case_tables();
		make_table("ta", {{"x", type_oid::_int4}, {"t", type_oid::text}});
	}
};

/* The values of every " :name " field of a node text, in order (up to a blank or a brace). */
std::vector<std::string>
fields(const std::string &text, const char *name)
{
	std::vector<std::string> values;
	const std::string key = std::string(" :") + name + " ";

	for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1))
	{
		size_t		start = at + key.size();
		size_t		end = text.find_first_of(" }", start);

		values.push_back(text.substr(start, end - start));
	}
	return values;
}

std::string
oid_text(Oid oid)
{
	return std::to_string(oid);
}

/* "SELECT 1, 1, ..." with n items. */
std::string
select_of(int n)
{
	std::string sql = "SELECT 1";

	for (int i = 1; i < n; i++)
		sql += ", 1";
	return sql;
}

}								/* namespace */

TEST_F(AnalysisCaseTest, TargetListLimit)
{
	std::string ok = analyze(select_of(1664).c_str());

	EXPECT_EQ(fields(ok, "resno").size(), 1664u) << ok.substr(0, 200);
	EXPECT_EQ(fields(ok, "resno").back(), "1664");
	EXPECT_EQ(analyze(select_of(1665).c_str()),
			  "ERROR 54000: target lists can have at most 1664 entries");
}

TEST_F(AnalysisCaseTest, ErrorPositionsCountCharacters)
{
	expect_cases({
		/* nosuch starts at byte 15, character 14 */
		{"SELECT '\xC3\xA9\xC3\xA9', nosuch FROM t2", "ERROR 42703: column \"nosuch\" does not exist\nPOSITION: 14"},
		{"SELECT 'ee', nosuch FROM t2", "ERROR 42703: column \"nosuch\" does not exist\nPOSITION: 14"},
		{"SELECT 1, '\xC3\xA9', B'12'", "ERROR 22P02: \"2\" is not a valid binary digit\nPOSITION: 16"},
		{"SELECT B'102'", "ERROR 22P02: \"2\" is not a valid binary digit\nPOSITION: 8"},
		/* the numeric input's refusal points at the literal too */
		{"SELECT 1, 1e1000000",
		 "ERROR 22P02: invalid input syntax for type numeric: \"1e1000000\"\nPOSITION: 11"},
	});
}

TEST_F(AnalysisCaseTest, ConstantsOfLiterals)
{
	const struct
	{
		const char *sql;
		Oid			type;
		const char *len;
		const char *byval;
	}			cases[] = {
		{"SELECT 2147483647", type_oid::int4, "4", "true"},
		{"SELECT 2147483648", type_oid::int8, "8", "false"},
		{"SELECT 9223372036854775807", type_oid::int8, "8", "false"},
		{"SELECT 9223372036854775808", type_oid::numeric, "-1", "false"},
		{"SELECT 1.5", type_oid::numeric, "-1", "false"},
		{"SELECT 1e3", type_oid::numeric, "-1", "false"},
		{"SELECT B'101'", type_oid::bit, "-1", "false"},
		/* a null cast at analysis is a typed constant */
		{"SELECT NULL::int4", type_oid::int4, "4", "true"},
	};

	for (const auto &c : cases)
	{
		std::string text = analyze(c.sql);

		EXPECT_EQ(fields(text, "consttype"), std::vector<std::string>{oid_text(c.type)}) << c.sql << "\n" << text;
		EXPECT_EQ(fields(text, "constlen"), std::vector<std::string>{c.len}) << c.sql;
		EXPECT_EQ(fields(text, "constbyval"), std::vector<std::string>{c.byval}) << c.sql;
		EXPECT_EQ(fields(text, "consttypmod"), std::vector<std::string>{"-1"}) << c.sql;
	}
}

TEST_F(AnalysisCaseTest, FixedParameterTypes)
{
	const std::vector<Oid> types = {type_oid::int4, InvalidOid, type_oid::text};
	const struct
	{
		const char *sql;
		std::vector<std::string> paramtypes;
		const char *error;
	}			cases[] = {
		{"SELECT $1, $3", {oid_text(type_oid::int4), oid_text(type_oid::text)}, nullptr},
		{"SELECT $2", {}, "ERROR 42P02: there is no parameter $2\nPOSITION: 8"},
		{"SELECT 1, $4", {}, "ERROR 42P02: there is no parameter $4\nPOSITION: 11"},
		{"SELECT a FROM t2 WHERE a = $1", {oid_text(type_oid::int4)}, nullptr},
	};

	for (const auto &c : cases)
	{
		std::string text = analyze_fixed(c.sql, types);

		if (c.error != nullptr)
			EXPECT_EQ(text, c.error) << c.sql;
		else
			EXPECT_EQ(fields(text, "paramtype"), c.paramtypes) << c.sql << "\n" << text;
	}

	/* without parameter types $1 is refused by expression analysis */
	EXPECT_EQ(analyze("SELECT $1"), "ERROR 42P02: there is no parameter $1\nPOSITION: 8");
}

TEST_F(AnalysisCaseTest, DeducedParameterTypes)
{
	const Oid	unknown = type_oid::unknown;
	const struct
	{
		const char *sql;
		std::vector<Oid> deduced;
		const char *error;
	}			cases[] = {
		{"SELECT $3", {InvalidOid, InvalidOid, unknown}, nullptr},
		{"SELECT $1", {unknown}, nullptr},
		{"SELECT a FROM t2 WHERE a = $2", {InvalidOid, type_oid::int4}, nullptr},
		{"SELECT $1::integer, $1", {type_oid::int4}, nullptr},
		{"SELECT $1, $1::integer", {type_oid::int4},
		 "ERROR 42P08: could not determine data type of parameter $1\nPOSITION: 8"},
		/* repeat(text, integer): the first use fixes text, the second wants integer */
		{"SELECT repeat($1, $1)", {type_oid::text},
		 "ERROR 42P08: inconsistent types deduced for parameter $1\nDETAIL: text versus integer\nPOSITION: 19"},
		{"SELECT x[$1] FROM ta", {type_oid::int4}, nullptr},
		/* once fixed, later references are made with the type: the operator lookup refuses */
		{"SELECT $1 = 1 AND $1 = 'x'::text", {type_oid::int4},
		 "ERROR 42883: operator does not exist: integer = text\nHINT: No operator matches the given "
		 "name and argument type(s). You might need to add explicit type casts.\nPOSITION: 22"},
		/* beyond the highest number whose type array an int can size */
		{"SELECT $536870912", {}, "ERROR 42P02: there is no parameter $536870912\nPOSITION: 8"},
		{"SELECT $0", {}, "ERROR 42P02: there is no parameter $0\nPOSITION: 8"},
	};

	for (const auto &c : cases)
	{
		std::vector<Oid> types;
		std::string text = analyze_deduced(c.sql, &types);

		if (c.error != nullptr)
			EXPECT_EQ(text, c.error) << c.sql;
		else
			EXPECT_EQ(text.rfind("ERROR", 0), std::string::npos) << c.sql << "\n" << text;
		EXPECT_EQ(types, c.deduced) << c.sql;
	}

	/* a number past what the protocol's Bind carries grows the array to it */
	std::vector<Oid> types;

	EXPECT_EQ(analyze_deduced("SELECT $65536", &types).rfind("ERROR", 0), std::string::npos);
	ASSERT_EQ(types.size(), 65536u);
	EXPECT_EQ(types.back(), unknown);
	EXPECT_EQ(types.front(), InvalidOid);
}

/* The node text of an int4 constant n (a small non-negative one). */
std::string
int4_const(int n)
{
	return "{CONST :consttype " + oid_text(type_oid::int4) +
		" :consttypmod -1 :constcollid 0 :constlen 4 :constbyval true :constisnull false"
		" :constvalue 4 [ " + std::to_string(n) + " 0 0 0 0 0 0 0 ]}";
}

/* The node text of a list of int4 constants; "<>" when empty. */
std::string
int4_list(const std::vector<int> &values)
{
	if (values.empty())
		return "<>";

	std::string out = "(";

	for (size_t i = 0; i < values.size(); i++)
		out += (i > 0 ? " " : "") + int4_const(values[i]);
	return out + ")";
}

TEST_F(AnalysisCaseTest, Subscripts)
{
	/* ta.x is int4[], column 1 of the only entry */
	const std::string x = "{VAR :varno 1 :varattno 1 :vartype " + oid_text(type_oid::_int4) +
		" :vartypmod -1 :varcollid 0 :varlevelsup 0 :varnoold 1 :varoattno 1}";
	const struct
	{
		const char *sql;
		std::vector<int> upper;
		std::vector<int> lower;
		const char *error;
	}			cases[] = {
		{"SELECT x[1] FROM ta", {1}, {}, nullptr},
		{"SELECT x[2][3] FROM ta", {2, 3}, {}, nullptr},
		/* one bound makes every subscript a slice: a missing lower bound is 1 */
		{"SELECT x[1:2][3] FROM ta", {2, 3}, {1, 1}, nullptr},
		{"SELECT x[2][3:4] FROM ta", {2, 4}, {1, 3}, nullptr},
		/* an untyped literal becomes an integer */
		{"SELECT x['4'] FROM ta", {4}, {}, nullptr},
		{"SELECT t[1] FROM ta", {}, {},
		 "ERROR 42804: cannot subscript type text because it is not an array"},
		{"SELECT x[true] FROM ta", {}, {},
		 "ERROR 42804: array subscript must have type integer\nPOSITION: 10"},
		{"SELECT x[1:true] FROM ta", {}, {},
		 "ERROR 42804: array subscript must have type integer\nPOSITION: 12"},
		{"SELECT x['a'] FROM ta", {}, {},
		 "ERROR 22P02: invalid input syntax for integer: \"a\"\nPOSITION: 10"},
	};

	for (const auto &c : cases)
	{
		std::string expected = c.error != nullptr ? c.error :
			"({TARGETENTRY :expr {ARRAYREF :refarraytype " + oid_text(type_oid::_int4) +
			" :refelemtype " + oid_text(type_oid::int4) +
			" :reftypmod -1 :refcollid 0 :refupperindexpr " + int4_list(c.upper) +
			" :reflowerindexpr " + int4_list(c.lower) + " :refexpr " + x +
			" :refassgnexpr <>} :resno 1 :resname x :ressortgroupref 0 :resorigtbl 0"
			" :resorigcol 0 :resjunk false})";

		EXPECT_EQ(analyze(c.sql), expected) << c.sql;
	}
}


TEST_F(AnalysisCaseTest, SubSelectsAreAnalysedAsStatements)
{
	/* a sub-select becomes the Query of its sub-link, one level down */
	const struct
	{
		const char *sql;
		const char *sublink;
	}			cases[] = {
		{"SELECT (SELECT 1)", "{SUBLINK :subLinkType 4 "},
		{"SELECT a FROM t2 WHERE EXISTS (SELECT 1)", "{SUBLINK :subLinkType 0 "},
		{"SELECT a FROM t2 WHERE a IN (SELECT 1)", "{SUBLINK :subLinkType 2 "},
	};

	for (const auto &c : cases)
	{
		std::string text = analyze(c.sql);

		EXPECT_NE(text.find(c.sublink), std::string::npos) << c.sql << "\n" << text;
		EXPECT_NE(text.find(":subselect {QUERY :commandType 1 "), std::string::npos) << c.sql;
	}
}

