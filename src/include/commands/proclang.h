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

/* Whether the language template catalog holds a usable template of that name. */
extern bool PLTemplateExists(const char *languageName);
/*
 * Writes the language's row (replacing the one of that name when replace
 * is set, keeping its owner and privileges) with its dependencies; the
 * inline handler and validator may be 0.  Returns the language's OID.
 */
extern Oid	create_proc_lang(const char *languageName, bool replace, Oid languageOwner, Oid handlerOid,
							 Oid inlineOid, Oid valOid, bool trusted);

/* CREATE LANGUAGE (the dispatcher's call): the language's OID. */
extern Oid	CreateProceduralLanguage(CreateLanguageDefStmt *stmt);

#endif /* VQ_COMMANDS_PROCLANG_H */
