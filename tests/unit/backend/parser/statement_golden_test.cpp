/*
 * statement_golden_test.cpp
 *	  The Query texts of a set of statement shapes through parse_analyze
 *	  (golden/statement.golden): pairs of lines "sql: " with the statement
 *	  and "query: " with the node text of its Query, locations removed.  The
 *	  statements run over the analysis harness's tables and t1(x int4,
 *	  y int4).  With VQ_UPDATE_GOLDEN set in the environment the file is
 *	  rewritten from what the analysis gives, for review.
 */
#include "vq_analysis_harness.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "catalog/vq_type_oids.h"

namespace
{

class StatementGoldenTest : public VqAnalysisTest
{
protected:
	void SetUp() override
	{
		VqAnalysisTest::SetUp();
		if (HasFatalFailure())
			return;
		make_case_tables();
		make_table("t1", {{"x", type_oid::int4}, {"y", type_oid::int4}});
	}
};

}								/* namespace */

TEST_F(StatementGoldenTest, QueryShapes)
{
	std::string path = std::string(VQ_PARSER_GOLDEN_DIR) + "/statement.golden";
	std::ifstream in(path);

	ASSERT_TRUE(in.good()) << path;

	bool		update = getenv("VQ_UPDATE_GOLDEN") != nullptr;
	std::ostringstream updated;
	std::string line;
	std::string sql;
	int			cases = 0;

	while (std::getline(in, line))
	{
		if (line.rfind("sql: ", 0) == 0)
		{
			sql = line.substr(5);
			updated << line << "\n";
		}
		else if (line.rfind("query: ", 0) == 0)
		{
			std::string text = analyze_statement(sql.c_str());

			/* a shape is a Query, never an error report */
			EXPECT_EQ(text.rfind("{QUERY ", 0), 0u) << sql << "\n" << text;
			if (update)
				updated << "query: " << text << "\n";
			else
				EXPECT_EQ(text, line.substr(7)) << sql;
			cases++;
		}
		else
			updated << line << "\n";
	}
	EXPECT_GT(cases, 0) << path;
	if (update)
	{
		in.close();
		std::ofstream out(path);

		out << updated.str();
	}
}
