/*
 * guc_funcs.cpp
 *	  The SQL face of the settings: SET, SET LOCAL, RESET, RESET ALL and the
 *	  transaction forms of SET, the values SHOW prints, and the readers of
 *	  single values for other subsystems.
 *
 * Every change goes through set_config_option with source "session" and the
 * context of the current role (superuser or user), so its checks and
 * reports (ERROR for that source) decide; nothing here changes a value
 * itself.
 */
#include "vortaq.h"

#include "access/tupdesc.h"
#include "catalog/vq_type_oids.h"
#include "executor/rowoutput.h"
#include "fmgr.h"
#include "funcapi.h"
#include "lib/stringinfo.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "nodes/value.h"
#include "parser/parse_type.h"
#include "port/vq_snprintf.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/guc.h"
#include "utils/guc_tables.h"
#include "utils/snapmgr.h"
#include "utils/fmgrprotos.h"
#include "utils/superuser.h"
#include "vq_varlena.h"

#include <cstdlib>

/*
 * The value of SET TIME ZONE INTERVAL '...' with its type modifier, as the
 * interval type prints it after reading it with that modifier.
 */
static char *
format_set_interval(const char *text, const TypeName *type_name)
{
	Oid			typid;
	int32		typmod;

	// The modifier comes from the type name, so a field restriction such as HOUR TO MINUTE takes
	// effect when interval_in reads the text.
	typenameTypeIdAndMod(nullptr, type_name, &typid, &typmod);

	Datum		interval = DirectFunctionCall3(interval_in, CStringGetDatum(text),
											   ObjectIdGetDatum(InvalidOid), Int32GetDatum(typmod));

	return DatumGetCString(DirectFunctionCall1(interval_out, interval));
}

/* The context of a SET by the current role. */
static GucContext
set_context(void)
{
	return superuser() ? VQC_SUSET : VQC_USERSET;
}

