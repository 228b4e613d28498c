/*
 * proclang.cpp
 *	  Procedural languages.  For now the name lookup other subsystems use
 *	  and the removal the dependency walk calls.
 */
#include "vortaq.h"

#include "commands/proclang.h"
#include "tcop/utility.h"

#include "catalog/vq_relation_oids.h"
#include "commands/vq_remove_rows.h"
#include "utils/elog.h"
#include "utils/syscache.h"

Oid
get_language_oid(const char *langname, bool missing_ok)
{
	const Oid	oid = GetSysCacheOid(LanguageByName, CStringGetDatum(langname));

	if (!OidIsValid(oid) && !missing_ok)
		ereport(ERROR,
				(errcode(ERRCODE_UNDEFINED_OBJECT),
				 errmsg("language \"%s\" does not exist", langname)));
	return oid;
}

/* stand-in [removal-routines] until the schema commands */
void
DropProceduralLanguageById(Oid langOid)
{
	vq_remove_cached_row(relation_oid::vq_language, LanguageByOid, langOid, "cache lookup failed for language %u");
}

/*
 * The statements of this family that are not carried out yet: each one
 * refuses with 0A000 and its command tag.
 * stand-in [command-entry-points] until the schema, data and session commands
 */
void
CreateProceduralLanguage(CreateLanguageDefStmt *)
{
	vq_command_not_available("CREATE LANGUAGE");
}
