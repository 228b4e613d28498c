/*
 * tsearchcmds.cpp
 *	  Text-search objects: the reader of a dictionary's stored options text,
 *	  and the removal of parsers, dictionaries, templates and configurations
 *	  (with their token mappings), which the dependency walk calls.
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
#include "nodes/makefuncs.h"
#include "nodes/value.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/fmgroids.h"


namespace
{

/* The states of the stored-options reader. */
enum class DeflistState
{
	wait_key,
	key,
	quoted_key,
	wait_equals,
	wait_value,
	quoted_value,
	double_quoted_value,
	bare_value,
};

[[noreturn]] void
deflist_format_error(const char *whole)
{
	ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("invalid parameter list format: \"%s\"", whole)));
	__builtin_unreachable();
}

/*
 * White space between options is ASCII only, never the locale's: the
 * stored text must read alike in every database and after a restore.
 */
bool
deflist_space(char c)
{
	return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}								/* namespace */

/*
 * The option list of a dictionary from its stored text: name = value pairs
 * separated by commas or white space, names bare or double-quoted, values
 * bare, single-quoted (optionally with a leading E) or double-quoted.  Names
 * keep their case; every value comes back as a string.
 */
List *
deserialize_deflist(Datum txt)
{
	char	   *in = text_to_cstring(reinterpret_cast<const text *>(DatumGetPointer(txt)));
	const size_t len = strlen(in);
	/* Key and value are copied into one workspace, each ended by a NUL. */
	char	   *workspace = static_cast<char *>(palloc(len + 1));
	char	   *wsptr = workspace;
	char	   *startvalue = nullptr;
	List	   *result = NIL;
	DeflistState state = DeflistState::wait_key;

	auto		emit = [&] {
		*wsptr++ = '\0';
		result = lappend(result, makeDefElem(pstrdup(workspace), reinterpret_cast<Node *>(makeString(pstrdup(startvalue)))));
		state = DeflistState::wait_key;
	};

	for (const char *ptr = in; *ptr != '\0'; ptr++)
	{
		const char	c = *ptr;
		const bool	space = deflist_space(c);

		switch (state)
		{
			case DeflistState::wait_key:
				if (space || c == ',')
					break;
				wsptr = workspace;
				if (c == '"')
					state = DeflistState::quoted_key;
				else
				{
					*wsptr++ = c;
					state = DeflistState::key;
				}
				break;
			case DeflistState::key:
				if (space || c == '=')
				{
					*wsptr++ = '\0';
					state = space ? DeflistState::wait_equals : DeflistState::wait_value;
				}
				else
					*wsptr++ = c;
				break;
			case DeflistState::quoted_key:
				if (c == '"' && ptr[1] == '"')
					*wsptr++ = *ptr++;
				else if (c == '"')
				{
					*wsptr++ = '\0';
					state = DeflistState::wait_equals;
				}
				else
					*wsptr++ = c;
				break;
			case DeflistState::wait_equals:
				if (c == '=')
					state = DeflistState::wait_value;
				else if (!space)
					deflist_format_error(in);
				break;
			case DeflistState::wait_value:
				if (space)
					break;
				startvalue = wsptr;
				if (c == '\'')
					state = DeflistState::quoted_value;
				else if (c == 'E' && ptr[1] == '\'')
				{
					ptr++;
					state = DeflistState::quoted_value;
				}
				else if (c == '"')
					state = DeflistState::double_quoted_value;
				else
				{
					*wsptr++ = c;
					state = DeflistState::bare_value;
				}
				break;
			case DeflistState::quoted_value:
				if (c == '\'' && ptr[1] == '\'')
					*wsptr++ = *ptr++;
				else if (c == '\'')
					emit();
				else if (c == '\\' && ptr[1] == '\\')
					*wsptr++ = *ptr++;
				else
					*wsptr++ = c;
				break;
			case DeflistState::double_quoted_value:
				if (c == '"' && ptr[1] == '"')
					*wsptr++ = *ptr++;
				else if (c == '"')
					emit();
				else
					*wsptr++ = c;
				break;
			case DeflistState::bare_value:
				if (c == ',' || space)
					emit();
				else
					*wsptr++ = c;
				break;
		}
	}

	if (state == DeflistState::bare_value)
		emit();
	else if (state != DeflistState::wait_key)
		deflist_format_error(in);

	pfree(workspace);
	pfree(in);
	return result;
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
