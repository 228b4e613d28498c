/*
 * utility.h
 *	  Command tags of statements and the read-only refusal that the
 *	  executor and the utility commands share.
 */
#ifndef VQ_TCOP_UTILITY_H
#define VQ_TCOP_UTILITY_H

#include "nodes/nodes.h"

/* The statement's command tag: the text of its completion message. */
extern const char *CreateCommandTag(Node *parsetree);

/* The statement's log_statement level: 0 none, 1 schema change, 2 data change, 3 all. */
extern int	GetCommandLogLevel(Node *parsetree);

/* In a read-only transaction: ERROR 25006 "cannot execute <tag> in a read-only transaction". */
extern void PreventCommandIfReadOnly(const char *cmdname);

#endif /* VQ_TCOP_UTILITY_H */