// Splits name=value at the first '='. Both results come from malloc, not palloc, so the caller
// must free them. The value is null when there is no '=', and an empty string when nothing follows
// it. Dashes turn into underscores in the name only: work-mem=a-b gives work_mem and a-b.
void
ParseLongOption(const char *string, char **out_name, char **out_value)
{
	const char *equals = strchr(string, '=');
	const size_t namelen = equals != nullptr ? static_cast<size_t>(equals - string)
		: strlen(string);

	*out_name = static_cast<char *>(malloc(namelen + 1));
	*out_value = equals != nullptr ? strdup(equals + 1) : nullptr;
	// A null value means no memory only if there was an '=' and so a text to copy.
	if (*out_name == nullptr || (equals != nullptr && *out_value == nullptr))
		ereport(FATAL, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
	memcpy(*out_name, string, namelen);
	(*out_name)[namelen] = '\0';
	for (char *cp = *out_name; *cp; cp++)
	{
		if (*cp == '-')
			*cp = '_';
	}
}

// opt tells which form the argument came in, '-' for --name=value and anything else for -c; it
// matters for the message alone.
void
SetConfigOptionArgument(int opt, const char *argument, GucContext context, GucSource source)
{
	char	   *name;
	char	   *value;

	ParseLongOption(argument, &name, &value);
	if (value == nullptr)
	{
		// ERROR does not release malloc'd memory, so the name is freed before the report. The
		// messages can print argument, which without an '=' is just the name as typed.
		free(name);
		if (opt == '-')
			ereport(ERROR,
					(errcode(ERRCODE_SYNTAX_ERROR),
					 errmsg("--%s requires a value", argument)));
		else
			ereport(ERROR,
					(errcode(ERRCODE_SYNTAX_ERROR),
					 errmsg("-c %s requires a value", argument)));
		// ERROR does not return; this tells the compiler that value is not null below.
		__builtin_unreachable();
	}
	SetConfigOption(name, value, context, source);
	free(name);
	free(value);
}

/* The variable, or ERROR "unrecognized" (none when allow_missing). */
static ConfigVariableCommon *
lookup_shown_variable(const char *name, bool allow_missing, bool restrict_superuser)
{
	ConfigVariableCommon *record = find_config_variable(name, false, ERROR);

	if (record == nullptr)
	{
		// The one way to a null result, so callers that pass false need no check.
		if (allow_missing)
			return nullptr;
		ereport(ERROR,
				(errcode(ERRCODE_UNDEFINED_OBJECT),
				 errmsg("unrecognized configuration parameter \"%s\"", name)));
	}
	// GetConfigOption passes on its caller's choice here; the other readers in this file pass
	// true.
	if (restrict_superuser && (record->flags & CVF_SUPERUSER_ONLY) && !superuser())
		ereport(ERROR,
				(errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
				 errmsg("must be superuser to examine \"%s\"", name)));
	return record;
}

/* Value in the plain forms of GetConfigOption, printed into buffer when numeric. */
template <typename ValueOf>
static const char *
plain_value(ConfigVariableCommon *record, char *buffer, size_t bufsize, ValueOf &&value_of)
{
	// value_of picks which value of the record is read: the live variable for GetConfigOption, the
	// reset value for GetConfigOptionResetString. Strings and enumeration names come back as
	// pointers, not copies, and a string may be null.
	switch (record->vartype)
	{
		case VQC_BOOL:
			return value_of(reinterpret_cast<ConfigBoolVariable *>(record)) ? "on" : "off";
		case VQC_INT:
			vq_snprintf(buffer, bufsize, "%d",
						value_of(reinterpret_cast<ConfigIntVariable *>(record)));
			return buffer;
		case VQC_REAL:
			vq_snprintf(buffer, bufsize, "%g",
						value_of(reinterpret_cast<ConfigRealVariable *>(record)));
			return buffer;
		case VQC_STRING:
			return value_of(reinterpret_cast<ConfigStringVariable *>(record));
		case VQC_ENUM:
		{
			auto	   *conf = reinterpret_cast<config_enum *>(record);

			return config_enum_lookup_by_value(conf, value_of(conf));
		}
	}
	return nullptr;
}

const char *
GetConfigOption(const char *name, bool allow_missing, bool superuser_check)
{
	// Numbers are printed here, so the next call overwrites the result and a caller that keeps it
	// must copy it. For a string the result points to the variable's own text.
	static char buffer[256];
	ConfigVariableCommon *record = lookup_shown_variable(name, allow_missing, superuser_check);

	if (record == nullptr)
		return nullptr;
	return plain_value(record, buffer, sizeof buffer,
					   [](auto *conf) { return *conf->variable; });
}

const char *
GetConfigOptionResetString(const char *name)
{
	// Separate from the buffer of GetConfigOption, so a current and a reset value can be held side
	// by side.
	static char buffer[256];
	ConfigVariableCommon *record = lookup_shown_variable(name, false, true);

	return plain_value(record, buffer, sizeof buffer,
					   [](auto *conf) { return conf->reset_val; });
}

// An unknown name, or one the role may not examine, raises ERROR. out_name, when wanted, receives
// a pointer to the stored spelling inside the record, not a copy.
char *
GetConfigOptionByName(const char *name, const char **out_name)
{
	ConfigVariableCommon *record = lookup_shown_variable(name, false, true);

	if (out_name != nullptr)
		*out_name = record->name;
	return show_config_value(record, true);
}

/* ---- SET ---- */

char *
flatten_set_variable_args(const char *name, List *args)
{
	// No arguments give null, which set_config_option takes as a request to reset.
	if (args == NIL)
		return nullptr;

	// An unknown name gets flags 0 and so may take just one argument; whether the name is valid is
	// left to set_config_option.
	ConfigVariableCommon *record = find_config_variable(name, false, WARNING);
	const int	flags = record != nullptr ? record->flags : 0;

	if (!(flags & CVF_LIST_INPUT) && length(args) != 1)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("SET %s takes only one argument", name)));

	StringInfoData buf;

	initStringInfo(&buf);
	ListElement *l;

	foreach(l, args)
	{
		Node	   *arg = static_cast<Node *>(lfirst(l));
		TypeName   *type_name = nullptr;

		// Joins the items into one text. With CVF_LIST_QUOTE the strings a and B c become a, "B
		// c", so an item that holds a comma or blank can still be told from its neighbours.
		if (l != list_head(args))
			appendStringInfoString(&buf, ", ");
		if (IsA(arg, TypeCast))
		{
			TypeCast   *tc = reinterpret_cast<TypeCast *>(arg);

			// The type of the cast matters only for a string constant below, where it is taken as
			// an interval, as in SET TIME ZONE INTERVAL.
			arg = tc->arg;
			type_name = tc->typeName;
		}
		if (!IsA(arg, A_Const))
			elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(arg)));

		const Value *value = &reinterpret_cast<A_Const *>(arg)->val;

		switch (nodeTag(value))
		{
			case T_Integer:
				appendStringInfo(&buf, "%ld", static_cast<long>(intVal(value)));
				break;
			case T_Float:
				/* The number as written, so nothing is lost to rounding. */
				appendStringInfoString(&buf, strVal(value));
				break;
			case T_String:
				if (type_name != nullptr)
					appendStringInfo(&buf, "INTERVAL '%s'",
									 format_set_interval(strVal(value), type_name));
				else if (flags & CVF_LIST_QUOTE)
					appendStringInfoString(&buf, quote_identifier(strVal(value)));
				else
					appendStringInfoString(&buf, strVal(value));
				break;
			default:
				elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(value)));
		}
	}
	return buf.data;
}

