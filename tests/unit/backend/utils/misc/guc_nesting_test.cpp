/*
 * guc_nesting_test.cpp
 *	  Nesting of values per transaction, subtransaction and function call:
 *	  scenarios of SET, SET LOCAL and function SET clauses, ended by commit
 *	  or abort at each level, run on the transaction stand-in and checked
 *	  against the value and source that remain.
 */
#include "guc_test_support.h"

#include <deque>

namespace
{

/*
 * One step of a scenario, on work_mem (an integer) or search_path (a
 * string, whose values are shared between the stack and the variable):
 *   B begin transaction, C commit, A abort,
 *   S begin subtransaction, R release (commit) it, X roll it back,
 *   F enter a function whose SET clause sets the variable to the value,
 *   f return from the function normally, E leave it by an error,
 *   s set value, l set local value, r reset,
 *   d a default from a database setting (source database),
 *   ? expect the value now.
 */
struct Step
{
	char		op;
	const char *value;
};

struct Scenario
{
	const char *what;
	std::vector<Step> steps;
	const char *final_value;	/* after the last step, outside any transaction */
	GucSource	final_source;
};

void
run_steps(const char *name, const Scenario &sc)
{
	XactDriver	xact;

	for (size_t i = 0; i < sc.steps.size(); i++)
	{
		const Step &step = sc.steps[i];
		const std::string where = std::string(sc.what) + ", step " + std::to_string(i + 1) +
			" '" + step.op + "'";

		switch (step.op)
		{
			case 'B':
				xact.begin();
				break;
			case 'C':
				xact.commit();
				break;
			case 'A':
				xact.abort();
				break;
			case 'S':
				xact.begin_sub();
				break;
			case 'R':
				xact.commit_sub();
				break;
			case 'X':
				xact.abort_sub();
				break;
			case 'F':
				xact.begin_sub();
				ASSERT_EQ(set_config_option(name, step.value, VQC_USERSET, VQC_S_SESSION,
											GUC_ACTION_SAVE, true, 0), 1) << where;
				break;
			case 'f':
				xact.commit_sub();
				break;
			case 'E':
				xact.abort_sub();
				break;
			case 's':
			case 'l':
			case 'r':
				ASSERT_EQ(set_config_option(name, step.op == 'r' ? nullptr : step.value,
											VQC_USERSET, VQC_S_SESSION,
											step.op == 'l' ? GUC_ACTION_LOCAL : GUC_ACTION_SET,
											true, 0), 1) << where;
				break;
			case 'd':
				(void) set_config_option(name, step.value, VQC_USERSET, VQC_S_DATABASE,
										 GUC_ACTION_SET, true, 0);
				break;
			case '?':
				EXPECT_EQ(guc_value(name), step.value) << name << ": " << where;
				break;
			default:
				FAIL() << "bad step " << step.op;
		}
	}
	ASSERT_FALSE(xact.in_transaction()) << sc.what;
	EXPECT_EQ(GUCNestLevel, 0) << sc.what;
	EXPECT_EQ(guc_value(name), sc.final_value) << name << ": " << sc.what;
	EXPECT_EQ(guc_source(name), sc.final_source) << name << ": " << sc.what;
	EXPECT_EQ(guc_record(name)->stack, nullptr) << name << ": " << sc.what;
}

class NestingTest : public GucTest
{
protected:
	void TearDown() override
	{
		guc_restore_boot("work_mem");
		guc_restore_boot("search_path");
		GucTest::TearDown();
	}
};

/* Values are written for work_mem; search_path uses the same texts as names. */
const std::vector<Scenario> &
scenarios()
{
	static const std::vector<Scenario> all = {
		{"SET, commit", {{'B'}, {'s', "2048"}, {'C'}}, "2048", VQC_S_SESSION},
		{"SET, abort", {{'B'}, {'s', "2048"}, {'A'}}, "1024", VQC_S_DEFAULT},
		{"SET LOCAL, commit", {{'B'}, {'l', "2048"}, {'?', "2048"}, {'C'}}, "1024",
		 VQC_S_DEFAULT},
		{"SET LOCAL, abort", {{'B'}, {'l', "2048"}, {'A'}}, "1024", VQC_S_DEFAULT},
		{"SET then SET LOCAL, commit",
		 {{'B'}, {'s', "2048"}, {'l', "4096"}, {'?', "4096"}, {'C'}}, "2048", VQC_S_SESSION},
		{"SET LOCAL then SET, commit", {{'B'}, {'l', "4096"}, {'s', "2048"}, {'C'}}, "2048",
		 VQC_S_SESSION},
		{"SET, SET LOCAL, SET again, commit",
		 {{'B'}, {'s', "2048"}, {'l', "4096"}, {'s', "3072"}, {'C'}}, "3072", VQC_S_SESSION},
		{"SET in a rolled-back subtransaction",
		 {{'B'}, {'s', "2048"}, {'S'}, {'s', "4096"}, {'X'}, {'?', "2048"}, {'C'}}, "2048",
		 VQC_S_SESSION},
		{"SET in a released subtransaction survives the commit",
		 {{'B'}, {'S'}, {'s', "4096"}, {'R'}, {'?', "4096"}, {'C'}}, "4096", VQC_S_SESSION},
		{"SET in a released subtransaction, outer abort",
		 {{'B'}, {'S'}, {'s', "4096"}, {'R'}, {'A'}}, "1024", VQC_S_DEFAULT},
		{"SET LOCAL in a released subtransaction ends with the transaction",
		 {{'B'}, {'S'}, {'l', "4096"}, {'R'}, {'?', "4096"}, {'C'}}, "1024", VQC_S_DEFAULT},
		{"outer SET, inner SET LOCAL released: the outer SET survives",
		 {{'B'}, {'s', "2048"}, {'S'}, {'l', "4096"}, {'R'}, {'?', "4096"}, {'C'}}, "2048",
		 VQC_S_SESSION},
		{"outer SET, inner SET then SET LOCAL released",
		 {{'B'}, {'s', "2048"}, {'S'}, {'s', "3072"}, {'l', "4096"}, {'R'}, {'?', "4096"},
		  {'C'}},
		 "3072", VQC_S_SESSION},
		{"nested subtransactions released one by one",
		 {{'B'}, {'S'}, {'S'}, {'s', "4096"}, {'R'}, {'R'}, {'C'}}, "4096", VQC_S_SESSION},
		{"SET two levels down, middle level untouched, inner rolled back",
		 {{'B'}, {'s', "2048"}, {'S'}, {'S'}, {'s', "4096"}, {'X'}, {'R'}, {'C'}}, "2048",
		 VQC_S_SESSION},
		{"function SET clause is undone on return",
		 {{'B'}, {'F', "4096"}, {'?', "4096"}, {'f'}, {'?', "1024"}, {'C'}}, "1024",
		 VQC_S_DEFAULT},
		{"function SET clause is undone on error",
		 {{'B'}, {'s', "2048"}, {'F', "4096"}, {'E'}, {'?', "2048"}, {'C'}}, "2048",
		 VQC_S_SESSION},
		{"SET LOCAL inside a function with a SET clause is undone on return",
		 {{'B'}, {'F', "4096"}, {'l', "3072"}, {'f'}, {'?', "1024"}, {'C'}}, "1024",
		 VQC_S_DEFAULT},
		{"plain SET inside a function outlives the call",
		 {{'B'}, {'F', "4096"}, {'s', "3072"}, {'f'}, {'?', "3072"}, {'C'}}, "3072",
		 VQC_S_SESSION},
		{"plain SET inside a function, transaction aborts",
		 {{'B'}, {'F', "4096"}, {'s', "3072"}, {'f'}, {'A'}}, "1024", VQC_S_DEFAULT},
		{"RESET in a transaction returns to the reset value",
		 {{'B'}, {'s', "2048"}, {'C'}, {'B'}, {'r'}, {'?', "1024"}, {'C'}}, "1024",
		 VQC_S_DEFAULT},
		{"database default after SET becomes the reset value",
		 {{'B'}, {'s', "2048"}, {'C'}, {'d', "3072"}, {'?', "2048"}, {'B'}, {'r'}, {'C'}},
		 "3072", VQC_S_DATABASE},
		{"database default inside a transaction updates the saved value",
		 {{'B'}, {'s', "2048"}, {'d', "3072"}, {'A'}}, "3072", VQC_S_DATABASE},
	};
	return all;
}

TEST_F(NestingTest, ScenariosOnAnIntegerSetting)
{
	for (const Scenario &sc : scenarios())
	{
		run_steps("work_mem", sc);
		guc_restore_boot("work_mem");
	}
}

TEST_F(NestingTest, ScenariosOnAStringSetting)
{
	/* The same scenarios with search_path: strings shared by stack entries must stay valid. */
	for (const Scenario &sc : scenarios())
	{
		Scenario	str = sc;
		static std::deque<std::string> keep;	/* stable addresses */

		auto as_name = [](const char *v) -> const char * {
			if (v == nullptr)
				return nullptr;
			if (strcmp(v, "1024") == 0)
				return "\"$user\",public";
			keep.push_back(std::string("s") + v);
			return keep.back().c_str();
		};
		for (Step &step : str.steps)
			step.value = as_name(step.value);
		str.final_value = as_name(sc.final_value);
		run_steps("search_path", str);
		guc_restore_boot("search_path");
	}
}

TEST_F(NestingTest, StartWarnsAboutALeftoverLevel)
{
	ReportRecorder rec;

	GUCNestLevel = 2;
	vq_test_start_command();
	EXPECT_EQ(rec.messages_at(WARNING),
			  (std::vector<std::string>{"GUC nest level = 2 at transaction start"}));
	EXPECT_EQ(GUCNestLevel, 1);
	vq_test_abort_command();
	EXPECT_EQ(GUCNestLevel, 0);
}

TEST_F(NestingTest, OutsideATransactionNothingIsStacked)
{
	SetConfigOption("work_mem", "2048", VQC_USERSET, VQC_S_SESSION);
	EXPECT_EQ(guc_record("work_mem")->stack, nullptr);
	EXPECT_EQ(work_mem, 2048);
}

}							/* namespace */
