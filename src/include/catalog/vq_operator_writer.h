/*
 * vq_operator_writer.h
 *	  Writing operator rows: the operator-name rule, complete operators
 *	  (filling a shell left by an earlier definition), shells for a
 *	  commutator or negator not defined yet, and removal.
 */
#ifndef VQ_CATALOG_VQ_OPERATOR_WRITER_H
#define VQ_CATALOG_VQ_OPERATOR_WRITER_H

#include "c.h"

struct List;

/* Whether the name may name an operator: 1 to 63 operator characters, no comment start, a trailing + or - only after one of the characters that allow it, never "!=". */
extern bool IsValidOperatorName(const char *name);

/*
 * Creates the operator (or fills the shell of that name and operand
 * types); a left or right type of 0 makes a prefix or postfix operator.
 * commutatorName and negatorName are qualified name lists or NIL; a named
 * operator that does not exist yet becomes a shell.  Returns its OID.
 */
extern Oid	OperatorCreate(const char *operatorName, Oid operatorNamespace, Oid leftTypeId, Oid rightTypeId,
						   Oid procedureId, List *commutatorName, List *negatorName, Oid restrictionId,
						   Oid joinId, bool canMerge, bool canHash);

/* A shell: the operator's name and operand types, everything else 0; returns its OID. */
extern Oid	OperatorShellMake(const char *operatorName, Oid operatorNamespace, Oid leftTypeId, Oid rightTypeId);

/* Deletes the operator's row, and the links to it from its commutator and negator. */
extern void RemoveOperatorById(Oid operOid);

#endif							/* VQ_CATALOG_VQ_OPERATOR_WRITER_H */
