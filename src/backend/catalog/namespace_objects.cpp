/*
 * namespace_objects.cpp
 *	  Schema objects other than relations along the search path: types,
 *	  operator classes and families, collations and conversions by name,
 *	  the candidate lists of overloaded function and operator names, and
 *	  whether an object is visible (its unqualified name finds exactly it),
 *	  which decides whether displays qualify its name.
 *
 * Lookups read the catalog caches only; candidate lists come from the
 * caches' list searches.  The search state itself is namespace.cpp's.
 */
#include "vortaq.h"

#include "catalog/namespace.h"

#include <cstring>

#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_class.h"
#include "catalog/vq_collation.h"
#include "catalog/vq_conversion_writer.h"
#include "catalog/vq_conversion.h"
#include "catalog/vq_opclass.h"
#include "catalog/vq_operator.h"
#include "catalog/vq_opfamily.h"
#include "catalog/vq_proc.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_syscache_table.h"
#include "catalog/vq_ts_config.h"
#include "catalog/vq_ts_dict.h"
#include "catalog/vq_ts_parser.h"
#include "catalog/vq_ts_template.h"
#include "catalog/vq_type.h"
#include "catalog/vq_type_oids.h"
#include "fmgr.h"
#include "mb/vq_wchar.h"
#include "nodes/value.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache_rels.h"
#include "utils/lsyscache_types.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/relcache_internal.h"
#include "utils/syscache.h"

namespace
{

/* Collations usable with every encoding. */
constexpr int32 kAnyEncoding = -1;

// A null column comes back as a zero Datum, so a caller that doesn't pass isnull can't tell null
// from a real zero. The out parameter is written on both outcomes.
Datum
column(int cacheId, HeapTuple tup, AttrNumber attno, bool *isnull = nullptr)
{
	bool		null = false;
	Datum		d = SysCacheGetAttr(cacheId, tup, attno, &null);

	if (isnull != nullptr)
		*isnull = null;
	return null ? 0 : d;
}

// Reads a null column as InvalidOid, because column() turns null into zero.
Oid
oid_column(int cacheId, HeapTuple tup, AttrNumber attno)
{
	return DatumGetObjectId(column(cacheId, tup, attno));
}

// The result points at the Datum's own storage, not at a copy, so callers duplicate the string
// before they release the row. The column must not be null, since a null would be dereferenced as
// address zero.
const char *
name_column(int cacheId, HeapTuple tup, AttrNumber attno)
{
	return NameStr(*reinterpret_cast<NameData *>(DatumGetPointer(column(cacheId, tup, attno))));
}

}								/* namespace */

