/*
 * help.h
 *	  The command-line usage, the list of backslash commands and the
 *	  copyright notice.
 */
#ifndef VQ_TERMINAL_HELP_H
#define VQ_TERMINAL_HELP_H

#include "c.h"

extern void print_usage(void);
extern void print_backslash_help(unsigned short pager_setting);
extern void print_copyright(void);

#endif							/* VQ_TERMINAL_HELP_H */