// An empty list resets the variable, by way of the null from flatten_set_variable_args. The result
// of set_config_option can be dropped, since a refusal arrives as ERROR for this source.
void
SetVQVariable(const char *name, List *args, bool is_local)
{
	(void) set_config_option(name, flatten_set_variable_args(name, args), set_context(),
							 VQC_S_SESSION, is_local ? GUC_ACTION_LOCAL : GUC_ACTION_SET,
							 true, 0);
}

/* The transaction characteristics of SET TRANSACTION and SET SESSION CHARACTERISTICS. */
static void
set_transaction_options(SetVariableStmt *stmt, const char *prefix, const char *what)
{
	ListElement *l;

	foreach(l, stmt->arguments)
	{
		DefElem    *item = static_cast<DefElem *>(lfirst(l));
		const char *option = item->defname;

		// The three allowed names also bound varname: the longest result,
		// default_transaction_deferrable, has 30 characters and fits in 64.
		if (strcmp(option, "transaction_isolation") != 0 &&
			strcmp(option, "transaction_read_only") != 0 &&
			strcmp(option, "transaction_deferrable") != 0)
			elog(ERROR, "unexpected SET %s element: %s", what, option);

		char		varname[64];

		vq_snprintf(varname, sizeof varname, "%s%s", prefix, option);
		// SetVQVariable expects an argument list, so the single value is wrapped in one. The
		// options are set one at a time, in the order written.
		SetVQVariable(varname, lappend(NIL, item->arg), stmt->is_local);
	}
}

void
ExecSetVariableStmt(SetVariableStmt *stmt)
{
	const ConfigSetAction action = stmt->is_local ? GUC_ACTION_LOCAL : GUC_ACTION_SET;

	switch (stmt->kind)
	{
		case VAR_SET_VALUE:
		// For FROM CURRENT the new value is the text SHOW would print now, so the setting is given
		// its present value with session as its source.
		case VAR_SET_CURRENT:
			(void) set_config_option(stmt->name, ExtractSetVariableArgs(stmt), set_context(),
									 VQC_S_SESSION, action, true, 0);
			break;
		case VAR_SET_MULTI:
			// The prefix chooses the target: SET TRANSACTION writes transaction_isolation itself,
			// SESSION CHARACTERISTICS writes default_transaction_isolation, from which later
			// transactions start.
			if (strcmp(stmt->name, "TRANSACTION") == 0)
				set_transaction_options(stmt, "", "TRANSACTION");
			else if (strcmp(stmt->name, "SESSION CHARACTERISTICS") == 0)
				set_transaction_options(stmt, "default_", "SESSION");
			else if (strcmp(stmt->name, "TRANSACTION SNAPSHOT") == 0)
			{
				if (stmt->is_local)
					ereport(ERROR,
							(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							 errmsg("SET LOCAL TRANSACTION SNAPSHOT is not implemented")));
				// The snapshot identifier is read with strVal, so the parser must deliver a string
				// constant as the first argument.
				A_Const    *con = static_cast<A_Const *>(list_nth(stmt->arguments, 0));

				ImportSnapshot(strVal(&con->val));
			}
			else
				elog(ERROR, "unexpected SET MULTI element: %s", stmt->name);
			break;
		case VAR_SET_DEFAULT:
		// Both forms pass a null value; with is_local the reset uses GUC_ACTION_LOCAL like any SET
		// LOCAL.
		case VAR_RESET:
			(void) set_config_option(stmt->name, nullptr, set_context(), VQC_S_SESSION, action,
									 true, 0);
			break;
		// ResetAllOptions takes no arguments, so neither action nor the context of the role is
		// passed to it.
		case VAR_RESET_ALL:
			ResetAllOptions();
			break;
	}
}

// Gives the value of the statement as text. Null stands for a reset, which is what the kinds in
// the default branch yield. FROM CURRENT goes through GetConfigOptionByName and so raises ERROR
// for a value the role may not examine.
char *
ExtractSetVariableArgs(SetVariableStmt *stmt)
{
	switch (stmt->kind)
	{
		case VAR_SET_VALUE:
			return flatten_set_variable_args(stmt->name, stmt->arguments);
		case VAR_SET_CURRENT:
			return GetConfigOptionByName(stmt->name, nullptr);
		default:
			return nullptr;
	}
}