namespace
{

/* The elements of an array column (detoasted), with their count. */
ArrayHeader *
array_column(int cacheId, HeapTuple tup, AttrNumber attno)
{
	bool		isnull;
	Datum		d = column(cacheId, tup, attno, &isnull);

	// Null is a normal outcome here: a function row may have no argument names or no argument
	// modes, and match_named_arguments treats the two cases differently.
	if (isnull)
		return nullptr;
	return reinterpret_cast<ArrayHeader *>(vq_detoast_datum(reinterpret_cast<struct varlena *>(DatumGetPointer(d))));
}

/* The declared argument types of a function row (pronargs entries). */
Oid *
proc_argtypes(HeapTuple tup, int *n)
{
	// Reads the fixed part of the row directly, without going through column(). The result is a
	// palloc'd copy, so it stays usable after the row is released and the caller may pfree it.
	const oidvector *argtypes = &vq_row_fixed_part<FormData_vq_proc>(tup)->proargtypes;
	// At least one slot is allocated, so a function without arguments still gets a valid pointer.
	Oid		   *types = palloc_array<Oid>(Max(argtypes->dim1, 1));

	memcpy(types, argtypes->values, sizeof(Oid) * static_cast<size_t>(argtypes->dim1));
	*n = argtypes->dim1;
	return types;
}

/*
 * The index in the path of the first entry equal to nspid that is not the
 * temporary schema; -1 when there is none.
 */
int
path_position(List *path, Oid nspid)
{
	int			pos = 0;
	ListElement *l;

	foreach(l, path)
	{
		const Oid	entry = lfirst_oid(l);

		// The temporary schema never matches but still takes up an index. With the path (temp, A,
		// B), A is at 1 and B at 2, while looking up temp itself gives -1. Only the relative order
		// of positions matters to the callers.
		if (entry == nspid && !isTempNamespace(entry))
			return pos;
		pos++;
	}
	return -1;
}

/* The schema named in a name list, resolved for a lookup; invalid for an unqualified name. */
Oid
explicit_schema(List *names, char **objname)
{
	char	   *schemaname;

	// The lookup passes false for missing_ok, so InvalidOid from this function stands for "no
	// schema was given", which the callers take as the signal to walk the search path.
	DeconstructQualifiedName(names, &schemaname, objname);
	return schemaname != nullptr ? LookupExplicitNamespace(schemaname, false) : InvalidOid;
}

/*
 * The parameter each argument of a named call feeds (the positional ones
 * first, defaulted parameters appended); false when the call does not
 * match the function.
 */
bool
match_named_arguments(HeapTuple proctup, int nargs, List *argnames, int pronargs, int pronargdefaults,
					  int **arg_positions)
{
	// The caller must have checked that nargs does not exceed pronargs, because the result array
	// has only pronargs slots. For f(a, b default, c default) called as f(1, c => 3), the result
	// is {0, 2, 1}: the first argument feeds a, the second feeds c, and the default of b is
	// appended last.
	ArrayHeader *names = array_column(FunctionByOid, proctup, Anum_vq_proc_proargnames);

	if (names == nullptr)
		return false;

	Datum	   *nameelems;
	int			nnames;

	deconstruct_array(names, type_oid::text, -1, false, 'i', &nameelems, nullptr, &nnames);

	ArrayHeader *modes = array_column(FunctionByOid, proctup, Anum_vq_proc_proargmodes);
	Datum	   *modeelems = nullptr;
	int			nmodes = 0;

	// Modes are optional; when the column is null, each named parameter counts as an input
	// parameter below.
	if (modes != nullptr)
		deconstruct_array(modes, type_oid::char_, 1, true, 'c', &modeelems, nullptr, &nmodes);

	// Positional arguments come before the named ones, so the first numposargs arguments feed the
	// parameters of the same index.
	const int	numposargs = nargs - list_length(argnames);
	int		   *numbers = palloc_array<int>(Max(pronargs, 1));
	bool	   *given = static_cast<bool *>(palloc0(sizeof(bool) * Max(pronargs, 1)));
	int			ap = 0;

	for (; ap < numposargs; ap++)
	{
		numbers[ap] = ap;
		given[ap] = true;
	}

	ListElement *l;

	foreach(l, argnames)
	{
		const char *argname = static_cast<const char *>(lfirst(l));
		bool		found = false;
		// Counts input parameters only, so it indexes proargtypes, while i runs over all declared
		// names. The two drift apart as soon as an output-only parameter is passed.
		int			pp = 0;

		for (int i = 0; i < nnames; i++)
		{
			const char	mode = modes != nullptr && i < nmodes ? DatumGetChar(modeelems[i]) : PROARGMODE_IN;

			// Output-only parameters can't be supplied by a call. The continue also skips the
			// increment of pp, which keeps pp aligned with the input argument types.
			if (mode != PROARGMODE_IN && mode != PROARGMODE_INOUT && mode != PROARGMODE_VARIADIC)
				continue;

			char	   *pname = text_to_cstring(reinterpret_cast<struct varlena *>(DatumGetPointer(nameelems[i])));
			const bool	same = strcmp(pname, argname) == 0;

			pfree(pname);
			if (same)
			{
				// A parameter already fed by a positional argument, or by an earlier use of the
				// same name, can't be fed twice, so the function is not a match. For f(a, b), the
				// call f(1, a => 2) ends here with pp = 0.
				if (pp >= pronargs || given[pp])
					return false;
				given[pp] = true;
				numbers[ap] = pp;
				found = true;
				break;
			}
			pp++;
		}
		// A name that no input parameter bears rules the function out.
		if (!found)
			return false;
		ap++;
	}

	if (nargs < pronargs)
	{
		// Defaults belong to the last pronargdefaults parameters. With 3 parameters and 1 default
		// the boundary is 2, so a call that leaves out parameter 1 fails even if it supplies
		// parameter 2.
		const int	first_arg_with_default = pronargs - pronargdefaults;

		// Parameters below numposargs are already given, so the scan for gaps starts after them.
		for (int pp = numposargs; pp < pronargs; pp++)
		{
			if (given[pp])
				continue;
			if (pp < first_arg_with_default)
				return false;
			numbers[ap++] = pp;
		}
	}
	*arg_positions = numbers;
	// The output is set only on success. It then holds pronargs entries: supplied arguments in
	// call order, followed by the omitted parameters in declaration order.
	return true;
}

// The argument types are a trailing array, so the size depends on nargs. Zeroed memory means that
// next, arg_positions and the variadic and default counts start out empty.
FuncCandidateList
new_candidate(int nargs)
{
	const size_t size = offsetof(FunctionCandidate, arg_types) + sizeof(Oid) * Max(nargs, 1);

	return static_cast<FuncCandidateList>(palloc0(size));
}

/* The earlier candidate with the same argument types as the new one, or null. */
FuncCandidateList
earlier_same_arguments(FuncCandidateList list, FuncCandidateList cand, bool ordered, bool any_special)
{
	// In an ordered catalog list, rows with equal arguments are neighbours, and candidates are
	// prepended, so only the head of the list can be a duplicate. Variadic expansion, defaults or
	// named arguments change the effective types and break that property, which is why any_special
	// forces the full scan.
	if (ordered && !any_special)
	{
		if (list != nullptr && list->arg_count == cand->arg_count &&
			memcmp(list->arg_types, cand->arg_types, sizeof(Oid) * cand->arg_count) == 0)
			return list;
		return nullptr;
	}

	// Defaulted arguments are left out of the comparison, since the call doesn't supply them. With
	// one argument given, f(int) and f(int, text default) both compare on one type and therefore
	// clash.
	const int	cmp_nargs = cand->arg_count - cand->default_count;

	for (FuncCandidateList prev = list; prev != nullptr; prev = prev->next)
		if (prev->arg_count - prev->default_count == cmp_nargs &&
			memcmp(prev->arg_types, cand->arg_types, sizeof(Oid) * cmp_nargs) == 0)
			return prev;
	return nullptr;
}

// Returns the new head, which differs from the old one when the victim was first. The victim is
// not freed; the caller does that afterwards. The list must not be empty.
FuncCandidateList
unlink_candidate(FuncCandidateList list, FuncCandidateList victim)
{
	if (list == victim)
		return list->next;
	for (FuncCandidateList prev = list; prev->next != nullptr; prev = prev->next)
	{
		if (prev->next == victim)
		{
			prev->next = victim->next;
			break;
		}
	}
	return list;
}

/*
 * Path walk of visibility: the object is visible when its schema comes on
 * the path before any schema holding another object of its kind and name.
 */
template <typename F>
bool
visible_by_name(Oid nspid, bool skip_temp, F name_taken)
{
	List	   *path = vq_active_search_path();

	// A cheap exit for schemas that are not searched. The system catalog schema is exempt from
	// this test, but the walk below must still reach it for the result to be true.
	if (nspid != namespace_oid::vq_catalog && !list_member_oid(path, nspid))
		return false;

	ListElement *l;

	foreach(l, path)
	{
		const Oid	entry = lfirst_oid(l);

		// For kinds whose name lookup ignores the temporary schema, its objects neither hide
		// others nor count as visible. The flag has to agree with the matching lookup, or display
		// and lookup would disagree.
		if (skip_temp && isTempNamespace(entry))
			continue;
		// This test must come before name_taken: the object's own schema holds its name too, so
		// the reverse order would report the object as hidden by itself.
		if (entry == nspid)
			return true;
		if (name_taken(entry))
			return false;
	}
	return false;
}

/* Whether the object's schema is searched at all (vq_catalog always is). */
bool
schema_on_path(Oid nspid)
{
	// This is only a necessary condition. Callers combine it with a lookup by name, which decides
	// whether something earlier on the path hides the object, and which may skip a temporary
	// schema that counts here.
	return nspid == namespace_oid::vq_catalog || list_member_oid(vq_active_search_path(), nspid);
}

/* A one-element name list. */
List *
bare_name(const char *name)
{
	// The list carries no schema, so the lookups that take it walk the search path just as they
	// would for an unqualified name typed by a user.
	return lappend(NIL, makeString(pstrdup(name)));
}

[[noreturn]] void
lookup_failed(const char *what, Oid oid)
{
	// At ERROR level elog does not return; the builtin after it tells the compiler so, as the
	// noreturn attribute requires.
	elog(ERROR, "cache lookup failed for %s %u", what, oid);
	__builtin_unreachable();
}

/* The first schema of the path (temporary schema skipped) where probe finds an object. */
template <typename F>
Oid
first_on_path(F probe)
{
	ListElement *l;

	foreach(l, vq_active_search_path())
	{
		const Oid	nspid = lfirst_oid(l);

		// Objects in the temporary schema are not found by an unqualified name through this walk;
		// reaching them takes an explicit schema.
		if (isTempNamespace(nspid))
			continue;

		const Oid	found = probe(nspid);

		if (OidIsValid(found))
			return found;
	}
	return InvalidOid;
}

// An entry for the database encoding wins over one for any encoding, but only within this schema.
// Because the path walk calls this once per schema, an any-encoding collation in an earlier schema
// still beats an encoding-specific one in a later schema.
Oid
collation_in_schema(const char *collname, Oid nspid)
{
	const Oid	found = GetSysCacheOid(CollationByNameEncodingSchema, CStringGetDatum(collname),
									   Int32GetDatum(GetDatabaseEncoding()), ObjectIdGetDatum(nspid));

	if (OidIsValid(found))
		return found;
	return GetSysCacheOid(CollationByNameEncodingSchema, CStringGetDatum(collname), Int32GetDatum(kAnyEncoding),
						  ObjectIdGetDatum(nspid));
}

}								/* namespace */

