/*
 * custom_variables.cpp
 *	  Configuration variables defined by plug-ins, and the hand-over of the
 *	  values their placeholders collected before the definition.
 *
 * A dotted name that is not in the registry is held by a placeholder, a
 * plain string variable anybody may set.  When a plug-in defines the real
 * variable, the real record takes the placeholder's slot in the registry
 * (the name is the same, so the order stays) and every value the
 * placeholder holds is set again through the real variable, oldest first:
 * the reset value, the committed session value, then each value stacked by
 * an open transaction or function call at its own nesting level.  A value
 * the real variable rejects is reported as a warning and the earlier state
 * stays, so loading a plug-in never fails because of a bad setting.
 */
#include "vortaq.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <type_traits>

#include "utils/custom_variables.h"
#include "utils/memutils.h"

bool		process_shared_preload_libraries_in_progress = false;

/* Allocates a zeroed record of the given size with the common fields set. */
static ConfigVariableCommon *
init_custom_variable(const char *name, const char *short_desc, const char *long_desc,
					 GucContext context, int flags, ConfigType type, size_t sz)
{
	if (context == VQC_VQMASTER && !process_shared_preload_libraries_in_progress)
		elog(FATAL, "cannot create VQC_VQMASTER variables after startup");

	/* These two must never be set by ordinary users. */
	if (context == VQC_USERSET &&
		(strcmp(name, "pljava.classpath") == 0 || strcmp(name, "pljava.vmoptions") == 0))
		context = VQC_SUSET;

	auto	   *gen = static_cast<ConfigVariableCommon *>(guc_malloc(ERROR, sz));

	memset(static_cast<void *>(gen), 0, sz);
	gen->name = guc_strdup(ERROR, name);
	gen->context = context;
	gen->group = CUSTOM_OPTIONS;
	gen->short_desc = short_desc;
	gen->long_desc = long_desc;
	gen->flags = flags;
	gen->vartype = type;
	return gen;
}

/* The registry slot holding exactly this name, or null. */
static ConfigVariableCommon **
registry_slot(const char *name)
{
	ConfigVariableCommon **vars = get_guc_variables();
	int			lo = 0;
	int			hi = GetNumConfigOptions() - 1;

	while (lo <= hi)
	{
		int			mid = lo + (hi - lo) / 2;
		int			cmp = config_name_compare(name, vars[mid]->name);

		if (cmp == 0)
			return &vars[mid];
		if (cmp < 0)
			hi = mid - 1;
		else
			lo = mid + 1;
	}
	return nullptr;
}

/* True when a string of the variable's state or stack is s. */
static bool
string_in_use(ConfigVariableCommon *gconf, const char *s)
{
	if (gconf->vartype != VQC_STRING)
		return false;
	auto	   *conf = reinterpret_cast<ConfigStringVariable *>(gconf);

	if (s == *conf->variable || s == conf->reset_val || s == conf->boot_val)
		return true;
	for (ConfigValueStack *stack = gconf->stack; stack; stack = stack->prev)
		if (s == stack->prior.val.stringval || s == stack->masked.val.stringval)
			return true;
	return false;
}

/*
 * Drops the newest stack entry of the variable: a committed session value
 * was applied, which set_config_option took for a transactional one.
 */
static void
drop_newest_stack_entry(ConfigVariableCommon *gconf)
{
	ConfigValueStack *stack = gconf->stack;

	gconf->stack = stack->prev;
	if (gconf->vartype == VQC_STRING)
	{
		char	   *s = stack->prior.val.stringval;

		if (s && !string_in_use(gconf, s))
			free(s);
	}
	if (stack->prior.extra && stack->prior.extra != gconf->extra)
	{
		bool		used = false;

		for (ConfigValueStack *s = gconf->stack; s; s = s->prev)
			used |= (s->prior.extra == stack->prior.extra || s->masked.extra == stack->prior.extra);
		if (!used)
			free(stack->prior.extra);
	}
	pfree(stack);
}

/* Sets one carried-over value; a rejected value is only a warning. */
static void
carry_over(const char *name, const char *value, GucContext context, GucSource source,
		   ConfigSetAction action)
{
	(void) set_config_option(name, value, context, source, action, true, WARNING);
}

/*
 * Re-applies the placeholder's values through the real variable, oldest
 * first: entry is a stack entry of the placeholder (none at the bottom),
 * value, context and source the state that entry's level left.
 */