/* ---- The settings view ---- */

/* A palloc'd "%d" or "%g" text. */
static char *
int_text(int value)
{
	// An int needs at most 11 characters and the end byte.
	char		buf[32];

	vq_snprintf(buf, sizeof buf, "%d", value);
	return pstrdup(buf);
}

static char *
real_text(double value)
{
	char		buf[64];

	vq_snprintf(buf, sizeof buf, "%g", value);
	return pstrdup(buf);
}

/* The unit column: integers only. */
static char *
unit_text(int flags)
{
	// A memory unit is looked for first; the time mask counts only when there is none, and a
	// number without a unit gets an empty string.
	switch (flags & CVF_UNIT_MEMORY)
	{
		case CVF_UNIT_KB:
			return pstrdup("kB");
		case CVF_UNIT_BLOCKS:
		case CVF_UNIT_WAL_BLOCKS:
		{
			// Gives 8kB, the size of one block: a setting of 16 in this unit means 128 kB.
			char		buf[16];

			/* Data and WAL blocks are both 8192 bytes. */
			vq_snprintf(buf, sizeof buf, "%dkB", 8192 / 1024);
			return pstrdup(buf);
		}
	}
	switch (flags & CVF_UNIT_TIME)
	{
		case CVF_UNIT_MS:
			return pstrdup("ms");
		case CVF_UNIT_S:
			return pstrdup("s");
		case CVF_UNIT_MIN:
			return pstrdup("min");
	}
	return pstrdup("");
}

/* Left out of SHOW ALL and the settings view for this caller. */
static bool
config_hidden_from_caller(const ConfigVariableCommon *record)
{
	// Either flag is enough. CVF_NO_SHOW_ALL hides the variable from superusers too, though a
	// lookup by name does not test it.
	return (record->flags & CVF_NO_SHOW_ALL) ||
		((record->flags & CVF_SUPERUSER_ONLY) && !superuser());
}

// Fills one row of the settings view as text, in the column order of settings_view_desc; the two
// must change together. index must lie between 0 and GetNumConfigOptions() - 1, and values needs
// kSettingsViewColumns entries. The row is filled for a hidden variable as well, so the caller has
// to look at hidden_from_caller before showing it.
void
GetConfigOptionByNum(int index, char **values, bool *hidden_from_caller)
{
	ConfigVariableCommon *conf = get_guc_variables()[index];

	if (hidden_from_caller != nullptr)
		*hidden_from_caller = config_hidden_from_caller(conf);

	// Entries not set below stay null and become SQL nulls in show_all_settings. A boolean, for
	// example, has no unit, limits or enumeration values.
	for (int i = 0; i < kSettingsViewColumns; i++)
		values[i] = nullptr;

	values[0] = pstrdup(conf->name);
	// GetConfigOptionByName passes true here instead; the view has a column of its own for the
	// unit.
	values[1] = show_config_value(conf, false);
	values[3] = pstrdup(config_group_names[conf->group]);
	values[4] = pstrdup(conf->short_desc != nullptr ? conf->short_desc : "");
	values[5] = conf->long_desc != nullptr ? pstrdup(conf->long_desc) : nullptr;
	values[6] = pstrdup(GucContext_Names[conf->context]);
	values[7] = pstrdup(config_type_names[conf->vartype]);
	values[8] = pstrdup(GucSource_Names[conf->source]);

	switch (conf->vartype)
	{
		case VQC_BOOL:
		{
			auto	   *lconf = reinterpret_cast<ConfigBoolVariable *>(conf);

			values[12] = pstrdup(lconf->boot_val ? "on" : "off");
			values[13] = pstrdup(lconf->reset_val ? "on" : "off");
			break;
		}
		case VQC_INT:
		{
			auto	   *lconf = reinterpret_cast<ConfigIntVariable *>(conf);

			values[2] = unit_text(conf->flags);
			values[9] = int_text(lconf->min);
			values[10] = int_text(lconf->max);
			values[12] = int_text(lconf->boot_val);
			values[13] = int_text(lconf->reset_val);
			break;
		}
		case VQC_REAL:
		{
			auto	   *lconf = reinterpret_cast<ConfigRealVariable *>(conf);

			values[9] = real_text(lconf->min);
			values[10] = real_text(lconf->max);
			values[12] = real_text(lconf->boot_val);
			values[13] = real_text(lconf->reset_val);
			break;
		}
		case VQC_STRING:
		{
			auto	   *lconf = reinterpret_cast<ConfigStringVariable *>(conf);

			// A null stays null in this column, so it can be told from an empty string.
			values[12] = lconf->boot_val != nullptr ? pstrdup(lconf->boot_val) : nullptr;
			values[13] = lconf->reset_val != nullptr ? pstrdup(lconf->reset_val) : nullptr;
			break;
		}
		case VQC_ENUM:
		{
			auto	   *lconf = reinterpret_cast<config_enum *>(conf);
			StringInfoData buf;

			initStringInfo(&buf);
			// Builds an array literal, because the column is a text array read back from this
			// text: options a and b give {"a","b"}. The piece between two items closes one quote
			// and opens the next. Hidden options are left out.
			appendStringInfoString(&buf, "{\"");
			bool		first = true;

			for (const ConfigEnumOption *opt = lconf->options; opt->name != nullptr; opt++)
			{
				if (opt->hidden)
					continue;
				if (!first)
					appendStringInfoString(&buf, "\",\"");
				appendStringInfoString(&buf, opt->name);
				first = false;
			}
			appendStringInfoString(&buf, "\"}");
			values[11] = buf.data;
			values[12] = pstrdup(config_enum_lookup_by_value(lconf, lconf->boot_val));
			values[13] = pstrdup(config_enum_lookup_by_value(lconf, lconf->reset_val));
			break;
		}
	}

	/* Where a value came from is shown only to superusers (it names server files). */
	if (conf->source == VQC_S_FILE && superuser())
	{
		values[14] = conf->sourcefile != nullptr ? pstrdup(conf->sourcefile) : nullptr;
		// Still text here; the int4 type of the column turns it into a number when the row is
		// built.
		values[15] = int_text(conf->sourceline);
	}
}

