/*
 * vq_constraint_writer.h
 *	  Writing vq_constraint rows: CHECK, PRIMARY KEY, UNIQUE, EXCLUDE,
 *	  FOREIGN KEY and constraint-trigger constraints with their
 *	  dependencies.
 */
#ifndef VQ_CATALOG_VQ_CONSTRAINT_WRITER_H
#define VQ_CATALOG_VQ_CONSTRAINT_WRITER_H

#include "c.h"

struct Node;

/*
 * Inserts a constraint row and returns its OID.  Type letters: 'c' check,
 * 'p' primary key, 'u' unique, 'x' exclusion, 'f' foreign key, 't'
 * constraint trigger.  Foreign-key actions and the match type are single
 * letters (blank when not a foreign key).
 */
extern Oid	CreateConstraintEntry(const char *constraintName, Oid constraintNamespace,
								  char constraintType, bool isDeferrable, bool isDeferred,
								  bool isValidated, Oid relId, const int16 *constraintKey,
								  int constraintNKeys, Oid domainId, Oid indexRelId,
								  Oid foreignRelId, const int16 *foreignKey, const Oid *pfEqOp,
								  const Oid *ppEqOp, const Oid *ffEqOp, int foreignNKeys,
								  char foreignUpdateType, char foreignDeleteType,
								  char foreignMatchType, const Oid *exclOp, Node *conExpr,
								  const char *conBin, const char *conSrc, bool conIsLocal,
								  int conInhCount, bool conNoInherit, bool is_internal);

/* Deletes the constraint's row (and what it changed in its table's or domain's rows). */
extern void RemoveConstraintById(Oid conId);

#endif							/* VQ_CATALOG_VQ_CONSTRAINT_WRITER_H */
