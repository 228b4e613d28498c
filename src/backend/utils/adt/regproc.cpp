/*
 * regproc.cpp
 *	  The object-identifier alias types (regproc, regprocedure, regoper,
 *	  regoperator, regclass, regtype, regconfig, regdictionary): OIDs that
 *	  read and print as the names of the objects they identify.
 *
 * Every input routine first takes the type's invalid marker ("-", or "0"
 * for the operator types) as 0 and a string of decimal digits as the OID
 * itself, without checking that such an object exists: that is how the
 * bootstrap script and the catalog data write them.  Any other text is a
 * name, resolved along the search path; in bootstrap mode, when there is
 * no search path yet, the four types the bootstrap script can meet look
 * the bare name up in their catalog's name index instead.  Output prints
 * a name that reads back as the same object, qualified only when the bare
 * name would find another one, and the number when the object is gone.
 * Binary input and output are those of OIDs.
 */
#include "vortaq.h"

#include "utils/builtins.h"

#include <ctype.h>

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "catalog/indexing.h"
#include "catalog/namespace.h"
#include "catalog/vq_class.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_operator.h"
#include "catalog/vq_proc.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_syscache_table.h"
#include "catalog/vq_ts_config.h"
#include "catalog/vq_ts_dict.h"
#include "catalog/vq_type.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "nodes/value.h"
#include "parser/parse_type.h"
#include "storage/lock.h"
#include "utils/fmgroids.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache_funcs.h"
#include "utils/lsyscache_rels.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

namespace
{

/* The name indexes that bootstrap-mode input scans (first key column: the name). */

/* The most argument types a signature may list. */
constexpr int kMaxSignatureArgs = 100;

/* The common start of every input routine: the marker or a plain number. */
bool
reg_numeric_input(const char *s, const char *marker, Oid *result)
{
	if (strcmp(s, marker) == 0)
	{
		*result = InvalidOid;
		return true;
	}
	if (s[0] >= '0' && s[0] <= '9' && strspn(s, "0123456789") == strlen(s))
	{
		*result = oidin_subr(s, nullptr);
		return true;
	}
	return false;
}

/*
 * Bootstrap mode: the rows of the catalog whose name column equals name,
 * through its name index.  Counts at most two; *first is the first row's
 * OID (0 when none).
 */
int
bootstrap_name_matches(Oid catalog, Oid nameIndex, const char *name, Oid *first)
{
	ScanKeyData key;

	ScanKeyInit(&key, 1, BTREE_EQUAL, fn_oid::nameeq, CStringGetDatum(name));

	Relation	relation = heap_open(catalog, AccessShareLock);
	SysScanDescriptor scan = systable_beginscan(relation, nameIndex, true, SnapshotNow, 1, &key);
	int			count = 0;
	HeapTuple	tuple;

	*first = InvalidOid;
	while (count < 2 && (tuple = systable_getnext(scan)) != nullptr)
	{
		if (count == 0)
			*first = HeapTupleGetOid(tuple);
		count++;
	}
	systable_endscan(scan);
	relation_close(relation, AccessShareLock);
	return count;
}

[[noreturn]] void
function_does_not_exist(const char *s)
{
	ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION), errmsg("function \"%s\" does not exist", s)));
	__builtin_unreachable();
}

[[noreturn]] void
operator_does_not_exist(const char *s)
{
	ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION), errmsg("operator does not exist: %s", s)));
	__builtin_unreachable();
}

Oid
regproc_by_name(const char *s)
{
	Oid			result;

	if (IsBootstrapProcessingMode())
	{
		const int	n = bootstrap_name_matches(relation_oid::vq_proc,
											   index_oid::vq_proc_proname_proargtypes_pronamespace_index, s, &result);

		if (n == 0)
			function_does_not_exist(s);
		if (n > 1)
			ereport(ERROR,
					(errcode(ERRCODE_AMBIGUOUS_FUNCTION), errmsg("more than one function named \"%s\"", s)));
		return result;
	}

	FuncCandidateList clist = FuncnameGetCandidates(stringToQualifiedNameList(s), -1, NIL, false, false);

	if (clist == nullptr)
		function_does_not_exist(s);
	if (clist->next != nullptr)
		ereport(ERROR, (errcode(ERRCODE_AMBIGUOUS_FUNCTION), errmsg("more than one function named \"%s\"", s)));
	return clist->oid;
}

