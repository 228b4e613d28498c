/*
 * proclang.h
 *	  Procedural languages: the services other subsystems use.
 */
#ifndef VQ_COMMANDS_PROCLANG_H
#define VQ_COMMANDS_PROCLANG_H

#include "nodes/parsenodes.h"

#include "c.h"

/* The OID of the language of that name; 0 when there is none and missing_ok, else ERROR 42704. */
extern Oid	get_language_oid(const char *langname, bool missing_ok);
/* Deletes the language's row; a missing row is an internal error. */
extern void DropProceduralLanguageById(Oid langOid);

/* Entry points of the utility statements (the dispatcher's calls). */
extern void CreateProceduralLanguage(CreateLanguageDefStmt *stmt);

#endif /* VQ_COMMANDS_PROCLANG_H */
