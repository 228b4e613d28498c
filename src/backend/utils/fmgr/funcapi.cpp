/*
 * funcapi.cpp
 *	  The multi-call protocol of set-returning functions, and the result
 *	  type a call must produce, with polymorphic types resolved against the
 *	  actual call.
 *
 * The multi-call state lives in its own memory context below the lookup
 * record's; a shutdown callback on the call's expression context frees it
 * when the executor abandons the set, so an early end leaks nothing and
 * the next call starts a new series.
 */
#include "vortaq.h"

#include <cstring>

#include "catalog/vq_proc.h"
#include "catalog/vq_type_oids.h"
#include "executor/execstate.h"
#include "executor/rowtype.h"
#include "executor/tupleslot.h"
#include "funcapi.h"
#include "nodes/nodetags.h"
#include "nodes/primnodes.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "nodes/value.h"
#include "port/vq_snprintf.h"
#include "port/vq_strings.h"
#include "utils/lsyscache_types.h"
#include "utils/memutils.h"
#include "utils/guc.h"
#include "utils/syscache.h"
#include "utils/tuplestore.h"

static void multi_call_shutdown(Datum arg);
static ResultTypeClass internal_get_result_type(Oid funcid, Node *call_expr,
												SetResultInfo *rsinfo, Oid *resultTypeId,
												TupleDesc *resultTupleDesc);

/* ---------- multi-call protocol ---------- */

bool
IsSetResultInfo(const Node *node)
{
	return node != nullptr && IsA(node, SetResultInfo);
}

MultiFuncCallContext *
init_MultiFuncCall(FunctionCallFrame *fcinfo)
{
	SetResultInfo *rsi = reinterpret_cast<SetResultInfo *>(fcinfo->resultinfo);
	MultiFuncCallContext *retval;

	if (!IsSetResultInfo(fcinfo->resultinfo))
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("set-valued function called in context that cannot accept a set")));

	if (fcinfo->flinfo->fn_extra != nullptr)
		elog(ERROR, "init_MultiFuncCall cannot be called more than once");

	MemoryContext multi_call_ctx = AllocSetContextCreate(fcinfo->flinfo->fn_mcxt,
														 "SRF multi-call context",
														 ALLOCSET_SMALL_SIZES);

	retval = static_cast<MultiFuncCallContext *>(
		MemoryContextAllocZero(multi_call_ctx, sizeof(MultiFuncCallContext)));
	retval->multi_call_memory_ctx = multi_call_ctx;
	fcinfo->flinfo->fn_extra = retval;

	RegisterExprContextCallback(rsi->context, multi_call_shutdown,
								PointerGetDatum(fcinfo->flinfo));
	return retval;
}

MultiFuncCallContext *
per_MultiFuncCall(FunctionCallFrame *fcinfo)
{
	MultiFuncCallContext *retval = static_cast<MultiFuncCallContext *>(fcinfo->flinfo->fn_extra);

	if (retval->slot != nullptr)
		ExecClearTuple(retval->slot);
	return retval;
}

void
end_MultiFuncCall(FunctionCallFrame *fcinfo, MultiFuncCallContext *funcctx)
{
	SetResultInfo *rsi = reinterpret_cast<SetResultInfo *>(fcinfo->resultinfo);

	UnregisterExprContextCallback(rsi->context, multi_call_shutdown,
								  PointerGetDatum(fcinfo->flinfo));
	multi_call_shutdown(PointerGetDatum(fcinfo->flinfo));
}

static void
multi_call_shutdown(Datum arg)
{
	FunctionLookupInfo *flinfo = reinterpret_cast<FunctionLookupInfo *>(DatumGetPointer(arg));
	MultiFuncCallContext *funcctx = static_cast<MultiFuncCallContext *>(flinfo->fn_extra);

	/* Empty the record first: the state itself lives in the context deleted next. */
	flinfo->fn_extra = nullptr;
	MemoryContextDelete(funcctx->multi_call_memory_ctx);
}

/* ---------- type classes ---------- */

bool
IsPolymorphicType(Oid typid)
{
	return typid == type_oid::anyelement || typid == type_oid::anyarray || typid == type_oid::anynonarray ||
		typid == type_oid::anyenum || typid == type_oid::anyrange;
}