/* ---------------- objects by name ---------------- */

Oid
TypenameGetTypid(const char *typname)
{
	ListElement *l;

	// Unlike first_on_path, this walk includes the temporary schema, so temporary types are found
	// by their bare name. TypeIsVisible follows the same rule by passing false for skip_temp.
	foreach(l, vq_active_search_path())
	{
		const Oid	typid = GetSysCacheOid(TypeByNameSchema, CStringGetDatum(typname), ObjectIdGetDatum(lfirst_oid(l)));

		if (OidIsValid(typid))
			return typid;
	}
	return InvalidOid;
}

// Names are looked up per access method, so the same name under another method in an earlier
// schema does not hide this one.
Oid
OpclassnameGetOpcid(Oid amid, const char *opcname)
{
	return first_on_path([&](Oid nspid) {
		return GetSysCacheOid(OperatorClassByMethodNameSchema, ObjectIdGetDatum(amid), CStringGetDatum(opcname),
							  ObjectIdGetDatum(nspid));
	});
}

Oid
OpfamilynameGetOpfid(Oid amid, const char *opfname)
{
	return first_on_path([&](Oid nspid) {
		return GetSysCacheOid(OperatorFamilyByMethodNameSchema, ObjectIdGetDatum(amid), CStringGetDatum(opfname),
							  ObjectIdGetDatum(nspid));
	});
}

Oid
CollationGetCollid(const char *collname)
{
	return first_on_path([&](Oid nspid) { return collation_in_schema(collname, nspid); });
}

Oid
ConversionGetConid(const char *conname)
{
	return first_on_path([&](Oid nspid) {
		return GetSysCacheOid(ConversionByNameSchema, CStringGetDatum(conname), ObjectIdGetDatum(nspid));
	});
}

