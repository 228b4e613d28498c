/*
 * tsearchcmds.cpp
 *	  Text-search objects: CREATE of parsers, templates, dictionaries and
 *	  configurations, ALTER of dictionaries (their options) and of
 *	  configurations (their token mappings), the writer and reader of a
 *	  dictionary's stored options text, and the removal routines the
 *	  dependency walk calls.
 *
 * Parsers and templates name SQL-callable methods whose argument and
 * result types are fixed; each is looked up with exactly those argument
 * types and its result type checked, so that a wrong function fails the
 * definition rather than the first document parsed.  A dictionary's
 * options are checked by its template's init method when the dictionary
 * is created or altered.  A configuration's dependencies on the
 * dictionaries its mappings use are rebuilt after every change of them.
 */
#include "vortaq.h"

#include "commands/defrem.h"

#include <cstring>

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "access/xact.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/namespace.h"
#include "catalog/objectaccess.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_syscache_table.h"
#include "catalog/vq_ts_config.h"
#include "catalog/vq_ts_config_map.h"
#include "catalog/vq_ts_dict.h"
#include "catalog/vq_ts_parser.h"
#include "catalog/vq_ts_template.h"
#include "catalog/vq_type_oids.h"
#include "commands/vq_remove_rows.h"
#include "fmgr.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/value.h"
#include "parser/parse_func.h"
#include "port/vq_strings.h"
#include "tsearch/vq_wparser.h"
#include "utils/acl.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache_funcs.h"
#include "utils/lsyscache_rels.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/superuser.h"
#include "utils/syscache.h"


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


/*
 * The stored form of an option list: name = 'value' items separated by
 * ", ", names quoted only where they must be, quotes and backslashes of a
 * value doubled, and an E before a value that holds a backslash.
 */
struct varlena *
serialize_deflist(List *deflist)
{
	StringInfoData buf;
	ListElement *cell;

	initStringInfo(&buf);
	foreach(cell, deflist)
	{
		DefElem    *defel = static_cast<DefElem *>(lfirst(cell));
		const char *val = defGetString(defel);

		appendStringInfo(&buf, "%s = ", quote_identifier(defel->defname));
		if (strchr(val, '\\') != nullptr)
			appendStringInfoChar(&buf, 'E');
		appendStringInfoChar(&buf, '\'');
		for (const char *p = val; *p != '\0'; p++)
		{
			if (*p == '\'' || *p == '\\')
				appendStringInfoChar(&buf, *p);
			appendStringInfoChar(&buf, *p);
		}
		appendStringInfoChar(&buf, '\'');
		if (lnext(cell) != nullptr)
			appendStringInfoString(&buf, ", ");
	}

	struct varlena *result = cstring_to_text(buf.data);

	pfree(buf.data);
	return result;
}

namespace
{

/* A method of a parser or template: its parameter, its column and its signature. */
struct TsMethod
{
	const char *parameter;
	AttrNumber	column;
	bool		required;
	int			nargs;
	Oid			argtypes[4];
	Oid			rettype;
};

constexpr TsMethod kParserMethods[] = {
	{"start", Anum_vq_ts_parser_prsstart, true, 2, {type_oid::internal, type_oid::int4}, type_oid::internal},
	{"gettoken", Anum_vq_ts_parser_prstoken, true, 3, {type_oid::internal, type_oid::internal, type_oid::internal},
	 type_oid::internal},
	{"end", Anum_vq_ts_parser_prsend, true, 1, {type_oid::internal}, type_oid::void_},
	{"headline", Anum_vq_ts_parser_prsheadline, false, 3,
	 {type_oid::internal, type_oid::internal, type_oid::tsquery}, type_oid::internal},
	{"lextypes", Anum_vq_ts_parser_prslextype, true, 1, {type_oid::internal}, type_oid::internal},
};

constexpr TsMethod kTemplateMethods[] = {
	{"init", Anum_vq_ts_template_tmplinit, false, 1, {type_oid::internal}, type_oid::internal},
	{"lexize", Anum_vq_ts_template_tmpllexize, true, 4,
	 {type_oid::internal, type_oid::internal, type_oid::internal, type_oid::internal}, type_oid::internal},
};

/* A kind of object made of methods: parsers and templates. */
struct TsMethodObject
{
	const char *kind;			/* "parser", "template" */
	Oid			catalogId;
	int			nameCacheId;
	AttrNumber	nameColumn;
	AttrNumber	namespaceColumn;
	const TsMethod *methods;
	size_t		nmethods;
	void		(*record_dependencies) (HeapTuple tuple);