ResultTypeClass
type_result_class(Oid typid)
{
	switch (get_typtype(typid))
	{
		case TYPTYPE_COMPOSITE:
			return TYPEFUNC_COMPOSITE;
		case TYPTYPE_BASE:
		case TYPTYPE_DOMAIN:
		case TYPTYPE_ENUM:
		case TYPTYPE_RANGE:
			return TYPEFUNC_SCALAR;
		case TYPTYPE_PSEUDO:
			if (typid == type_oid::record)
				return TYPEFUNC_RECORD;
			if (typid == type_oid::void_ || typid == type_oid::cstring)
				return TYPEFUNC_SCALAR;
			return TYPEFUNC_OTHER;
	}
	return TYPEFUNC_OTHER;
}

/* ---------- actual types from the call site ---------- */

static Oid
call_expr_argtype(const void *site, int argnum)
{
	return get_call_expr_argtype(static_cast<Node *>(const_cast<void *>(site)), argnum);
}

static ActualArgTypes
actual_types_of(Node *call_expr)
{
	ActualArgTypes actual;

	actual.argtype = call_expr_argtype;
	actual.site = call_expr;
	actual.inputcollid = get_call_expr_inputcollid(call_expr);
	return actual;
}

/* ---------- polymorphic resolution ---------- */

namespace
{
/* The actual types bound to the three polymorphic groups of one call. */
struct PolyTypes
{
	Oid			anyelement = InvalidOid;
	Oid			anyarray = InvalidOid;
	Oid			anyrange = InvalidOid;
};
}

/*
 * Fills in the groups that the found ones determine: an element type from
 * the array or range type (both must agree), an array type from the element
 * type.  A range type cannot be derived.  False when the types disagree or
 * a needed type cannot be found.
 */
static bool
derive_poly_types(PolyTypes *t, bool need_element, bool need_array, bool need_range)
{
	if (need_element && !OidIsValid(t->anyelement))
	{
		Oid			from_array = OidIsValid(t->anyarray) ? get_element_type(t->anyarray)
			: InvalidOid;
		Oid			from_range = OidIsValid(t->anyrange) ? get_range_subtype(t->anyrange)
			: InvalidOid;

		if (OidIsValid(from_array) && OidIsValid(from_range) && from_array != from_range)
			return false;
		t->anyelement = OidIsValid(from_array) ? from_array : from_range;
		if (!OidIsValid(t->anyelement))
			return false;
	}
	if (need_array && !OidIsValid(t->anyarray))
	{
		t->anyarray = get_array_type(t->anyelement);
		if (!OidIsValid(t->anyarray))
			return false;
	}
	if (need_range && !OidIsValid(t->anyrange))
		return false;
	return true;
}

bool
resolve_polymorphic_columns(TupleDesc tupdesc, const Oid *declared_args, int numargs,
								 const ActualArgTypes *actual)
{
	bool		have_anyelement_result = false;
	bool		have_anyarray_result = false;
	bool		have_anyrange_result = false;
	bool		have_anynonarray = false;
	bool		have_anyenum = false;
	PolyTypes	t;

	for (int i = 0; i < tupdesc->natts; i++)
	{
		switch (tupdesc->attrs[i]->atttypid)
		{
			case type_oid::anyelement:
				have_anyelement_result = true;
				break;
			case type_oid::anyarray:
				have_anyarray_result = true;
				break;
			case type_oid::anynonarray:
				have_anyelement_result = true;
				have_anynonarray = true;
				break;
			case type_oid::anyenum:
				have_anyelement_result = true;
				have_anyenum = true;
				break;
			case type_oid::anyrange:
				have_anyrange_result = true;
				break;
			default:
				break;
		}
	}
	if (!have_anyelement_result && !have_anyarray_result && !have_anyrange_result)
		return true;
	if (actual == nullptr)
		return false;

	for (int i = 0; i < numargs; i++)
	{
		switch (declared_args[i])
		{
			case type_oid::anyelement:
			case type_oid::anynonarray:
			case type_oid::anyenum:
				if (!OidIsValid(t.anyelement))
					t.anyelement = actual->argtype(actual->site, i);
				break;
			case type_oid::anyarray:
				if (!OidIsValid(t.anyarray))
					t.anyarray = actual->argtype(actual->site, i);
				break;
			case type_oid::anyrange:
				if (!OidIsValid(t.anyrange))
					t.anyrange = actual->argtype(actual->site, i);
				break;
			default:
				break;
		}
	}
	if (!OidIsValid(t.anyelement) && !OidIsValid(t.anyarray) && !OidIsValid(t.anyrange))
		return false;

	if (!derive_poly_types(&t, have_anyelement_result, have_anyarray_result,
						   have_anyrange_result))
		return false;
	if (have_anynonarray && type_is_array(t.anyelement))
		return false;
	if (have_anyenum && !type_is_enum(t.anyelement))
		return false;

	Oid			anycollation = InvalidOid;

	if (OidIsValid(t.anyelement))
		anycollation = get_typcollation(t.anyelement);
	else if (OidIsValid(t.anyarray))
		anycollation = get_typcollation(t.anyarray);
	if (OidIsValid(anycollation) && OidIsValid(actual->inputcollid))
		anycollation = actual->inputcollid;

	for (int i = 0; i < tupdesc->natts; i++)
	{
		AttributeRecord *att = tupdesc->attrs[i];
		char		name[NAMEDATALEN];

		memcpy(name, att->attname, NAMEDATALEN);
		switch (att->atttypid)
		{
			case type_oid::anyelement:
			case type_oid::anynonarray:
			case type_oid::anyenum:
				TupleDescInitEntry(tupdesc, i + 1, name, t.anyelement, -1, 0);
				TupleDescInitEntryCollation(tupdesc, i + 1, anycollation);
				break;
			case type_oid::anyarray:
				TupleDescInitEntry(tupdesc, i + 1, name, t.anyarray, -1, 0);
				TupleDescInitEntryCollation(tupdesc, i + 1, anycollation);
				break;
			case type_oid::anyrange:
				TupleDescInitEntry(tupdesc, i + 1, name, t.anyrange, -1, 0);
				TupleDescInitEntryCollation(tupdesc, i + 1, InvalidOid);
				break;
			default:
				break;
		}
	}
	return true;
}

