/*
 * proclang.cpp
 *	  Procedural languages: CREATE LANGUAGE, the row writer it shares with
 *	  extension scripts, the template lookup, the name lookup other
 *	  subsystems use and the removal the dependency walk calls.
 *
 * A language known to the template catalog is created from its template
 * alone: the statement's functions and trusted flag are ignored, and the
 * support functions the template names are made in vq_catalog (language
 * c, owned by the bootstrap superuser) when they are missing.  Any other
 * language is a superuser's custom one, built from the functions the
 * statement names; a handler still declared over the old "opaque" type is
 * repaired in place.
 */
#include "vortaq.h"

#include "commands/proclang.h"
#include "tcop/utility.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/nbtree.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/objectaccess.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_language.h"
#include "catalog/vq_pltemplate.h"
#include "catalog/vq_proc_writer.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type_oids.h"
#include "commands/dbcommands.h"
#include "commands/defrem.h"
#include "commands/vq_remove_rows.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/vq_list.h"
#include "parser/parse_func.h"
#include "utils/acl.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache_funcs.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/superuser.h"
#include "utils/syscache.h"

namespace
{

/* One row of the template catalog; a row without handler or library counts as none. */
struct LanguageTemplate
{
	bool		trusted;
	bool		dbaCreate;		/* a database owner may create it */
	char	   *handler;
	char	   *inlineHandler;	/* null when none */
	char	   *validator;		/* null when none */
	char	   *library;
};

// Null columns give a null pointer. Otherwise the result is a palloc'd copy, so it stays usable
// after the scan that supplied the tuple has ended.
char *
text_or_null(HeapTuple tup, AttrNumber attnum, TupleDesc desc)
{
	bool		isnull;
	const Datum d = heap_getattr(tup, attnum, desc, &isnull);

	return isnull ? nullptr : text_to_cstring(reinterpret_cast<const struct varlena *>(DatumGetPointer(d)));
}

/* The template of that name, or null. */
LanguageTemplate *
LookupLanguageTemplate(const char *languageName)
{
	Relation	rel = heap_open(relation_oid::vq_pltemplate, AccessShareLock);
	ScanKeyData key;

	ScanKeyInit(&key, Anum_vq_pltemplate_tmplname, BTREE_EQUAL, fn_oid::nameeq, CStringGetDatum(languageName));

	// The single key is the template's name, looked up through the index on it, so fetching one
	// row is enough to know whether there is a template.
	SysScanDescriptor scan = systable_beginscan(rel, index_oid::vq_pltemplate_tmplname_index, true, SnapshotNow, 1,
												&key);
	HeapTuple	tup = systable_getnext(scan);
	LanguageTemplate *result = nullptr;

	if (tup != nullptr)
	{
		const TupleDesc desc = RelationGetDescr(rel);
		// The flags sit in the row's fixed part and are read straight through the struct. The text
		// columns have variable length and may be null, so they go through heap_getattr.
		const auto *row = vq_row_fixed_part<FormData_vq_pltemplate>(tup);

		result = palloc0_object<LanguageTemplate>();
		result->trusted = row->tmpltrusted;
		result->dbaCreate = row->tmplownercreate;
		result->handler = text_or_null(tup, Anum_vq_pltemplate_tmplhandler, desc);
		result->inlineHandler = text_or_null(tup, Anum_vq_pltemplate_tmplinline, desc);
		result->validator = text_or_null(tup, Anum_vq_pltemplate_tmplvalidator, desc);
		result->library = text_or_null(tup, Anum_vq_pltemplate_tmpllibrary, desc);
		// The caller then sees no template at all, so CreateProceduralLanguage takes the custom
		// path and demands a handler and a superuser.
		if (result->handler == nullptr || result->library == nullptr)
			result = nullptr;
	}
	// Everything needed was copied out above, because the tuple must not be used once the scan has
	// ended.
	systable_endscan(scan);
	relation_close(rel, AccessShareLock);
	return result;
}

[[noreturn]] void
must_return_language_handler(Oid funcOid)
{
	ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
					errmsg("function %s must return type \"language_handler\"", format_procedure(funcOid))));
	// ereport(ERROR) does not return. This tells the compiler so, which the noreturn attribute
	// relies on.
	__builtin_unreachable();
}

/*
 * The support function of a template in vq_catalog, made when missing:
 * language c, the template's library, owned by the bootstrap superuser.
 */
