/*
 * comment.h
 *	  Comments on database objects: their removal with the object.
 */
#ifndef VQ_COMMANDS_COMMENT_H
#define VQ_COMMANDS_COMMENT_H

#include "nodes/parsenodes.h"

#include "c.h"

/* Deletes the object's comments (subid 0: those of its columns too). */
extern void DeleteComments(Oid oid, Oid classoid, int32 subid);

/* A copy of the object's comment text, or null when it has none. */
extern char *GetComment(Oid oid, Oid classoid, int32 subid);

/* Entry points of the utility statements (the dispatcher's calls). */
extern void CommentObject(CommentOnStmt *stmt);

#endif							/* VQ_COMMANDS_COMMENT_H */
