/*
 * tsearchcmds.cpp
 *	  Text-search objects: the removal of parsers, dictionaries, templates
 *	  and configurations (with their token mappings), which the dependency
 *	  walk calls.
 */
#include "vortaq.h"

#include "commands/defrem.h"
#include "tcop/utility.h"

#include "access/nbtree.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_syscache_table.h"
#include "catalog/vq_ts_config_map.h"
#include "commands/vq_remove_rows.h"
#include "utils/fmgroids.h"

namespace
{
}

/* stand-in [removal-routines] until the schema commands */
void
RemoveTSParserById(Oid prsId)
{
	vq_remove_cached_row(relation_oid::vq_ts_parser, TextSearchParserByOid, prsId,
						 "cache lookup failed for text search parser %u");
}

/* stand-in [removal-routines] until the schema commands */
void
RemoveTSDictionaryById(Oid dictId)
{
	vq_remove_cached_row(relation_oid::vq_ts_dict, TextSearchDictionaryByOid, dictId,
						 "cache lookup failed for text search dictionary %u");
}

/* stand-in [removal-routines] until the schema commands */
void
RemoveTSTemplateById(Oid tmplId)
{
	vq_remove_cached_row(relation_oid::vq_ts_template, TextSearchTemplateByOid, tmplId,
						 "cache lookup failed for text search template %u");
}

/* stand-in [removal-routines] until the schema commands */
void
RemoveTSConfigurationById(Oid cfgId)
{
	vq_remove_cached_row(relation_oid::vq_ts_config, TextSearchConfigByOid, cfgId,
						 "cache lookup failed for text search configuration %u");

	/* The configuration's token mappings go with it. */
	ScanKeyData key;

	ScanKeyInit(&key, Anum_vq_ts_config_map_mapcfg, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(cfgId));
	vq_remove_rows_by_key(relation_oid::vq_ts_config_map,
						  index_oid::vq_ts_config_map_mapcfg_maptokentype_mapseqno_index, 1, &key);
}

/*
 * The statements of this family that are not carried out yet: each one
 * refuses with 0A000 and its command tag.
 * stand-in [command-entry-points] until the schema, data and session commands
 */
void
DefineTSConfiguration(List *, List *)
{
	vq_command_not_available("CREATE TEXT SEARCH CONFIGURATION");
}

void
DefineTSDictionary(List *, List *)
{
	vq_command_not_available("CREATE TEXT SEARCH DICTIONARY");
}

void
DefineTSParser(List *, List *)
{
	vq_command_not_available("CREATE TEXT SEARCH PARSER");
}

void
DefineTSTemplate(List *, List *)
{
	vq_command_not_available("CREATE TEXT SEARCH TEMPLATE");
}

void
AlterTSDictionary(AlterTextSearchDictionaryStmt *)
{
	vq_command_not_available("ALTER TEXT SEARCH DICTIONARY");
}

void
AlterTSConfiguration(AlterTextSearchConfigurationStmt *)
{
	vq_command_not_available("ALTER TEXT SEARCH CONFIGURATION");
}
