/*
 * pset.h
 *	  Changing and showing one printing option by name.
 */
#ifndef VQ_TERMINAL_PSET_H
#define VQ_TERMINAL_PSET_H

#include "c.h"

#include "print.h"

/*
 * Sets the option name to value (null: no value, which shows, toggles or
 * unsets by option) and, unless quiet, prints the option's new state.
 */
extern bool set_print_option(const char *name, const char *value, PrintQueryOptions *options,
							 bool quiet);
extern const char *format_display_name(PrintFormat format);

#endif							/* VQ_TERMINAL_PSET_H */
