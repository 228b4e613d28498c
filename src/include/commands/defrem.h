/*
 * defrem.h
 *	  Option builders and readers shared by the schema-definition commands
 *	  and the grammar.
 */
#ifndef VQ_COMMANDS_DEFREM_H
#define VQ_COMMANDS_DEFREM_H

#include "nodes/parsenodes.h"

/* The table option "oids" with the Integer value 1 (WITH OIDS) or 0. */
extern DefElem *defWithOids(bool value);

/* The option's argument as text (numbers printed, names as text); none is an error. */
extern char *defGetString(DefElem *def);

#endif /* VQ_COMMANDS_DEFREM_H */