// Checks whether the current role may store name in a setting array, or drop it when value is
// null. An unknown name or a missing right raises ERROR, or gives false with quiet_if_denied,
// which GUCArrayReset uses to keep what it may not drop.
bool
validate_option_array_item(const char *name, const char *value, bool quiet_if_denied)
{
	// Passes true where the other lookups in this file pass false: the result may be a
	// placeholder, handled apart below.
	ConfigVariableCommon *gconf = find_config_variable(name, true, WARNING);

	if (gconf == nullptr)
	{
		if (quiet_if_denied)
			return false;
		ereport(ERROR,
				(errcode(ERRCODE_UNDEFINED_OBJECT),
				 errmsg("unrecognized configuration parameter \"%s\"", name)));
	}

	/* A placeholder's value cannot be checked: only a superuser may store one. */
	if (gconf->flags & CVF_PLACEHOLDER)
	{
		if (superuser())
			return true;
		if (quiet_if_denied)
			return false;
		ereport(ERROR,
				(errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
				 errmsg("permission denied to set parameter \"%s\"", name)));
	}

	// Without quiet_if_denied a missing right is left to set_config_option below, which reports
	// it. A quiet caller has to be answered here, before that call can raise ERROR.
	if (!(gconf->context == VQC_USERSET || (gconf->context == VQC_SUSET && superuser())) &&
		quiet_if_denied)
		return false;

	/* Checks the value and the permission without changing anything. */
	(void) set_config_option(name, value, set_context(), VQC_S_TEST, GUC_ACTION_SET, false, 0);
	return true;
}

/* ---- Setting arrays ---- */

/* The items of a setting array, nulls included, and its lower bound. */
struct SettingItems
{
	// values and nulls run in parallel, with count entries each.
	Datum	   *values;
	bool	   *nulls;
	int			count;
	int			lbound;
};

static SettingItems
setting_items(ArrayHeader *array)
{
	// An array without dimensions is an empty one and passes.
	if (array->element_oid != type_oid::text || array->dim_count > 1)
		elog(ERROR, "a setting array must be a one-dimensional text array");

	// An empty array has no bound to read and keeps the 1 set here.
	SettingItems items{nullptr, nullptr, 0, 1};

	if (array->dim_count == 1)
		items.lbound = ARR_LBOUND(array)[0];
	// -1, false and 'i' describe the text type: variable length, passed by reference, int
	// alignment. The construct calls in this file must use the same three.
	deconstruct_array(array, type_oid::text, -1, false, 'i', &items.values, &items.nulls, &items.count);
	return items;
}