	const TsMethod *begin() const { return methods; }
	const TsMethod *end() const { return methods + nmethods; }
};

/* The function the option names, with exactly the method's argument types and its result type. */
Oid
lookup_method_function(DefElem *defel, const TsMethod &method)
{
	List	   *funcName = defGetQualifiedName(defel);
	const Oid	procOid = LookupFuncName(funcName, method.nargs, method.argtypes, false);

	if (get_func_rettype(procOid) != method.rettype)
		ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
						errmsg("function %s should return type %s",
							   func_signature_string(funcName, method.nargs, NIL, method.argtypes),
							   format_type_be(method.rettype))));
	return procOid;
}

/* Inserts the row into the open catalog; the row, whose OID is a new object's. */
HeapTuple
insert_row(Relation rel, const Datum *values, const bool *nulls)
{
	HeapTuple	tup = heap_form_tuple(RelationGetDescr(rel), values, nulls);

	(void) simple_heap_insert(rel, tup);
	CatalogUpdateIndexes(rel, tup);
	return tup;
}

/*
 * Refuses a name the schema already has for the kind of object, with
 * 42710 rather than the unique index's 23505 at the insertion.
 */
void
check_name_free(int nameCacheId, const char *kind, const NameData *name, Oid namespaceId)
{
	if (SearchSysCacheExists(nameCacheId, PointerGetDatum(name), ObjectIdGetDatum(namespaceId)))
		ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
						errmsg("text search %s \"%s\" already exists", kind, NameStr(*name))));
}

HeapTuple
insert_catalog_row(Oid catalogId, const Datum *values, const bool *nulls)
{
	Relation	rel = heap_open(catalogId, RowExclusiveLock);
	HeapTuple	tup = insert_row(rel, values, nulls);

	relation_close(rel, RowExclusiveLock);
	return tup;
}

/* Writes a new version of the row with one column replaced, a null when isnull. */
void
update_row_column(Relation rel, HeapTuple tup, AttrNumber column, Datum value, bool isnull)
{
	const int	natts = RelationGetDescr(rel)->natts;
	Datum	   *repl_val = static_cast<Datum *>(palloc0(natts * sizeof(Datum)));
	bool	   *repl_null = static_cast<bool *>(palloc0(natts * sizeof(bool)));
	bool	   *repl_repl = static_cast<bool *>(palloc0(natts * sizeof(bool)));

	repl_val[column - 1] = value;
	repl_null[column - 1] = isnull;
	repl_repl[column - 1] = true;

	HeapTuple	newtup = heap_modify_tuple(tup, RelationGetDescr(rel), repl_val, repl_null, repl_repl);

	simple_heap_update(rel, &newtup->t_self, newtup);
	CatalogUpdateIndexes(rel, newtup);
	heap_freetuple(newtup);
	pfree(repl_val);
	pfree(repl_null);
	pfree(repl_repl);
}

void
depend_on(const ObjectAddress &object, Oid classId, Oid objectId)
{
	const ObjectAddress referenced = {classId, objectId, 0};

	recordDependencyOn(&object, &referenced, DEPENDENCY_NORMAL);
}

/* The schema, every method (the headline only when set), the running extension. */
void
record_parser_dependencies(HeapTuple tuple)
{
	const auto *prs = vq_row_fixed_part<FormData_vq_ts_parser>(tuple);
	const ObjectAddress myself = {relation_oid::vq_ts_parser, HeapTupleGetOid(tuple), 0};

	depend_on(myself, relation_oid::vq_namespace, prs->prsnamespace);
	recordDependencyOnCurrentExtension(&myself, false);
	for (const Oid fn : {prs->prsstart, prs->prstoken, prs->prsend, prs->prslextype, prs->prsheadline})
		if (OidIsValid(fn))
			depend_on(myself, relation_oid::vq_proc, fn);
}