static bool
is_input_mode(const char *argmodes, int i)
{
	return argmodes == nullptr || argmodes[i] == PROARGMODE_IN ||
		argmodes[i] == PROARGMODE_INOUT || argmodes[i] == PROARGMODE_VARIADIC;
}

bool
resolve_polymorphic_argtypes_from(int numargs, Oid *argtypes, const char *argmodes,
								  const ActualArgTypes *actual)
{
	bool		have_anyelement_result = false;
	bool		have_anyarray_result = false;
	bool		have_anyrange_result = false;
	PolyTypes	t;
	int			inargno = 0;

	for (int i = 0; i < numargs; i++)
	{
		bool		is_input = is_input_mode(argmodes, i);
		Oid		   *group_type = nullptr;
		bool	   *have_result = nullptr;

		switch (argtypes[i])
		{
			case type_oid::anyelement:
			case type_oid::anynonarray:
			case type_oid::anyenum:
				group_type = &t.anyelement;
				have_result = &have_anyelement_result;
				break;
			case type_oid::anyarray:
				group_type = &t.anyarray;
				have_result = &have_anyarray_result;
				break;
			case type_oid::anyrange:
				group_type = &t.anyrange;
				have_result = &have_anyrange_result;
				break;
			default:
				break;
		}
		if (group_type)
		{
			if (!is_input)
				*have_result = true;
			else
			{
				if (!OidIsValid(*group_type))
				{
					*group_type = actual ? actual->argtype(actual->site, inargno) : InvalidOid;
					if (!OidIsValid(*group_type))
						return false;
				}
				argtypes[i] = *group_type;
			}
		}
		if (is_input)
			inargno++;
	}

	if (!have_anyelement_result && !have_anyarray_result && !have_anyrange_result)
		return true;
	if (!OidIsValid(t.anyelement) && !OidIsValid(t.anyarray) && !OidIsValid(t.anyrange))
		return false;
	if (!derive_poly_types(&t, have_anyelement_result, have_anyarray_result,
						   have_anyrange_result))
		return false;

	for (int i = 0; i < numargs; i++)
	{
		switch (argtypes[i])
		{
			case type_oid::anyelement:
			case type_oid::anynonarray:
			case type_oid::anyenum:
				argtypes[i] = t.anyelement;
				break;
			case type_oid::anyarray:
				argtypes[i] = t.anyarray;
				break;
			case type_oid::anyrange:
				argtypes[i] = t.anyrange;
				break;
			default:
				break;
		}
	}
	return true;
}

bool
resolve_polymorphic_argtypes(int numargs, Oid *argtypes, const char *argmodes, Node *call_expr)
{
	ActualArgTypes actual = actual_types_of(call_expr);

	return resolve_polymorphic_argtypes_from(numargs, argtypes, argmodes,
											 call_expr ? &actual : nullptr);
}