// With missing_ok, a missing schema and a missing collation both give InvalidOid; without it, both
// are errors. An unqualified name takes the path walk, which skips the temporary schema.
Oid
get_collation_oid(List *name, bool missing_ok)
{
	char	   *schemaname;
	char	   *collation_name;
	Oid			colloid;

	DeconstructQualifiedName(name, &schemaname, &collation_name);
	if (schemaname != nullptr)
	{
		const Oid	nspid = LookupExplicitNamespace(schemaname, missing_ok);

		// A schema that was tolerated as missing must not be probed, so the result goes straight
		// to InvalidOid.
		colloid = OidIsValid(nspid) ? collation_in_schema(collation_name, nspid) : InvalidOid;
	}
	else
		colloid = CollationGetCollid(collation_name);

	if (!OidIsValid(colloid) && !missing_ok)
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
						errmsg("collation \"%s\" for encoding \"%s\" does not exist", NameListToString(name),
							   GetDatabaseEncodingName())));
	return colloid;
}

// Works as get_collation_oid does, but a conversion's name and schema identify it alone, so a
// single probe per schema is enough.
Oid
get_conversion_oid(List *name, bool missing_ok)
{
	char	   *schemaname;
	char	   *conversion_name;
	Oid			conoid;

	DeconstructQualifiedName(name, &schemaname, &conversion_name);
	if (schemaname != nullptr)
	{
		const Oid	nspid = LookupExplicitNamespace(schemaname, missing_ok);

		conoid = OidIsValid(nspid) ? GetSysCacheOid(ConversionByNameSchema, CStringGetDatum(conversion_name),
													 ObjectIdGetDatum(nspid))
			: InvalidOid;
	}
	else
		conoid = ConversionGetConid(conversion_name);

	if (!OidIsValid(conoid) && !missing_ok)
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
						errmsg("conversion \"%s\" does not exist", NameListToString(name))));
	return conoid;
}

// The search path decides between several defaults for the same encoding pair: the first schema
// that yields one wins, with the temporary schema left out.
Oid
FindDefaultConversionProc(int32 for_encoding, int32 to_encoding)
{
	return first_on_path([&](Oid nspid) { return FindDefaultConversion(nspid, for_encoding, to_encoding); });
}

/* ---------------- text-search objects ---------------- */

namespace
{

/* One kind of text-search object: its caches, its name in messages and its name and schema columns. */
struct TextSearchKind
{
	// Syscache keyed by name and schema, used for finding an object and for checking whether
	// another schema holds the same name.
	int			byName;
	// Syscache keyed by OID. The two column numbers below are read from rows of this cache, so all
	// the fields must describe the same catalog.
	int			byOid;
	const char *what;
	AttrNumber	nameColumn;
	AttrNumber	namespaceColumn;
};

// The initializers are positional, so their order must follow the fields: name cache, OID cache,
// message text, name column, schema column. Swapping the two caches or the two columns would still
// compile.
constexpr TextSearchKind kParser = {TextSearchParserByNameSchema, TextSearchParserByOid, "text search parser",
									Anum_vq_ts_parser_prsname, Anum_vq_ts_parser_prsnamespace};
constexpr TextSearchKind kDictionary = {TextSearchDictionaryByNameSchema, TextSearchDictionaryByOid,
										"text search dictionary", Anum_vq_ts_dict_dictname,
										Anum_vq_ts_dict_dictnamespace};
constexpr TextSearchKind kTemplate = {TextSearchTemplateByNameSchema, TextSearchTemplateByOid,
									  "text search template", Anum_vq_ts_template_tmplname,
									  Anum_vq_ts_template_tmplnamespace};
constexpr TextSearchKind kConfig = {TextSearchConfigByNameSchema, TextSearchConfigByOid,
									"text search configuration", Anum_vq_ts_config_cfgname,
									Anum_vq_ts_config_cfgnamespace};

// One lookup serves the four kinds, which differ only in the cache probed and the noun in the
// error. An explicit schema is probed alone, with no fallback to the search path.
Oid
text_search_oid(const TextSearchKind &kind, List *names, bool missing_ok)
{
	char	   *schemaname;
	char	   *objname;
	Oid			oid;

	DeconstructQualifiedName(names, &schemaname, &objname);
	if (schemaname != nullptr)
	{
		const Oid	nspid = LookupExplicitNamespace(schemaname, missing_ok);

		oid = OidIsValid(nspid)
			? GetSysCacheOid(kind.byName, CStringGetDatum(objname), ObjectIdGetDatum(nspid))
			: InvalidOid;
	}
	else
		oid = first_on_path([&](Oid nspid) {
			return GetSysCacheOid(kind.byName, CStringGetDatum(objname), ObjectIdGetDatum(nspid));
		});

	if (!OidIsValid(oid) && !missing_ok)
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
						errmsg("%s \"%s\" does not exist", kind.what, NameListToString(names))));
	return oid;
}

bool
text_search_visible(const TextSearchKind &kind, Oid oid)
{
	HeapTuple	tup = SearchSysCache(kind.byOid, ObjectIdGetDatum(oid));

	if (tup == nullptr)
		lookup_failed(kind.what, oid);

	const Oid	nspid = oid_column(kind.byOid, tup, kind.namespaceColumn);
	// The name is copied because the lambda below uses it after the row has been released.
	char	   *name = pstrdup(name_column(kind.byOid, tup, kind.nameColumn));

	ReleaseSysCache(tup);
	// Passing true for skip_temp mirrors first_on_path in text_search_oid, so an object is
	// reported visible only if its bare name would find it.
	return visible_by_name(nspid, true, [&](Oid entry) {
		return SearchSysCacheExists(kind.byName, CStringGetDatum(name), ObjectIdGetDatum(entry));
	});
}

}								/* namespace */

Oid
get_ts_parser_oid(List *names, bool missing_ok)
{
	return text_search_oid(kParser, names, missing_ok);
}