/* The schema, the lexize method and the init method when set, the running extension. */
void
record_template_dependencies(HeapTuple tuple)
{
	const auto *tmpl = vq_row_fixed_part<FormData_vq_ts_template>(tuple);
	const ObjectAddress myself = {relation_oid::vq_ts_template, HeapTupleGetOid(tuple), 0};

	depend_on(myself, relation_oid::vq_namespace, tmpl->tmplnamespace);
	recordDependencyOnCurrentExtension(&myself, false);
	depend_on(myself, relation_oid::vq_proc, tmpl->tmpllexize);
	if (OidIsValid(tmpl->tmplinit))
		depend_on(myself, relation_oid::vq_proc, tmpl->tmplinit);
}

/* The schema, the owner, the running extension and the template. */
void
record_dictionary_dependencies(HeapTuple tuple)
{
	const auto *dict = vq_row_fixed_part<FormData_vq_ts_dict>(tuple);
	const ObjectAddress myself = {relation_oid::vq_ts_dict, HeapTupleGetOid(tuple), 0};

	depend_on(myself, relation_oid::vq_namespace, dict->dictnamespace);
	recordDependencyOnOwner(myself.classId, myself.objectId, dict->dictowner);
	recordDependencyOnCurrentExtension(&myself, false);
	depend_on(myself, relation_oid::vq_ts_template, dict->dicttemplate);
}

/* Scans the configuration's map rows, of one token type too when tokenType is given. */
SysScanDescriptor
begin_map_scan(Relation mapRel, Oid cfgId, const int32 *tokenType)
{
	ScanKeyData keys[2];

	ScanKeyInit(&keys[0], Anum_vq_ts_config_map_mapcfg, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(cfgId));
	if (tokenType != nullptr)
		ScanKeyInit(&keys[1], Anum_vq_ts_config_map_maptokentype, BTREE_EQUAL, fn_oid::int4eq,
					Int32GetDatum(*tokenType));
	return systable_beginscan(mapRel, index_oid::vq_ts_config_map_mapcfg_maptokentype_mapseqno_index, true,
							  SnapshotNow, tokenType != nullptr ? 2 : 1, keys);
}

/*
 * The schema, the owner, the running extension, the parser and, with the
 * map catalog, every dictionary the configuration's map rows use (each
 * once).  With removeOld the configuration's earlier dependencies (but its
 * extension membership) go first.
 */
void
record_config_dependencies(HeapTuple tuple, bool removeOld, Relation mapRel)
{
	const auto *cfg = vq_row_fixed_part<FormData_vq_ts_config>(tuple);
	const ObjectAddress myself = {relation_oid::vq_ts_config, HeapTupleGetOid(tuple), 0};

	if (removeOld)
	{
		(void) deleteDependencyRecordsFor(myself.classId, myself.objectId, true);
		deleteSharedDependencyRecordsFor(myself.classId, myself.objectId, 0);
	}

	depend_on(myself, relation_oid::vq_namespace, cfg->cfgnamespace);
	recordDependencyOnOwner(myself.classId, myself.objectId, cfg->cfgowner);
	recordDependencyOnCurrentExtension(&myself, removeOld);
	depend_on(myself, relation_oid::vq_ts_parser, cfg->cfgparser);

	if (mapRel == nullptr)
		return;

	ObjectAddresses *dictionaries = new_object_addresses();
	SysScanDescriptor scan = begin_map_scan(mapRel, myself.objectId, nullptr);
	HeapTuple	maptup;

	while ((maptup = systable_getnext(scan)) != nullptr)
	{
		const ObjectAddress dict = {relation_oid::vq_ts_dict,
									vq_row_fixed_part<FormData_vq_ts_config_map>(maptup)->mapdict, 0};

		add_exact_object_address(&dict, dictionaries);
	}
	systable_endscan(scan);
	record_object_address_dependencies(&myself, dictionaries, DEPENDENCY_NORMAL);
	free_object_addresses(dictionaries);
}

/*
 * Has the template's init method check the options; a template without
 * one accepts none.  A standalone server skips the check, so that a
 * dictionary whose files are not in place yet can still be defined there.
 */
