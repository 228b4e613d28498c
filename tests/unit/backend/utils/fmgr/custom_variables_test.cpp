/*
 * Custom variables of a plug-in: the values set on their placeholders
 * before the plug-in is loaded are carried over, checked by the real
 * variables, with only warnings for what they reject.
 */
#include "fmgr_test_support.h"
#include "vq_test_death.h"
#include "guc_test_support.h"
#include "vq_test_child.h"

#include "utils/custom_variables.h"

namespace
{
class CustomVariablesTest : public GucTest
{
};

void
set_value(const char *name, const char *value, GucContext context, ConfigSetAction action)
{
	(void) set_config_option(name, value, context, VQC_S_SESSION, action, true, ERROR);
}
}

/*
 * Defined variables stay in the registry, and the plug-in stays loaded, for
 * the life of the process: each test runs in a process of its own.
 */
TEST_F(CustomVariablesTest, PlaceholderValuesCarriedOverAtDefinition)
{
	if (!vq_test_in_fresh_process())
		return;

	XactDriver xact;

	/* Before the plug-in: placeholders take any text from anybody. */
	set_value("myext.level", "5", VQC_USERSET, GUC_ACTION_SET);
	set_value("myext.secret", "opensesame", VQC_USERSET, GUC_ACTION_SET);
	set_value("myext.unclaimed", "x", VQC_USERSET, GUC_ACTION_SET);
	EXPECT_NE(guc_record("myext.level")->flags & CVF_PLACEHOLDER, 0);
	xact.begin();
	set_value("myext.depth", "2", VQC_USERSET, GUC_ACTION_LOCAL);

	ReportRecorder reports;

	load_file(fixture_path("custom_vars.so").c_str(), false);

	/* Out of range: a warning, and the boot value stays. */
	EXPECT_TRUE(reports.has("5 is outside the valid range for parameter \"myext.level\" (0 .. 3)"));
	EXPECT_EQ(guc_value("myext.level"), "1");
	EXPECT_EQ(guc_record("myext.level")->vartype, VQC_INT);
	EXPECT_EQ(guc_record("myext.level")->flags & CVF_PLACEHOLDER, 0);

	/* Superuser-only, set by an ordinary user: refused with a warning. */
	EXPECT_EQ(guc_value("myext.secret"), "none");
	bool		refused = false;

	for (const auto &r : reports.reports)
		refused |= r.elevel == WARNING && r.message.find("myext.secret") != std::string::npos;
	EXPECT_TRUE(refused);

	/* The unclaimed placeholder of the prefix is reported and stays. */
	EXPECT_TRUE(reports.has("unrecognized configuration parameter \"myext.unclaimed\""));
	EXPECT_NE(guc_record("myext.unclaimed")->flags & CVF_PLACEHOLDER, 0);

	/* pljava.classpath is superuser-only whatever its definition says. */
	EXPECT_EQ(guc_record("pljava.classpath")->context, VQC_SUSET);

	/* SET LOCAL before the load: a local value of the real variable, undone at commit. */
	EXPECT_EQ(guc_value("myext.depth"), "2");
	xact.commit();
	EXPECT_EQ(guc_value("myext.depth"), "0");

	/* A second definition of the same name is an internal error. */
	int			again;
	CaughtError e = catch_error([&] {
		DefineCustomIntVariable("myext.level", "Level.", nullptr, &again, 1, 0, 3, VQC_USERSET,
								0, nullptr, nullptr, nullptr);
	});

	EXPECT_EQ(e.message, "attempt to redefine parameter \"myext.level\"");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_INTERNAL_ERROR);
}

TEST_F(CustomVariablesTest, DefinitionWithoutPlaceholderAndLateVqmasterVariables)
{
	/* As above; besides, the variables defined here point into this test's frame. */
	if (!vq_test_in_fresh_process())
		return;

	int			value = -1;

	DefineCustomIntVariable("otherext.count", "Count.", nullptr, &value, 7, 0, 100, VQC_USERSET,
							0, nullptr, nullptr, nullptr);
	EXPECT_EQ(value, 7);
	EXPECT_EQ(guc_record("otherext.count")->group, CUSTOM_OPTIONS);
	set_value("otherext.count", "42", VQC_USERSET, GUC_ACTION_SET);
	EXPECT_EQ(value, 42);

	/* A committed session value of a placeholder (outside any transaction). */
	set_value("thirdext.mode", "on", VQC_USERSET, GUC_ACTION_SET);

	bool		mode = false;

	DefineCustomBoolVariable("thirdext.mode", "Mode.", nullptr, &mode, false, VQC_USERSET, 0,
							 nullptr, nullptr, nullptr);
	EXPECT_TRUE(mode);
	EXPECT_EQ(guc_record("thirdext.mode")->stack, nullptr);
}

TEST(CustomVariablesDeathTest, VqmasterVariableAfterStartupIsFatal)
{
	ScopedDeathTestStyle death_style("threadsafe");
	EXPECT_EXIT(
		{
			InitializeGUCOptions();
			int			value;

			DefineCustomIntVariable("lateext.size", "Size.", nullptr, &value, 1, 0, 10,
									VQC_VQMASTER, 0, nullptr, nullptr, nullptr);
		},
		::testing::ExitedWithCode(1), "cannot create VQC_VQMASTER variables after startup");
}