Oid
get_ts_dict_oid(List *names, bool missing_ok)
{
	return text_search_oid(kDictionary, names, missing_ok);
}

Oid
get_ts_template_oid(List *names, bool missing_ok)
{
	return text_search_oid(kTemplate, names, missing_ok);
}

Oid
get_ts_config_oid(List *names, bool missing_ok)
{
	return text_search_oid(kConfig, names, missing_ok);
}

bool
TSParserIsVisible(Oid prsId)
{
	return text_search_visible(kParser, prsId);
}

bool
TSDictionaryIsVisible(Oid dictId)
{
	return text_search_visible(kDictionary, dictId);
}

bool
TSTemplateIsVisible(Oid tmplId)
{
	return text_search_visible(kTemplate, tmplId);
}

bool
TSConfigIsVisible(Oid cfgid)
{
	return text_search_visible(kConfig, cfgid);
}

/* ---------------- candidates ---------------- */

FuncCandidateList
FuncnameGetCandidates(List *names, int nargs, List *argnames, bool expand_variadic, bool expand_defaults)
{
	// A negative nargs accepts functions with any number of arguments. It needs expand_defaults
	// off: otherwise nargs + pronargdefaults falls short of pronargs and the row is skipped.
	char	   *funcname;
	const Oid	namespaceId = explicit_schema(names, &funcname);
	List	   *path = OidIsValid(namespaceId) ? NIL : vq_active_search_path();
	FuncCandidateList resultList = nullptr;
	// Set once a candidate needs named arguments, variadic expansion or defaults, and never
	// cleared, because from then on duplicates may sit anywhere in the result list.
	bool		any_special = false;
	// Searching on the name alone returns the overloads from all schemas; the loop then filters
	// them by schema and by argument count.
	CatCacheList *catlist = SearchSysCacheList(FunctionByNameArgsSchema, 1, CStringGetDatum(funcname));

	for (int i = 0; i < catlist->n_members; i++)
	{
		HeapTuple	proctup = &catlist->members[i]->tuple;
		const Oid	pronamespace = oid_column(FunctionByNameArgsSchema, proctup, Anum_vq_proc_pronamespace);
		const int	pronargs = DatumGetInt16(column(FunctionByNameArgsSchema, proctup, Anum_vq_proc_pronargs));
		const int	pronargdefaults = DatumGetInt16(column(FunctionByNameArgsSchema, proctup,
														   Anum_vq_proc_pronargdefaults));
		const Oid	provariadic = oid_column(FunctionByNameArgsSchema, proctup, Anum_vq_proc_provariadic);
		int			schema_position = 0;
		bool		variadic = false;
		bool		use_defaults = false;
		Oid			va_elem_type = InvalidOid;
		int		   *arg_positions = nullptr;

		if (OidIsValid(namespaceId))
		{
			if (pronamespace != namespaceId)
				continue;
		}
		else
		{
			schema_position = path_position(path, pronamespace);
			if (schema_position < 0)
				continue;
		}

		if (argnames != NIL)
		{
			// Named arguments are not combined with variadic expansion. A variadic function is
			// still considered when expand_variadic is off, and is then matched on its declared
			// parameters.
			if (OidIsValid(provariadic) && expand_variadic)
				continue;
			use_defaults = pronargs > nargs && expand_defaults;
			// The defaults must cover the whole gap: with 3 parameters, 1 argument and 1 default,
			// 1 + 1 < 3 and the function is dropped.
			if (use_defaults && nargs + pronargdefaults < pronargs)
				continue;
			if (pronargs != nargs && !use_defaults)
				continue;
			// Runs after the count checks, which guarantee that pronargs is at least nargs, as the
			// position array requires.
			if (!match_named_arguments(proctup, nargs, argnames, pronargs, pronargdefaults, &arg_positions))
				continue;
			any_special = true;
		}
		else
		{
			// Expansion applies even when the counts are equal, since a single trailing argument
			// may be one element of the variadic array. This branch and the one for defaults
			// exclude each other through the comparison of pronargs with nargs.
			if (pronargs <= nargs && expand_variadic)
			{
				va_elem_type = provariadic;
				variadic = OidIsValid(va_elem_type);
				any_special |= variadic;
			}
			if (pronargs > nargs && expand_defaults)
			{
				if (nargs + pronargdefaults < pronargs)
					continue;
				use_defaults = true;
				any_special = true;
			}
			if (nargs >= 0 && pronargs != nargs && !variadic && !use_defaults)
				continue;
		}

		int			nproargs;
		Oid		   *proargtypes = proc_argtypes(proctup, &nproargs);
		// Variadic expansion can make the call longer than the declaration, and defaults can make
		// the declaration longer than the call; the candidate has to hold the longer of the two.
		const int	effective_nargs = Max(pronargs, nargs);
		FuncCandidateList newResult = new_candidate(effective_nargs);

		newResult->path_position = schema_position;
		newResult->oid = HeapTupleGetOid(proctup);
		newResult->arg_count = effective_nargs;
		newResult->arg_positions = arg_positions;
		if (arg_positions != nullptr)
		{
			// Types are put in call order rather than declaration order, so the caller can compare
			// them with its arguments one by one. With positions {0, 2, 1}, the second argument is
			// checked against the third declared type.
			for (int j = 0; j < pronargs; j++)
				newResult->arg_types[j] = proargtypes[arg_positions[j]];
		}
		else
			memcpy(newResult->arg_types, proargtypes, sizeof(Oid) * pronargs);
		if (variadic)
		{
			// The last declared parameter is the array itself, so its slot is overwritten too. For
			// f(text, VARIADIC int[]) called with 4 arguments, slots 1 to 3 become int and
			// variadic_count is 4 - 2 + 1 = 3.
			for (int j = pronargs - 1; j < effective_nargs; j++)
				newResult->arg_types[j] = va_elem_type;
			newResult->variadic_count = effective_nargs - pronargs + 1;
		}
		newResult->default_count = use_defaults ? pronargs - nargs : 0;
		pfree(proargtypes);

		// Within one named schema, plain candidates already differ in their argument types, so the
		// check is needed only when several schemas take part or when expansion can make different
		// declarations look alike.
		if (resultList != nullptr && (any_special || !OidIsValid(namespaceId)))
		{
			FuncCandidateList prevResult = earlier_same_arguments(resultList, newResult, catlist->ordered, any_special);

			if (prevResult != nullptr)
			{
				bool		keep_new;

				// An earlier schema wins outright, whatever the kind of match. Within the same
				// schema, a function that matches without variadic expansion beats one that needs
				// it.
				if (schema_position != prevResult->path_position)
					keep_new = schema_position < prevResult->path_position;
				else if (variadic && prevResult->variadic_count == 0)
					keep_new = false;
				else if (!variadic && prevResult->variadic_count > 0)
					keep_new = true;
				else
				{
					/* Two candidates the caller cannot tell apart. */
					prevResult->oid = InvalidOid;
					// The surviving entry stays in the list with an invalid OID, so the caller
					// sees the ambiguity instead of an arbitrary choice. In one schema, f(int) and
					// f(int, text default) called with one argument end up this way. A candidate
					// from an earlier schema can still replace the entry later.
					pfree(newResult);
					continue;
				}
				if (!keep_new)
				{
					pfree(newResult);
					continue;
				}
				// Unlinking must come before the pfree below, or the list would keep a pointer to
				// freed memory.
				resultList = unlink_candidate(resultList, prevResult);
				pfree(prevResult);
			}
		}
		// Prepending keeps the newest candidate at the head, which the shortcut for ordered lists
		// in earlier_same_arguments relies on.
		newResult->next = resultList;
		resultList = newResult;
	}
	// The candidates hold copies of the OIDs and types they need, so nothing in the result points
	// into the released list.
	ReleaseCatCacheList(catlist);
	return resultList;
}

