/*
 * guc.cpp
 *	  The registry of configuration variables: lookup by name, parsing and
 *	  display of values, the check-hook protocol, initialisation to boot
 *	  values, and set_config_option with the per-transaction nesting of
 *	  values and the reports of changed values to the client.
 *
 * Values, their strings and the hooks' extra data live in the process heap,
 * outside the memory contexts, because they outlive every transaction.  One
 * string or extra block may be shared by the current, reset and boot values
 * and by the prior and masked values of stack entries; it is freed only when
 * the last of these lets go of it.  Stack entries themselves live in the
 * top transaction context, so none outlives its top-level transaction.
 */
#include "vortaq.h"

#include <cfloat>
#include <cmath>
#include <initializer_list>
#include <libintl.h>
#include <string_view>
#include <type_traits>

#include "lib/stringinfo.h"
#include "libwq/message_format.h"
#include "libwq/session_io.h"
#include "miscadmin.h"
#include "parser/scansup.h"
#include "port/vq_qsort.h"
#include "port/vq_snprintf.h"
#include "port/vq_strings.h"
#include "tcop/dest.h"
#include "tcop/tcopprot.h"
#include "utils/builtins.h"
#include "utils/guc_tables.h"
#include "utils/memutils.h"
#include "vqtime.h"

/* A message of the server's catalog. */
__attribute__((format_arg(1))) static inline const char *
_(const char *msgid)
{
	return dgettext(VQ_TEXTDOMAIN_SERVER, msgid);
}

/* ---- Process-wide state ---- */

namespace
{
// Heap array of record pointers, kept sorted by config_name_compare because search_registry does a
// binary search on it. The records themselves belong to the static tables or to whoever allocated
// them, so replacing the array frees only the pointers.
ConfigVariableCommon **guc_variables = nullptr;
int			num_guc_variables = 0;
int			size_guc_variables = 0;

bool		guc_dirty = false;		/* some variable may have stack entries */
// While this is false report_config_value returns at once, so the settings made during start-up
// send nothing; BeginReportingGUCOptions turns it on and then sends the values once.
bool		reporting_enabled = false;

// SQLSTATE used when a check hook rejects a value. call_check_hook presets it before every hook
// call, and a hook overrides it through GUC_check_errcode.
int			GUC_check_errcode_value;

/* Retired names and the names that replaced them. */
constexpr const char *old_config_names[][2] = {
	{"sort_mem", "work_mem"},
	{"vacuum_mem", "maintenance_work_mem"},
};
}

// 0 means outside any transaction, where push_old_value saves nothing; 1 is the top-level
// transaction, and each NewGUCNestLevel adds one. Stack entries record the level they were made
// at, and AtEOXact_GUC unwinds by comparing against it.
int			GUCNestLevel = 0;
// Goes up whenever a current value is stored: at initialisation, by apply_candidate and when a
// stacked value is put back. A change that touches only reset or stacked values leaves it alone.
uint64		ConfigChangeCount = 0;
char	   *GUC_check_errmsg_string;
char	   *GUC_check_errdetail_string;
char	   *GUC_check_errhint_string;

void
GUC_check_errcode(int sqlerrcode)
{
	GUC_check_errcode_value = sqlerrcode;
}

/* ---- Process-heap allocation ---- */