/* A one-dimensional text array of the items, or null when there are none. */
static ArrayHeader *
setting_array(Datum *values, bool *nulls, int count, int lbound)
{
	// No items give null, not an empty array, so callers can tell that nothing is left to store.
	if (count == 0)
		return nullptr;
	// count and lbound go in by address as arrays with one entry per dimension. nulls may be a
	// null pointer when no item is null.
	return construct_md_array(values, nulls, 1, &count, &lbound, type_oid::text, -1, false, 'i');
}

/* The palloc'd text of a non-null item. */
static char *
item_text(Datum item)
{
	return text_to_cstring(reinterpret_cast<const varlena *>(DatumGetPointer(item)));
}

/* Whether an item's text begins with name and '=' (exact bytes). */
static bool
item_names(Datum item, const char *name)
{
	char	   *setting = item_text(item);
	const size_t len = strlen(name);
	// The '=' keeps a name from matching a longer one: work_mem does not match work_mem_x=1. It is
	// tested after strncmp has found len equal bytes, so setting[len] lies inside the string or on
	// its end byte.
	const bool	match = strncmp(setting, name, len) == 0 && setting[len] == '=';

	pfree(setting);
	return match;
}

/* The name as the variable is stored, when it exists. */
static const char *
stored_setting_name(const char *name)
{
	// item_names compares exact bytes, while a user may write datestyle for DateStyle. With the
	// stored spelling the existing item is found, and no second one is added beside it. An unknown
	// name is used as given.
	ConfigVariableCommon *record = find_config_variable(name, false, WARNING);

	return record != nullptr ? record->name : name;
}

// Applies the items in array order. A null item is passed over, and so is one without '=', with a
// warning, so that one bad item does not keep the rest from being set. ParseLongOption also turns
// dashes in the names into underscores.
void
ProcessGUCArray(ArrayHeader *array, GucContext context, GucSource source,
				ConfigSetAction action)
{
	SettingItems items = setting_items(array);

	for (int i = 0; i < items.count; i++)
	{
		if (items.nulls[i])
			continue;

		char	   *item = item_text(items.values[i]);
		char	   *heap_name;
		char	   *heap_value;

		/* Copied out of the process heap at once, so an ERROR below leaks nothing. */
		ParseLongOption(item, &heap_name, &heap_value);
		char	   *name = pstrdup(heap_name);
		char	   *value = heap_value != nullptr ? pstrdup(heap_value) : nullptr;

		free(heap_name);
		free(heap_value);
		if (value == nullptr)
		{
			ereport(WARNING,
					(errcode(ERRCODE_SYNTAX_ERROR),
					 errmsg("could not parse setting for parameter \"%s\"", name)));
			pfree(name);
			pfree(item);
			continue;
		}
		(void) set_config_option(name, value, context, source, action, true, 0);
		pfree(name);
		pfree(value);
		pfree(item);
	}
}

// Returns a new array in which name=value replaces the first item of that name or, when there is
// none, comes last. A null array counts as empty. The check comes first, so a refused name or
// value raises ERROR before anything is built.
ArrayHeader *
GUCArrayAdd(ArrayHeader *array, const char *name, const char *value)
{
	Assert(name != nullptr && value != nullptr);

	(void) validate_option_array_item(name, value, false);
	name = stored_setting_name(name);

	StringInfoData buf;

	initStringInfo(&buf);
	appendStringInfo(&buf, "%s=%s", name, value);
	Datum		item = PointerGetDatum(cstring_to_text(buf.data));

	pfree(buf.data);

	if (array == nullptr)
		return construct_array(&item, 1, type_oid::text, -1, false, 'i');

	SettingItems items = setting_items(array);
	// Starts as the position for appending. With a=1 and b=2, adding b=3 finds slot 1 and the
	// length stays Max(2, 2) = 2; adding c=3 leaves slot at 2 and gives Max(2, 3) = 3.
	int			slot = items.count;

	for (int i = 0; i < items.count; i++)
	{
		if (!items.nulls[i] && item_names(items.values[i], name))
		{
			slot = i;
			break;
		}
	}

	/* Room for an appended item after the last one. */
	Datum	   *values = palloc_array<Datum>(items.count + 1);
	bool	   *nulls = palloc_array<bool>(items.count + 1);

	for (int i = 0; i < items.count; i++)
	{
		values[i] = items.values[i];
		// Null items are carried over here, whereas GUCArrayDelete and GUCArrayReset drop them.
		nulls[i] = items.nulls[i];
	}
	values[slot] = item;
	nulls[slot] = false;
	return setting_array(values, nulls, Max(items.count, slot + 1), items.lbound);
}