Oid
OpernameGetOprid(List *names, Oid oprleft, Oid oprright)
{
	char	   *opername;
	const Oid	namespaceId = explicit_schema(names, &opername);

	if (OidIsValid(namespaceId))
		return GetSysCacheOid(OperatorByNameArgsSchema, CStringGetDatum(opername), ObjectIdGetDatum(oprleft),
							  ObjectIdGetDatum(oprright), ObjectIdGetDatum(namespaceId));

	// Name and both operand types are fixed, so the members differ by schema only. One list search
	// replaces a cache probe for each schema on the path.
	CatCacheList *catlist = SearchSysCacheList(OperatorByNameArgsSchema, 3, CStringGetDatum(opername),
											   ObjectIdGetDatum(oprleft), ObjectIdGetDatum(oprright));
	Oid			result = InvalidOid;

	if (catlist->n_members > 0)
	{
		ListElement *l;

		foreach(l, vq_active_search_path())
		{
			const Oid	nspid = lfirst_oid(l);

			if (isTempNamespace(nspid))
				continue;
			// The path is the outer loop and the list the inner one, so path order decides between
			// matches, not the order of the catalog list.
			for (int i = 0; i < catlist->n_members && !OidIsValid(result); i++)
			{
				HeapTuple	tup = &catlist->members[i]->tuple;

				if (oid_column(OperatorByNameArgsSchema, tup, Anum_vq_operator_oprnamespace) == nspid)
					result = HeapTupleGetOid(tup);
			}
			// Leaves by break rather than return, so that the catalog list is released below.
			if (OidIsValid(result))
				break;
		}
	}
	ReleaseCatCacheList(catlist);
	return result;
}

