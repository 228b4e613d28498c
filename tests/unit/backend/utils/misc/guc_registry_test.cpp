/*
 * guc_registry_test.cpp
 *	  The registry of configuration variables: its contents, lookup by name,
 *	  placeholders, the parsing of integers and reals with units, enum
 *	  lookups, and the display of values with units.
 */
#include "guc_test_support.h"
#include "vq_test_death.h"
#include "vq_test_child.h"
#include "optimizer/cost.h"

#include <cfloat>
#include <map>
#include <set>

namespace
{

class RegistryTest : public GucTest
{
};

// The walk covers the whole registry array. Placeholders are passed over because code outside the
// built-in tables can add them, and the fixed counts at the end would then depend on what ran
// before in the process.
TEST_F(RegistryTest, HoldsEveryBuiltInSettingOnceInNameOrder)
{
	std::map<ConfigType, int> per_type;
	int			builtin = 0;
	ConfigVariableCommon **vars = get_guc_variables();

	for (int i = 0; i < GetNumConfigOptions(); i++)
	{
		if (vars[i]->flags & CVF_PLACEHOLDER)
			continue;
		builtin++;
		per_type[vars[i]->vartype]++;
		EXPECT_NE(vars[i]->short_desc, nullptr) << vars[i]->name;
		EXPECT_GE(vars[i]->group, UNGROUPED) << vars[i]->name;
		EXPECT_LE(vars[i]->group, DEVELOPER_OPTIONS) << vars[i]->name;
		// The left neighbour may be a placeholder, so order is checked across the whole array and
		// not just among built-in settings. The comparison must be strictly below zero, which
		// makes a duplicate name fail as well as a misplaced one.
		if (i > 0)
		{
			EXPECT_LT(config_name_compare(vars[i - 1]->name, vars[i]->name), 0)
				<< vars[i - 1]->name << " before " << vars[i]->name;
		}
	}
	// The total is the sum of the counts per type: 70 + 85 + 13 + 49 + 19 = 236. Adding or
	// removing a setting therefore means changing this number and the one for its type.
	EXPECT_EQ(builtin, 236);
	EXPECT_EQ(per_type[VQC_BOOL], 70);
	EXPECT_EQ(per_type[VQC_INT], 85);
	EXPECT_EQ(per_type[VQC_REAL], 13);
	EXPECT_EQ(per_type[VQC_STRING], 49);
	EXPECT_EQ(per_type[VQC_ENUM], 19);
}

TEST_F(RegistryTest, NameComparisonFoldsOnlyAsciiLetters)
{
	EXPECT_EQ(config_name_compare("Shared_Buffers", "shared_buffers"), 0);
	EXPECT_LT(config_name_compare("abc", "abd"), 0);
	// When one name is a prefix of the other, the longer one sorts later. Only the sign of the
	// result is tested, not its size.
	EXPECT_GT(config_name_compare("abcd", "abc"), 0);
	EXPECT_LT(config_name_compare("abc", "abcd"), 0);
	/* '_' (0x5F) sorts after the folded capitals but before lower case. */
	EXPECT_LT(config_name_compare("a_", "aa"), 0);
	// The capital A folds to a, so the first bytes are equal and the second decides: 0x5F for the
	// underscore is below 0x61 for a.
	EXPECT_LT(config_name_compare("A_", "aa"), 0);
	/* Bytes above 0x7F are signed: they sort first. */
	EXPECT_LT(config_name_compare("a\xc3", "aa"), 0);
}

TEST_F(RegistryTest, LookupIgnoresCaseAndKnowsRetiredNames)
{
	ConfigVariableCommon *sb = find_config_variable("shared_buffers", false, ERROR);

	ASSERT_NE(sb, nullptr);
	// Comparing pointers and not names shows that each spelling reaches the same record, not a
	// copy of it.
	EXPECT_EQ(find_config_variable("SHARED_BUFFERS", false, ERROR), sb);
	EXPECT_EQ(find_config_variable("Shared_Buffers", false, ERROR), sb);
	// A retired name yields the record of its successor, so the name field holds the current
	// spelling and not the one asked for.
	EXPECT_STREQ(find_config_variable("sort_mem", false, ERROR)->name, "work_mem");
	EXPECT_STREQ(find_config_variable("vacuum_mem", false, ERROR)->name, "maintenance_work_mem");
	EXPECT_STREQ(find_config_variable("datestyle", false, ERROR)->name, "DateStyle");
	EXPECT_STREQ(find_config_variable("timezone", false, ERROR)->name, "TimeZone");
	// Placeholders are allowed by this call, yet none is made because the name has no dot. The
	// null result also shows that an unknown name raises no error here, even with ERROR as the
	// level.
	EXPECT_EQ(find_config_variable("no_such_setting", true, ERROR), nullptr);
}

// The test adds one entry to the registry and cannot take it out again, so its body runs only
// where the fresh-process call returns true. Otherwise the extra entry would be seen by the tests
// that follow.
TEST_F(RegistryTest, PlaceholdersOnlyForDottedNamesWhenAllowed)
{
	/* A placeholder stays in the registry for the life of the process. */
	if (!vq_test_in_fresh_process())
		return;

	const int	before = GetNumConfigOptions();

	// With placeholders not allowed, even a dotted name finds nothing, and the unchanged count
	// shows that the failed lookup left no entry behind.
	EXPECT_EQ(find_config_variable("regtest_ext.level", false, ERROR), nullptr);
	EXPECT_EQ(GetNumConfigOptions(), before);

	ConfigVariableCommon *ph = find_config_variable("regtest_ext.level", true, ERROR);

	ASSERT_NE(ph, nullptr);
	EXPECT_EQ(GetNumConfigOptions(), before + 1);
	EXPECT_STREQ(ph->name, "regtest_ext.level");
	EXPECT_EQ(ph->context, VQC_USERSET);
	EXPECT_EQ(ph->group, CUSTOM_OPTIONS);
	// The whole flag word is compared, so a flag too many fails the test as surely as a missing
	// one.
	EXPECT_EQ(ph->flags, 0x00A4);
	EXPECT_EQ(ph->vartype, VQC_STRING);
	EXPECT_STREQ(ph->short_desc, "GUC placeholder variable");
	// The cast relies on the general part standing at the start of the string record, and on the
	// type checked above. A placeholder that has not been set holds a null pointer, not an empty
	// string.
	EXPECT_EQ(*reinterpret_cast<ConfigStringVariable *>(ph)->variable, nullptr);
	/* Found again, not made twice, whatever the case. */
	EXPECT_EQ(find_config_variable("REGTEST_EXT.LEVEL", true, ERROR), ph);
	EXPECT_EQ(GetNumConfigOptions(), before + 1);
}

TEST_F(RegistryTest, BootValuesReachTheProgramVariables)
{
	// This setting counts blocks of 8 kB, so 1024 means 8MB, while work_mem below counts in kB, so
	// the same number means 1MB.
	EXPECT_EQ(NBuffers, 1024);
	EXPECT_EQ(work_mem, 1024);
	EXPECT_DOUBLE_EQ(cpu_operator_cost, 0.0025);
	ASSERT_NE(Log_line_prefix, nullptr);
	EXPECT_STREQ(Log_line_prefix, "");
	EXPECT_EQ(Log_destination, LOG_DESTINATION_STDERR);
	EXPECT_EQ(log_min_messages, WARNING);
	EXPECT_EQ(client_min_messages, NOTICE);
	EXPECT_STREQ(event_source, "Vortaq");
	// The double quotes belong to the value itself; they mark $user as a quoted identifier in the
	// list.
	EXPECT_STREQ(namespace_search_path, "\"$user\",public");
	/* The start-up overrides of the transaction characteristics. */
	EXPECT_EQ(guc_source("transaction_isolation"), VQC_S_OVERRIDE);
	// The override must reach the reset value too. Otherwise a reset would bring back a value with
	// a different source.
	EXPECT_EQ(guc_record("transaction_isolation")->reset_source, VQC_S_OVERRIDE);
	EXPECT_EQ(guc_value("transaction_isolation"), "read committed");
	/* Capitals of the three mixed-case names are kept. */
	EXPECT_STREQ(guc_record("datestyle")->name, "DateStyle");
	EXPECT_STREQ(guc_record("intervalstyle")->name, "IntervalStyle");
}

TEST_F(RegistryTest, StartValuesBeforeInitialisationAreTheBootValues)
{
	/* Error reporting runs before the registry exists; it must see the defaults. */
	auto		boot = [](const char *name) {
		// The cast is valid only for enum settings, so the lambda must not be used with a name of
		// another type.
		return reinterpret_cast<config_enum *>(guc_record(name))->boot_val;
	};
	// The vectors are compared element by element, so this order must match the one in which
	// guc_pre_init_levels was filled. The destination is given as a constant because
	// log_destination is a string setting and has no enum boot value to read.
	const std::vector<int> boot_values = {
		boot("log_min_messages"), boot("client_min_messages"), boot("log_min_error_statement"),
		boot("trace_recovery_messages"), LOG_DESTINATION_STDERR, boot("log_error_verbosity"),
	};

	EXPECT_EQ(guc_pre_init_levels, boot_values);
	EXPECT_EQ(Log_destination, LOG_DESTINATION_STDERR);	/* what "stderr" sets */
}

// One input of parse_int with its expected outcome. The flags name the unit the setting is stored
// in; zero means it takes no unit. The value field is not used for a rejected text, where the loop
// expects 0.
struct IntCase
{
	const char *text;
	int			flags;
	bool		ok;
	int			value;
	const char *hint;			/* expected hint, or null */
};

const char *const kMemHint = "Valid units for this parameter are \"kB\", \"MB\", and \"GB\".";
const char *const kTimeHint =
	"Valid units for this parameter are \"ms\", \"s\", \"min\", \"h\", and \"d\".";
const char *const kRangeHint = "Value exceeds integer range.";

TEST_F(RegistryTest, ParseIntWithUnits)
{
	// Results are in the setting's own unit and round down. In blocks of 8 kB, 1GB is 1048576 / 8
	// = 131072, and 9kB is 1; 90s in minutes is 1. Unit names are case-sensitive, so 5kb fails.
	// 3000000GB is about 3.1e12 kB, so the overflow comes from the multiplication and not from the
	// digits. A setting without units refuses 10s and gives no hint.
	const IntCase cases[] = {
		{"10", 0, true, 10, nullptr},
		{"  -42  ", 0, true, -42, nullptr},
		{"0x10", 0, true, 16, nullptr},
		{"0X10", 0, true, 16, nullptr},
		{"010", 0, true, 8, nullptr},
		{"2147483647", 0, true, 2147483647, nullptr},
		{"-2147483648", 0, true, INT_MIN, nullptr},
		{"2147483648", 0, false, 0, kRangeHint},
		{"", 0, false, 0, nullptr},
		{"abc", 0, false, 0, nullptr},
		{"10s", 0, false, 0, nullptr},
		{"1GB", CVF_UNIT_KB, true, 1048576, nullptr},
		{"1GB", CVF_UNIT_BLOCKS, true, 131072, nullptr},
		{"1MB", CVF_UNIT_WAL_BLOCKS, true, 128, nullptr},
		{"9kB", CVF_UNIT_BLOCKS, true, 1, nullptr},
		{"128 MB", CVF_UNIT_BLOCKS, true, 16384, nullptr},
		{"5kb", CVF_UNIT_KB, false, 0, kMemHint},
		{"5 TB", CVF_UNIT_KB, false, 0, kMemHint},
		{"3000000GB", CVF_UNIT_KB, false, 0, kRangeHint},
		{"1h", CVF_UNIT_S, true, 3600, nullptr},
		{"1500ms", CVF_UNIT_S, true, 1, nullptr},
		{"2d", CVF_UNIT_MIN, true, 2880, nullptr},
		{"90s", CVF_UNIT_MIN, true, 1, nullptr},
		{"5min", CVF_UNIT_MS, true, 300000, nullptr},
		{"5mins", CVF_UNIT_MS, false, 0, kTimeHint},
		{"5 sec", CVF_UNIT_S, false, 0, kTimeHint},
		{"30", CVF_UNIT_S, true, 30, nullptr},
	};

	for (const IntCase &c : cases)
	{
		// The outputs start at values that parse_int would not leave behind. The checks below thus
		// prove that it writes both every time: 0 on failure, and a null hint when it has nothing
		// to advise.
		int			value = -1;
		const char *hint = "unset";
		const bool	ok = parse_int(c.text, &value, c.flags, &hint);

		EXPECT_EQ(ok, c.ok) << c.text;
		EXPECT_EQ(value, c.ok ? c.value : 0) << c.text;
		if (c.hint)
			EXPECT_STREQ(hint, c.hint) << c.text;
		else
			EXPECT_EQ(hint, nullptr) << c.text;
	}
}

TEST_F(RegistryTest, ParseRealIsDecimalOnly)
{
	// The C library's strtod accepts hexadecimal, infinity and NaN, so their rejection here is a
	// rule of parse_real itself. An exponent without digits, trailing letters and a result too
	// large for a double are refused as well.
	const struct
	{
		const char *text;
		bool		ok;
		double		value;
	}			cases[] = {
		{"1e3", true, 1000.0},
		{"  2.5  ", true, 2.5},
		{"-.5", true, -0.5},
		{"5.", true, 5.0},
		{"1e", false, 0},
		{"1.5x", false, 0},
		{"", false, 0},
		{".", false, 0},
		{"0x10", false, 0},
		{"inf", false, 0},
		{"nan", false, 0},
		{"1e999", false, 0},
	};

	for (const auto &c : cases)
	{
		double		value = -1;

		EXPECT_EQ(parse_real(c.text, &value), c.ok) << c.text;
		EXPECT_DOUBLE_EQ(value, c.value) << c.text;
	}
}

/* Shows an integer setting with a given value, restoring the value after. */
std::string
show_int(const char *name, int value, bool use_units)
{
	// The number is written straight into the program variable, so neither the range check nor any
	// hook runs. This lets the callers show values without going through set_config_option. The
	// cast holds only for integer settings.
	auto	   *conf = reinterpret_cast<ConfigIntVariable *>(guc_record(name));
	const int	saved = *conf->variable;

	*conf->variable = value;
	// The text must be made while the variable still holds the trial value, and copied into the
	// string before pfree releases it.
	char	   *text = show_config_value(&conf->gen, use_units);
	std::string result(text);

	pfree(text);
	*conf->variable = saved;
	return result;
}

TEST_F(RegistryTest, ShowsIntegersWithTheLargestExactUnit)
{
	// A larger unit is used only when it divides the value exactly: 1536 kB is one and a half MB
	// and stays in kB, while 2048 becomes 2MB. Blocks are first turned into kB, so 3 blocks show
	// as 24kB and 16384 as 128MB. Zero and negative values appear without a unit.
	const struct
	{
		const char *name;
		int			value;
		const char *shown;
	}			cases[] = {
		{"work_mem", 1048576, "1GB"},
		{"work_mem", 1536, "1536kB"},
		{"work_mem", 2048, "2MB"},
		{"shared_buffers", 16384, "128MB"},
		{"shared_buffers", 3, "24kB"},
		{"wal_buffers", 2048, "16MB"},
		{"statement_timeout", 60000, "1min"},
		{"statement_timeout", 200, "200ms"},
		{"statement_timeout", 86400000, "1d"},
		{"statement_timeout", 7200000, "2h"},
		{"checkpoint_timeout", 300, "5min"},
		{"checkpoint_timeout", 45, "45s"},
		{"log_rotation_age", 1440, "1d"},
		{"temp_file_limit", -1, "-1"},
		{"statement_timeout", 0, "0"},
		{"max_connections", 100, "100"},
	};

	for (const auto &c : cases)
	{
		EXPECT_EQ(show_int(c.name, c.value, true), c.shown) << c.name << " " << c.value;
		// Without units the stored number comes out unconverted, for example 16384 for
		// shared_buffers and not 128MB.
		EXPECT_EQ(show_int(c.name, c.value, false), std::to_string(c.value)) << c.name;
	}
	// Both sizes are stored in blocks of 8 kB: 131072 * 8 kB is 1GB, and 2048 * 8 kB is 16MB.
	EXPECT_EQ(show_int("segment_size", 131072, true), "1GB");
	EXPECT_EQ(show_int("wal_segment_size", 2048, true), "16MB");
}

TEST_F(RegistryTest, ShowsOtherTypesAndShowHooks)
{
	EXPECT_EQ(guc_value("fsync"), "on");
	EXPECT_EQ(guc_value("seq_page_cost"), "1");
	EXPECT_EQ(guc_value("cpu_operator_cost"), "0.0025");
	EXPECT_EQ(guc_value("wal_level"), "minimal");
	EXPECT_EQ(guc_value("data_directory"), "");
	// The permission settings are shown in octal with a leading zero. Plain integer display would
	// give 511 for this one.
	EXPECT_EQ(guc_value("unix_socket_permissions"), "0777");
	EXPECT_EQ(guc_value("log_file_mode"), "0600");
	EXPECT_EQ(guc_value("archive_command"), "(disabled)");
	EXPECT_EQ(guc_value("seed"), "unavailable");
	/* The first option with a value is the one shown. */
	auto	   *bq = reinterpret_cast<config_enum *>(guc_record("backslash_quote"));

	// Several names of this setting carry the value 1, among them true, yes and on, so the order
	// of the option table decides which one users see.
	EXPECT_STREQ(config_enum_lookup_by_value(bq, 1), "on");
	EXPECT_STREQ(config_enum_lookup_by_value(bq, 0), "off");
}

TEST_F(RegistryTest, EnumLookupAndOptionList)
{
	auto	   *bq = reinterpret_cast<config_enum *>(guc_record("backslash_quote"));
	int			val = -1;

	for (const char *name : {"true", "YES", "1", "On"})
	{
		EXPECT_TRUE(config_enum_lookup_by_name(bq, name, &val)) << name;
		EXPECT_EQ(val, 1) << name;
	}
	// A failed lookup sets the output to 0, which is also the value of off. Callers must therefore
	// go by the returned flag and not by the number.
	EXPECT_FALSE(config_enum_lookup_by_name(bq, "maybe", &val));
	EXPECT_EQ(val, 0);

	char	   *list = enum_option_list(bq, "Available values: ", ".", ", ");

	// The names true, yes and 1 are accepted above but left out here, so the list does not show
	// every accepted spelling.
	EXPECT_STREQ(list, "Available values: safe_encoding, on, off.");
	pfree(list);

	auto	   *cmm = reinterpret_cast<config_enum *>(guc_record("client_min_messages"));

	list = enum_option_list(cmm, "{", "}", ",");
	EXPECT_STREQ(list, "{debug5,debug4,debug3,debug2,debug1,log,notice,warning,error}");
	pfree(list);

	// A number without an option cannot be turned into a name, and this is raised as an internal
	// error, not as a complaint about user input.
	const CaughtError e = catch_error([&] { config_enum_lookup_by_value(bq, 7); });

	EXPECT_EQ(e.message, "could not find enum option 7 for backslash_quote");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_INTERNAL_ERROR);
}