/* ---------- result types ---------- */

ResultTypeClass
get_call_result_type(FunctionCallFrame *fcinfo, Oid *resultTypeId, TupleDesc *resultTupleDesc)
{
	return internal_get_result_type(fcinfo->flinfo->fn_oid, fcinfo->flinfo->fn_expr,
									IsSetResultInfo(fcinfo->resultinfo)
									? reinterpret_cast<SetResultInfo *>(fcinfo->resultinfo)
									: nullptr,
									resultTypeId, resultTupleDesc);
}

ResultTypeClass
get_expr_result_type(Node *expr, Oid *resultTypeId, TupleDesc *resultTupleDesc)
{
	/*
	 * A row constructor of anonymous row type names its own fields (f1, f2,
	 * ... unless given), so its row is known without a registered type.
	 */
	if (expr != nullptr && IsA(expr, RowConstructorExpr) &&
		reinterpret_cast<RowConstructorExpr *>(expr)->row_typeid == type_oid::record)
	{
		auto	   *row = reinterpret_cast<RowConstructorExpr *>(expr);

		if (resultTypeId)
			*resultTypeId = type_oid::record;
		if (resultTupleDesc)
			*resultTupleDesc = ExecTypeFromExprList(row->args, row->colnames);
		return TYPEFUNC_COMPOSITE;
	}

	Oid			funcid = get_call_expr_funcid(expr);

	if (OidIsValid(funcid))
		return internal_get_result_type(funcid, expr, nullptr, resultTypeId, resultTupleDesc);

	Oid			typid = get_call_expr_rettype(expr);
	ResultTypeClass result = type_result_class(typid);

	if (resultTypeId)
		*resultTypeId = typid;
	if (resultTupleDesc)
		*resultTupleDesc = result == TYPEFUNC_COMPOSITE ? lookup_rowtype_tupdesc_copy(typid, -1)
			: nullptr;
	return result;
}

ResultTypeClass
get_func_result_type(Oid functionId, Oid *resultTypeId, TupleDesc *resultTupleDesc)
{
	return internal_get_result_type(functionId, nullptr, nullptr, resultTypeId, resultTupleDesc);
}

static ResultTypeClass
internal_get_result_type(Oid funcid, Node *call_expr, SetResultInfo *rsinfo, Oid *resultTypeId,
						 TupleDesc *resultTupleDesc)
{
	HeapTuple	tp = SearchSysCache(FunctionByOid, ObjectIdGetDatum(funcid));
	ResultTypeClass result;
	TupleDesc	tupdesc;
	Oid			rettype;

	if (tp == nullptr)
		elog(ERROR, "cache lookup failed for function %u", funcid);

	const auto *procform = vq_row_fixed_part<FormData_vq_proc>(tp);

	rettype = procform->prorettype;

	/* Output arguments define the row. */
	tupdesc = build_function_result_tupdesc_t(tp);
	if (tupdesc)
	{
		ActualArgTypes actual = actual_types_of(call_expr);

		if (resultTypeId)
			*resultTypeId = rettype;
		const bool	resolved = resolve_polymorphic_columns(tupdesc, procform->proargtypes.values,
															   procform->pronargs, call_expr ? &actual : nullptr);

		ReleaseSysCache(tp);
		if (resolved)
		{
			/* An anonymous row type is registered as a transient record type. */
			(void) BlessTupleDesc(tupdesc);
			if (resultTupleDesc)
				*resultTupleDesc = tupdesc;
			result = TYPEFUNC_COMPOSITE;
		}
		else
		{
			if (resultTupleDesc)
				*resultTupleDesc = nullptr;
			result = TYPEFUNC_RECORD;
		}
		return result;
	}

	if (IsPolymorphicType(rettype))
	{
		Oid			newrettype = get_call_expr_rettype(call_expr);

		if (!OidIsValid(newrettype))
			ereport(ERROR,
					(errcode(ERRCODE_DATATYPE_MISMATCH),
					 errmsg("could not determine actual result type for function \"%s\" declared to return type %s",
							NameStr(procform->proname), format_type_be(rettype))));
		rettype = newrettype;
	}
	ReleaseSysCache(tp);

	if (resultTypeId)
		*resultTypeId = rettype;
	if (resultTupleDesc)
		*resultTupleDesc = nullptr;

	result = type_result_class(rettype);
	switch (result)
	{
		case TYPEFUNC_COMPOSITE:
			if (resultTupleDesc)
				*resultTupleDesc = lookup_rowtype_tupdesc_copy(rettype, -1);
			break;
		case TYPEFUNC_RECORD:
			if (rsinfo && rsinfo->expected_desc != nullptr)
			{
				result = TYPEFUNC_COMPOSITE;
				if (resultTupleDesc)
					*resultTupleDesc = rsinfo->expected_desc;
			}
			break;
		default:
			break;
	}
	return result;
}