void
verify_dictoptions(Oid tmplId, List *dictoptions)
{
	if (!IsUnderVqmaster)
		return;

	HeapTuple	tup = SearchSysCache(TextSearchTemplateByOid, ObjectIdGetDatum(tmplId));

	if (tup == nullptr)
	{
		elog(ERROR, "cache lookup failed for text search template %u", tmplId);
		__builtin_unreachable();
	}

	const auto *tmpl = vq_row_fixed_part<FormData_vq_ts_template>(tup);
	const Oid	initmethod = tmpl->tmplinit;
	char	   *tmplname = pstrdup(NameStr(tmpl->tmplname));

	ReleaseSysCache(tup);

	if (OidIsValid(initmethod))
		(void) OidFunctionCall1(initmethod, PointerGetDatum(list_copy(dictoptions)));
	else if (dictoptions != NIL)
		ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
						errmsg("text search template \"%s\" does not accept options", tmplname)));
	pfree(tmplname);
}

/* The row of the configuration the name list names, or null when there is none. */
HeapTuple
GetTSConfigTuple(List *names)
{
	const Oid	cfgId = get_ts_config_oid(names, true);

	if (!OidIsValid(cfgId))
		return nullptr;

	HeapTuple	tup = SearchSysCache(TextSearchConfigByOid, ObjectIdGetDatum(cfgId));

	if (tup == nullptr)
		elog(ERROR, "cache lookup failed for text search configuration %u", cfgId);
	return tup;
}

/*
 * The token ids of the names, in the order of the names, matched exactly
 * against the aliases of the parser's token types.
 */
int32 *
getTokenTypes(Oid prsId, List *tokennames)
{
	if (tokennames == NIL)
		return nullptr;

	HeapTuple	tup = SearchSysCache(TextSearchParserByOid, ObjectIdGetDatum(prsId));

	if (tup == nullptr)
	{
		elog(ERROR, "cache lookup failed for text search parser %u", prsId);
		__builtin_unreachable();
	}

	const Oid	lextype = vq_row_fixed_part<FormData_vq_ts_parser>(tup)->prslextype;

	ReleaseSysCache(tup);
	if (!OidIsValid(lextype))
		elog(ERROR, "method lextype isn't defined for text search parser %u", prsId);

	const auto *list = reinterpret_cast<const TokenTypeDescr *>(DatumGetPointer(OidFunctionCall1(lextype,
																								 Datum(0))));
	int32	   *res = static_cast<int32 *>(palloc(sizeof(int32) * list_length(tokennames)));
	int			i = 0;
	ListElement *cell;

	foreach(cell, tokennames)
	{
		const char *name = strVal(lfirst(cell));
		int32		code = 0;

		for (int j = 0; list != nullptr && list[j].code != 0; j++)
			if (strcmp(name, list[j].alias) == 0)
			{
				code = list[j].code;
				break;
			}
		if (code == 0)
			ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
							errmsg("token type \"%s\" does not exist", name)));
		res[i++] = code;
	}
	return res;
}

void
insert_map_row(Relation mapRel, Oid cfgId, int32 tokenType, int32 seqno, Oid dictId)
{
	Datum		values[Natts_vq_ts_config_map];
	const bool	nulls[Natts_vq_ts_config_map] = {};

	values[Anum_vq_ts_config_map_mapcfg - 1] = ObjectIdGetDatum(cfgId);
	values[Anum_vq_ts_config_map_maptokentype - 1] = Int32GetDatum(tokenType);
	values[Anum_vq_ts_config_map_mapseqno - 1] = Int32GetDatum(seqno);
	values[Anum_vq_ts_config_map_mapdict - 1] = ObjectIdGetDatum(dictId);
	heap_freetuple(insert_row(mapRel, values, nulls));
}

/* Deletes the configuration's map rows of the token type; their number. */
long
delete_token_mappings(Relation mapRel, Oid cfgId, int32 tokenType)
{
	SysScanDescriptor scan = begin_map_scan(mapRel, cfgId, &tokenType);
	HeapTuple	maptup;
	long		deleted = 0;

	while ((maptup = systable_getnext(scan)) != nullptr)
	{
		simple_heap_delete(mapRel, &maptup->t_self);
		deleted++;
	}
	systable_endscan(scan);
	return deleted;
}

