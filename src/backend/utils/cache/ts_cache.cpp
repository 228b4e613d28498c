/*
 * ts_cache.cpp
 *	  Text-search caches.  For now the hooks of default_text_search_config:
 *	  outside a transaction a name cannot be resolved and is kept as given;
 *	  inside one it is resolved and stored schema-qualified, so that later
 *	  changes of the search path do not change which configuration it names.
 */
#include "vortaq.h"

#include "tsearch/ts_cache.h"

#include "access/htup.h"
#include "access/xact.h"
#include "catalog/namespace.h"
#include "catalog/vq_ts_config.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/guc_tables.h"
#include "utils/lsyscache.h"
#include "utils/syscache.h"

bool
check_TSCurrentConfig(char **newval, void **extra, GucSource source)
{
	if (!IsTransactionState())
		return true;

	const Oid	cfgId = get_ts_config_oid(stringToQualifiedNameList(*newval), true);

	if (!OidIsValid(cfgId))
	{
		/* A value stored for later (ALTER ROLE or DATABASE ... SET) is only noted. */
		if (source != VQC_S_TEST)
			return false;
		ereport(NOTICE,
				(errcode(ERRCODE_UNDEFINED_OBJECT),
				 errmsg("text search configuration \"%s\" does not exist", *newval)));
		return true;
	}

	HeapTuple	tuple = SearchSysCache(TextSearchConfigByOid, ObjectIdGetDatum(cfgId));

	if (tuple == nullptr)
		elog(ERROR, "cache lookup failed for text search configuration %u", cfgId);

	const FormData_vq_ts_config *cfg = vq_row_fixed_part<FormData_vq_ts_config>(tuple);
	char	   *nspname = get_namespace_name(cfg->cfgnamespace);
	char	   *qualified = quote_qualified_identifier(nspname, NameStr(cfg->cfgname));

	ReleaseSysCache(tuple);

	char	   *copy = guc_strdup(LOG, qualified);

	pfree(qualified);
	pfree(nspname);
	if (copy == nullptr)
		return false;
	free(*newval);
	*newval = copy;
	return true;
}

/* Nothing caches the configuration the setting names yet, so there is nothing to forget. */
void
assign_TSCurrentConfig(const char *newval, void *extra)
{
}
