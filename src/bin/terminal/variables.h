/*
 * variables.h
 *	  The terminal's named text variables.
 *
 * The store is a list that starts with a header entry without a name; the
 * entries follow in creation order.  A variable with an assign hook stays
 * in the list when it is unset (its value becomes null), so the hook stays
 * attached and hears every later change.
 */
#ifndef VQ_TERMINAL_VARIABLES_H
#define VQ_TERMINAL_VARIABLES_H

#include "c.h"

typedef void (*VariableAssignHook) (const char *new_value);

struct TerminalVariable
{
	char	   *name;
	char	   *value;
	VariableAssignHook assign_hook;
	TerminalVariable *next;
};

typedef TerminalVariable *TerminalVariables;

extern TerminalVariables var_create_space(void);
extern const char *var_get(TerminalVariables space, const char *name);
extern bool var_set(TerminalVariables space, const char *name, const char *value);
extern bool var_set_on(TerminalVariables space, const char *name);
extern bool var_unset(TerminalVariables space, const char *name);
extern bool var_set_hook(TerminalVariables space, const char *name, VariableAssignHook hook);
extern int	var_get_int(TerminalVariables space, const char *name, int missing_value,
						int bad_value, bool trailing_allowed);
extern void var_print_all(TerminalVariables space);

extern bool parse_bool_value(const char *text, const char *name);
extern int	parse_int_value(const char *text, int missing_value, int bad_value, bool trailing_allowed);

extern void register_special_variables(void);

#endif							/* VQ_TERMINAL_VARIABLES_H */