/*
 * ADD MAPPING, ALTER MAPPING FOR ... WITH (the token types' rows replaced)
 * and ALTER MAPPING [FOR ...] REPLACE old WITH new (only mapdict changes).
 */
void
add_config_mapping(AlterTextSearchConfigurationStmt *stmt, HeapTuple tup, Relation mapRel)
{
	const Oid	cfgId = HeapTupleGetOid(tup);
	const Oid	prsId = vq_row_fixed_part<FormData_vq_ts_config>(tup)->cfgparser;
	const int32 *tokens = getTokenTypes(prsId, stmt->token_types);
	const int	ntoken = list_length(stmt->token_types);

	if (stmt->override)
		for (int i = 0; i < ntoken; i++)
			(void) delete_token_mappings(mapRel, cfgId, tokens[i]);

	const int	ndict = list_length(stmt->dictionaries);
	Oid		   *dictIds = static_cast<Oid *>(palloc(sizeof(Oid) * ndict));
	int			i = 0;
	ListElement *cell;

	foreach(cell, stmt->dictionaries)
		dictIds[i++] = get_ts_dict_oid(static_cast<List *>(lfirst(cell)), false);

	if (stmt->replace)
	{
		const Oid	dictOld = dictIds[0];
		const Oid	dictNew = dictIds[1];
		SysScanDescriptor scan = begin_map_scan(mapRel, cfgId, nullptr);
		HeapTuple	maptup;

		while ((maptup = systable_getnext(scan)) != nullptr)
		{
			const auto *cfgmap = vq_row_fixed_part<FormData_vq_ts_config_map>(maptup);
			bool		taken = ntoken == 0;

			for (int j = 0; j < ntoken && !taken; j++)
				taken = cfgmap->maptokentype == tokens[j];
			if (!taken || cfgmap->mapdict != dictOld)
				continue;

			update_row_column(mapRel, maptup, Anum_vq_ts_config_map_mapdict, ObjectIdGetDatum(dictNew), false);
		}
		systable_endscan(scan);
	}
	else
	{
		for (int t = 0; t < ntoken; t++)
			for (int d = 0; d < ndict; d++)
				insert_map_row(mapRel, cfgId, tokens[t], d + 1, dictIds[d]);
	}
	pfree(dictIds);
}

/* DROP MAPPING [IF EXISTS] FOR ...: a token type without rows is an error, or a notice with IF EXISTS. */
void
DropConfigurationMapping(AlterTextSearchConfigurationStmt *stmt, HeapTuple tup, Relation mapRel)
{
	const Oid	cfgId = HeapTupleGetOid(tup);
	const Oid	prsId = vq_row_fixed_part<FormData_vq_ts_config>(tup)->cfgparser;
	const int32 *tokens = getTokenTypes(prsId, stmt->token_types);
	int			i = 0;
	ListElement *cell;

	foreach(cell, stmt->token_types)
	{
		const char *name = strVal(lfirst(cell));

		if (delete_token_mappings(mapRel, cfgId, tokens[i++]) > 0)
			continue;
		if (!stmt->if_exists)
			ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
							errmsg("mapping for token type \"%s\" does not exist", name)));
		ereport(NOTICE, (errmsg("mapping for token type \"%s\" does not exist, skipping", name)));
	}
}

constexpr TsMethodObject kParserObject = {
	"parser", relation_oid::vq_ts_parser, TextSearchParserByNameSchema, Anum_vq_ts_parser_prsname,
	Anum_vq_ts_parser_prsnamespace, kParserMethods, lengthof(kParserMethods), record_parser_dependencies,
};

constexpr TsMethodObject kTemplateObject = {
	"template", relation_oid::vq_ts_template, TextSearchTemplateByNameSchema, Anum_vq_ts_template_tmplname,
	Anum_vq_ts_template_tmplnamespace, kTemplateMethods, lengthof(kTemplateMethods), record_template_dependencies,
};

/*
 * CREATE TEXT SEARCH PARSER and TEMPLATE (superusers only): each parameter
 * names one method (a repeated one replaces the earlier); the required
 * methods missing are refused in table order.
 */