Oid
template_function(const char *name, const char *library, Oid argType, Oid resultType, bool strict)
{
	// The name is schema-qualified, so the caller's search path cannot lead to a function of the
	// same name in another schema.
	List	   *qualified = lappend(lcons(makeString(pstrdup("vq_catalog")), NIL), makeString(pstrdup(name)));
	// An invalid argType stands for a function without arguments. The handler passes InvalidOid
	// and gets 0, while the inline handler passes internal and the validator oid, and both get 1.
	const int	nargs = OidIsValid(argType) ? 1 : 0;
	const Oid	existing = LookupFuncName(qualified, nargs, &argType, true);

	// An existing function is matched by name and argument type only. The result type, library and
	// strictness given here matter only when a new one is made.
	if (OidIsValid(existing))
		return existing;
	// The name is passed twice, as the function's SQL name and as the symbol to find in the
	// library.
	return ProcedureCreate(name, namespace_oid::vq_catalog, false, false, resultType, role_oid::bootstrap_superuser,
						   language_oid::c, fn_oid::fmgr_c_validator, name, library, false, false, false, false,
						   strict, 'v', buildoidvector(&argType, nargs), nullptr, nullptr, nullptr, NIL, nullptr, 1,
						   0);
}

Oid
create_from_template(CreateLanguageDefStmt *stmt, const LanguageTemplate &tmpl)
{
	const char *name = stmt->language_name;

	if (stmt->handler != NIL)
		ereport(NOTICE, (errmsg("using vq_pltemplate information instead of CREATE LANGUAGE parameters")));
	// A user who is not a superuser needs both a template that allows it and ownership of the
	// current database. This must come before the functions below, which are created under the
	// bootstrap superuser's name.
	if (!superuser())
	{
		if (!tmpl.dbaCreate)
			ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
							errmsg("must be superuser to create procedural language \"%s\"", name)));
		if (!vq_database_ownercheck(MyDatabaseId, GetUserId()))
			aclcheck_error(ACLCHECK_NOT_OWNER, VQ_PRIVKIND_DATABASE, get_database_name(MyDatabaseId));
	}

	List	   *handlerName = lappend(lcons(makeString(pstrdup("vq_catalog")), NIL), makeString(tmpl.handler));
	// The handler is looked up here as well as in template_function because an existing one must
	// have its return type checked. A handler made below gets the right type at creation.
	Oid			handlerOid = LookupFuncName(handlerName, 0, nullptr, true);

	if (OidIsValid(handlerOid))
	{
		if (get_func_rettype(handlerOid) != type_oid::language_handler)
			must_return_language_handler(handlerOid);
	}
	else
		handlerOid = template_function(tmpl.handler, tmpl.library, InvalidOid, type_oid::language_handler, false);

	// A template without an inline handler or validator yields InvalidOid, which is stored in the
	// language's row and gets no dependency record.
	const Oid	inlineOid = tmpl.inlineHandler != nullptr
		? template_function(tmpl.inlineHandler, tmpl.library, type_oid::internal, type_oid::void_, true)
		: InvalidOid;
	const Oid	valOid = tmpl.validator != nullptr
		? template_function(tmpl.validator, tmpl.library, type_oid::oid, type_oid::void_, true)
		: InvalidOid;

	// The language belongs to the current user even though its support functions do not. The
	// functions must exist by now, since their oids go into the row and the dependencies.
	return create_proc_lang(name, stmt->replace, GetUserId(), handlerOid, inlineOid, valOid, tmpl.trusted);
}

Oid
create_custom(CreateLanguageDefStmt *stmt)
{
	const char *name = stmt->language_name;

	// This is tested before the superuser check, so an ordinary user who names an unknown language
	// learns that it is unsupported rather than that a privilege is lacking.
	if (stmt->handler == NIL)
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("unsupported language \"%s\"", name),
						errhint("The supported languages are listed in the vq_pltemplate system catalog.")));
	if (!superuser())
		ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
						errmsg("must be superuser to create custom procedural language")));

	// A missing function raises an error in the lookup itself, so the oid is valid from here on.
	const Oid	handlerOid = LookupFuncName(stmt->handler, 0, nullptr, false);
	const Oid	rettype = get_func_rettype(handlerOid);

	if (rettype == type_oid::opaque)
	{
		ereport(WARNING, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
						  errmsg("changing return type of function %s from \"opaque\" to \"language_handler\"",
								 NameListToString(stmt->handler))));
		SetFunctionReturnType(handlerOid, type_oid::language_handler);
	}
	else if (rettype != type_oid::language_handler)
		must_return_language_handler(handlerOid);

	// One variable serves both lookups by address: it holds internal for the inline handler and
	// must be switched to oid before the validator is looked up.
	Oid			argType = type_oid::internal;
	const Oid	inlineOid = stmt->inline_handler != NIL ? LookupFuncName(stmt->inline_handler, 1, &argType, false)
		: InvalidOid;

	argType = type_oid::oid;

	const Oid	valOid = stmt->validator != NIL ? LookupFuncName(stmt->validator, 1, &argType, false) : InvalidOid;

	return create_proc_lang(name, stmt->replace, GetUserId(), handlerOid, inlineOid, valOid, stmt->trusted);
}

}								/* namespace */

Oid
CreateProceduralLanguage(CreateLanguageDefStmt *stmt)
{
	const LanguageTemplate *tmpl = LookupLanguageTemplate(stmt->language_name);

	return tmpl != nullptr ? create_from_template(stmt, *tmpl) : create_custom(stmt);
}