Oid
regprocedure_by_name(const char *s)
{
	List	   *names;
	int			nargs;
	Oid			argtypes[kMaxSignatureArgs];

	parseNameAndArgTypes(s, false, &names, &nargs, argtypes);

	for (FuncCandidateList c = FuncnameGetCandidates(names, nargs, NIL, false, false); c != nullptr; c = c->next)
	{
		if (memcmp(c->arg_types, argtypes, nargs * sizeof(Oid)) == 0)
			return c->oid;
	}
	function_does_not_exist(s);
}

Oid
regoper_by_name(const char *s)
{
	Oid			result;

	if (IsBootstrapProcessingMode())
	{
		const int	n = bootstrap_name_matches(relation_oid::vq_operator,
											   index_oid::vq_operator_oprname_oprleft_oprright_oprnamespace_index, s,
											   &result);

		if (n == 0)
			operator_does_not_exist(s);
		if (n > 1)
			ereport(ERROR, (errcode(ERRCODE_AMBIGUOUS_FUNCTION), errmsg("more than one operator named %s", s)));
		return result;
	}

	FuncCandidateList clist = OpernameGetCandidates(stringToQualifiedNameList(s), 0);

	if (clist == nullptr)
		operator_does_not_exist(s);
	if (clist->next != nullptr)
		ereport(ERROR, (errcode(ERRCODE_AMBIGUOUS_FUNCTION), errmsg("more than one operator named %s", s)));
	return clist->oid;
}

Oid
regoperator_by_name(const char *s)
{
	List	   *names;
	int			nargs;
	Oid			argtypes[kMaxSignatureArgs];

	parseNameAndArgTypes(s, true, &names, &nargs, argtypes);
	if (nargs == 1)
		ereport(ERROR,
				(errcode(ERRCODE_UNDEFINED_PARAMETER), errmsg("missing argument"),
				 errhint("Use NONE to denote the missing argument of a unary operator.")));
	if (nargs != 2)
		ereport(ERROR,
				(errcode(ERRCODE_TOO_MANY_ARGUMENTS), errmsg("too many arguments"),
				 errhint("Provide two argument types for operator.")));

	const Oid	result = OpernameGetOprid(names, argtypes[0], argtypes[1]);

	if (!OidIsValid(result))
		operator_does_not_exist(s);
	return result;
}

Oid
regclass_by_name(const char *s)
{
	if (IsBootstrapProcessingMode())
	{
		Oid			result;

		if (bootstrap_name_matches(relation_oid::vq_class, index_oid::vq_class_relname_relnamespace_index, s,
								   &result) == 0)
			ereport(ERROR, (errcode(ERRCODE_UNDEFINED_TABLE), errmsg("relation \"%s\" does not exist", s)));
		return result;
	}
	return RangeVarGetRelidExtended(makeRangeVarFromNameList(stringToQualifiedNameList(s)), NoLock, false, false,
									nullptr, nullptr);
}

Oid
regtype_by_name(const char *s)
{
	Oid			result;

	if (IsBootstrapProcessingMode())
	{
		if (bootstrap_name_matches(relation_oid::vq_type, index_oid::vq_type_typname_typnamespace_index, s,
								   &result) == 0)
			ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("type \"%s\" does not exist", s)));
		return result;
	}

	int32		typmod;

	parseTypeString(s, &result, &typmod);
	return result;
}

Oid
regconfig_by_name(const char *s)
{
	return get_ts_config_oid(stringToQualifiedNameList(s), false);
}

Oid
regdictionary_by_name(const char *s)
{
	return get_ts_dict_oid(stringToQualifiedNameList(s), false);
}

Datum
reg_in(FunctionCallFrame *fcinfo, const char *marker, Oid (*by_name)(const char *))
{
	const char *s = VQ_GETARG_CSTRING(0);
	Oid			result;

	if (!reg_numeric_input(s, marker, &result))
		result = by_name(s);
	VQ_RETURN_OID(result);
}