FuncCandidateList
OpernameGetCandidates(List *names, char oprkind)
{
	char	   *opername;
	const Oid	namespaceId = explicit_schema(names, &opername);
	List	   *path = OidIsValid(namespaceId) ? NIL : vq_active_search_path();
	CatCacheList *catlist = SearchSysCacheList(OperatorByNameArgsSchema, 1, CStringGetDatum(opername));
	// Every operator candidate has exactly two type slots, so all candidates have one size and can
	// be carved out of a single allocation. For this reason a single candidate must not be
	// pfree'd.
	const size_t size = offsetof(FunctionCandidate, arg_types) + 2 * sizeof(Oid);
	char	   *block = static_cast<char *>(palloc(size * Max(catlist->n_members, 1)));
	int			used = 0;
	FuncCandidateList resultList = nullptr;

	for (int i = 0; i < catlist->n_members; i++)
	{
		HeapTuple	tup = &catlist->members[i]->tuple;
		const Oid	nsp = oid_column(OperatorByNameArgsSchema, tup, Anum_vq_operator_oprnamespace);
		const Oid	left = oid_column(OperatorByNameArgsSchema, tup, Anum_vq_operator_oprleft);
		const Oid	right = oid_column(OperatorByNameArgsSchema, tup, Anum_vq_operator_oprright);
		int			schema_position = 0;

		// An oprkind of zero accepts operators of any kind.
		if (oprkind != 0 && DatumGetChar(column(OperatorByNameArgsSchema, tup, Anum_vq_operator_oprkind)) != oprkind)
			continue;
		if (OidIsValid(namespaceId))
		{
			if (nsp != namespaceId)
				continue;
		}
		else
		{
			schema_position = path_position(path, nsp);
			if (schema_position < 0)
				continue;

			FuncCandidateList prev = nullptr;

			// With an ordered list, equal operand types are adjacent, so the loop looks at the
			// head only; otherwise it scans all the candidates so far.
			for (FuncCandidateList c = resultList; c != nullptr; c = catlist->ordered ? nullptr : c->next)
			{
				if (c->arg_types[0] == left && c->arg_types[1] == right)
				{
					prev = c;
					break;
				}
			}
			if (prev != nullptr)
			{
				// Operators with the same operand types differ only in schema, so the entry is
				// updated in place when the new row comes earlier on the path. If B (position 2)
				// was stored first and A (position 1) follows, the entry takes over A's OID and
				// position.
				if (prev->path_position > schema_position)
				{
					prev->path_position = schema_position;
					prev->oid = HeapTupleGetOid(tup);
				}
				continue;
			}
		}

		// The counter advances only for rows that are kept, so at most n_members slots are used
		// and the block can't overflow.
		auto	   *cand = reinterpret_cast<FuncCandidateList>(block + size * used++);

		memset(cand, 0, size);
		cand->path_position = schema_position;
		cand->oid = HeapTupleGetOid(tup);
		cand->arg_count = 2;
		cand->arg_types[0] = left;
		cand->arg_types[1] = right;
		cand->next = resultList;
		resultList = cand;
	}
	ReleaseCatCacheList(catlist);
	return resultList;
}

/* ---------------- visibility ---------------- */

bool
RelationIsVisible(Oid relid)
{
	HeapTuple	tup = SearchSysCache(RelationByOid, ObjectIdGetDatum(relid));

	if (tup == nullptr)
		lookup_failed("relation", relid);

	const Oid	nspid = oid_column(RelationByOid, tup, Anum_vq_class_relnamespace);
	char	   *relname = pstrdup(name_column(RelationByOid, tup, Anum_vq_class_relname));

	ReleaseSysCache(tup);
	// Temporary relations take part in the walk, so a temporary table hides a permanent one of the
	// same name whose schema comes later on the path.
	return visible_by_name(nspid, false, [&](Oid entry) { return OidIsValid(get_relname_relid(relname, entry)); });
}

bool
TypeIsVisible(Oid typid)
{
	FormData_vq_type form;

	if (!vq_type_form(typid, &form))
		lookup_failed("type", typid);

	// The type row was copied into a local struct, so its name can serve as the lookup key without
	// holding a cache reference.
	return visible_by_name(form.typnamespace, false, [&](Oid entry) {
		return SearchSysCacheExists(TypeByNameSchema, PointerGetDatum(&form.typname), ObjectIdGetDatum(entry));
	});
}

bool
FunctionIsVisible(Oid funcid)
{
	HeapTuple	tup = SearchSysCache(FunctionByOid, ObjectIdGetDatum(funcid));

	if (tup == nullptr)
		lookup_failed("function", funcid);

	const Oid	nspid = oid_column(FunctionByOid, tup, Anum_vq_proc_pronamespace);
	int			nargs;
	// Both the argument types and the name are copied before the release, since the candidate
	// search below needs them afterwards.
	Oid		   *argtypes = proc_argtypes(tup, &nargs);
	char	   *proname = pstrdup(name_column(FunctionByOid, tup, Anum_vq_proc_proname));

	ReleaseSysCache(tup);
	if (!schema_on_path(nspid))
		return false;

	// With both expansions off, only functions with exactly nargs arguments are returned, and
	// duplicates are already resolved by path order. The one entry with the same types is
	// therefore what the bare name finds, and any other OID there means that this function is
	// hidden.
	for (FuncCandidateList c = FuncnameGetCandidates(bare_name(proname), nargs, NIL, false, false); c != nullptr;
		 c = c->next)
		if (c->arg_count == nargs && memcmp(c->arg_types, argtypes, sizeof(Oid) * nargs) == 0)
			return c->oid == funcid;
	return false;
}

bool
OperatorIsVisible(Oid oprid)
{
	HeapTuple	tup = SearchSysCache(OperatorByOid, ObjectIdGetDatum(oprid));

	if (tup == nullptr)
		lookup_failed("operator", oprid);

	const Oid	nspid = oid_column(OperatorByOid, tup, Anum_vq_operator_oprnamespace);
	const Oid	left = oid_column(OperatorByOid, tup, Anum_vq_operator_oprleft);
	const Oid	right = oid_column(OperatorByOid, tup, Anum_vq_operator_oprright);
	char	   *oprname = pstrdup(name_column(OperatorByOid, tup, Anum_vq_operator_oprname));

	ReleaseSysCache(tup);
	// The operand types are part of the lookup, so an operator is hidden only by one of the same
	// name and the same operand types in an earlier schema.
	return schema_on_path(nspid) && OpernameGetOprid(bare_name(oprname), left, right) == oprid;
}

