/*
 * comment.h
 *	  Comments on database objects: COMMENT ON, the writers and readers of
 *	  comments, and their removal with the object.
 */
#ifndef VQ_COMMANDS_COMMENT_H
#define VQ_COMMANDS_COMMENT_H

#include "nodes/parsenodes.h"

#include "c.h"
#include "catalog/dependency.h"
#include "utils/relcache.h"

/*
 * Stores, replaces or removes (a null or empty comment) the comment of the
 * object; the shared form is for databases, roles and tablespaces.
 */
extern void CreateComments(Oid oid, Oid classoid, int32 subid, const char *comment);
extern void CreateSharedComments(Oid oid, Oid classoid, const char *comment);

/* Deletes the object's comments (subid 0: those of its columns too). */
extern void DeleteComments(Oid oid, Oid classoid, int32 subid);
/* Deletes the comment of a database, role or tablespace. */
extern void DeleteSharedComments(Oid oid, Oid classoid);

/* A copy of the object's comment text, or null when it has none. */
extern char *GetComment(Oid oid, Oid classoid, int32 subid);

/*
 * The object a COMMENT or SECURITY LABEL names, locked and owned by the
 * current user (a column's relation of a kind whose columns may carry
 * one, else 42809); a relation the lookup opened is left open in *relp.
 */
extern ObjectAddress vq_annotated_object(SqlObjectType objtype, List *objname, List *objargs, Relation *relp);

/* COMMENT ON: the commented object's OID, or 0 when the named database does not exist. */
extern Oid	CommentObject(CommentOnStmt *stmt);

#endif							/* VQ_COMMANDS_COMMENT_H */