Oid
define_method_object(const TsMethodObject &object, List *names, List *parameters)
{
	if (!superuser())
		ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
						errmsg("must be superuser to create text search %ss", object.kind)));

	char	   *objname = nullptr;
	const Oid	namespaceId = QualifiedNameGetCreationNamespace(names, &objname);
	Datum		values[Natts_vq_ts_parser] = {};
	bool		nulls[Natts_vq_ts_parser] = {};
	NameData	name;
	ListElement *cell;

	static_assert(Natts_vq_ts_parser >= Natts_vq_ts_template);
	namestrcpy(&name, objname);
	values[object.nameColumn - 1] = PointerGetDatum(&name);
	values[object.namespaceColumn - 1] = ObjectIdGetDatum(namespaceId);

	foreach(cell, parameters)
	{
		DefElem    *defel = static_cast<DefElem *>(lfirst(cell));
		const TsMethod *method = nullptr;

		for (const TsMethod &m : object)
			if (vq_strcasecmp(defel->defname, m.parameter) == 0)
				method = &m;
		if (method == nullptr)
			ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
							errmsg("text search %s parameter \"%s\" not recognized", object.kind,
								   defel->defname)));
		values[method->column - 1] = ObjectIdGetDatum(lookup_method_function(defel, *method));
	}

	for (const TsMethod &m : object)
		if (m.required && !OidIsValid(DatumGetObjectId(values[m.column - 1])))
			ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
							errmsg("text search %s %s method is required", object.kind, m.parameter)));

	check_name_free(object.nameCacheId, object.kind, &name, namespaceId);

	HeapTuple	tup = insert_catalog_row(object.catalogId, values, nulls);
	const Oid	oid = HeapTupleGetOid(tup);

	object.record_dependencies(tup);
	InvokeObjectPostCreateHook(object.catalogId, oid, 0);
	heap_freetuple(tup);
	return oid;
}

}								/* namespace */

Oid
DefineTSParser(List *names, List *parameters)
{
	return define_method_object(kParserObject, names, parameters);
}

Oid
DefineTSTemplate(List *names, List *parameters)
{
	return define_method_object(kTemplateObject, names, parameters);
}

Oid
DefineTSDictionary(List *names, List *parameters)
{
	char	   *dictname = nullptr;
	const Oid	namespaceId = creation_schema_checked(names, &dictname);
	Oid			templId = InvalidOid;
	List	   *dictoptions = NIL;
	ListElement *cell;

	foreach(cell, parameters)
	{
		DefElem    *defel = static_cast<DefElem *>(lfirst(cell));

		if (vq_strcasecmp(defel->defname, "template") == 0)
			templId = get_ts_template_oid(defGetQualifiedName(defel), false);
		else
			dictoptions = lappend(dictoptions, defel);
	}

	if (!OidIsValid(templId))
		ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION), errmsg("text search template is required")));

	verify_dictoptions(templId, dictoptions);

	Datum		values[Natts_vq_ts_dict] = {};
	bool		nulls[Natts_vq_ts_dict] = {};
	NameData	dname;

	namestrcpy(&dname, dictname);
	values[Anum_vq_ts_dict_dictname - 1] = PointerGetDatum(&dname);
	values[Anum_vq_ts_dict_dictnamespace - 1] = ObjectIdGetDatum(namespaceId);
	values[Anum_vq_ts_dict_dictowner - 1] = ObjectIdGetDatum(GetUserId());
	values[Anum_vq_ts_dict_dicttemplate - 1] = ObjectIdGetDatum(templId);
	if (dictoptions != NIL)
		values[Anum_vq_ts_dict_dictinitoption - 1] = PointerGetDatum(serialize_deflist(dictoptions));
	else
		nulls[Anum_vq_ts_dict_dictinitoption - 1] = true;

	check_name_free(TextSearchDictionaryByNameSchema, "dictionary", &dname, namespaceId);

	HeapTuple	tup = insert_catalog_row(relation_oid::vq_ts_dict, values, nulls);
	const Oid	dictOid = HeapTupleGetOid(tup);

	record_dictionary_dependencies(tup);
	InvokeObjectPostCreateHook(relation_oid::vq_ts_dict, dictOid, 0);
	heap_freetuple(tup);
	return dictOid;
}