/* ---------- the catalog row's argument arrays ---------- */

namespace
{

/*
 * An array column of a function row, detoasted, or null when the column is
 * null; it must be a one-dimensional array of elemtype without nulls (an
 * empty array has no elements), else the error is the fault text.
 */
ArrayHeader *
proc_array_column(HeapTuple tup, AttrNumber attnum, Oid elemtype, int *n, const char *fault)
{
	bool		isnull;
	Datum		d = SysCacheGetAttr(FunctionByOid, tup, attnum, &isnull);

	*n = 0;
	if (isnull)
		return nullptr;

	auto	   *a = reinterpret_cast<ArrayHeader *>(vq_detoast_datum(reinterpret_cast<varlena *>(DatumGetPointer(d))));

	if (a->dim_count == 0)
		return a;
	if (a->dim_count != 1 || ARR_HASNULL(a) || a->element_oid != elemtype)
		elog(ERROR, "%s", fault);
	*n = ARR_DIMS(a)[0];
	return a;
}

/* The argument list of a function row, its three arrays checked against each other. */
struct ProcArgList
{
	int			count = 0;
	Oid		   *types = nullptr;
	char	   *modes = nullptr;	/* null: every argument is an input */
	char	  **names = nullptr;	/* null: no argument has a name */
	bool		all_listed = false; /* the types are proallargtypes, not proargtypes */
};

/* The faults of the argument arrays of a function row. */
constexpr const char *kAllTypesFault = "proallargtypes is not a 1-D Oid array";
constexpr const char *kModesFault = "proargmodes is not a 1-D char array";
constexpr const char *kNamesFault = "proargnames is not a 1-D text array";
constexpr const char *kNamesCountFault =
	"proargnames must have the same number of elements as the function has arguments";

/*
 * The three argument arrays of a function row; a names array of another
 * length than the argument list is the fault names_count_fault.
 */
ProcArgList
read_arg_list(HeapTuple tup, const char *names_count_fault)
{
	const auto *proc = vq_row_fixed_part<FormData_vq_proc>(tup);
	const Oid	funcid = HeapTupleGetOid(tup);
	ProcArgList list;
	int			nall;
	ArrayHeader *all = proc_array_column(tup, Anum_vq_proc_proallargtypes, type_oid::oid, &nall,
										  kAllTypesFault);
	const Oid  *types = proc->proargtypes.values;

	if (proc->proargtypes.dim1 != proc->pronargs)
		elog(ERROR, "proargtypes of function %u has %d entries, not %d", funcid, proc->proargtypes.dim1,
			 proc->pronargs);
	list.count = proc->pronargs;
	if (all != nullptr)
	{
		list.count = nall;
		list.all_listed = true;
		types = reinterpret_cast<const Oid *>(ARR_DATA_PTR(all));
	}
	list.types = palloc_array<Oid>(Max(list.count, 1));
	memcpy(list.types, types, sizeof(Oid) * static_cast<size_t>(list.count));

	int			nmodes;
	ArrayHeader *modes = proc_array_column(tup, Anum_vq_proc_proargmodes, type_oid::char_, &nmodes, kModesFault);

	if (modes != nullptr)
	{
		if (nmodes != list.count)
			elog(ERROR, "%s", kModesFault);
		list.modes = palloc_array<char>(nmodes + 1);
		memcpy(list.modes, ARR_DATA_PTR(modes), static_cast<size_t>(nmodes));
		list.modes[nmodes] = '\0';
	}

	int			nnames;
	ArrayHeader *names = proc_array_column(tup, Anum_vq_proc_proargnames, type_oid::text, &nnames, kNamesFault);

	if (names != nullptr)
	{
		if (nnames != list.count)
			elog(ERROR, "%s", names_count_fault);

		Datum	   *elems;
		int			n;

		deconstruct_array(names, type_oid::text, -1, false, 'i', &elems, nullptr, &n);
		list.names = palloc_array<char *>(Max(n, 1));
		for (int i = 0; i < n; i++)
			list.names[i] = text_to_cstring(reinterpret_cast<varlena *>(DatumGetPointer(elems[i])));
	}
	return list;
}

}								/* namespace */

