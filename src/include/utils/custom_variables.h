/*
 * custom_variables.h
 *	  Configuration variables that plug-ins define for themselves, named
 *	  with a prefix, a dot and a name (myext.level).
 *
 * Such a name may be set before the plug-in is loaded; a placeholder holds
 * the value until the definition, which then carries over every value set
 * so far (the session's and those stacked by open transactions and function
 * calls), each checked by the real variable; a value it rejects is only a
 * warning.
 */
#ifndef VQ_UTILS_CUSTOM_VARIABLES_H
#define VQ_UTILS_CUSTOM_VARIABLES_H

#include "utils/guc_tables.h"

/* True while the shared preload libraries are being loaded at start-up. */
extern bool process_shared_preload_libraries_in_progress;

extern void DefineCustomBoolVariable(const char *name, const char *short_desc,
									 const char *long_desc, bool *value_address, bool boot_value,
									 GucContext context, int flags,
									 GucBoolCheckHook check_hook,
									 GucBoolAssignHook assign_hook, GucShowHook show_hook);
extern void DefineCustomIntVariable(const char *name, const char *short_desc,
									const char *long_desc, int *value_address, int boot_value,
									int min_value, int max_value, GucContext context, int flags,
									GucIntCheckHook check_hook, GucIntAssignHook assign_hook,
									GucShowHook show_hook);
extern void DefineCustomRealVariable(const char *name, const char *short_desc,
									 const char *long_desc, double *value_address,
									 double boot_value, double min_value, double max_value,
									 GucContext context, int flags,
									 GucRealCheckHook check_hook,
									 GucRealAssignHook assign_hook, GucShowHook show_hook);
extern void DefineCustomStringVariable(const char *name, const char *short_desc,
									   const char *long_desc, char **value_address,
									   const char *boot_value, GucContext context, int flags,
									   GucStringCheckHook check_hook,
									   GucStringAssignHook assign_hook, GucShowHook show_hook);
extern void DefineCustomEnumVariable(const char *name, const char *short_desc,
									 const char *long_desc, int *value_address, int boot_value,
									 const ConfigEnumOption *options, GucContext context,
									 int flags, GucEnumCheckHook check_hook,
									 GucEnumAssignHook assign_hook, GucShowHook show_hook);

/* Warns about every placeholder of the prefix that no definition claimed. */
extern void EmitWarningsOnPlaceholders(const char *className);

#endif							/* VQ_UTILS_CUSTOM_VARIABLES_H */