static void
replay_placeholder_values(ConfigVariableCommon *variable, ConfigStringVariable *pHolder,
						  ConfigValueStack *entry, const char *value, GucContext set_context,
						  GucSource source)
{
	const char *name = variable->name;
	ConfigValueStack *oldvarstack = variable->stack;

	if (entry == nullptr)
	{
		/* The bottom: a committed session value, unless it is the reset state. */
		if (value != pHolder->reset_val || set_context != pHolder->gen.reset_scontext ||
			source != pHolder->gen.reset_source)
		{
			carry_over(name, value, set_context, source, GUC_ACTION_SET);
			if (variable->stack != oldvarstack)
				drop_newest_stack_entry(variable);
		}
		return;
	}

	replay_placeholder_values(variable, pHolder, entry->prev, entry->prior.val.stringval,
							  entry->scontext, entry->source);
	oldvarstack = variable->stack;
	switch (entry->state)
	{
		case GUC_SAVE:
			carry_over(name, value, set_context, source, GUC_ACTION_SAVE);
			break;
		case GUC_SET:
			carry_over(name, value, set_context, source, GUC_ACTION_SET);
			break;
		case GUC_LOCAL:
			carry_over(name, value, set_context, source, GUC_ACTION_LOCAL);
			break;
		case GUC_SET_LOCAL:
			carry_over(name, entry->masked.val.stringval, entry->masked_scontext,
					   VQC_S_SESSION, GUC_ACTION_SET);
			carry_over(name, value, set_context, source, GUC_ACTION_LOCAL);
			break;
	}
	if (variable->stack != oldvarstack)
		variable->stack->nest_level = entry->nest_level;
}

/* Frees the placeholder with every string it holds, each once. */
static void
free_placeholder(ConfigStringVariable *pHolder)
{
	char	   *strings[2];
	int			n = 0;

	strings[n++] = *pHolder->variable;
	if (pHolder->reset_val != *pHolder->variable)
		strings[n++] = pHolder->reset_val;
	for (int i = 0; i < n; i++)
		free(strings[i]);

	/* Stacked strings not shared with the current or reset value. */
	for (ConfigValueStack *stack = pHolder->gen.stack; stack; stack = stack->prev)
	{
		for (char **field : {&stack->prior.val.stringval, &stack->masked.val.stringval})
		{
			char	   *s = *field;

			if (s == nullptr || s == strings[0] || (n > 1 && s == strings[1]))
				continue;
			/* Clear every later reference, then free it once. */
			for (ConfigValueStack *other = stack; other; other = other->prev)
			{
				if (other->prior.val.stringval == s)
					other->prior.val.stringval = nullptr;
				if (other->masked.val.stringval == s)
					other->masked.val.stringval = nullptr;
			}
			free(s);
		}
	}
	free(pHolder->gen.sourcefile);
	free(const_cast<char *>(pHolder->gen.name));
	free(pHolder);
}

static void
define_custom_variable(ConfigVariableCommon *variable)
{
	const char *name = variable->name;
	ConfigVariableCommon **slot = registry_slot(name);

	if (slot == nullptr)
	{
		InitializeOneGUCOption(variable);
		(void) add_config_variable(variable, ERROR);
		return;
	}
	if (((*slot)->flags & CVF_PLACEHOLDER) == 0)
	{
		/* The new record never enters the registry: nothing else refers to it. */
		char	   *copy = pstrdup(name);

		free(const_cast<char *>(variable->name));
		free(variable);
		ereport(ERROR,
				(errcode(ERRCODE_INTERNAL_ERROR),
				 errmsg("attempt to redefine parameter \"%s\"", copy)));
	}

	Assert((*slot)->vartype == VQC_STRING);
	auto	   *pHolder = reinterpret_cast<ConfigStringVariable *>(*slot);

	InitializeOneGUCOption(variable);
	*slot = variable;

	if (pHolder->reset_val)
		carry_over(name, pHolder->reset_val, pHolder->gen.reset_scontext,
				   pHolder->gen.reset_source, GUC_ACTION_SET);
	replay_placeholder_values(variable, pHolder, pHolder->gen.stack, *pHolder->variable,
							  pHolder->gen.scontext, pHolder->gen.source);
	if (pHolder->gen.sourcefile)
		set_config_sourcefile(name, pHolder->gen.sourcefile, pHolder->gen.sourceline);

	free_placeholder(pHolder);
}

