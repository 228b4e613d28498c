/*
 * help_config.h
 *	  The configuration listing printed by "vortaq --describe-config".
 */
#ifndef VQ_UTILS_HELP_CONFIG_H
#define VQ_UTILS_HELP_CONFIG_H

#include "c.h"

/* Prints one line per configuration variable and ends the process. */
vq_attribute_noreturn extern void GucInfoMain(void);

#endif /* VQ_UTILS_HELP_CONFIG_H */