/*
 * ALTER TEXT SEARCH DICTIONARY: each option given replaces the stored ones
 * of its name (compared without case); one without a value only removes.
 */
Oid
AlterTSDictionary(AlterTextSearchDictionaryStmt *stmt)
{
	const Oid	dictId = get_ts_dict_oid(stmt->dictionary_name, false);
	Relation	rel = heap_open(relation_oid::vq_ts_dict, RowExclusiveLock);
	HeapTuple	tup = SearchSysCache(TextSearchDictionaryByOid, ObjectIdGetDatum(dictId));

	if (tup == nullptr)
	{
		elog(ERROR, "cache lookup failed for text search dictionary %u", dictId);
		__builtin_unreachable();
	}

	if (!vq_ts_dict_ownercheck(dictId, GetUserId()))
		aclcheck_error(ACLCHECK_NOT_OWNER, VQ_PRIVKIND_TSDICTIONARY, NameListToString(stmt->dictionary_name));

	bool		isnull;
	const Datum opt = SysCacheGetAttr(TextSearchDictionaryByOid, tup, Anum_vq_ts_dict_dictinitoption, &isnull);
	List	   *dictoptions = isnull ? NIL : deserialize_deflist(opt);
	ListElement *cell;

	foreach(cell, stmt->options)
	{
		DefElem    *defel = static_cast<DefElem *>(lfirst(cell));
		ListElement *prev = nullptr;
		ListElement *next;

		for (ListElement *old = list_head(dictoptions); old != nullptr; old = next)
		{
			next = lnext(old);
			if (vq_strcasecmp(defel->defname, static_cast<DefElem *>(lfirst(old))->defname) == 0)
				dictoptions = list_delete_cell(dictoptions, old, prev);
			else
				prev = old;
		}
		if (defel->arg != nullptr)
			dictoptions = lappend(dictoptions, defel);
	}

	verify_dictoptions(vq_row_fixed_part<FormData_vq_ts_dict>(tup)->dicttemplate, dictoptions);

	update_row_column(rel, tup, Anum_vq_ts_dict_dictinitoption,
					  dictoptions != NIL ? PointerGetDatum(serialize_deflist(dictoptions)) : Datum(0),
					  dictoptions == NIL);
	InvokeObjectPostAlterHook(relation_oid::vq_ts_dict, dictId, 0);

	ReleaseSysCache(tup);
	relation_close(rel, RowExclusiveLock);
	return dictId;
}