// True only for a row that names both a handler and a library, the same test that decides which
// path CREATE LANGUAGE takes.
bool
PLTemplateExists(const char *languageName)
{
	return LookupLanguageTemplate(languageName) != nullptr;
}

// Inserts the language's row, or updates it when replace is set and the name is taken, then
// rebuilds its dependencies. The support functions must already be resolved and checked, as only
// their validity as oids is looked at here.
Oid
create_proc_lang(const char *languageName, bool replace, Oid languageOwner, Oid handlerOid, Oid inlineOid,
				 Oid valOid, bool trusted)
{
	Relation	rel = heap_open(relation_oid::vq_language, RowExclusiveLock);
	const TupleDesc desc = RelationGetDescr(rel);
	NameData	langname;
	Datum		values[Natts_vq_language] = {};
	bool		nulls[Natts_vq_language] = {};
	bool		replaces[Natts_vq_language];

	namestrcpy(&langname, languageName);
	// Column numbers start at 1 and the arrays at 0, hence the subtraction throughout. The datum
	// points at langname, which must stay alive until the tuple is formed.
	values[Anum_vq_language_lanname - 1] = PointerGetDatum(&langname);
	values[Anum_vq_language_lanowner - 1] = ObjectIdGetDatum(languageOwner);
	values[Anum_vq_language_lanispl - 1] = BoolGetDatum(true);
	values[Anum_vq_language_lanpltrusted - 1] = BoolGetDatum(trusted);
	values[Anum_vq_language_lanplcallfoid - 1] = ObjectIdGetDatum(handlerOid);
	values[Anum_vq_language_laninline - 1] = ObjectIdGetDatum(inlineOid);
	values[Anum_vq_language_lanvalidator - 1] = ObjectIdGetDatum(valOid);
	// A null access list means the default privileges for a new language.
	nulls[Anum_vq_language_lanacl - 1] = true;

	HeapTuple	oldtup = SearchSysCache(LanguageByName, CStringGetDatum(languageName));
	const bool	isReplace = oldtup != nullptr;
	Oid			langoid;

	if (isReplace)
	{
		if (!replace)
			ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
							errmsg("language \"%s\" already exists", languageName)));
		langoid = HeapTupleGetOid(oldtup);
		if (!vq_language_ownercheck(langoid, languageOwner))
			aclcheck_error(ACLCHECK_NOT_OWNER, VQ_PRIVKIND_LANGUAGE, languageName);

		/* The owner and the privileges stay as they were. */
		for (bool &r : replaces)
			r = true;
		replaces[Anum_vq_language_lanowner - 1] = false;
		replaces[Anum_vq_language_lanacl - 1] = false;

		// The modified copy keeps the old row's oid and location, so functions written in the
		// language still refer to it and t_self names the row to update.
		HeapTuple	tup = heap_modify_tuple(oldtup, desc, values, nulls, replaces);

		simple_heap_update(rel, &tup->t_self, tup);
		CatalogUpdateIndexes(rel, tup);
		// The cached tuple is held until here because heap_modify_tuple reads from it. The error
		// exits above leave its release to the abort.
		ReleaseSysCache(oldtup);
	}
	else
	{
		HeapTuple	tup = heap_form_tuple(desc, values, nulls);

		langoid = simple_heap_insert(rel, tup);
		CatalogUpdateIndexes(rel, tup);
	}

	const ObjectAddress myself = {relation_oid::vq_language, langoid, 0};

	// A replacement may name other functions, so the old records go first, except extension
	// membership, which the true argument keeps. The owner does not change then, so it is recorded
	// only for a new language.
	if (isReplace)
		(void) deleteDependencyRecordsFor(relation_oid::vq_language, langoid, true);
	else
		recordDependencyOnOwner(relation_oid::vq_language, langoid, languageOwner);
	recordDependencyOnCurrentExtension(&myself, isReplace);

	// A normal dependency keeps a function from being dropped while the language uses it, unless
	// the drop cascades. With a handler and a validator but no inline handler, two records are
	// written.
	for (const Oid func : {handlerOid, inlineOid, valOid})
		if (OidIsValid(func))
		{
			const ObjectAddress referenced = {relation_oid::vq_proc, func, 0};

			recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
		}

	InvokeObjectPostCreateHook(relation_oid::vq_language, langoid, 0);
	relation_close(rel, RowExclusiveLock);
	return langoid;
}

// An unknown name gives InvalidOid when missing_ok is true and an error otherwise, so callers
// passing true must test the result.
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

void
DropProceduralLanguageById(Oid langOid)
{
	// Only the language's own row is removed here, and the support functions are not touched. The
	// %u in the message takes the oid.
	vq_remove_cached_row(relation_oid::vq_language, LanguageByOid, langOid, "cache lookup failed for language %u");
}