/* The number of an object without a catalog row. */
char *
oid_text(Oid oid)
{
	StringInfoData buf;

	initStringInfo(&buf);
	appendStringInfo(&buf, "%u", oid);
	return buf.data;
}

/* Whether looking the bare name up along the path finds exactly the function. */
bool
function_name_finds_only(const char *proname, Oid oid)
{
	FuncCandidateList clist = FuncnameGetCandidates(lappend(NIL, makeString(pstrdup(proname))), -1, NIL, false, false);

	return clist != nullptr && clist->next == nullptr && clist->oid == oid;
}

char *
regproc_name(Oid oid)
{
	HeapTuple	tup = SearchSysCache(FunctionByOid, ObjectIdGetDatum(oid));

	if (tup == nullptr)
		return oid_text(oid);

	const auto *proc = vq_row_fixed_part<FormData_vq_proc>(tup);
	char	   *proname = pstrdup(NameStr(proc->proname));
	const Oid	pronamespace = proc->pronamespace;

	ReleaseSysCache(tup);
	if (IsBootstrapProcessingMode())
		return proname;

	const char *nspname = function_name_finds_only(proname, oid) ? nullptr : get_namespace_name(pronamespace);

	return quote_qualified_identifier(nspname, proname);
}

char *
regoper_name(Oid oid)
{
	HeapTuple	tup = SearchSysCache(OperatorByOid, ObjectIdGetDatum(oid));

	if (tup == nullptr)
		return oid_text(oid);

	const FormData_vq_operator *oper = vq_row_fixed_part<FormData_vq_operator>(tup);
	char	   *result;

	if (IsBootstrapProcessingMode())
		result = pstrdup(NameStr(oper->oprname));
	else
	{
		FuncCandidateList clist = OpernameGetCandidates(lappend(NIL, makeString(pstrdup(NameStr(oper->oprname)))), 0);
		StringInfoData buf;

		initStringInfo(&buf);
		if (clist == nullptr || clist->next != nullptr || clist->oid != oid)
			appendStringInfo(&buf, "%s.", quote_identifier(get_namespace_name(oper->oprnamespace)));
		appendStringInfoString(&buf, NameStr(oper->oprname));
		result = buf.data;
	}
	ReleaseSysCache(tup);
	return result;
}

/*
 * The name of a schema object whose row has its name and schema in the
 * fixed part: qualified unless visible (bare in bootstrap mode when the
 * type has a bootstrap form), the number when the row is gone.
 */
template <typename Row>
char *
schema_object_name(CatalogCacheId cache, Oid oid, NameData Row::*name, Oid Row::*nsp, bool (*visible)(Oid),
				   bool bootstrap_bare)
{
	HeapTuple	tup = SearchSysCache(cache, ObjectIdGetDatum(oid));

	if (tup == nullptr)
		return oid_text(oid);

	const Row  *row = vq_row_fixed_part<Row>(tup);
	char	   *result;

	if (bootstrap_bare && IsBootstrapProcessingMode())
		result = pstrdup(NameStr(row->*name));
	else
	{
		const char *nspname = visible(oid) ? nullptr : get_namespace_name(row->*nsp);

		result = quote_qualified_identifier(nspname, NameStr(row->*name));
	}
	ReleaseSysCache(tup);
	return result;
}

char *
regclass_name(Oid oid)
{
	return schema_object_name(RelationByOid, oid, &FormData_vq_class::relname, &FormData_vq_class::relnamespace,
							  RelationIsVisible, true);
}

char *
regtype_name(Oid oid)
{
	HeapTuple	tup = SearchSysCache(TypeByOid, ObjectIdGetDatum(oid));

	if (tup == nullptr)
		return oid_text(oid);

	char	   *result = IsBootstrapProcessingMode()
		? pstrdup(NameStr(vq_row_fixed_part<FormData_vq_type>(tup)->typname))
		: nullptr;

	ReleaseSysCache(tup);
	return result != nullptr ? result : format_type_be(oid);
}

char *
regconfig_name(Oid oid)
{
	return schema_object_name(TextSearchConfigByOid, oid, &FormData_vq_ts_config::cfgname,
							  &FormData_vq_ts_config::cfgnamespace, TSConfigIsVisible, false);
}