int
get_func_arg_info(HeapTuple procTup, Oid **p_argtypes, char ***p_argnames, char **p_argmodes)
{
	const ProcArgList list = read_arg_list(procTup, kNamesCountFault);

	*p_argtypes = list.types;
	*p_argnames = list.names;
	*p_argmodes = list.modes;
	return list.count;
}

int
get_func_input_arg_names(const char *const *argnames, const char *argmodes, int numargs,
						 char ***arg_names)
{
	char	  **inargnames;
	int			numinargs = 0;

	if (argnames == nullptr || numargs == 0)
	{
		*arg_names = nullptr;
		return 0;
	}
	inargnames = static_cast<char **>(palloc(sizeof(char *) * numargs));
	for (int i = 0; i < numargs; i++)
	{
		if (!is_input_mode(argmodes, i))
			continue;
		const char *pname = argnames[i];

		inargnames[numinargs++] = (pname == nullptr || pname[0] == '\0') ? nullptr
			: pstrdup(pname);
	}
	*arg_names = inargnames;
	return numinargs;
}

char *
get_func_result_name(Oid functionId)
{
	HeapTuple	tp = SearchSysCache(FunctionByOid, ObjectIdGetDatum(functionId));
	char	   *result = nullptr;
	int			numoutargs = 0;

	if (tp == nullptr)
		elog(ERROR, "cache lookup failed for function %u", functionId);

	const ProcArgList list = read_arg_list(tp, kNamesFault);

	ReleaseSysCache(tp);
	if (list.modes == nullptr || list.names == nullptr)
		return nullptr;

	for (int i = 0; i < list.count; i++)
	{
		char		mode = list.modes[i];

		if (mode == PROARGMODE_IN || mode == PROARGMODE_VARIADIC)
			continue;
		if (++numoutargs > 1)
			return nullptr;		/* several outputs: no single name */
		const char *pname = list.names[i];

		result = (pname == nullptr || pname[0] == '\0') ? nullptr : pstrdup(pname);
	}
	return result;
}

TupleDesc
build_function_result_tupdesc_t(HeapTuple procTuple)
{
	if (vq_row_fixed_part<FormData_vq_proc>(procTuple)->prorettype != type_oid::record)
		return nullptr;

	const ProcArgList list = read_arg_list(procTuple, kNamesFault);

	if (!list.all_listed || list.modes == nullptr)
		return nullptr;
	return build_function_result_tupdesc_d(list.types, list.modes, list.names, list.count);
}

TupleDesc
build_function_result_tupdesc_d(const Oid *allargtypes, const char *argmodes,
								const char *const *argnames, int numargs)
{
	if (allargtypes == nullptr || argmodes == nullptr)
		return nullptr;

	Oid		   *outargtypes = static_cast<Oid *>(palloc(sizeof(Oid) * Max(numargs, 1)));
	char	  **outargnames = static_cast<char **>(palloc(sizeof(char *) * Max(numargs, 1)));
	int			numoutargs = 0;

	for (int i = 0; i < numargs; i++)
	{
		char		mode = argmodes[i];

		if (mode == PROARGMODE_IN || mode == PROARGMODE_VARIADIC)
			continue;
		Assert(mode == PROARGMODE_OUT || mode == PROARGMODE_INOUT || mode == PROARGMODE_TABLE);
		outargtypes[numoutargs] = allargtypes[i];
		const char *pname = argnames ? argnames[i] : nullptr;

		if (pname == nullptr || pname[0] == '\0')
		{
			char		buf[32];

			vq_snprintf(buf, sizeof(buf), "column%d", numoutargs + 1);
			outargnames[numoutargs] = pstrdup(buf);
		}
		else
			outargnames[numoutargs] = pstrdup(pname);
		numoutargs++;
	}

	TupleDesc	desc = nullptr;

	if (numoutargs >= 2)
	{
		desc = CreateTemplateTupleDesc(numoutargs, false);
		for (int i = 0; i < numoutargs; i++)
			TupleDescInitEntry(desc, i + 1, outargnames[i], outargtypes[i], -1, 0);
	}
	for (int i = 0; i < numoutargs; i++)
		pfree(outargnames[i]);
	pfree(outargnames);
	pfree(outargtypes);
	return desc;
}