void *
guc_malloc(int report_level, size_t size)
{
	// malloc(0) may legally return null, which the test below would take for exhausted memory, so
	// at least one byte is requested.
	void	   *data = malloc(size == 0 ? 1 : size);

	// At ERROR and above the report does not return. At a lower level it does, and the caller
	// receives null and has to handle it.
	if (data == nullptr)
		ereport(report_level, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
	return data;
}

void *
guc_realloc(int report_level, void *old, size_t size)
{
	if (old == nullptr && size == 0)
		size = 1;
	// When realloc fails the old block stays valid and still belongs to the caller;
	// add_config_variable relies on this to keep the existing registry.
	void	   *data = realloc(old, size);

	if (data == nullptr && size != 0)
		ereport(report_level, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
	return data;
}

char *
guc_strdup(int report_level, const char *src)
{
	char	   *data = strdup(src);

	if (data == nullptr)
		ereport(report_level, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
	return data;
}

/* ---- The registry ---- */

int
config_name_compare(const char *namea, const char *nameb)
{
	/* ASCII folding only, so that the order never depends on the locale. */
	while (*namea && *nameb)
	{
		char		cha = *namea++;
		char		chb = *nameb++;

		if (cha >= 'A' && cha <= 'Z')
			cha += 'a' - 'A';
		if (chb >= 'A' && chb <= 'Z')
			chb += 'a' - 'A';
		// The difference is taken as signed char so that bytes from 0x80 up sort the same way
		// whether or not the platform's plain char is signed.
		if (cha != chb)
			return static_cast<signed char>(cha) - static_cast<signed char>(chb);
	}
	// One name is a prefix of the other here, and the longer sorts later: "work_mem" comes before
	// "work_mem_x".
	if (*namea)
		return 1;
	if (*nameb)
		return -1;
	return 0;
}

namespace
{
int
guc_var_compare(const void *a, const void *b)
{
	const auto *confa = *static_cast<ConfigVariableCommon *const *>(a);
	const auto *confb = *static_cast<ConfigVariableCommon *const *>(b);

	return config_name_compare(confa->name, confb->name);
}

void
sort_guc_variables(void)
{
	vq_qsort(guc_variables, num_guc_variables, sizeof(ConfigVariableCommon *),
			 guc_var_compare);
}

/* Calls f on the head of every record of one static table. */
template <typename Record, typename F>
void
for_each_table_record(Record *table, ConfigType type, F &&f)
{
	// The tables carry no length; a record with a null name ends each of them.
	for (Record *r = table; r->gen.name != nullptr; r++)
	{
		// The type tag is filled in from the table the record sits in, and must be there before
		// anything calls visit_typed, which picks the record's cast from it.
		r->gen.vartype = type;
		f(&r->gen);
	}
}

template <typename F>
void
for_each_builtin_record(F &&f)
{
	for_each_table_record(ConfigureNamesBool, VQC_BOOL, f);
	for_each_table_record(ConfigureNamesInt, VQC_INT, f);
	for_each_table_record(ConfigureNamesReal, VQC_REAL, f);
	for_each_table_record(ConfigureNamesString, VQC_STRING, f);
	for_each_table_record(ConfigureNamesEnum, VQC_ENUM, f);
}
}

void
build_guc_variables(void)
{
	int			count = 0;

	// The tables are walked twice, first to count and then to fill, so both passes must see the
	// same records or the second would run past the array.
	for_each_builtin_record([&](ConfigVariableCommon *) { count++; });

	// A quarter more slots than needed leaves room for later additions: 200 built-in records give
	// an array of 250.
	const int	size_vars = count + count / 4;
	auto	  **guc_vars = static_cast<ConfigVariableCommon **>(
		guc_malloc(FATAL, size_vars * sizeof(ConfigVariableCommon *)));
	int			n = 0;

	for_each_builtin_record([&](ConfigVariableCommon *gen) { guc_vars[n++] = gen; });

	// Only the former pointer array is freed, and only after the new one has been filled, so the
	// registry can be rebuilt.
	free(guc_variables);
	guc_variables = guc_vars;
	num_guc_variables = count;
	size_guc_variables = size_vars;
	sort_guc_variables();
}

ConfigVariableCommon **
get_guc_variables(void)
{
	return guc_variables;
}

int
GetNumConfigOptions(void)
{
	return num_guc_variables;
}

bool
add_config_variable(ConfigVariableCommon *var, int report_level)
{
	// Growth starts while one slot is still free: with 250 slots the 250th record already triggers
	// it, and the new size is 250 + 62 = 312.
	if (num_guc_variables + 1 >= size_guc_variables)
	{
		const int	size_vars = size_guc_variables == 0 ? 100
			: size_guc_variables + size_guc_variables / 4;
		auto	  **guc_vars = static_cast<ConfigVariableCommon **>(
			guc_realloc(report_level, guc_variables, size_vars * sizeof(ConfigVariableCommon *)));

		// Reached only when report_level is below ERROR. The old array and both counters are
		// untouched, so the registry goes on working without the new variable.
		if (guc_vars == nullptr)
			return false;
		guc_variables = guc_vars;
		size_guc_variables = size_vars;
	}
	guc_variables[num_guc_variables++] = var;
	// Sorting moves records between slots, so a slot address or index obtained before this call
	// may afterwards name another variable. Pointers to the records themselves stay valid.
	sort_guc_variables();
	return true;
}

ConfigVariableCommon *
create_placeholder_variable(const char *name, int report_level)
{
	/* One extra text pointer after the record holds the value. */
	const size_t sz = sizeof(ConfigStringVariable) + sizeof(char *);
	auto	   *var = static_cast<ConfigStringVariable *>(guc_malloc(report_level, sz));

	if (var == nullptr)
		return nullptr;
	// Zeroing leaves the value, the reset and boot strings, the hooks and the stack all null, so a
	// placeholder that was never given a value displays as an empty string.
	memset(static_cast<void *>(var), 0, sz);
	ConfigVariableCommon *gen = &var->gen;

	gen->name = guc_strdup(report_level, name);
	if (gen->name == nullptr)
	{
		free(var);
		return nullptr;
	}
	// The context lets any user set the placeholder, while the flags keep it out of listings and
	// mark it for define_custom_variable, which replaces only records that carry CVF_PLACEHOLDER.
	gen->context = VQC_USERSET;
	gen->group = CUSTOM_OPTIONS;
	gen->short_desc = "GUC placeholder variable";
	gen->flags = CVF_NO_SHOW_ALL | CVF_UNLISTED | CVF_PLACEHOLDER;
	gen->vartype = VQC_STRING;
	// The value cell lies directly behind the record in the same block, so freeing the record also
	// frees the cell, but not the string the cell points to.
	var->variable = reinterpret_cast<char **>(var + 1);

	// The record is not in the registry if this fails, so nothing else refers to it and it can be
	// freed with its name.
	if (!add_config_variable(gen, report_level))
	{
		free(const_cast<char *>(gen->name));
		free(var);
		return nullptr;
	}
	return gen;
}

namespace
{
ConfigVariableCommon *
search_registry(const char *name)
{
	int			lo = 0;
	int			hi = num_guc_variables - 1;

	while (lo <= hi)
	{
		const int	mid = lo + (hi - lo) / 2;
		const int	cmp = config_name_compare(name, guc_variables[mid]->name);

		if (cmp == 0)
			return guc_variables[mid];
		if (cmp < 0)
			hi = mid - 1;
		else
			lo = mid + 1;
	}
	return nullptr;
}
}

// Resolves a name in three steps: the registry, then the retired names, then a new placeholder.
// The last step makes a lookup with allow_placeholder a change to the registry, which may
// reallocate and re-sort it.
ConfigVariableCommon *
find_config_variable(const char *name, bool allow_placeholder, int report_level)
{
	if (ConfigVariableCommon *found = search_registry(name))
		return found;

	for (const auto &old : old_config_names)
	{
		// The replacement is looked up with placeholders disallowed, so if it were not registered
		// the result would be null and not an invented variable.
		if (config_name_compare(name, old[0]) == 0)
			return find_config_variable(old[1], false, report_level);
	}

	// Only a dotted name can become a placeholder; a misspelt plain name yields null, which
	// set_config_option reports as unrecognized.
	if (allow_placeholder && strchr(name, '.') != nullptr)
		return create_placeholder_variable(name, report_level);
	return nullptr;
}

/* ---- Parsing ---- */

namespace
{
bool
is_parse_space(char ch)
{
	// Spelled out in place of isspace so that the accepted blanks do not depend on the locale.
	return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

int
digit_value(char ch, int base)
{
	int			d;

	if (ch >= '0' && ch <= '9')
		d = ch - '0';
	else if (ch >= 'a' && ch <= 'f')
		d = ch - 'a' + 10;
	else if (ch >= 'A' && ch <= 'F')
		d = ch - 'A' + 10;
	else
		return -1;
	// A digit too large for the base counts as no digit and ends the number: in "08" the octal
	// scan stops at the 8, which parse_int then rejects as trailing text.
	return d < base ? d : -1;
}

/*
 * The leading integer of text with the conversion rules of a 32-bit strtol
 * with base 0.  Returns the end of the number, or null when there are no
 * digits; *overflow is set when the number is beyond the 32-bit range.
 */
const char *
scan_int32(const char *text, int64 *value, bool *overflow)
{
	const char *p = text;
	bool		negative = false;

	*overflow = false;
	while (is_parse_space(*p))
		p++;
	if (*p == '+' || *p == '-')
		negative = (*p++ == '-');

	int			base = 10;

	// The prefix counts only when a hexadecimal digit follows. For "0x" alone the scan reads an
	// octal 0 and ends at the x, as strtol does.
	if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digit_value(p[2], 16) >= 0)
	{
		base = 16;
		p += 2;
	}
	else if (p[0] == '0')
		base = 8;

	if (digit_value(*p, base) < 0)
		return nullptr;

	// The negative side reaches one further: -2147483648 is accepted while 2147483648 overflows.
	const uint64 limit = negative ? uint64(INT32_MAX) + 1 : uint64(INT32_MAX);
	uint64		magnitude = 0;

	for (int d; (d = digit_value(*p, base)) >= 0; p++)
	{
		// After an overflow the remaining digits are still consumed, so that the returned end is
		// right, but they are no longer added; magnitude therefore cannot wrap around in 64 bits.
		if (!*overflow)
		{
			magnitude = magnitude * base + d;
			if (magnitude > limit)
				*overflow = true;
		}
	}
	*value = negative ? -int64(magnitude) : int64(magnitude);
	return p;
}

/* Units written after a number, with their size in the unit family's base. */
struct WrittenUnit
{
	const char *name;
	int64		base;			/* kB for memory, ms for time */
};
constexpr WrittenUnit memory_units[] = {{"kB", 1}, {"MB", 1024}, {"GB", 1024 * 1024}};
// No unit name in either table is a prefix of another in the same table, so the prefix comparison
// in parse_int gives the same match in any order.
constexpr WrittenUnit time_units[] = {
	{"ms", 1}, {"s", 1000}, {"min", 60 * 1000}, {"h", 3600 * 1000}, {"d", 86400 * 1000},
};

/* The size of a variable's own unit in its family's base (0: no unit). */
int64
variable_unit_base(int flags)
{
	// A memory unit takes precedence over a time unit. The result is in kB for the first family
	// and in ms for the second, matching the base column of the unit tables.
	switch (flags & CVF_UNIT_MEMORY)
	{
		case CVF_UNIT_KB:
			return 1;
		case CVF_UNIT_BLOCKS:
		case CVF_UNIT_WAL_BLOCKS:
			return 8;			/* 8 kB pages, both in the data files and the WAL */
	}
	switch (flags & CVF_UNIT_TIME)
	{
		case CVF_UNIT_MS:
			return 1;
		case CVF_UNIT_S:
			return 1000;
		case CVF_UNIT_MIN:
			return 60 * 1000;
	}
	return 0;
}
}

// Reads an integer with an optional unit and converts it to the variable's own unit: "16MB" for a
// variable counted in 8 kB blocks gives 16 * (1024 / 8) = 2048. On failure hintmsg is either null
// or an untranslated text, which the caller translates when it reports.
bool
parse_int(const char *value, int *result, int flags, const char **hintmsg)
{
	if (result)
		*result = 0;
	if (hintmsg)
		*hintmsg = nullptr;

	int64		val;
	bool		overflow;
	const char *endptr = scan_int32(value, &val, &overflow);

	if (endptr == nullptr)
		return false;
	if (overflow)
	{
		if (hintmsg)
			*hintmsg = gettext_noop("Value exceeds integer range.");
		return false;
	}

	// Blanks are allowed between number and unit and again after the unit, so "16 MB " is
	// accepted.
	while (is_parse_space(*endptr))
		endptr++;

	if (*endptr != '\0')
	{
		const WrittenUnit *units = nullptr;
		size_t		nunits = 0;

		if (flags & CVF_UNIT_MEMORY)
		{
			units = memory_units;
			nunits = lengthof(memory_units);
			// The hint is set before any unit is matched, so that it is already in place if the
			// text turns out not to be one of them; success clears it again at the end.
			if (hintmsg)
				*hintmsg = gettext_noop(
					"Valid units for this parameter are \"kB\", \"MB\", and \"GB\".");
		}
		else if (flags & CVF_UNIT_TIME)
		{
			units = time_units;
			nunits = lengthof(time_units);
			if (hintmsg)
				*hintmsg = gettext_noop("Valid units for this parameter are "
										"\"ms\", \"s\", \"min\", \"h\", and \"d\".");
		}
		for (size_t i = 0; i < nunits; i++)
		{
			const size_t len = strlen(units[i].name);

			if (strncmp(endptr, units[i].name, len) == 0)
			{
				const int64 var_base = variable_unit_base(flags);

				endptr += len;
				// A written unit at least as large as the variable's own multiplies exactly; a
				// smaller one divides and drops the remainder, so "12kB" in 8 kB blocks becomes 1
				// and "1500ms" in seconds becomes 1.
				if (units[i].base >= var_base)
					val *= units[i].base / var_base;
				else
					val /= var_base / units[i].base;
				break;
			}
		}
		while (is_parse_space(*endptr))
			endptr++;
		// Text after a variable without a unit also ends up here, since no table was searched;
		// "5kB" is then refused with no hint.
		if (*endptr != '\0')
			return false;
	}

	// The number fitted before scaling but may not now: "3000GB" in kB is 3145728000, above
	// 2147483647. The 64-bit product itself cannot overflow, as the largest factor is 86400000.
	if (val > INT32_MAX || val < INT32_MIN)
	{
		if (hintmsg)
			*hintmsg = gettext_noop("Value exceeds integer range.");
		return false;
	}
	if (hintmsg)
		*hintmsg = nullptr;
	if (result)
		*result = static_cast<int>(val);
	return true;
}

// Scans the number by hand to fix the accepted syntax and uses strtod only for the conversion.
// Unlike parse_int it knows no units, so anything but blanks after the number is refused.
bool
parse_real(const char *value, double *result)
{
	if (result)
		*result = 0;

	/* Decimal syntax only: no hexadecimal, infinity or NaN forms. */
	const char *p = value;

	while (is_parse_space(*p))
		p++;
	const char *start = p;

	if (*p == '+' || *p == '-')
		p++;
	int			digits = 0;

	while (*p >= '0' && *p <= '9')
		p++, digits++;
	if (*p == '.')
	{
		p++;
		while (*p >= '0' && *p <= '9')
			p++, digits++;
	}
	// At least one digit is needed on either side of the point: ".5" and "5." pass, "." and "+" do
	// not.
	if (digits == 0)
		return false;
	if (*p == 'e' || *p == 'E')
	{
		const char *q = p + 1;

		if (*q == '+' || *q == '-')
			q++;
		// An exponent letter without digits is not consumed, so "1e" fails the trailing-text test
		// below.
		if (*q >= '0' && *q <= '9')
		{
			while (*q >= '0' && *q <= '9')
				q++;
			p = q;
		}
	}
	const char *end = p;

	while (is_parse_space(*p))
		p++;
	if (*p != '\0')
		return false;

	std::string_view number(start, end - start);
	char		buf[512];
	// Numbers of up to 511 characters use the stack buffer; a longer one gets a palloc'd copy,
	// which has to be freed before any return below.
	char	   *copy = number.size() < sizeof buf ? buf : static_cast<char *>(palloc(number.size() + 1));

	memcpy(copy, number.data(), number.size());
	copy[number.size()] = '\0';
	errno = 0;
	const double val = strtod(copy, nullptr);
	// Only overflow to infinity is refused. An underflow such as "1e-400" also sets ERANGE but is
	// accepted with the tiny or zero result.
	const bool	out_of_range = (errno == ERANGE && std::isinf(val));

	if (copy != buf)
		pfree(copy);
	if (out_of_range)
		return false;
	if (result)
		*result = val;
	return true;
}

/* ---- Enumerations ---- */

bool
config_enum_lookup_by_name(const config_enum *record, const char *value, int *retval)
{
	for (const ConfigEnumOption *entry = record->options; entry->name; entry++)
	{
		// Matching ignores case and includes hidden entries, so a spelling that enum_option_list
		// leaves out of its list can still be set.
		if (vq_strcasecmp(value, entry->name) == 0)
		{
			*retval = entry->val;
			return true;
		}
	}
	*retval = 0;
	return false;
}

const char *
config_enum_lookup_by_value(const config_enum *record, int val)
{
	for (const ConfigEnumOption *entry = record->options; entry->name; entry++)
	{
		// When several names share a value the first in the table wins, so the table order decides
		// which spelling is displayed.
		if (entry->val == val)
			return entry->name;
	}
	elog(ERROR, "could not find enum option %d for %s", val, record->gen.name);
	return nullptr;				/* not reached */
}

char *
enum_option_list(const config_enum *record, const char *prefix, const char *suffix,
				 const char *separator)
{
	StringInfoData retstr;
	const int	seplen = static_cast<int>(strlen(separator));

	initStringInfo(&retstr);
	appendStringInfoString(&retstr, prefix);
	for (const ConfigEnumOption *entry = record->options; entry->name; entry++)
	{
		if (!entry->hidden)
		{
			appendStringInfoString(&retstr, entry->name);
			appendBinaryStringInfo(&retstr, separator, seplen);
		}
	}
	// Every listed name was followed by a separator, so the last one is cut off again: "on, off, "
	// becomes "on, off". The length test keeps the buffer from being written in front of its start
	// when it is shorter than a separator.
	if (retstr.content_length >= seplen)
	{
		retstr.content_length -= seplen;
		retstr.data[retstr.content_length] = '\0';
	}
	appendStringInfoString(&retstr, suffix);
	return retstr.data;
}

/* ---- Display ---- */

namespace
{
/* Display units of each family, largest first. */
constexpr WrittenUnit memory_display_units[] = {{"GB", 1024 * 1024}, {"MB", 1024}, {"kB", 1}};
constexpr WrittenUnit time_display_units[] = {
	{"d", 86400 * 1000}, {"h", 3600 * 1000}, {"min", 60 * 1000}, {"s", 1000}, {"ms", 1},
};

// Picks the largest unit that divides the value exactly, so nothing is lost in display: 16384
// blocks of 8 kB are 131072 kB, not a whole number of GB, and print as "128MB".
void
format_int_value(char *buf, size_t bufsize, int value, int flags, bool with_units)
{
	const int64 var_base = variable_unit_base(flags);

	// Zero is a multiple of every unit and would come out as "0GB" or "0d", so it is printed as a
	// plain number, as are negative values.
	if (with_units && value > 0 && var_base != 0)
	{
		const bool	memory = (flags & CVF_UNIT_MEMORY) != 0;
		const WrittenUnit *units = memory ? memory_display_units : time_display_units;
		const size_t nunits = memory ? lengthof(memory_display_units)
			: lengthof(time_display_units);
		const int64 in_base = int64(value) * var_base;

		for (size_t i = 0; i < nunits; i++)
		{
			// The last unit of each family has size 1, so for a value with a unit the loop always
			// finds a match.
			if (in_base % units[i].base == 0)
			{
				vq_snprintf(buf, bufsize, INT64_FORMAT "%s", in_base / units[i].base,
							units[i].name);
				return;
			}
		}
	}
	vq_snprintf(buf, bufsize, "%d", value);
}
}

char *
show_config_value(const ConfigVariableCommon *record, bool with_units)
{
	// Declared outside the switch because val may point into it until the copy at the end is made.
	char		buffer[256];
	const char *val;

	switch (record->vartype)
	{
		case VQC_BOOL:
		{
			const auto *conf = reinterpret_cast<const ConfigBoolVariable *>(record);

			val = conf->show_hook ? conf->show_hook() : (*conf->variable ? "on" : "off");
			break;
		}
		case VQC_INT:
		{
			const auto *conf = reinterpret_cast<const ConfigIntVariable *>(record);

			if (conf->show_hook)
				val = conf->show_hook();
			else
			{
				format_int_value(buffer, sizeof buffer, *conf->variable, record->flags,
								 with_units);
				val = buffer;
			}
			break;
		}
		case VQC_REAL:
		{
			const auto *conf = reinterpret_cast<const ConfigRealVariable *>(record);

			if (conf->show_hook)
				val = conf->show_hook();
			else
			{
				vq_snprintf(buffer, sizeof buffer, "%g", *conf->variable);
				val = buffer;
			}
			break;
		}
		case VQC_STRING:
		{
			const auto *conf = reinterpret_cast<const ConfigStringVariable *>(record);

			if (conf->show_hook)
				val = conf->show_hook();
			else
				val = (*conf->variable != nullptr) ? *conf->variable : "";
			break;
		}
		case VQC_ENUM:
		{
			const auto *conf = reinterpret_cast<const config_enum *>(record);

			val = conf->show_hook ? conf->show_hook()
				: config_enum_lookup_by_value(conf, *conf->variable);
			break;
		}
		default:
			val = "???";
			break;
	}
	// The caller gets its own palloc'd copy in every case, so it may free the result whether the
	// text came from a hook, from the variable or from the buffer.
	return pstrdup(val != nullptr ? val : "");
}

/* ---- Check hooks ---- */

namespace
{
/*
 * Prepares the report slots, runs the hook, and reports a rejection at
 * report_level: the hook's message, else the standard one that default_message
 * gives.
 */
template <typename Hook, typename T, typename DefaultMessage>
bool
call_check_hook(const ConfigVariableCommon *gen, Hook hook, T *newval, void **extra,
				GucSource source, int report_level, DefaultMessage &&default_message)
{
	if (hook == nullptr)
		return true;

	// The slots are shared by all variables, so they are cleared first; otherwise a hook that
	// rejects without a message would be reported with the texts of an earlier rejection.
	GUC_check_errcode_value = ERRCODE_INVALID_PARAMETER_VALUE;
	GUC_check_errmsg_string = nullptr;
	GUC_check_errdetail_string = nullptr;
	GUC_check_errhint_string = nullptr;

	if (hook(newval, extra, source))
		return true;

	// default_message is passed as a callable because errmsg has to be evaluated inside ereport.
	// At ERROR the report leaves through the error exit, so false is returned only for lower
	// levels.
	ereport(report_level,
			(errcode(GUC_check_errcode_value),
			 GUC_check_errmsg_string ? errmsg_internal("%s", GUC_check_errmsg_string)
			 : default_message(),
			 GUC_check_errdetail_string ? errdetail_internal("%s", GUC_check_errdetail_string)
			 : 0,
			 GUC_check_errhint_string ? errhint("%s", GUC_check_errhint_string) : 0));

	/*
	 * Below ERROR the report has been emitted.  The hook's texts were made
	 * by format_elog_string in ErrorContext, which the finished report has
	 * reset (or the next finished report will, if another one is open), so
	 * they are only forgotten here.  Flushing the error state instead would
	 * destroy an error that a caller may be handling.
	 */
	GUC_check_errmsg_string = nullptr;
	GUC_check_errdetail_string = nullptr;
	GUC_check_errhint_string = nullptr;
	return false;
}
}

// The five typed wrappers differ only in their standard message. Each reads *newval after the hook
// has run, so the message shows the value as the hook left it.
bool
call_bool_check_hook(ConfigBoolVariable *conf, bool *newval, void **extra, GucSource source,
					 int report_level)
{
	return call_check_hook(&conf->gen, conf->check_hook, newval, extra, source, report_level, [&] {
		return errmsg("invalid value for parameter \"%s\": %d", conf->gen.name,
					  static_cast<int>(*newval));
	});
}

bool
call_int_check_hook(ConfigIntVariable *conf, int *newval, void **extra, GucSource source,
					int report_level)
{
	return call_check_hook(&conf->gen, conf->check_hook, newval, extra, source, report_level, [&] {
		return errmsg("invalid value for parameter \"%s\": %d", conf->gen.name, *newval);
	});
}

bool
call_real_check_hook(ConfigRealVariable *conf, double *newval, void **extra,
					 GucSource source, int report_level)
{
	return call_check_hook(&conf->gen, conf->check_hook, newval, extra, source, report_level, [&] {
		return errmsg("invalid value for parameter \"%s\": %g", conf->gen.name, *newval);
	});
}

bool
call_string_check_hook(ConfigStringVariable *conf, char **newval, void **extra,
					   GucSource source, int report_level)
{
	return call_check_hook(&conf->gen, conf->check_hook, newval, extra, source, report_level, [&] {
		return errmsg("invalid value for parameter \"%s\": \"%s\"", conf->gen.name,
					  *newval ? *newval : "");
	});
}

bool
call_enum_check_hook(config_enum *conf, int *newval, void **extra, GucSource source,
					 int report_level)
{
	return call_check_hook(&conf->gen, conf->check_hook, newval, extra, source, report_level, [&] {
		return errmsg("invalid value for parameter \"%s\": \"%s\"", conf->gen.name,
					  config_enum_lookup_by_value(conf, *newval));
	});
}

/* ---- Typed access ---- */

namespace
{
/* Calls f with the record as its typed record. */
template <typename F>
decltype(auto)
visit_typed(ConfigVariableCommon *gconf, F &&f)
{
	// Every typed record begins with the common head, which is what makes these casts valid. The
	// enum case leaves the switch for the final return, so the function returns a value on every
	// path.
	switch (gconf->vartype)
	{
		case VQC_BOOL:
			return f(reinterpret_cast<ConfigBoolVariable *>(gconf));
		case VQC_INT:
			return f(reinterpret_cast<ConfigIntVariable *>(gconf));
		case VQC_REAL:
			return f(reinterpret_cast<ConfigRealVariable *>(gconf));
		case VQC_STRING:
			return f(reinterpret_cast<ConfigStringVariable *>(gconf));
		case VQC_ENUM:
			break;
	}
	return f(reinterpret_cast<config_enum *>(gconf));
}

/* The member of a stacked value that holds a record type's value. */
bool &stacked(config_var_value &v, ConfigBoolVariable *) { return v.val.boolval; }
int &stacked(config_var_value &v, ConfigIntVariable *) { return v.val.intval; }
double &stacked(config_var_value &v, ConfigRealVariable *) { return v.val.realval; }
char *&stacked(config_var_value &v, ConfigStringVariable *) { return v.val.stringval; }
int &stacked(config_var_value &v, config_enum *) { return v.val.enumval; }

template <typename Record>
constexpr bool is_string_record = std::is_same_v<Record, ConfigStringVariable *>;
}

/* ---- Shared strings and extra data ---- */

namespace
{
bool
string_value_in_use(ConfigStringVariable *conf, char *strval)
{
	// Users are found by comparing addresses, not text: two equal strings in separate blocks are
	// separate values, each freed on its own. The boot string is counted as a user so that it is
	// never freed.
	if (strval == *conf->variable || strval == conf->reset_val || strval == conf->boot_val)
		return true;
	for (ConfigValueStack *stack = conf->gen.stack; stack; stack = stack->prev)
	{
		if (strval == stack->prior.val.stringval || strval == stack->masked.val.stringval)
			return true;
	}
	return false;
}

/* Replaces one place's string, freeing the old one when nothing else uses it. */
void
set_string_field(ConfigStringVariable *conf, char **field, char *newval)
{
	char	   *oldval = *field;

	*field = newval;
	// The search must come after the store, since the field itself is one of the places searched
	// and would otherwise still count as a user. Storing the same pointer again is harmless for
	// the same reason: it is found and kept.
	if (oldval && !string_value_in_use(conf, oldval))
		free(oldval);
}

void *
reset_extra_of(ConfigVariableCommon *gconf)
{
	// The current extra is in the common head, but the reset extra is in the typed part of the
	// record, hence the dispatch on type.
	return visit_typed(gconf, [](auto *conf) -> void * { return conf->reset_extra; });
}

bool
extra_value_in_use(ConfigVariableCommon *gconf, void *extra)
{
	if (extra == gconf->extra || extra == reset_extra_of(gconf))
		return true;
	for (ConfigValueStack *stack = gconf->stack; stack; stack = stack->prev)
	{
		if (extra == stack->prior.extra || extra == stack->masked.extra)
			return true;
	}
	return false;
}

void
set_extra_field(ConfigVariableCommon *gconf, void **field, void *newval)
{
	void	   *oldval = *field;

	*field = newval;
	if (oldval && !extra_value_in_use(gconf, oldval))
		free(oldval);
}

/* Copies the variable's current value into a stacked value. */
void
set_stack_value(ConfigVariableCommon *gconf, config_var_value *val)
{
	// A string is shared and not duplicated: the stacked value holds the same pointer as the
	// variable. The target must hold null or a string of this variable, because set_string_field
	// may free what was there.
	visit_typed(gconf, [&](auto *conf) {
		if constexpr (is_string_record<decltype(conf)>)
			set_string_field(conf, &val->val.stringval, *conf->variable);
		else
			stacked(*val, conf) = *conf->variable;
	});
	set_extra_field(gconf, &val->extra, gconf->extra);
}

/* Lets a stacked value go, freeing what nothing else uses. */
void
discard_stack_value(ConfigVariableCommon *gconf, config_var_value *val)
{
	if (gconf->vartype == VQC_STRING)
		set_string_field(reinterpret_cast<ConfigStringVariable *>(gconf),
						 &val->val.stringval, nullptr);
	set_extra_field(gconf, &val->extra, nullptr);
}

/* Saves the current value before a change that the nesting may undo. */
void
push_old_value(ConfigVariableCommon *gconf, ConfigSetAction action)
{
	// With no transaction open there is nothing to roll back to, so values set at level 0 are
	// final.
	if (GUCNestLevel == 0)
		return;

	ConfigValueStack *stack = gconf->stack;

	// This level already has an entry, whose prior value is the one an abort must bring back; only
	// the state and the masked value may change now.
	if (stack && stack->nest_level >= GUCNestLevel)
	{
		switch (action)
		{
			case GUC_ACTION_SET:
				// A plain SET replaces the value that an earlier SET at this level would have left
				// after commit, so the masked value is no longer needed.
				if (stack->state == GUC_SET_LOCAL)
					discard_stack_value(gconf, &stack->masked);
				stack->state = GUC_SET;
				break;
			case GUC_ACTION_LOCAL:
				if (stack->state == GUC_SET)
				{
					// The current value, set by a SET at this level, is kept as masked. After SET
					// to a and SET LOCAL to b, prior is the original value, masked is a and the
					// current value is b: commit returns to a, abort to the original.
					stack->masked_scontext = gconf->scontext;
					set_stack_value(gconf, &stack->masked);
					stack->state = GUC_SET_LOCAL;
				}
				break;
			case GUC_ACTION_SAVE:
				Assert(stack->state == GUC_SAVE);
				break;
		}
		return;
	}

	// The entry must start zeroed, since set_stack_value looks at the old pointers in it and would
	// try to free garbage.
	stack = static_cast<ConfigValueStack *>(
		MemoryContextAllocZero(TopTransactionContext, sizeof(ConfigValueStack)));
	stack->prev = gconf->stack;
	stack->nest_level = GUCNestLevel;
	switch (action)
	{
		case GUC_ACTION_SET:
			stack->state = GUC_SET;
			break;
		case GUC_ACTION_LOCAL:
			stack->state = GUC_LOCAL;
			break;
		case GUC_ACTION_SAVE:
			stack->state = GUC_SAVE;
			break;
	}
	// Source and context are saved with the value, and all of it must be read before the caller
	// stores the new setting. The entry is linked in only once it is complete.
	stack->source = gconf->source;
	stack->scontext = gconf->scontext;
	set_stack_value(gconf, &stack->prior);
	gconf->stack = stack;
	// Without this flag AtEOXact_GUC would take its quick exit and the value would not be put
	// back.
	guc_dirty = true;
}


/*
 * Puts a stacked value back as the current one: through the assign hook
 * when it differs from the current value or extra.  Returns whether it did.
 */
bool
restore_stacked_value(ConfigVariableCommon *gconf, config_var_value *newvalue)
{
	void	   *newextra = newvalue->extra;

	return visit_typed(gconf, [&](auto *conf) {
		const auto	newval = stacked(*newvalue, conf);

		// Strings are compared by address, so equal text in another block still goes through the
		// assign hook. The extra counts too, because the hook may depend on it alone.
		if (*conf->variable == newval && gconf->extra == newextra)
			return false;
		ConfigChangeCount++;
		// The assign hook runs before the variable is overwritten, so it can still see the old
		// value there.
		if (conf->assign_hook)
			conf->assign_hook(newval, newextra);
		if constexpr (is_string_record<decltype(conf)>)
			set_string_field(conf, conf->variable, newval);
		else
			*conf->variable = newval;
		set_extra_field(gconf, &gconf->extra, newextra);
		return true;
	});
}
}

/* ---- Initialisation ---- */

namespace
{
bool
call_check(ConfigBoolVariable *c, bool *v, void **e, GucSource s, int l)
{
	return call_bool_check_hook(c, v, e, s, l);
}
bool
call_check(ConfigIntVariable *c, int *v, void **e, GucSource s, int l)
{
	return call_int_check_hook(c, v, e, s, l);
}
bool
call_check(ConfigRealVariable *c, double *v, void **e, GucSource s, int l)
{
	return call_real_check_hook(c, v, e, s, l);
}
bool
call_check(ConfigStringVariable *c, char **v, void **e, GucSource s, int l)
{
	return call_string_check_hook(c, v, e, s, l);
}
bool
call_check(config_enum *c, int *v, void **e, GucSource s, int l)
{
	return call_enum_check_hook(c, v, e, s, l);
}

/* A boot value that its own check hook rejects: the process cannot start. */
template <typename Record>
[[noreturn]] void
fail_initialize(Record *conf, int newval)
{
	elog(FATAL, "failed to initialize %s to %d", conf->gen.name, newval);
	abort();
}
[[noreturn]] void
fail_initialize(ConfigRealVariable *conf, double newval)
{
	elog(FATAL, "failed to initialize %s to %g", conf->gen.name, newval);
	abort();
}
[[noreturn]] void
fail_initialize(ConfigStringVariable *conf, const char *newval)
{
	elog(FATAL, "failed to initialize %s to \"%s\"", conf->gen.name, newval ? newval : "");
	abort();
}
}

void
InitializeOneGUCOption(ConfigVariableCommon *gconf)
{
	gconf->status = 0;
	gconf->source = VQC_S_DEFAULT;
	gconf->reset_source = VQC_S_DEFAULT;
	gconf->scontext = VQC_INTERNAL;
	gconf->reset_scontext = VQC_INTERNAL;
	gconf->stack = nullptr;
	gconf->extra = nullptr;
	gconf->sourcefile = nullptr;
	gconf->sourceline = 0;

	visit_typed(gconf, [](auto *conf) {
		// A string starts as a heap copy of the boot value, because the check hook may replace it
		// and a later change may free it, neither of which may touch the boot string itself.
		auto		newval = [conf] {
			if constexpr (is_string_record<decltype(conf)>)
				return conf->boot_val ? guc_strdup(FATAL, conf->boot_val) : nullptr;
			else
				return conf->boot_val;
		}();
		void	   *extra = nullptr;

		// A rejection is first logged with the hook's own message and then ends the process, as
		// there is no earlier value to fall back on.
		if (!call_check(conf, &newval, &extra, VQC_S_DEFAULT, LOG))
			fail_initialize(conf, newval);
		if (conf->assign_hook)
			conf->assign_hook(newval, extra);
		*conf->variable = conf->reset_val = newval;
		// Current and reset state share one string and one extra block from the start; the in-use
		// searches keep either from being freed while the other still refers to it.
		conf->gen.extra = conf->reset_extra = extra;
		ConfigChangeCount++;
	});
}

void
InitializeGUCOptions(void)
{
	/* Zone handling must work before any setting can name a time zone. */
	vq_timezone_initialize();

	// The registry has to exist and hold boot values before any SetConfigOption below can find its
	// variable.
	build_guc_variables();
	for (int i = 0; i < num_guc_variables; i++)
		InitializeOneGUCOption(guc_variables[i]);

	// No record has a stack entry at this point, so the end-of-transaction scan can be skipped
	// until push_old_value makes one.
	guc_dirty = false;
	reporting_enabled = false;

	/* Defaults of the transaction characteristics; override makes them the reset values. */
	SetConfigOption("transaction_isolation", "default", VQC_VQMASTER, VQC_S_OVERRIDE);
	SetConfigOption("transaction_read_only", "no", VQC_VQMASTER, VQC_S_OVERRIDE);
	SetConfigOption("transaction_deferrable", "no", VQC_VQMASTER, VQC_S_OVERRIDE);

	// Comes last, since the environment replaces boot values that the loop above would otherwise
	// store over it.
	initialize_from_environment();
}

void
initialize_from_environment(void)
{
	constexpr const char *env_settings[][2] = {
		{"VQPORT", "port"},
		{"VQDATESTYLE", "datestyle"},
		{"VQCLIENTENCODING", "client_encoding"},
	};

	for (const auto &setting : env_settings)
	{
		if (const char *env = getenv(setting[0]))
			SetConfigOption(setting[1], env, VQC_VQMASTER, VQC_S_ENV_VAR);
	}

	/* The stack-depth limit follows the platform's, leaving a safety margin. */
	const long	stack_rlimit = get_stack_depth_rlimit();

	if (stack_rlimit > 0)
	{
		const long	new_limit = (stack_rlimit - STACK_DEPTH_SLOP) / 1024L;

		// The limit is in kB. A computed 7000 is capped to "2048", 1500 is used as it is, and 100
		// or less leaves max_stack_depth unchanged.
		if (new_limit > 100)
		{
			char		limbuf[16];

			vq_snprintf(limbuf, sizeof limbuf, "%ld", new_limit < 2048 ? new_limit : 2048L);
			SetConfigOption("max_stack_depth", limbuf, VQC_VQMASTER, VQC_S_ENV_VAR);
		}
	}
}

/* ---- Setting values ---- */

namespace
{
/* The level for reports when the caller leaves the choice to set_config_option. */
int
default_report_level(GucSource source)
{
	// Problems with defaults and configuration-file values are logged by the main process, while
	// its children keep them at debug level so that one bad line is not logged by each of them.
	if (source == VQC_S_DEFAULT || source == VQC_S_FILE)
		return IsUnderVqmaster ? DEBUG3 : LOG;
	// Relies on the order of the source values: everything from the global to the
	// per-database-and-user settings gives a warning, so a bad stored setting does not raise an
	// error.
	if (source >= VQC_S_GLOBAL && source <= VQC_S_DATABASE_USER)
		return WARNING;
	return ERROR;
}

/*
 * The context rules: may a caller in context set a variable now?  Returns
 * 1 to go on, 0 after reporting a refusal, -1 to skip quietly.
 */
int
check_set_context(ConfigVariableCommon *record, GucContext context, GucSource source,
				  int report_level, bool *prohibitValueChange)
{
	const char *name = record->name;

	switch (record->context)
	{
		case VQC_INTERNAL:
			if (context != VQC_INTERNAL)
			{
				ereport(report_level,
						(errcode(ERRCODE_CANT_CHANGE_RUNTIME_PARAM),
						 errmsg("parameter \"%s\" cannot be changed", name)));
				return 0;
			}
			break;
		case VQC_VQMASTER:
			// Whether a reload really changes the value can be told only after parsing, since
			// different spellings may mean the same; the caller compares once it has the
			// candidate.
			if (context == VQC_SIGHUP)
				*prohibitValueChange = true;
			else if (context != VQC_VQMASTER)
			{
				ereport(report_level,
						(errcode(ERRCODE_CANT_CHANGE_RUNTIME_PARAM),
						 errmsg("parameter \"%s\" cannot be changed without restarting the server",
								name)));
				return 0;
			}
			break;
		case VQC_SIGHUP:
			if (context != VQC_SIGHUP && context != VQC_VQMASTER)
			{
				ereport(report_level,
						(errcode(ERRCODE_CANT_CHANGE_RUNTIME_PARAM),
						 errmsg("parameter \"%s\" cannot be changed now", name)));
				return 0;
			}
			break;
		case VQC_BACKEND:
			if (context == VQC_SIGHUP)
			{
				/* A running session keeps what it started with. */
				if (IsUnderVqmaster && !IsInitProcessingMode())
					return -1;
			}
			else if (context != VQC_VQMASTER && context != VQC_BACKEND &&
					 source != VQC_S_CLIENT)
			{
				ereport(report_level,
						(errcode(ERRCODE_CANT_CHANGE_RUNTIME_PARAM),
						 errmsg("parameter \"%s\" cannot be set after connection start",
								name)));
				return 0;
			}
			break;
		case VQC_SUSET:
			if (context == VQC_USERSET || context == VQC_BACKEND)
			{
				ereport(report_level,
						(errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
						 errmsg("permission denied to set parameter \"%s\"", name)));
				return 0;
			}
			break;
		case VQC_USERSET:
			break;
	}
	return 1;
}

/* A candidate value with its extra data, parsed and checked. */
struct Candidate
{
	config_var_value value;		/* value.extra is the new extra */
	GucSource	source;
	GucContext	context;
};

bool
same_value(ConfigVariableCommon *gconf, config_var_value a)
{
	return visit_typed(gconf, [&](auto *conf) {
		if constexpr (is_string_record<decltype(conf)>)
		{
			const char *cur = *conf->variable;

			// A null on either side counts as different, even if both are null.
			return cur != nullptr && a.val.stringval != nullptr && strcmp(cur, a.val.stringval) == 0;
		}
		else
			return *conf->variable == stacked(a, conf);
	});
}

/*
 * Parses and checks value (none: the boot value for source default, else
 * the reset value).  Returns false after reporting a rejection.
 */
bool
make_candidate(ConfigVariableCommon *gconf, const char *value, Candidate *cand, int report_level)
{
	const char *name = gconf->name;
	config_var_value &nv = cand->value;

	nv.extra = nullptr;

	/* RESET: the reset value and its extra, without the check hook. */
	if (value == nullptr && cand->source != VQC_S_DEFAULT)
	{
		// The candidate only borrows the reset string and extra here. release_candidate leaves
		// them alone because the in-use searches find them in the reset fields.
		visit_typed(gconf, [&](auto *conf) {
			stacked(nv, conf) = conf->reset_val;
			nv.extra = conf->reset_extra;
		});
		return true;
	}

	switch (gconf->vartype)
	{
		case VQC_BOOL:
		{
			auto	   *conf = reinterpret_cast<ConfigBoolVariable *>(gconf);

			if (value == nullptr)
				nv.val.boolval = conf->boot_val;
			else if (!parse_bool(value, &nv.val.boolval))
			{
				ereport(report_level,
						(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						 errmsg("parameter \"%s\" requires a Boolean value", name)));
				return false;
			}
			return call_bool_check_hook(conf, &nv.val.boolval, &nv.extra, cand->source,
										report_level);
		}
		case VQC_INT:
		{
			auto	   *conf = reinterpret_cast<ConfigIntVariable *>(gconf);

			if (value == nullptr)
				nv.val.intval = conf->boot_val;
			else
			{
				const char *hintmsg;

				if (!parse_int(value, &nv.val.intval, gconf->flags, &hintmsg))
				{
					ereport(report_level,
							(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
							 errmsg("invalid value for parameter \"%s\": \"%s\"", name, value),
							 hintmsg ? errhint("%s", _(hintmsg)) : 0));
					return false;
				}
				// Only a value given as text is tested against the range; the boot value skips
				// this and goes straight to the check hook.
				if (nv.val.intval < conf->min || nv.val.intval > conf->max)
				{
					ereport(report_level,
							(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
							 errmsg("%d is outside the valid range for parameter \"%s\" (%d .. %d)",
									nv.val.intval, name, conf->min, conf->max)));
					return false;
				}
			}
			return call_int_check_hook(conf, &nv.val.intval, &nv.extra, cand->source,
									   report_level);
		}
		case VQC_REAL:
		{
			auto	   *conf = reinterpret_cast<ConfigRealVariable *>(gconf);

			if (value == nullptr)
				nv.val.realval = conf->boot_val;
			else
			{
				if (!parse_real(value, &nv.val.realval))
				{
					ereport(report_level,
							(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
							 errmsg("parameter \"%s\" requires a numeric value", name)));
					return false;
				}
				if (nv.val.realval < conf->min || nv.val.realval > conf->max)
				{
					ereport(report_level,
							(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
							 errmsg("%g is outside the valid range for parameter \"%s\" (%g .. %g)",
									nv.val.realval, name, conf->min, conf->max)));
					return false;
				}
			}
			return call_real_check_hook(conf, &nv.val.realval, &nv.extra, cand->source,
										report_level);
		}
		case VQC_STRING:
		{
			auto	   *conf = reinterpret_cast<ConfigStringVariable *>(gconf);
			const char *text = value != nullptr ? value : conf->boot_val;

			nv.val.stringval = nullptr;
			if (text != nullptr)
			{
				nv.val.stringval = guc_strdup(report_level, text);
				if (nv.val.stringval == nullptr)
					return false;
				// Only a supplied value is shortened to identifier length, with a notice requested
				// by the last argument; the boot value is taken as written.
				if (value != nullptr && (gconf->flags & CVF_IS_NAME))
					truncate_identifier(nv.val.stringval,
										static_cast<int>(strlen(nv.val.stringval)), true);
			}
			/* The copy is ours until it is stored: free it on every way out. */
			bool		accepted = false;

			// At ERROR a rejection leaves by a jump, and the string is malloc'd, so no memory
			// context would reclaim it. nv.val.stringval is read again in the handler because the
			// hook may have put another string there.
			VQ_TRY();
			{
				accepted = call_string_check_hook(conf, &nv.val.stringval, &nv.extra,
												  cand->source, report_level);
			}
			VQ_CATCH();
			{
				free(nv.val.stringval);
				vq_re_throw();
			}
			VQ_END_TRY();
			if (!accepted)
			{
				free(nv.val.stringval);
				nv.val.stringval = nullptr;
			}
			return accepted;
		}
		case VQC_ENUM:
		{
			auto	   *conf = reinterpret_cast<config_enum *>(gconf);

			if (value == nullptr)
				nv.val.enumval = conf->boot_val;
			else if (!config_enum_lookup_by_name(conf, value, &nv.val.enumval))
			{
				char	   *hintmsg = enum_option_list(conf, "Available values: ", ".", ", ");

				ereport(report_level,
						(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						 errmsg("invalid value for parameter \"%s\": \"%s\"", name, value),
						 errhint("%s", _(hintmsg))));
				pfree(hintmsg);
				return false;
			}
			return call_enum_check_hook(conf, &nv.val.enumval, &nv.extra, cand->source,
										report_level);
		}
	}
	return false;
}

/* Stores a candidate as the current value, through the assign hook. */
void
apply_candidate(ConfigVariableCommon *gconf, config_var_value nv)
{
	ConfigChangeCount++;
	visit_typed(gconf, [&](auto *conf) {
		const auto	newval = stacked(nv, conf);

		if (conf->assign_hook)
			conf->assign_hook(newval, nv.extra);
		if constexpr (is_string_record<decltype(conf)>)
			set_string_field(conf, conf->variable, newval);
		else
			*conf->variable = newval;
	});
	set_extra_field(gconf, &gconf->extra, nv.extra);
}

/* Makes a candidate the reset value. */
void
set_reset_value(ConfigVariableCommon *gconf, config_var_value nv)
{
	visit_typed(gconf, [&](auto *conf) {
		if constexpr (is_string_record<decltype(conf)>)
			set_string_field(conf, &conf->reset_val, nv.val.stringval);
		else
			conf->reset_val = stacked(nv, conf);
		set_extra_field(gconf, &conf->reset_extra, nv.extra);
	});
}

/* Frees a candidate's string and extra when nothing took them. */
void
release_candidate(ConfigVariableCommon *gconf, config_var_value *nv)
{
	// Called after every place that might keep the candidate has had its turn, so whatever the
	// in-use searches do not find belongs to nobody and is freed.
	if (gconf->vartype == VQC_STRING && nv->val.stringval != nullptr &&
		!string_value_in_use(reinterpret_cast<ConfigStringVariable *>(gconf), nv->val.stringval))
		free(nv->val.stringval);
	if (nv->extra != nullptr && !extra_value_in_use(gconf, nv->extra))
		free(nv->extra);
}
}

// Resolves the variable, applies the context rules, parses and checks a candidate, and only then
// stores it. Returns 1 when the value was applied, 0 after a reported refusal, and -1 when nothing
// was applied but nothing was wrong, which includes every call with change false.
int
set_config_option(const char *name, const char *value, GucContext context, GucSource source,
				  ConfigSetAction action, bool change, int report_level)
{
	if (report_level == 0)
		report_level = default_report_level(source);

	// A dotted name unknown so far gets a placeholder here, even when change is false.
	ConfigVariableCommon *record = find_config_variable(name, true, report_level);

	if (record == nullptr)
	{
		ereport(report_level,
				(errcode(ERRCODE_UNDEFINED_OBJECT),
				 errmsg("unrecognized configuration parameter \"%s\"", name)));
		return 0;
	}

	bool		prohibitValueChange = false;
	const int	allowed = check_set_context(record, context, source, report_level,
											&prohibitValueChange);

	if (allowed <= 0)
		return allowed;

	if (record->flags & CVF_NOT_IN_RESTRICTED)
	{
		if (InLocalUserIdChange())
		{
			ereport(report_level,
					(errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
					 errmsg("cannot set parameter \"%s\" within security-definer function",
							name)));
			return 0;
		}
		if (InSecurityRestrictedOperation())
		{
			ereport(report_level,
					(errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
					 errmsg("cannot set parameter \"%s\" within security-restricted operation",
							name)));
			return 0;
		}
	}

	// True for sources up to override: such a value also becomes the reset value and is not undone
	// at transaction end. It must be computed before change may be cleared below.
	bool		makeDefault = change && source <= VQC_S_OVERRIDE &&
		(value != nullptr || source == VQC_S_DEFAULT);

	// The variable already has a value from a stronger source. A default-making call still goes on
	// with change cleared, so that the current value stays while the reset and stacked values are
	// updated; with change false from the start the value is only validated.
	if (record->source > source)
	{
		if (change && !makeDefault)
		{
			elog(DEBUG3, "\"%s\": setting ignored because previous source is higher priority",
				 name);
			return -1;
		}
		change = false;
	}

	Candidate	cand;

	cand.source = source;
	cand.context = context;
	if (!make_candidate(record, value, &cand, report_level))
		return 0;
	if (value == nullptr && source != VQC_S_DEFAULT)
	{
		/* RESET: the reset value keeps the source and context it was set with. */
		cand.source = record->reset_source;
		cand.context = record->reset_scontext;
	}

	if (prohibitValueChange)
	{
		// The comparison must come before the release, which may free the candidate's string, and
		// the release before the report, which does not return at ERROR.
		const bool	same = same_value(record, cand.value);

		release_candidate(record, &cand.value);
		if (!same)
		{
			ereport(report_level,
					(errcode(ERRCODE_CANT_CHANGE_RUNTIME_PARAM),
					 errmsg("parameter \"%s\" cannot be changed without restarting the server",
							name)));
			return 0;
		}
		return -1;
	}

	if (change)
	{
		// A new default is not transactional, so no old value is saved for it.
		if (!makeDefault)
			push_old_value(record, action);
		apply_candidate(record, cand.value);
		record->source = cand.source;
		record->scontext = cand.context;
	}
	if (makeDefault)
	{
		// A reset value from a stronger source is kept; an equal source may replace it.
		if (record->reset_source <= cand.source)
		{
			set_reset_value(record, cand.value);
			record->reset_source = cand.source;
			record->reset_scontext = cand.context;
		}
		// Older values still on the stack are replaced too when their source is no stronger.
		// Otherwise the end of the transaction would bring back the outdated default.
		for (ConfigValueStack *stack = record->stack; stack; stack = stack->prev)
		{
			if (stack->source <= cand.source)
			{
				if (record->vartype == VQC_STRING)
					set_string_field(reinterpret_cast<ConfigStringVariable *>(record),
									 &stack->prior.val.stringval, cand.value.val.stringval);
				else
					stack->prior.val = cand.value.val;
				set_extra_field(record, &stack->prior.extra, cand.value.extra);
				stack->source = cand.source;
				stack->scontext = cand.context;
			}
		}
	}

	// The candidate may have found no taker, for instance with change false or when stronger
	// sources hold every place; its string and extra are then freed here.
	release_candidate(record, &cand.value);

	if (change && (record->flags & CVF_REPORT))
		report_config_value(record);

	return change ? 1 : -1;
}

void
SetConfigOption(const char *name, const char *value, GucContext context, GucSource source)
{
	(void) set_config_option(name, value, context, source, GUC_ACTION_SET, true, 0);
}

void
set_config_sourcefile(const char *name, const char *sourcefile, int sourceline)
{
	const int	report_level = IsUnderVqmaster ? DEBUG3 : LOG;
	ConfigVariableCommon *record = find_config_variable(name, true, report_level);

	if (record == nullptr)
		elog(ERROR, "unrecognized configuration parameter \"%s\"", name);

	// The copy is made before the old name is freed, so running out of memory leaves the previous
	// file and line in place.
	char	   *sourcefile_copy = guc_strdup(report_level, sourcefile);

	if (sourcefile_copy == nullptr)
		return;
	free(record->sourcefile);
	record->sourcefile = sourcefile_copy;
	record->sourceline = sourceline;
}

/* ---- Nesting ---- */

int
NewGUCNestLevel(void)
{
	// The caller keeps the returned level and passes it to AtEOXact_GUC, which undoes or merges
	// the settings made since.
	return ++GUCNestLevel;
}

void
AtStart_GUC(void)
{
	if (GUCNestLevel != 0)
		elog(WARNING, "GUC nest level = %d at transaction start", GUCNestLevel);
	// Level 1 is set outright, so a leftover level from before is warned about but does not carry
	// over.
	GUCNestLevel = 1;
}

// Closes nestLevel. Each affected entry is popped after restoring its prior or masked value,
// keeping the current value, or being merged into the entry of the enclosing level.
void
AtEOXact_GUC(bool isCommit, int nestLevel)
{
	Assert(nestLevel > 0 && nestLevel <= GUCNestLevel);

	// No variable has a stack entry, so only the level has to be set back and the scan of the
	// whole registry is saved.
	if (!guc_dirty)
	{
		GUCNestLevel = nestLevel - 1;
		return;
	}

	bool		still_dirty = false;

	for (int i = 0; i < num_guc_variables; i++)
	{
		ConfigVariableCommon *gconf = guc_variables[i];
		ConfigValueStack *stack;

		while ((stack = gconf->stack) != nullptr && stack->nest_level >= nestLevel)
		{
			ConfigValueStack *prev = stack->prev;
			bool		restorePrior = false;
			bool		restoreMasked = false;
			bool		changed = false;

			// An abort returns to the prior value whatever the state; an entry made by a save
			// action does so on commit too.
			if (!isCommit || stack->state == GUC_SAVE)
				restorePrior = true;
			else if (stack->nest_level == 1)
			{
				// At commit of the top transaction a SET stays, a SET LOCAL ends with the prior
				// value, and a SET followed by SET LOCAL ends with the masked value, the one the
				// SET gave.
				if (stack->state == GUC_SET_LOCAL)
					restoreMasked = true;
				else if (stack->state == GUC_SET)
					discard_stack_value(gconf, &stack->prior);
				else
					restorePrior = true;
			}
			else if (prev == nullptr || prev->nest_level < stack->nest_level - 1)
			{
				/* Nothing to merge with: the entry moves out one level. */
				stack->nest_level--;
				break;
			}
			else
			{
				/* Merge into the enclosing level's entry. */
				switch (stack->state)
				{
					case GUC_SAVE:
						break;	/* handled above */
					case GUC_SET:
						// The inner SET prevails on commit, so the inner prior value is dropped
						// and the outer entry's own prior value remains the one an outer abort
						// restores.
						discard_stack_value(gconf, &stack->prior);
						if (prev->state == GUC_SET_LOCAL)
							discard_stack_value(gconf, &prev->masked);
						prev->state = GUC_SET;
						break;
					case GUC_LOCAL:
						if (prev->state == GUC_SET)
						{
							/* The prior value moves to prev, with its references. */
							prev->masked_scontext = stack->scontext;
							// With SET to a outside and SET LOCAL to b inside, the inner prior
							// value is a, just what has to remain after the outer commit. The
							// struct is copied without a discard because the references move along
							// and the inner entry is about to be freed.
							prev->masked = stack->prior;
							prev->state = GUC_SET_LOCAL;
						}
						else
							discard_stack_value(gconf, &stack->prior);
						break;
					case GUC_SET_LOCAL:
						// The inner prior value is dropped, while the inner masked value replaces
						// any masked value of the outer entry and so becomes the one that survives
						// the outer commit.
						discard_stack_value(gconf, &stack->prior);
						if (prev->state == GUC_SET_LOCAL)
							discard_stack_value(gconf, &prev->masked);
						prev->masked_scontext = stack->masked_scontext;
						prev->masked = stack->masked;
						prev->state = GUC_SET_LOCAL;
						break;
				}
			}

			if (restorePrior || restoreMasked)
			{
				// A copy is used because the discards below clear the pointers in the entry
				// itself.
				config_var_value newvalue = restoreMasked ? stack->masked : stack->prior;
				const GucSource newsource = restoreMasked ? VQC_S_SESSION : stack->source;
				const GucContext newscontext =
					restoreMasked ? stack->masked_scontext : stack->scontext;

				// The value has to be current again before the entry lets go of it; the other way
				// round the discards could free the very string and extra being restored.
				changed = restore_stacked_value(gconf, &newvalue);
				discard_stack_value(gconf, &stack->prior);
				discard_stack_value(gconf, &stack->masked);
				// A masked value came from a SET, so its source is the session; a prior value gets
				// back the source saved with it.
				gconf->source = newsource;
				gconf->scontext = newscontext;
			}

			gconf->stack = prev;
			pfree(stack);

			if (changed && (gconf->flags & CVF_REPORT))
				report_config_value(gconf);
		}
		// Entries of enclosing levels remain, so a later call must not take the quick exit.
		if (gconf->stack != nullptr)
			still_dirty = true;
	}

	guc_dirty = still_dirty;
	GUCNestLevel = nestLevel - 1;
}

void
ResetAllOptions(void)
{
	for (int i = 0; i < num_guc_variables; i++)
	{
		ConfigVariableCommon *gconf = guc_variables[i];

		if (gconf->context != VQC_SUSET && gconf->context != VQC_USERSET)
			continue;
		if (gconf->flags & CVF_NO_RESET_ALL)
			continue;
		// A value from a source no stronger than override was not set by the session, so there is
		// nothing to undo.
		if (gconf->source <= VQC_S_OVERRIDE)
			continue;

		// RESET ALL is transactional like a plain SET: the value in force is saved first, and an
		// abort brings it back.
		push_old_value(gconf, GUC_ACTION_SET);

		config_var_value reset;

		visit_typed(gconf, [&](auto *conf) { stacked(reset, conf) = conf->reset_val; });
		reset.extra = reset_extra_of(gconf);
		// The reset value passed its check hook when it was stored, so it goes straight to the
		// assign hook. Its string and extra become shared with the reset fields.
		apply_candidate(gconf, reset);
		gconf->source = gconf->reset_source;
		gconf->scontext = gconf->reset_scontext;

		if (gconf->flags & CVF_REPORT)
			report_config_value(gconf);
	}
}

/* ---- Reporting ---- */

/* Sends one parameter-status message for a reported variable. */
void
report_config_value(ConfigVariableCommon *record)
{
	if (!reporting_enabled || !(record->flags & CVF_REPORT))
		return;

	// Units are left off, so the client receives the bare number in the variable's own unit.
	char	   *val = show_config_value(record, false);
	StringInfoData msgbuf;

	wq_beginmessage(&msgbuf, 'S');
	wq_sendstring(&msgbuf, record->name);
	wq_sendstring(&msgbuf, val);
	wq_endmessage(&msgbuf);
	pfree(val);
}

void
BeginReportingGUCOptions(void)
{
	// Parameter-status messages exist only from protocol 3 on; an older client or a local
	// destination leaves reporting off for good.
	if (whereToSendOutput != DestRemote || VQ_PROTOCOL_MAJOR(ClientProtocolVersion) < 3)
		return;

	// Must be set before the loop, since report_config_value sends nothing while it is false.
	reporting_enabled = true;
	for (int i = 0; i < num_guc_variables; i++)
	{
		if (guc_variables[i]->flags & CVF_REPORT)
			report_config_value(guc_variables[i]);
	}
}
