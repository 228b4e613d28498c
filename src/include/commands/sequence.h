/*
 * sequence.h
 *	  Entry points of the statements of this command family.
 */
#ifndef VQ_COMMANDS_SEQUENCE_H
#define VQ_COMMANDS_SEQUENCE_H

#include "nodes/parsenodes.h"

/* Entry points of the utility statements (the dispatcher's calls). */
extern void DefineSequence(CreateSequenceDefStmt *stmt);
extern void AlterSequence(AlterSequenceOptionsStmt *stmt);
/* Puts the sequence back to its start value, as TRUNCATE ... RESTART IDENTITY does. */
extern void ResetSequence(Oid seq_relid);

#endif /* VQ_COMMANDS_SEQUENCE_H */