bool
OpclassIsVisible(Oid opcid)
{
	HeapTuple	tup = SearchSysCache(OperatorClassByOid, ObjectIdGetDatum(opcid));

	if (tup == nullptr)
		lookup_failed("opclass", opcid);

	const Oid	nspid = oid_column(OperatorClassByOid, tup, Anum_vq_opclass_opcnamespace);
	const Oid	method = oid_column(OperatorClassByOid, tup, Anum_vq_opclass_opcmethod);
	char	   *opcname = pstrdup(name_column(OperatorClassByOid, tup, Anum_vq_opclass_opcname));

	ReleaseSysCache(tup);
	// Uses the lookup by access method, so a class of the same name for a different method does
	// not affect the answer.
	return schema_on_path(nspid) && OpclassnameGetOpcid(method, opcname) == opcid;
}

bool
OpfamilyIsVisible(Oid opfid)
{
	HeapTuple	tup = SearchSysCache(OperatorFamilyByOid, ObjectIdGetDatum(opfid));

	if (tup == nullptr)
		lookup_failed("opfamily", opfid);

	const Oid	nspid = oid_column(OperatorFamilyByOid, tup, Anum_vq_opfamily_opfnamespace);
	const Oid	method = oid_column(OperatorFamilyByOid, tup, Anum_vq_opfamily_opfmethod);
	char	   *opfname = pstrdup(name_column(OperatorFamilyByOid, tup, Anum_vq_opfamily_opfname));

	ReleaseSysCache(tup);
	return schema_on_path(nspid) && OpfamilynameGetOpfid(method, opfname) == opfid;
}

bool
CollationIsVisible(Oid collid)
{
	HeapTuple	tup = SearchSysCache(CollationByOid, ObjectIdGetDatum(collid));

	if (tup == nullptr)
		lookup_failed("collation", collid);

	const Oid	nspid = oid_column(CollationByOid, tup, Anum_vq_collation_collnamespace);
	char	   *collname = pstrdup(name_column(CollationByOid, tup, Anum_vq_collation_collname));

	ReleaseSysCache(tup);
	// The lookup considers only collations for the database encoding or for any encoding, so a
	// collation made for a different encoding is reported as not visible even when its schema is
	// on the path.
	return schema_on_path(nspid) && CollationGetCollid(collname) == collid;
}

bool
ConversionIsVisible(Oid conid)
{
	HeapTuple	tup = SearchSysCache(ConversionByOid, ObjectIdGetDatum(conid));

	if (tup == nullptr)
		lookup_failed("conversion", conid);

	const Oid	nspid = oid_column(ConversionByOid, tup, Anum_vq_conversion_connamespace);
	char	   *conname = pstrdup(name_column(ConversionByOid, tup, Anum_vq_conversion_conname));

	ReleaseSysCache(tup);
	return schema_on_path(nspid) && ConversionGetConid(conname) == conid;
}

/* ---------------- SQL-callable functions ---------------- */

namespace
{

/* Null when no object of that OID exists in the kind's cache, else the routine's answer. */
Datum
visibility_result(FunctionCallFrame *fcinfo, int cacheId, bool (*visible)(Oid))
{
	const Oid	oid = VQ_GETARG_OID(0);

	// The existence test comes first because the visibility routines raise an error for an unknown
	// OID, while a query gets null. The cache passed in must be of the same kind as the routine,
	// or existing objects could be reported as null.
	if (!SearchSysCacheExists(cacheId, ObjectIdGetDatum(oid)))
		VQ_RETURN_NULL();
	VQ_RETURN_BOOL(visible(oid));
}

}								/* namespace */

Datum
vq_table_is_visible(VQ_FUNCTION_ARGS)
{
	return visibility_result(fcinfo, RelationByOid, RelationIsVisible);
}

Datum
vq_type_is_visible(VQ_FUNCTION_ARGS)
{
	return visibility_result(fcinfo, TypeByOid, TypeIsVisible);
}

Datum
vq_function_is_visible(VQ_FUNCTION_ARGS)
{
	return visibility_result(fcinfo, FunctionByOid, FunctionIsVisible);
}

Datum
vq_operator_is_visible(VQ_FUNCTION_ARGS)
{
	return visibility_result(fcinfo, OperatorByOid, OperatorIsVisible);
}

Datum
vq_opclass_is_visible(VQ_FUNCTION_ARGS)
{
	return visibility_result(fcinfo, OperatorClassByOid, OpclassIsVisible);
}

Datum
vq_conversion_is_visible(VQ_FUNCTION_ARGS)
{
	return visibility_result(fcinfo, ConversionByOid, ConversionIsVisible);
}

Datum
vq_opfamily_is_visible(VQ_FUNCTION_ARGS)
{
	return visibility_result(fcinfo, OperatorFamilyByOid, OpfamilyIsVisible);
}

Datum
vq_collation_is_visible(VQ_FUNCTION_ARGS)
{
	return visibility_result(fcinfo, CollationByOid, CollationIsVisible);
}

// For the text-search kinds, an object in the temporary schema yields false rather than null: it
// exists, but an unqualified name does not reach it.
Datum
vq_ts_parser_is_visible(VQ_FUNCTION_ARGS)
{
	return visibility_result(fcinfo, TextSearchParserByOid, TSParserIsVisible);
}

Datum
vq_ts_dict_is_visible(VQ_FUNCTION_ARGS)
{
	return visibility_result(fcinfo, TextSearchDictionaryByOid, TSDictionaryIsVisible);
}

Datum
vq_ts_template_is_visible(VQ_FUNCTION_ARGS)
{
	return visibility_result(fcinfo, TextSearchTemplateByOid, TSTemplateIsVisible);
}

Datum
vq_ts_config_is_visible(VQ_FUNCTION_ARGS)
{
	return visibility_result(fcinfo, TextSearchConfigByOid, TSConfigIsVisible);
}