// Returns the array without the items of that name, or null when none remain. The check runs
// before the test for a null array, so a wrong name or a missing right is reported even if there
// is nothing to delete.
ArrayHeader *
GUCArrayDelete(ArrayHeader *array, const char *name)
{
	Assert(name != nullptr);

	(void) validate_option_array_item(name, nullptr, false);
	name = stored_setting_name(name);

	if (array == nullptr)
		return nullptr;

	SettingItems items = setting_items(array);
	int			kept = 0;

	for (int i = 0; i < items.count; i++)
	{
		if (items.nulls[i] || item_names(items.values[i], name))
			continue;
		// Closes the gaps in place: kept never exceeds i, so no item is overwritten before it is
		// read. The null flags are not moved along, which works because null items are dropped and
		// the result is built without flags.
		items.values[kept++] = items.values[i];
	}
	return setting_array(items.values, nullptr, kept, 1);
}

// For a role that is no superuser, removes the items it could set itself and keeps the rest. A
// null result means that nothing is left to store.
ArrayHeader *
GUCArrayReset(ArrayHeader *array)
{
	/* A superuser may reset everything. */
	if (array == nullptr || superuser())
		return nullptr;

	SettingItems items = setting_items(array);
	int			kept = 0;

	for (int i = 0; i < items.count; i++)
	{
		if (items.nulls[i])
			continue;

		// A copy, so that cutting it at the '=' leaves the item whole and it can be kept with its
		// value.
		char	   *name = item_text(items.values[i]);
		char	   *eq = strchr(name, '=');

		/* The name is the text before the first '=' (all of it without one). */
		if (eq != nullptr)
			*eq = '\0';
		// Quiet mode turns an unknown name or a missing right into false, and such an item is kept
		// instead of ending the whole reset with ERROR.
		const bool	resettable = validate_option_array_item(name, nullptr, true);

		pfree(name);
		if (!resettable)
			items.values[kept++] = items.values[i];
	}
	return setting_array(items.values, nullptr, kept, 1);
}

/* ---- SQL-callable readers and setters ---- */

Datum
show_config_by_name(VQ_FUNCTION_ARGS)
{
	char	   *varname = text_to_cstring(reinterpret_cast<text *>(VQ_GETARG_VARLENA_P(0)));

	// An unknown name raises ERROR here rather than giving a null result.
	VQ_RETURN_POINTER(cstring_to_text(GetConfigOptionByName(varname, nullptr)));
}

Datum
set_config_by_name(VQ_FUNCTION_ARGS)
{
	if (VQ_ARGISNULL(0))
		ereport(ERROR,
				(errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
				 errmsg("SET requires parameter name")));

	char	   *name = text_to_cstring(reinterpret_cast<text *>(VQ_GETARG_VARLENA_P(0)));
	/* A null value resets; a null is_local counts as false. */
	char	   *value = VQ_ARGISNULL(1) ? nullptr
		: text_to_cstring(reinterpret_cast<text *>(VQ_GETARG_VARLENA_P(1)));
	const bool	is_local = VQ_ARGISNULL(2) ? false : VQ_GETARG_BOOL(2);

	(void) set_config_option(name, value, set_context(), VQC_S_SESSION,
							 is_local ? GUC_ACTION_LOCAL : GUC_ACTION_SET, true, 0);
	// Read back after the change, so the result is the value as SHOW prints it, which may differ
	// in form from the text passed in. After a null value it is the one the reset brought back.
	VQ_RETURN_POINTER(cstring_to_text(GetConfigOptionByName(name, nullptr)));
}

/* The 16 columns of the settings view: text, except the enumeration values and the line. */
static TupleDesc
settings_view_desc(void)
{
	static constexpr const char *kNames[kSettingsViewColumns] = {
		"name", "setting", "unit", "category", "short_desc", "extra_desc", "context", "vartype",
		"source", "min_val", "max_val", "enumvals", "boot_val", "reset_val", "sourcefile",
		"sourceline",
	};
	TupleDesc	tupdesc = CreateTemplateTupleDesc(kSettingsViewColumns, false);

	for (int i = 0; i < kSettingsViewColumns; i++)
	{
		// i counts from 0, like the indexes in GetConfigOptionByNum, while attribute numbers start
		// at 1. Position 11 is enumvals and 15 is sourceline, so these tests must follow when a
		// column is moved.
		Oid			type = type_oid::text;

		if (i == 11)
			type = type_oid::_text;
		else if (i == 15)
			type = type_oid::int4;
		TupleDescInitEntry(tupdesc, i + 1, kNames[i], type, -1, 0);
	}
	return tupdesc;
}

