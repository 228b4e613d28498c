/*
 * kept_answers_test.cpp
 *	  The kept answers' table wires each catalog cache, the relation cache
 *	  and the reset to exactly the rows that name them: a case table of
 *	  messages, each with the kept answers it must reach, checked through
 *	  the rows' forget counts (every other row's count must stay).  The
 *	  rows' routines run with nothing kept, as at the start of a process.
 */
#include "vq_test.h"

#include <map>
#include <set>
#include <string>
#include <vector>

#include "catalog/vq_syscache_table.h"
#include "utils/inval.h"
#include "utils/kept_answers.h"

namespace
{

std::map<std::string, int64>
counts()
{
	std::map<std::string, int64> out;

	for (int r = 0; r < kVqKeptAnswerCount; r++)
		out[kVqKeptAnswers[r].name] = vq_kept_answer_forget_count(kVqKeptAnswers[r].name);
	return out;
}

/* The rows whose counts grew, with how much. */
std::map<std::string, int64>
grown(const std::map<std::string, int64> &before, const std::map<std::string, int64> &after)
{
	std::map<std::string, int64> out;

	for (const auto &[name, n] : after)
		if (n != before.at(name))
			out[name] = n - before.at(name);
	return out;
}

struct CacheCase
{
	int			cacheid;
	std::set<std::string> told;
};

TEST(KeptAnswersTest, EachCatalogCacheReachesTheRowsThatNameIt)
{
	const std::vector<CacheCase> cases = {
		{TypeByOid, {"type rows", "debug printer lookups", "coercion pathways"}},
		{FunctionByOid, {"plans by relations and functions", "debug printer lookups", "function planning facts",
						 "folded function facts"}},
		{OperatorFamilyMemberByOperator, {"plans by schemas and operators", "b-tree proof operators",
										  "operator family memberships"}},
		{OperatorByOid, {"plans by schemas and operators", "operator rows"}},
		{CastBySourceTarget, {"coercion pathways", "operator lookups"}},
		{SchemaByOid, {"plans by schemas and operators", "base search path"}},
		{RoleByOid, {"superuser of the last role"}},
		{RoleMembershipByRole, {"role memberships"}},
		{TablespaceByOid, {"tablespace options"}},
		{EventTriggerByOid, {"event triggers"}},
		{AttributeByNumber, {"column options"}},
		{ConstraintByOid, {"foreign key constraint facts"}},
		{StatisticByRelationAttribute, {"relations with statistics"}},
		{TextSearchParserByOid, {"text search parsers"}},
		{TextSearchTemplateByOid, {"text search dictionaries"}},
		{TextSearchConfigMapByKey, {"text search configurations"}},
		{AccessMethodByName, {}},
	};

	for (const CacheCase &c : cases)
	{
		SCOPED_TRACE(c.cacheid);
		for (uint32 hash : {0u, 12345u})
		{
			const auto	before = counts();

			CallSyscacheCallbacks(c.cacheid, hash);

			std::map<std::string, int64> expected;

			for (const std::string &name : c.told)
				expected[name] = 1;
			EXPECT_EQ(grown(before, counts()), expected);
		}
	}
}

TEST(KeptAnswersTest, RelationRebuildsAndResetsReachTheirRows)
{
	auto		before = counts();

	vq_kept_answers_relation_changed(InvalidOid);
	vq_kept_answers_relation_changed(16384);
	EXPECT_EQ(grown(before, counts()), (std::map<std::string, int64>{{"plans by relations and functions", 2},
																	  {"type cache records", 2},
																	  {"debug printer lookups", 2}}));

	/* A reset tells each row once per cache it names and once for the relation cache. */
	before = counts();
	vq_kept_answers_all_changed();

	const auto	after = counts();

	EXPECT_EQ(after.at("debug printer lookups") - before.at("debug printer lookups"), 3);
	EXPECT_EQ(after.at("text search configurations") - before.at("text search configurations"), 2);
	EXPECT_EQ(after.at("type cache records") - before.at("type cache records"), 1);
	EXPECT_EQ(after.at("superuser of the last role") - before.at("superuser of the last role"), 1);
	EXPECT_EQ(after.at("kept statements"), before.at("kept statements"));
	EXPECT_EQ(after.at("unnamed portal"), before.at("unnamed portal"));
}

TEST(KeptAnswersTest, AnUnknownNameHasNoCount)
{
	EXPECT_EQ(vq_kept_answer_forget_count("no such answer"), -1);
	EXPECT_EQ(kVqKeptAnswerCount, 29);
}

}								/* namespace */