TupleDesc
TypeGetTupleDesc(Oid typeoid, List *colaliases)
{
	ResultTypeClass functypclass = type_result_class(typeoid);
	TupleDesc	tupdesc = nullptr;

	if (functypclass == TYPEFUNC_COMPOSITE)
	{
		tupdesc = lookup_rowtype_tupdesc_copy(typeoid, -1);
		if (colaliases != nullptr)
		{
			int			natts = tupdesc->natts;

			if (list_length(colaliases) != natts)
				ereport(ERROR,
						(errcode(ERRCODE_DATATYPE_MISMATCH),
						 errmsg("number of aliases does not match number of columns")));
			for (int varattno = 0; varattno < natts; varattno++)
			{
				Value	   *alias = static_cast<Value *>(list_nth(colaliases, varattno));

				if (alias != nullptr)
					strlcpy(tupdesc->attrs[varattno]->attname, strVal(alias), NAMEDATALEN);
			}
			/* Renamed columns make an anonymous row type. */
			tupdesc->tdtypeid = type_oid::record;
			tupdesc->tdtypmod = -1;
		}
	}
	else if (functypclass == TYPEFUNC_SCALAR)
	{
		if (colaliases == nullptr)
			ereport(ERROR,
					(errcode(ERRCODE_DATATYPE_MISMATCH),
					 errmsg("no column alias was provided")));
		if (list_length(colaliases) != 1)
			ereport(ERROR,
					(errcode(ERRCODE_DATATYPE_MISMATCH),
					 errmsg("number of aliases does not match number of columns")));

		Value	   *alias = static_cast<Value *>(list_nth(colaliases, 0));

		tupdesc = CreateTemplateTupleDesc(1, false);
		TupleDescInitEntry(tupdesc, 1, strVal(alias), typeoid, -1, 0);
	}
	else if (functypclass == TYPEFUNC_RECORD)
		ereport(ERROR,
				(errcode(ERRCODE_DATATYPE_MISMATCH),
				 errmsg("could not determine row description for function returning record")));
	else
		elog(ERROR, "function in FROM has unsupported return type");
	return tupdesc;
}

SetResultInfo *
vq_materialize_result_info(FunctionCallFrame *fcinfo)
{
	SetResultInfo *rsinfo = IsSetResultInfo(fcinfo->resultinfo)
		? reinterpret_cast<SetResultInfo *>(fcinfo->resultinfo) : nullptr;

	if (rsinfo == nullptr)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("set-valued function called in context that cannot accept a set")));
	if ((rsinfo->allowed_modes & SETRET_MATERIALIZE) == 0)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("materialize mode required, but it is not allowed in this context")));
	return rsinfo;
}

TupleStoreHandle *
vq_materialize_declared_store(FunctionCallFrame *fcinfo, TupleDesc *desc)
{
	SetResultInfo *rsinfo = vq_materialize_result_info(fcinfo);
	TupleDesc	declared;

	if (get_call_result_type(fcinfo, nullptr, &declared) != TYPEFUNC_COMPOSITE)
		elog(ERROR, "return type must be a row type");

	MemoryContext oldcontext = SwitchToMemoryContext(rsinfo->context->per_query_memory);
	TupleStoreHandle *store = tuplestore_begin_heap(true, false, work_mem);

	*desc = CreateTupleDescCopy(declared);
	SwitchToMemoryContext(oldcontext);
	return store;
}

Datum
vq_materialize_return(FunctionCallFrame *fcinfo, TupleStoreHandle *store, TupleDesc desc)
{
	SetResultInfo *rsinfo = reinterpret_cast<SetResultInfo *>(fcinfo->resultinfo);

	rsinfo->return_mode = SETRET_MATERIALIZE;
	rsinfo->result_store = store;
	rsinfo->result_desc = desc;
	VQ_RETURN_NULL();
}

TupleDesc
vq_declared_row_descriptor(FunctionCallFrame *fcinfo, int natts, const char *function_name)
{
	TupleDesc	desc;

	if (get_call_result_type(fcinfo, nullptr, &desc) != TYPEFUNC_COMPOSITE || desc->natts != natts)
		elog(ERROR, "result type of %s is not its row type", function_name);
	return BlessTupleDesc(desc);
}
