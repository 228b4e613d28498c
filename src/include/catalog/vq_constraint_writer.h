/*
 * vq_constraint_writer.h
 *	  Writing vq_constraint rows: CHECK, PRIMARY KEY, UNIQUE, EXCLUDE,
 *	  FOREIGN KEY and constraint-trigger constraints with their
 *	  dependencies; names for unnamed constraints; removal, renaming and
 *	  moves between schemas.
 */
#ifndef VQ_CATALOG_VQ_CONSTRAINT_WRITER_H
#define VQ_CATALOG_VQ_CONSTRAINT_WRITER_H

#include "c.h"

struct List;
struct Node;
struct ObjectAddresses;

/* Whose constraints a name is looked for among: a relation's or a domain's. */
enum ConstraintCategory : int32
{
	CONSTRAINT_RELATION = 0,
	CONSTRAINT_DOMAIN = 1,
};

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

/* Whether the relation (or domain) objectId has a constraint of that name in the namespace. */
extern bool ConstraintNameIsUsed(ConstraintCategory conCat, Oid objId, Oid objNamespace, const char *conname);

/*
 * A constraint name "name1_name2_label" (name2 may be null) that no
 * constraint of the namespace has and that is not in others (a list of
 * strings); a counter after the label makes it so.
 */
extern char *ChooseConstraintName(const char *name1, const char *name2, const char *label, Oid namespaceid,
								  List *others);

/* Deletes the constraint's row; a CHECK constraint of a table lowers its relchecks. */
extern void RemoveConstraintById(Oid conId);

/* Renames the constraint; the owner must not have another of that name. */
extern void RenameConstraintById(Oid conId, const char *newname);

/*
 * Moves the constraints of the relation (or, isType, of the domain)
 * ownerId from oldNspId to newNspId, skipping those in objsMoved and
 * adding the others to it.
 */
extern void AlterConstraintNamespaces(Oid ownerId, Oid oldNspId, Oid newNspId, bool isType,
									  ObjectAddresses *objsMoved);

#endif							/* VQ_CATALOG_VQ_CONSTRAINT_WRITER_H */