char *
regdictionary_name(Oid oid)
{
	return schema_object_name(TextSearchDictionaryByOid, oid, &FormData_vq_ts_dict::dictname,
							  &FormData_vq_ts_dict::dictnamespace, TSDictionaryIsVisible, false);
}

Datum
reg_out(FunctionCallFrame *fcinfo, const char *marker, char *(*name_of)(Oid))
{
	const Oid	oid = VQ_GETARG_OID(0);

	VQ_RETURN_CSTRING(oid == InvalidOid ? pstrdup(marker) : name_of(oid));
}

/* The function's name and argument types, e.g. s.f(integer,text); the OID when it does not exist. */
char *
format_function_signature(Oid procedure_oid, bool force_qualify)
{
	HeapTuple	tup = SearchSysCache(FunctionByOid, ObjectIdGetDatum(procedure_oid));

	if (tup == nullptr)
		return oid_text(procedure_oid);

	const auto *proc = vq_row_fixed_part<FormData_vq_proc>(tup);
	StringInfoData buf;
	const char *nspname =
		(!force_qualify && FunctionIsVisible(procedure_oid)) ? nullptr : get_namespace_name(proc->pronamespace);

	initStringInfo(&buf);
	appendStringInfo(&buf, "%s(", quote_qualified_identifier(nspname, NameStr(proc->proname)));
	for (int i = 0; i < proc->pronargs; i++)
	{
		const Oid	argtype = proc->proargtypes.values[i];

		if (i > 0)
			appendStringInfoChar(&buf, ',');
		appendStringInfoString(&buf, force_qualify ? format_type_be_qualified(argtype) : format_type_be(argtype));
	}
	appendStringInfoChar(&buf, ')');
	ReleaseSysCache(tup);
	return buf.data;
}

/* The operator's name and operand types, e.g. s.+(integer,integer); NONE for a missing side. */
char *
format_operator_signature(Oid operator_oid, bool force_qualify)
{
	HeapTuple	tup = SearchSysCache(OperatorByOid, ObjectIdGetDatum(operator_oid));

	if (tup == nullptr)
		return oid_text(operator_oid);

	StringInfoData buf;
	const FormData_vq_operator *oper = vq_row_fixed_part<FormData_vq_operator>(tup);
	auto		type_name = [force_qualify](Oid type) {
		return force_qualify ? format_type_be_qualified(type) : format_type_be(type);
	};

	initStringInfo(&buf);
	if (force_qualify || !OperatorIsVisible(operator_oid))
		appendStringInfo(&buf, "%s.", quote_identifier(get_namespace_name(oper->oprnamespace)));
	appendStringInfo(&buf, "%s(", NameStr(oper->oprname));
	appendStringInfo(&buf, "%s,", oper->oprleft != InvalidOid ? type_name(oper->oprleft) : "NONE");
	appendStringInfo(&buf, "%s)", oper->oprright != InvalidOid ? type_name(oper->oprright) : "NONE");
	ReleaseSysCache(tup);
	return buf.data;
}

char *
regprocedure_name(Oid oid)
{
	return format_function_signature(oid, false);
}

char *
regoperator_name(Oid oid)
{
	return format_operator_signature(oid, false);
}

/* Trailing white space of s cut off. */
void
strip_trailing_space(char *s)
{
	char	   *end = s + strlen(s);

	while (end > s && isspace(static_cast<unsigned char>(end[-1])))
		end--;
	*end = '\0';
}

/*
 * The end of the type name that starts at p: the first comma outside
 * double quotes and brackets, or the end of the string.
 */
char *
type_name_end(char *p)
{
	bool		in_quote = false;
	int			depth = 0;

	for (; *p != '\0'; p++)
	{
		if (in_quote)
		{
			if (*p == '"')
				in_quote = false;
		}
		else if (*p == '"')
			in_quote = true;
		else if (*p == '(' || *p == '[')
			depth++;
		else if (*p == ')' || *p == ']')
			depth--;
		else if (*p == ',' && depth == 0)
			break;
	}
	if (in_quote || depth != 0)
		ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION), errmsg("improper type name")));
	return p;
}

}								/* namespace */