/*
 * Fills in the typed part common to every definition routine and defines
 * the variable.  For every type but string the reset value starts equal to
 * the boot value.
 */
template <typename Record, typename Storage, typename Boot, typename CheckHook,
		  typename AssignHook>
static void
define_typed(Record *var, Storage *value_address, Boot boot_value, CheckHook check_hook,
			 AssignHook assign_hook, GucShowHook show_hook)
{
	var->variable = value_address;
	var->boot_val = boot_value;
	if constexpr (!std::is_same_v<Record, ConfigStringVariable>)
		var->reset_val = boot_value;
	var->check_hook = check_hook;
	var->assign_hook = assign_hook;
	var->show_hook = show_hook;
	define_custom_variable(&var->gen);
}

template <typename Record>
static Record *
new_custom_record(const char *name, const char *short_desc, const char *long_desc,
				  GucContext context, int flags, ConfigType type)
{
	return reinterpret_cast<Record *>(init_custom_variable(name, short_desc, long_desc, context,
														   flags, type, sizeof(Record)));
}

void
DefineCustomBoolVariable(const char *name, const char *short_desc, const char *long_desc,
						 bool *value_address, bool boot_value, GucContext context, int flags,
						 GucBoolCheckHook check_hook, GucBoolAssignHook assign_hook,
						 GucShowHook show_hook)
{
	auto	   *var = new_custom_record<ConfigBoolVariable>(name, short_desc, long_desc, context,
															flags, VQC_BOOL);

	define_typed(var, value_address, boot_value, check_hook, assign_hook, show_hook);
}

void
DefineCustomIntVariable(const char *name, const char *short_desc, const char *long_desc,
						int *value_address, int boot_value, int min_value, int max_value,
						GucContext context, int flags, GucIntCheckHook check_hook,
						GucIntAssignHook assign_hook, GucShowHook show_hook)
{
	auto	   *var = new_custom_record<ConfigIntVariable>(name, short_desc, long_desc, context,
														   flags, VQC_INT);

	var->min = min_value;
	var->max = max_value;
	define_typed(var, value_address, boot_value, check_hook, assign_hook, show_hook);
}

void
DefineCustomRealVariable(const char *name, const char *short_desc, const char *long_desc,
						 double *value_address, double boot_value, double min_value,
						 double max_value, GucContext context, int flags,
						 GucRealCheckHook check_hook, GucRealAssignHook assign_hook,
						 GucShowHook show_hook)
{
	auto	   *var = new_custom_record<ConfigRealVariable>(name, short_desc, long_desc, context,
															flags, VQC_REAL);

	var->min = min_value;
	var->max = max_value;
	define_typed(var, value_address, boot_value, check_hook, assign_hook, show_hook);
}

void
DefineCustomStringVariable(const char *name, const char *short_desc, const char *long_desc,
						   char **value_address, const char *boot_value, GucContext context,
						   int flags, GucStringCheckHook check_hook,
						   GucStringAssignHook assign_hook, GucShowHook show_hook)
{
	auto	   *var = new_custom_record<ConfigStringVariable>(name, short_desc, long_desc,
															  context, flags, VQC_STRING);

	define_typed(var, value_address, boot_value, check_hook, assign_hook, show_hook);
}

void
DefineCustomEnumVariable(const char *name, const char *short_desc, const char *long_desc,
						 int *value_address, int boot_value, const ConfigEnumOption *options,
						 GucContext context, int flags, GucEnumCheckHook check_hook,
						 GucEnumAssignHook assign_hook, GucShowHook show_hook)
{
	auto	   *var = new_custom_record<config_enum>(name, short_desc, long_desc, context, flags,
													 VQC_ENUM);

	var->options = options;
	define_typed(var, value_address, boot_value, check_hook, assign_hook, show_hook);
}

void
EmitWarningsOnPlaceholders(const char *className)
{
	size_t		classLen = strlen(className);
	ConfigVariableCommon **vars = get_guc_variables();
	int			n = GetNumConfigOptions();

	for (int i = 0; i < n; i++)
	{
		ConfigVariableCommon *var = vars[i];

		if ((var->flags & CVF_PLACEHOLDER) != 0 &&
			strncmp(className, var->name, classLen) == 0 && var->name[classLen] == '.')
			ereport(WARNING,
					(errcode(ERRCODE_UNDEFINED_OBJECT),
					 errmsg("unrecognized configuration parameter \"%s\"", var->name)));
	}
}