Oid
DefineTSConfiguration(List *names, List *parameters)
{
	char	   *cfgname = nullptr;
	const Oid	namespaceId = creation_schema_checked(names, &cfgname);
	Oid			prsOid = InvalidOid;
	Oid			sourceOid = InvalidOid;
	ListElement *cell;

	foreach(cell, parameters)
	{
		DefElem    *defel = static_cast<DefElem *>(lfirst(cell));

		if (vq_strcasecmp(defel->defname, "parser") == 0)
			prsOid = get_ts_parser_oid(defGetQualifiedName(defel), false);
		else if (vq_strcasecmp(defel->defname, "copy") == 0)
			sourceOid = get_ts_config_oid(defGetQualifiedName(defel), false);
		else
			ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
							errmsg("text search configuration parameter \"%s\" not recognized",
								   defel->defname)));
	}

	if (OidIsValid(sourceOid) && OidIsValid(prsOid))
		ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("cannot specify both PARSER and COPY options")));

	if (OidIsValid(sourceOid))
	{
		HeapTuple	srctup = SearchSysCache(TextSearchConfigByOid, ObjectIdGetDatum(sourceOid));

		if (srctup == nullptr)
		{
			elog(ERROR, "cache lookup failed for text search configuration %u", sourceOid);
			__builtin_unreachable();
		}
		prsOid = vq_row_fixed_part<FormData_vq_ts_config>(srctup)->cfgparser;
		ReleaseSysCache(srctup);
	}

	if (!OidIsValid(prsOid))
		ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION), errmsg("text search parser is required")));

	Datum		values[Natts_vq_ts_config] = {};
	bool		nulls[Natts_vq_ts_config] = {};
	NameData	cname;

	namestrcpy(&cname, cfgname);
	values[Anum_vq_ts_config_cfgname - 1] = PointerGetDatum(&cname);
	values[Anum_vq_ts_config_cfgnamespace - 1] = ObjectIdGetDatum(namespaceId);
	values[Anum_vq_ts_config_cfgowner - 1] = ObjectIdGetDatum(GetUserId());
	values[Anum_vq_ts_config_cfgparser - 1] = ObjectIdGetDatum(prsOid);

	check_name_free(TextSearchConfigByNameSchema, "configuration", &cname, namespaceId);

	HeapTuple	tup = insert_catalog_row(relation_oid::vq_ts_config, values, nulls);
	const Oid	cfgOid = HeapTupleGetOid(tup);
	Relation	mapRel = nullptr;

	if (OidIsValid(sourceOid))
	{
		mapRel = heap_open(relation_oid::vq_ts_config_map, RowExclusiveLock);

		SysScanDescriptor scan = begin_map_scan(mapRel, sourceOid, nullptr);
		HeapTuple	maptup;

		while ((maptup = systable_getnext(scan)) != nullptr)
		{
			const auto *cfgmap = vq_row_fixed_part<FormData_vq_ts_config_map>(maptup);

			insert_map_row(mapRel, cfgOid, cfgmap->maptokentype, cfgmap->mapseqno, cfgmap->mapdict);
		}
		systable_endscan(scan);
		/* The copied rows are read back for the dependencies on their dictionaries. */
		CommandCounterIncrement();
	}

	record_config_dependencies(tup, false, mapRel);
	InvokeObjectPostCreateHook(relation_oid::vq_ts_config, cfgOid, 0);
	if (mapRel != nullptr)
		relation_close(mapRel, RowExclusiveLock);
	heap_freetuple(tup);
	return cfgOid;
}

/*
 * ALTER TEXT SEARCH CONFIGURATION: adds, changes or drops token mappings,
 * then rebuilds the configuration's dependencies from its map rows.  The
 * map catalog stays locked to the end of the transaction.
 */
Oid
AlterTSConfiguration(AlterTextSearchConfigurationStmt *stmt)
{
	HeapTuple	tup = GetTSConfigTuple(stmt->configuration_name);

	if (tup == nullptr)
	{
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
						errmsg("text search configuration \"%s\" does not exist",
							   NameListToString(stmt->configuration_name))));
		__builtin_unreachable();
	}

	const Oid	cfgId = HeapTupleGetOid(tup);

	if (!vq_ts_config_ownercheck(cfgId, GetUserId()))
		aclcheck_error(ACLCHECK_NOT_OWNER, VQ_PRIVKIND_TSCONFIGURATION,
					   NameListToString(stmt->configuration_name));

	Relation	mapRel = heap_open(relation_oid::vq_ts_config_map, RowExclusiveLock);

	if (stmt->dictionaries != NIL)
		add_config_mapping(stmt, tup, mapRel);
	else if (stmt->token_types != NIL)
		DropConfigurationMapping(stmt, tup, mapRel);

	/* The dependencies are read from the map rows as they now are. */
	CommandCounterIncrement();
	record_config_dependencies(tup, true, mapRel);
	InvokeObjectPostAlterHook(relation_oid::vq_ts_config, cfgId, 0);

	relation_close(mapRel, NoLock);
	ReleaseSysCache(tup);
	return cfgId;
}

void
RemoveTSParserById(Oid prsId)
{
	vq_remove_cached_row(relation_oid::vq_ts_parser, TextSearchParserByOid, prsId,
						 "cache lookup failed for text search parser %u");
}

void
RemoveTSDictionaryById(Oid dictId)
{
	vq_remove_cached_row(relation_oid::vq_ts_dict, TextSearchDictionaryByOid, dictId,
						 "cache lookup failed for text search dictionary %u");
}

void
RemoveTSTemplateById(Oid tmplId)
{
	vq_remove_cached_row(relation_oid::vq_ts_template, TextSearchTemplateByOid, tmplId,
						 "cache lookup failed for text search template %u");
}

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