/* The settings view: one row per variable the caller may see, in registry order. */
Datum
show_all_settings(VQ_FUNCTION_ARGS)
{
	MultiFuncCallContext *funcctx;

	if (SRF_IS_FIRSTCALL())
	{
		funcctx = SRF_FIRSTCALL_INIT();

		// The metadata is used by the later calls too, so it is built in the context that lives
		// for the whole scan and not for one call.
		MemoryContext oldcontext = SwitchToMemoryContext(funcctx->multi_call_memory_ctx);

		funcctx->attinmeta = TupleDescGetAttInMetadata(settings_view_desc());
		funcctx->max_calls = static_cast<uint32>(GetNumConfigOptions());
		SwitchToMemoryContext(oldcontext);
	}

	funcctx = SRF_PERCALL_SETUP();
	// One call returns one row; the loop goes round again only to pass over hidden variables.
	while (funcctx->call_cntr < funcctx->max_calls)
	{
		char	   *values[kSettingsViewColumns];
		bool		hidden;

		GetConfigOptionByNum(static_cast<int>(funcctx->call_cntr), values, &hidden);
		if (hidden)
		{
			// SRF_RETURN_NEXT advances the counter for a returned row only. Without this step the
			// loop would meet the same hidden variable forever.
			funcctx->call_cntr++;
			continue;
		}

		HeapTuple	tuple = BuildTupleFromCStrings(funcctx->attinmeta, values);

		SRF_RETURN_NEXT(funcctx, HeapTupleHeaderGetDatum(tuple->t_data));
	}
	SRF_RETURN_DONE(funcctx);
}

/* ---- SHOW ---- */

TupleDesc
GetVQVariableResultDesc(const char *name)
{
	TupleDesc	tupdesc;

	if (config_name_compare(name, "all") == 0)
	{
		tupdesc = CreateTemplateTupleDesc(3, false);
		TupleDescInitEntry(tupdesc, 1, "name", type_oid::text, -1, 0);
		TupleDescInitEntry(tupdesc, 2, "setting", type_oid::text, -1, 0);
		TupleDescInitEntry(tupdesc, 3, "description", type_oid::text, -1, 0);
	}
	else
	{
		// GetConfigOptionByName either sets this or raises ERROR, so it is not read unset.
		const char *stored_name;

		/* The column is named as the variable is stored (SHOW datestyle: "DateStyle"). */
		(void) GetConfigOptionByName(name, &stored_name);
		tupdesc = CreateTemplateTupleDesc(1, false);
		TupleDescInitEntry(tupdesc, 1, stored_name, type_oid::text, -1, 0);
	}
	return tupdesc;
}

// The row description comes first: for a single name it looks the variable up and raises ERROR if
// that fails, before any output has begun. For "all" the output is one row per variable the caller
// may see, in registry order.
void
GetVQVariable(const char *name, DestReceiver *dest)
{
	TupleDesc	tupdesc = GetVQVariableResultDesc(name);
	RowOutputState *tstate = begin_tup_output_tupdesc(dest, tupdesc);

	if (config_name_compare(name, "all") == 0)
	{
		ConfigVariableCommon **variables = get_guc_variables();
		const int	count = GetNumConfigOptions();

		for (int i = 0; i < count; i++)
		{
			ConfigVariableCommon *conf = variables[i];

			if (config_hidden_from_caller(conf))
				continue;

			Datum		values[3];
			bool		isnull[3] = {false, false, false};

			values[0] = PointerGetDatum(cstring_to_text(conf->name));
			values[1] = PointerGetDatum(cstring_to_text(show_config_value(conf, true)));
			if (conf->short_desc != nullptr)
				values[2] = PointerGetDatum(cstring_to_text(conf->short_desc));
			else
			{
				// A missing description is a null in SHOW ALL, while the settings view gives an
				// empty string.
				values[2] = Datum(0);
				isnull[2] = true;
			}
			do_tup_output(tstate, values, isnull);
			for (int j = 0; j < 3; j++)
			{
				// The texts are freed row by row so that they do not pile up over the whole list.
				// The flag is tested because a null description has no memory behind it.
				if (!isnull[j])
					pfree(DatumGetPointer(values[j]));
			}
		}
	}
	else
	{
		const Datum value = PointerGetDatum(cstring_to_text(GetConfigOptionByName(name, nullptr)));
		const bool	isnull = false;

		do_tup_output(tstate, &value, &isnull);
		pfree(DatumGetPointer(value));
	}
	end_tup_output(tstate);
}