// C allows malloc(0) to return null, which would look like running out of memory, so a request for
// no bytes must still give a pointer. These blocks come from the process heap and are released
// with free, not pfree.
TEST_F(RegistryTest, ProcessHeapAllocationRules)
{
	void	   *p = guc_malloc(ERROR, 0);

	EXPECT_NE(p, nullptr);
	free(p);
	p = guc_realloc(ERROR, nullptr, 0);
	EXPECT_NE(p, nullptr);
	free(p);
	char	   *s = guc_strdup(ERROR, "abc");

	EXPECT_STREQ(s, "abc");
	free(s);
}

}							/* namespace */

namespace
{
/* Hooks that reject everything, one shaping its report. */
template <typename T>
bool
reject_plain(T *newval, void **extra, GucSource source)
{
	// No message text is set before refusing, so the caller has to word the report from the
	// parameter name and the value.
	return false;
}

// Sets its own code, message, detail and hint before refusing. The message replaces the standard
// one entirely and is not added to it.
bool
reject_shaped(int *newval, void **extra, GucSource source)
{
	GUC_check_errcode(ERRCODE_FEATURE_NOT_SUPPORTED);
	GUC_check_errmsg("value %d is not for us", *newval);
	GUC_check_errdetail("Some detail.");
	GUC_check_errhint("Some hint.");
	return false;
}

// The entry with a null name ends the table; lookups have no other way of knowing its length.
const ConfigEnumOption two_options[] = {{"alpha", 1, false}, {"beta", 2, false},
										{nullptr, 0, false}};

class CheckHookTest : public GucTest
{
};

TEST_F(CheckHookTest, RejectionsAreReportedInTheStandardForms)
{
	bool		b = true;
	int			i = 0;
	double		r = 0;
	char	   *s = nullptr;
	int			e = 0;
	// These records live on the stack and are never registered. Only the name of the general part
	// is filled in, which is enough because each record goes directly to the check function of its
	// own type.
	ConfigBoolVariable bool_rec{{"regtest.bool"}, &b, true, reject_plain<bool>};
	ConfigIntVariable int_rec{{"regtest.int"}, &i, 5, 0, 10, reject_plain<int>};
	ConfigRealVariable real_rec{{"regtest.real"}, &r, 2.5, 0, 10, reject_plain<double>};
	ConfigStringVariable str_rec{{"regtest.str"}, &s, "x", reject_plain<char *>};
	config_enum enum_rec{{"regtest.enum"}, &e, 2, two_options, reject_plain<int>};
	ConfigIntVariable shaped_rec{{"regtest.shaped"}, &i, 5, 0, 10, reject_shaped};
	void	   *extra = nullptr;
	ReportRecorder rec;

	bool		bv = true;
	int			iv = 5;
	double		rv = 2.5;
	char		text[] = "x";
	char	   *sv = text;
	int			ev = 2;

	// At level LOG a rejection is recorded and the call returns false. With ERROR the first one
	// would end the test body.
	EXPECT_FALSE(call_bool_check_hook(&bool_rec, &bv, &extra, VQC_S_SESSION, LOG));
	EXPECT_FALSE(call_int_check_hook(&int_rec, &iv, &extra, VQC_S_SESSION, LOG));
	EXPECT_FALSE(call_real_check_hook(&real_rec, &rv, &extra, VQC_S_SESSION, LOG));
	EXPECT_FALSE(call_string_check_hook(&str_rec, &sv, &extra, VQC_S_SESSION, LOG));
	EXPECT_FALSE(call_enum_check_hook(&enum_rec, &ev, &extra, VQC_S_SESSION, LOG));
	EXPECT_FALSE(call_int_check_hook(&shaped_rec, &iv, &extra, VQC_S_SESSION, LOG));

	// This must stop the test on a mismatch, since the lines below index the reports by position.
	ASSERT_EQ(rec.reports.size(), 6u);
	// The standard wording depends on the type: a boolean appears as a number, numbers stand bare,
	// strings are quoted, and an enum is shown by its name, so that 2 reads as beta.
	EXPECT_EQ(rec.reports[0].message, "invalid value for parameter \"regtest.bool\": 1");
	EXPECT_EQ(rec.reports[1].message, "invalid value for parameter \"regtest.int\": 5");
	EXPECT_EQ(rec.reports[2].message, "invalid value for parameter \"regtest.real\": 2.5");
	EXPECT_EQ(rec.reports[3].message, "invalid value for parameter \"regtest.str\": \"x\"");
	EXPECT_EQ(rec.reports[4].message, "invalid value for parameter \"regtest.enum\": \"beta\"");
	for (int k = 0; k < 5; k++)
		EXPECT_EQ(rec.reports[k].sqlerrcode, ERRCODE_INVALID_PARAMETER_VALUE) << k;
	EXPECT_EQ(rec.reports[5].message, "value 5 is not for us");
	EXPECT_EQ(rec.reports[5].detail, "Some detail.");
	EXPECT_EQ(rec.reports[5].hint, "Some hint.");
	EXPECT_EQ(rec.reports[5].sqlerrcode, ERRCODE_FEATURE_NOT_SUPPORTED);
	/* The shaping texts are gone once reported. */
	EXPECT_EQ(GUC_check_errmsg_string, nullptr);
	// A text left behind would turn up in the report of the next rejection, even one by a hook
	// that had set nothing.
	EXPECT_EQ(GUC_check_errdetail_string, nullptr);
	EXPECT_EQ(GUC_check_errhint_string, nullptr);

	/* Without a hook every value is accepted. */
	ConfigIntVariable plain{{"regtest.plain"}, &i, 5, 0, 10};

	// The level is ERROR here, so a rejection would be raised and not just returned.
	EXPECT_TRUE(call_int_check_hook(&plain, &iv, &extra, VQC_S_SESSION, ERROR));
}

void
initialize_rejected_int(void)
{
	static int	i = 0;
	static ConfigIntVariable rec{{"regtest.boot"}, &i, 5, 0, 10, reject_plain<int>};

	// InitializeOneGUCOption receives only the general part, so the type must be set first to tell
	// it which kind of record it is in.
	rec.gen.vartype = VQC_INT;
	InitializeOneGUCOption(&rec.gen);
}

void
initialize_rejected_string(void)
{
	static char *s = nullptr;
	static ConfigStringVariable rec{{"regtest.bootstr"}, &s, "abc", reject_plain<char *>};

	rec.gen.vartype = VQC_STRING;
	InitializeOneGUCOption(&rec.gen);
}

using CheckHookDeathTest = CheckHookTest;

// GoogleTest runs suites whose names end in DeathTest before the others, which is why the fixture
// is used here under a second name.
TEST_F(CheckHookDeathTest, ARejectedBootValueEndsTheProcess)
{
	// In this style the child runs the test binary anew up to the death test, so it does not
	// inherit the state of other threads. The expected texts are regular expressions matched
	// against the child's standard error.
	ScopedDeathTestStyle death_style("threadsafe");
	EXPECT_EXIT(initialize_rejected_int(), ::testing::ExitedWithCode(1),
				"failed to initialize regtest.boot to 5");
	EXPECT_EXIT(initialize_rejected_string(), ::testing::ExitedWithCode(1),
				"failed to initialize regtest.bootstr to \"abc\"");
}
}							/* namespace */
