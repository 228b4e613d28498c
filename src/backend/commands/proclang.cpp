/*
 * proclang.cpp
 *	  Procedural languages.  For now only the name lookup other subsystems use.
 */
#include "vortaq.h"

#include "commands/proclang.h"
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