List *
stringToQualifiedNameList(const char *string)
{
	char	   *rawname = pstrdup(string);
	List	   *namelist;

	if (!SplitIdentifierString(rawname, '.', &namelist) || namelist == nullptr)
		ereport(ERROR, (errcode(ERRCODE_INVALID_NAME), errmsg("invalid name syntax")));

	List	   *result = nullptr;

	for (ListElement *l = list_head(namelist); l != nullptr; l = lnext(l))
		result = lappend(result, makeString(pstrdup(static_cast<char *>(lfirst(l)))));
	list_free(namelist);
	pfree(rawname);
	return result;
}

void
parseNameAndArgTypes(const char *string, bool allowNone, List **names, int *nargs, Oid *argtypes)
{
	char	   *rawname = pstrdup(string);
	char	   *ptr;
	bool		in_quote = false;

	/* The first "(" outside double quotes ends the name. */
	for (ptr = rawname; *ptr != '\0'; ptr++)
	{
		if (*ptr == '"')
			in_quote = !in_quote;
		else if (*ptr == '(' && !in_quote)
			break;
	}
	if (*ptr == '\0')
		ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION), errmsg("expected a left parenthesis")));
	*ptr++ = '\0';
	*names = stringToQualifiedNameList(rawname);

	strip_trailing_space(ptr);
	const size_t len = strlen(ptr);

	if (len == 0 || ptr[len - 1] != ')')
		ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION), errmsg("expected a right parenthesis")));
	ptr[len - 1] = '\0';

	bool		had_comma = false;

	*nargs = 0;
	for (;;)
	{
		while (isspace(static_cast<unsigned char>(*ptr)))
			ptr++;
		if (*ptr == '\0')
			break;

		char	   *typename_start = ptr;
		char	   *end = type_name_end(ptr);

		had_comma = *end == ',';
		ptr = had_comma ? end + 1 : end;
		*end = '\0';
		strip_trailing_space(typename_start);

		Oid			type = InvalidOid;

		if (!allowNone || strcasecmp(typename_start, "none") != 0)
		{
			int32		typmod;

			parseTypeString(typename_start, &type, &typmod);
		}
		if (*nargs >= kMaxSignatureArgs)
			ereport(ERROR, (errcode(ERRCODE_TOO_MANY_ARGUMENTS), errmsg("too many arguments")));
		argtypes[(*nargs)++] = type;
	}
	if (had_comma)
		ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION), errmsg("expected a type name")));
	pfree(rawname);
}

char *
format_procedure(Oid procedure_oid)
{
	return format_function_signature(procedure_oid, false);
}

char *
format_procedure_qualified(Oid procedure_oid)
{
	return format_function_signature(procedure_oid, true);
}

char *
format_operator(Oid operator_oid)
{
	return format_operator_signature(operator_oid, false);
}

char *
format_operator_qualified(Oid operator_oid)
{
	return format_operator_signature(operator_oid, true);
}

Datum
text_regclass(VQ_FUNCTION_ARGS)
{
	List	   *names = textToQualifiedNameList(VQ_GETARG_TEXT_PP(0));

	VQ_RETURN_OID(RangeVarGetRelidExtended(makeRangeVarFromNameList(names), NoLock, false, false, nullptr, nullptr));
}

#define VQ_REG_TYPE(type, marker) \
	Datum type##in(VQ_FUNCTION_ARGS) { return reg_in(fcinfo, marker, type##_by_name); } \
	Datum type##out(VQ_FUNCTION_ARGS) { return reg_out(fcinfo, marker, type##_name); } \
	Datum type##recv(VQ_FUNCTION_ARGS) { return oidrecv(fcinfo); } \
	Datum type##send(VQ_FUNCTION_ARGS) { return oidsend(fcinfo); }

VQ_REG_TYPE(regproc, "-")
VQ_REG_TYPE(regprocedure, "-")
VQ_REG_TYPE(regoper, "0")
VQ_REG_TYPE(regoperator, "0")
VQ_REG_TYPE(regclass, "-")
VQ_REG_TYPE(regtype, "-")
VQ_REG_TYPE(regconfig, "-")
VQ_REG_TYPE(regdictionary, "-")
