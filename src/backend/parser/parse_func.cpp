/*
 * parse_func.cpp
 *	  Function-call analysis and overload resolution.
 *
 * A raw call name(arguments) becomes an ordinary function call, an
 * aggregate or window-function call, a type coercion written as a call,
 * or the selection of a field of a composite value.  The catalog's name
 * search gives the candidates of that name (with variadic and default
 * expansion already applied); an exact match wins, otherwise the
 * implicitly coercible candidates go through the tie-breaking heuristics
 * of func_select_candidate, which operator resolution shares.  Candidate
 * lists are filtered in place by relinking, never copied; per-call type
 * arrays are fixed arrays of VQ_FUNC_MAX_ARGS entries.
 *
 * Also the lookups by exact argument types that the schema commands use
 * (LookupFuncName and kin) and the signature strings of the messages.
 */
#include "vortaq.h"

#include "parser/parse_func.h"

#include <cstring>

#include "access/htup.h"
#include "access/tupdesc.h"
#include "catalog/namespace.h"
#include "catalog/vq_proc.h"
#include "catalog/vq_syscache_table.h"
#include "catalog/vq_type.h"
#include "catalog/vq_type_oids.h"
#include "funcapi.h"
#include "lib/stringinfo.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "nodes/value.h"
#include "nodes/vq_list.h"
#include "parser/parse_agg.h"
#include "parser/parse_coerce.h"
#include "parser/parse_relation.h"
#include "parser/parse_target.h"
#include "parser/parse_type.h"
#include "utils/builtins.h"
#include "utils/errcodes.h"
#include "utils/lsyscache_types.h"
#include "utils/syscache.h"

namespace
{

/* The facts of a function row that resolution needs. */
struct ProcFacts
{
	// The type as declared in the row, which may be polymorphic; ParseFuncOrColumn replaces it
	// with the result of enforce_generic_type_consistency before building a node.
	Oid			rettype;
	bool		retset;
	bool		isagg;
	bool		iswindow;
	int			nargs;
	// Defaults belong to the last nargdefaults of the nargs parameters: with nargs 5 and
	// nargdefaults 2 they are those of positions 3 and 4, counted from zero. select_defaults
	// relies on this.
	int			nargdefaults;
	List	   *argdefaults;	/* the stored default expressions; read only when asked for */
};

Datum
proc_column(HeapTuple tup, AttrNumber attno, bool *isnull)
{
	return SysCacheGetAttr(FunctionByOid, tup, attno, isnull);
}

// Copies what is needed out of the cached row and releases it before returning, so the result
// holds no reference to the cache entry. A function OID without a row is an internal error, since
// the OID comes from a candidate the name search has just returned.
ProcFacts
read_proc_facts(Oid funcid, bool want_defaults)
{
	HeapTuple	tup = SearchSysCache(FunctionByOid, ObjectIdGetDatum(funcid));

	if (tup == nullptr)
		elog(ERROR, "cache lookup failed for function %u", funcid);

	// Value-initialised, so argdefaults stays NIL when the defaults are not wanted or the column
	// is null.
	ProcFacts	facts{};
	bool		isnull;

	facts.rettype = DatumGetObjectId(proc_column(tup, Anum_vq_proc_prorettype, &isnull));
	facts.retset = DatumGetBool(proc_column(tup, Anum_vq_proc_proretset, &isnull));
	facts.isagg = DatumGetBool(proc_column(tup, Anum_vq_proc_proisagg, &isnull));
	facts.iswindow = DatumGetBool(proc_column(tup, Anum_vq_proc_proiswindow, &isnull));
	facts.nargs = DatumGetInt16(proc_column(tup, Anum_vq_proc_pronargs, &isnull));
	facts.nargdefaults = DatumGetInt16(proc_column(tup, Anum_vq_proc_pronargdefaults, &isnull));
	// Rebuilding the expressions means parsing their stored text, so callers ask for it only when
	// the chosen candidate really uses defaults.
	if (want_defaults)
	{
		const Datum text = proc_column(tup, Anum_vq_proc_proargdefaults, &isnull);

		if (!isnull)
		{
			char	   *str = text_to_cstring(reinterpret_cast<const struct varlena *>(DatumGetPointer(text)));

			facts.argdefaults = static_cast<List *>(stringToNode(str));
			pfree(str);
		}
	}
	ReleaseSysCache(tup);
	return facts;
}

[[noreturn]] void
too_many_arguments(ParseState *pstate, int location)
{
	// VQ_FUNC_MAX_ARGS is passed twice: the first picks the singular or plural text, the second is
	// the number printed.
	ereport(ERROR,
			(errcode(ERRCODE_TOO_MANY_ARGUMENTS),
			 errmsg_plural("cannot pass more than %d argument to a function",
						   "cannot pass more than %d arguments to a function", VQ_FUNC_MAX_ARGS,
						   VQ_FUNC_MAX_ARGS),
			 parser_errposition(pstate, location)));
	// ereport at ERROR does not come back; this tells the compiler so, as the [[noreturn]]
	// declaration requires.
	__builtin_unreachable();
}

[[noreturn]] void
too_many_declared_arguments(void)
{
	ereport(ERROR,
			(errcode(ERRCODE_TOO_MANY_ARGUMENTS),
			 errmsg_plural("functions cannot have more than %d argument",
						   "functions cannot have more than %d arguments", VQ_FUNC_MAX_ARGS, VQ_FUNC_MAX_ARGS)));
	__builtin_unreachable();
}

/* A type with a relation behind it: a composite type. */
bool
is_composite_type(Oid typid)
{
	return OidIsValid(get_typ_typrelid(typid));
}

/*
 * The type a one-argument call may coerce to: the function name read as a
 * type name.  A shell type or a composite type gives none.
 */
Oid
LookupCoercionTargetType(List *funcname)
{
	HeapTuple	tup = LookupTypeName(nullptr, makeTypeNameFromNameList(funcname), nullptr);

	if (tup == nullptr)
		return InvalidOid;

	// The form points into the cached tuple, so the result has to be worked out before
	// ReleaseSysCache.
	const FormData_vq_type *form = vq_row_fixed_part<FormData_vq_type>(tup);
	const Oid	result = (form->typisdefined && form->typtype != 'c') ? HeapTupleGetOid(tup) : InvalidOid;

	ReleaseSysCache(tup);
	return result;
}

/*
 * Whether a one-argument call of a type's name is a coercion to it: an
 * untyped literal always is; otherwise the explicit pathway must relabel, or
 * go through text output and input without turning a row into a string.
 */
bool
is_coercion_call(Node *arg, Oid source, Oid target)
{
	// Only a Const qualifies here. Any other expression of unknown type still has to pass the
	// pathway test below.
	if (source == type_oid::unknown && IsA(arg, Const))
		return true;

	Oid			cfuncid = InvalidOid;

	switch (find_coercion_pathway(target, source, COERCION_EXPLICIT, &cfuncid))
	{
		case VQ_PATH_RELABEL:
			return true;
		// A conversion through text counts, except from a row to a string-category type. Such a
		// call is left to the candidate matching instead of quietly printing the whole row.
		case VQ_PATH_VIA_IO:
			return !((source == type_oid::record || is_composite_type(source)) && TypeCategory(target) == 'S');
		// Other pathways are not coercion calls; func_get_detail then goes on to match the
		// candidates by implicit coercion.
		default:
			return false;
	}
}

/* The stored defaults a candidate uses, in stored order. */
List *
select_defaults(const ProcFacts &facts, FuncCandidateList best, bool named)
{
	// The count comes from the name search and the limit from the function row; the arithmetic
	// below holds only while they agree.
	if (best->default_count > facts.nargdefaults)
		elog(ERROR, "not enough default arguments");

	List	   *defaults = facts.argdefaults;

	if (!named)
	{
		// In positional notation only trailing parameters can be omitted, so the defaults used are
		// the last default_count. With three stored and one used, ndelete is 2 and the third alone
		// remains. When all are used the stored list itself is returned, not a copy.
		const int	ndelete = list_length(defaults) - best->default_count;

		return ndelete > 0 ? list_copy_tail(defaults, ndelete) : defaults;
	}

	// Named notation can omit parameters in the middle, so they are marked by position. For f(a,
	// b, c) with defaults on b and c, called as f(1, c := 3), arg_positions is {0, 2, 1} and
	// default_count 1: the last entry marks position 1, so b's default is taken and c's skipped.
	// Max keeps the allocation non-empty.
	bool	   *wanted = palloc0_array<bool>(Max(facts.nargs, 1));

	for (int i = best->arg_count - best->default_count; i < best->arg_count; i++)
		if (best->arg_positions[i] >= 0 && best->arg_positions[i] < facts.nargs)
			wanted[best->arg_positions[i]] = true;

	List	   *result = NIL;
	// Position of the parameter that the first stored default belongs to; it advances in step with
	// the list, whether or not the default is taken.
	int			pos = facts.nargs - facts.nargdefaults;
	ListElement *lc;

	foreach(lc, defaults)
	{
		if (pos >= 0 && pos < facts.nargs && wanted[pos])
			result = lappend(result, lfirst(lc));
		pos++;
	}
	pfree(wanted);
	return result;
}

/*
 * Keeps the candidates with the highest score, in list order; returns the
 * new head and their number.
 */
template <typename Score>
FuncCandidateList
keep_best(FuncCandidateList candidates, int *count, Score score)
{
	FuncCandidateList head = nullptr;
	FuncCandidateList last = nullptr;
	// Below any score the callers give, so the first candidate is kept even at score zero, and a
	// non-empty list never comes back empty.
	int			best = -1;

	*count = 0;
	for (FuncCandidateList c = candidates, next; c != nullptr; c = next)
	{
		next = c->next;

		const int	s = score(c);

		// A higher score discards everything kept so far by starting the result again at this
		// candidate.
		if (s > best)
		{
			best = s;
			head = last = c;
			*count = 1;
		}
		else if (s == best)
		{
			// Linking past the lower-scoring candidates in between drops them. With scores 1, 2,
			// 0, 2 the head moves to the second candidate, the third is skipped, and the second is
			// linked to the fourth, giving a count of 2.
			last->next = c;
			last = c;
			(*count)++;
		}
	}
	// The last one kept may still point at a dropped candidate. From here on the old list is gone,
	// so callers must go on with the returned head.
	if (last != nullptr)
		last->next = nullptr;
	return head;
}

/*
 * The categories the candidates give one untyped input: false when a
 * conflict is left that no string-category candidate resolves.
 */
bool
resolve_unknown_slot(FuncCandidateList candidates, int i, VqTypeCategory *slot_category, bool *slot_preferred)
{
	// The first candidate sets the category, and later ones of the same category can only turn the
	// preferred flag on. A string category replaces another one together with its flag, because a
	// preferred type of the replaced category says nothing about strings. The outputs are set only
	// if the list is not empty.
	bool		conflict = false;
	bool		first = true;

	for (FuncCandidateList c = candidates; c != nullptr; c = c->next)
	{
		char		category;
		bool		preferred;

		get_type_category_preferred(c->arg_types[i], &category, &preferred);
		if (first)
		{
			*slot_category = category;
			*slot_preferred = preferred;
			first = false;
		}
		else if (category == *slot_category)
			*slot_preferred |= preferred;
		else if (category == 'S')
		{
			*slot_category = category;
			*slot_preferred = preferred;
		}
		else
			conflict = true;
	}
	// The string category wins wherever it stands in the list: N, S, N records a conflict at the
	// third candidate but has settled on S, so it counts as resolved. N followed by D leaves N
	// with a conflict and fails.
	return !(conflict && *slot_category != 'S');
}

/*
 * Keeps the candidates that agree with the resolved categories at every
 * untyped input; the list stays as it was when none does.
 */
FuncCandidateList
keep_category_matches(FuncCandidateList candidates, int nargs, const Oid *input, const VqTypeCategory *slot_category,
					  const bool *slot_preferred, int *count)
{
	FuncCandidateList head = nullptr;
	FuncCandidateList last = nullptr;
	int			kept = 0;

	for (FuncCandidateList c = candidates; c != nullptr; c = c->next)
	{
		bool		keep = true;

		for (int i = 0; i < nargs && keep; i++)
		{
			// Known inputs have had their say in the scoring rounds of func_select_candidate.
			if (input[i] != type_oid::unknown)
				continue;

			char		category;
			bool		preferred;

			get_type_category_preferred(c->arg_types[i], &category, &preferred);
			// The category must match, and if some candidate takes the preferred type of that
			// category at this input, those taking another type of it are dropped.
			if (category != slot_category[i] || (slot_preferred[i] && !preferred))
				keep = false;
		}
		if (!keep)
			continue;
		if (last == nullptr)
			head = c;
		else
			last->next = c;
		last = c;
		kept++;
	}
	// Nothing was relinked in this case, so the list is intact, and *count is left alone because
	// the caller's earlier number still describes it.
	if (kept == 0)
		return candidates;
	last->next = nullptr;
	*count = kept;
	return head;
}

/* The field of a composite value named by a one-argument call, or null. */
Node *
SelectFieldOfComposite(ParseState *pstate, char *funcname, Node *arg, int location)
{
	TupleDesc	tupdesc = nullptr;

	/* The field's type is the one the row gives it once its untyped fields are text. */
	resolve_row_literals(pstate, arg);
	// Attribute number 0 is a reference to the whole row. The name is looked up among the columns
	// of the range table entry itself, so the result refers to the column directly rather than
	// through a FieldSelect over the row. A null result sends the caller on to the function
	// search.
	if (IsA(arg, Var) && reinterpret_cast<Var *>(arg)->varattno == 0)
	{
		Var		   *var = reinterpret_cast<Var *>(arg);
		RangeTblEntry *rte = GetRTEByRangeTablePosn(pstate, static_cast<int>(var->varno),
													static_cast<int>(var->varlevelsup));

		return scanRTEForColumn(pstate, rte, funcname, location);
	}
	// The bare record type does not say which fields it has, so the descriptor must be derived
	// from the expression: through the variable's origin for a Var, by describe_record_expr for
	// the rest. For a named type get_expr_result_type supplies it.
	if (IsA(arg, Var) && reinterpret_cast<Var *>(arg)->vartype == type_oid::record)
		tupdesc = expandRecordVariable(pstate, reinterpret_cast<Var *>(arg), 0);
	else if (exprType(arg) == type_oid::record)
		tupdesc = describe_record_expr(pstate, arg);
	else if (get_expr_result_type(arg, nullptr, &tupdesc) != TYPEFUNC_COMPOSITE)
		return nullptr;
	if (tupdesc == nullptr)
		return nullptr;

	for (int i = 0; i < tupdesc->natts; i++)
	{
		const AttributeRecord *att = tupdesc->attrs[i];

		// Dropped columns are skipped but keep their slot, which the field number below counts: in
		// a row of a, a dropped column and c, the field c has number 3.
		if (att->attisdropped || strcmp(att->attname, funcname) != 0)
			continue;

		FieldSelect *fselect = makeNode(FieldSelect);

		fselect->arg = reinterpret_cast<Expr *>(arg);
		fselect->fieldnum = static_cast<int16>(i + 1);
		// Type, typmod and collation come from the descriptor, so the selected field is typed like
		// the column it was taken from.
		fselect->resulttype = att->atttypid;
		fselect->resulttypmod = att->atttypmod;
		fselect->resultcollid = att->attcollation;
		return reinterpret_cast<Node *>(fselect);
	}
	return nullptr;
}

/* Whether a one-argument call may be the field notation's selection. */
bool
may_select_field(List *funcname, int nargs, Oid argtype, List *agg_order, bool agg_star, bool agg_distinct,
				 bool func_variadic, WindowDef *over, List *argnames)
{
	// Any decoration, name notation or schema-qualified name shows that a function is meant. The
	// catalog test on the type stands last, so it is reached only for calls that otherwise look
	// like a field selection.
	return nargs == 1 && agg_order == NIL && !agg_star && !agg_distinct && over == nullptr && !func_variadic &&
		argnames == NIL && list_length(funcname) == 1 &&
		(argtype == type_oid::record || is_composite_type(argtype));
}

/* The argument names of the call, checked: each once, none before a positional one. */
List *
collect_argument_names(ParseState *pstate, List *fargs)
{
	// Names are gathered in call order and point at the strings in the argument nodes. A non-empty
	// list also serves as the sign that a named argument has been seen: in f(1, b := 2, 3) the 3
	// is rejected because b is already listed.
	List	   *argnames = NIL;
	ListElement *lc;

	foreach(lc, fargs)
	{
		Node	   *arg = static_cast<Node *>(lfirst(lc));

		if (IsA(arg, NamedArgExpr))
		{
			NamedArgExpr *na = reinterpret_cast<NamedArgExpr *>(arg);
			ListElement *earlier;

			foreach(earlier, argnames)
			{
				if (strcmp(na->name, static_cast<char *>(lfirst(earlier))) == 0)
					ereport(ERROR,
							(errcode(ERRCODE_SYNTAX_ERROR),
							 errmsg("argument name \"%s\" used more than once", na->name),
							 parser_errposition(pstate, na->location)));
			}
			argnames = lappend(argnames, na->name);
		}
		else if (argnames != NIL)
			ereport(ERROR,
					(errcode(ERRCODE_SYNTAX_ERROR),
					 errmsg("positional argument cannot follow named argument"),
					 parser_errposition(pstate, exprLocation(arg))));
	}
	return argnames;
}

/* The errors of a call that did not resolve to one function. */
[[noreturn]] void
report_unresolved_call(ParseState *pstate, List *funcname, int nargs, List *argnames, const Oid *actual_arg_types,
					   FunctionDetailKind fdresult, List *agg_order, int location)
{
	// Used by all three messages below. More than one ORDER BY item earns its own hint because in
	// agg(x ORDER BY y, z) the z is read as a second sort key, not as an argument, so the lookup
	// is made with one argument only.
	const char *signature = func_signature_string(funcname, nargs, argnames, actual_arg_types);

	if (fdresult == FUNC_DETAIL_AMBIGUOUS)
		ereport(ERROR,
				(errcode(ERRCODE_AMBIGUOUS_FUNCTION),
				 errmsg("function %s is not unique", signature),
				 errhint("Could not choose a best candidate function. You might need to add explicit type casts."),
				 parser_errposition(pstate, location)));
	else if (list_length(agg_order) > 1)
		ereport(ERROR,
				(errcode(ERRCODE_UNDEFINED_FUNCTION),
				 errmsg("function %s does not exist", signature),
				 errhint("No aggregate function matches the given name and argument types. Perhaps you misplaced "
						 "ORDER BY; ORDER BY must appear after all regular arguments of the aggregate."),
				 parser_errposition(pstate, location)));
	else
		ereport(ERROR,
				(errcode(ERRCODE_UNDEFINED_FUNCTION),
				 errmsg("function %s does not exist", signature),
				 errhint("No function matches the given name and argument types. You might need to add explicit "
						 "type casts."),
				 parser_errposition(pstate, location)));
	__builtin_unreachable();
}

/* The aggregate-only decorations on a call of an ordinary function. */
void
check_ordinary_call(ParseState *pstate, List *funcname, bool agg_star, bool agg_distinct, List *agg_order,
					WindowDef *over, int location)
{
	// Reached only when the call resolved to a function that is neither aggregate nor window
	// function. The tests run in a fixed order and the first to fail is reported, so f(DISTINCT x)
	// OVER () complains about DISTINCT.
	const char *name = NameListToString(funcname);

	if (agg_star)
		ereport(ERROR,
				(errcode(ERRCODE_WRONG_OBJECT_TYPE),
				 errmsg("%s(*) specified, but %s is not an aggregate function", name, name),
				 parser_errposition(pstate, location)));
	if (agg_distinct)
		ereport(ERROR,
				(errcode(ERRCODE_WRONG_OBJECT_TYPE),
				 errmsg("DISTINCT specified, but %s is not an aggregate function", name),
				 parser_errposition(pstate, location)));
	if (agg_order != NIL)
		ereport(ERROR,
				(errcode(ERRCODE_WRONG_OBJECT_TYPE),
				 errmsg("ORDER BY specified, but %s is not an aggregate function", name),
				 parser_errposition(pstate, location)));
	if (over != nullptr)
		ereport(ERROR,
				(errcode(ERRCODE_WRONG_OBJECT_TYPE),
				 errmsg("OVER specified, but %s is not a window function nor an aggregate function", name),
				 parser_errposition(pstate, location)));
}

/* The last nvargs arguments folded into one array argument. */
List *
fold_variadic_arguments(ParseState *pstate, List *fargs, int nvargs)
{
	// For the arguments (a, 1, 2, 3) and nvargs 3, nkeep is 1 and the result is a followed by one
	// array of 1, 2, 3. nvargs must be at least 1, as the first folded argument is read below.
	const int	nkeep = list_length(fargs) - nvargs;
	// Copied before the truncation below, so that the array keeps its own list of elements.
	List	   *vargs = list_copy_tail(fargs, nkeep);
	Node	   *first = static_cast<Node *>(lfirst(list_head(vargs)));
	// The first element's type stands for all of them. This needs make_fn_arguments to have run
	// already, which casts each argument to its declared type.
	const Oid	element = exprType(first);
	const Oid	array = get_array_type(element);

	if (!OidIsValid(array))
		ereport(ERROR,
				(errcode(ERRCODE_UNDEFINED_OBJECT),
				 errmsg("could not find array type for data type %s", format_type_be(element)),
				 parser_errposition(pstate, exprLocation(first))));

	ArrayExpr  *newa = makeNode(ArrayExpr);

	newa->elements = vargs;
	newa->element_typeid = element;
	newa->array_typeid = array;
	newa->multidims = false;
	newa->location = exprLocation(first);
	// With nothing to keep, the result starts from an empty list and holds the array alone.
	fargs = nkeep > 0 ? list_truncate(fargs, nkeep) : NIL;
	return lappend(fargs, newa);
}

/* An aggregate called with neither arguments nor "*". */
[[noreturn]] void
parameterless_aggregate_error(ParseState *pstate, List *funcname, int location)
{
	ereport(ERROR,
			(errcode(ERRCODE_WRONG_OBJECT_TYPE),
			 errmsg("%s(*) must be used to call a parameterless aggregate function", NameListToString(funcname)),
			 parser_errposition(pstate, location)));
	__builtin_unreachable();
}

// Fills in the identity of the Aggref and rejects calls no aggregate supports, then leaves
// arguments, ORDER BY and DISTINCT to transformAggregateCall. The caller sends only calls without
// OVER here.
Node *
make_aggregate_call(ParseState *pstate, List *funcname, Oid funcid, Oid rettype, bool retset, List *fargs,
					List *argnames, List *agg_order, bool agg_star, bool agg_distinct, int location)
{
	Aggref	   *aggref = makeNode(Aggref);

	aggref->aggfnoid = funcid;
	aggref->aggtype = rettype;
	aggref->aggstar = agg_star;
	aggref->location = location;
	// An empty argument list is accepted only when written with the star, so count(*) passes and
	// count() does not.
	if (fargs == NIL && !agg_star)
		parameterless_aggregate_error(pstate, funcname, location);
	if (retset)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
				 errmsg("aggregates cannot return sets"),
				 parser_errposition(pstate, location)));
	if (argnames != NIL)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("aggregates cannot use named arguments"),
				 parser_errposition(pstate, location)));
	transformAggregateCall(pstate, aggref, fargs, agg_order, agg_distinct);
	return reinterpret_cast<Node *>(aggref);
}

// Handles true window functions as well as aggregates with an OVER clause; winagg tells the two
// apart in the node.
Node *
make_window_call(ParseState *pstate, List *funcname, FunctionDetailKind fdresult, Oid funcid, Oid rettype,
				 bool retset, List *fargs, List *agg_order, bool agg_star, bool agg_distinct, WindowDef *over,
				 int location)
{
	// An aggregate without OVER has gone to make_aggregate_call, so only a true window function
	// can fail here.
	if (over == nullptr)
		ereport(ERROR,
				(errcode(ERRCODE_WRONG_OBJECT_TYPE),
				 errmsg("window function call requires an OVER clause"),
				 parser_errposition(pstate, location)));

	WindowFunc *wfunc = makeNode(WindowFunc);

	wfunc->winfnoid = funcid;
	wfunc->wintype = rettype;
	wfunc->args = fargs;
	wfunc->winstar = agg_star;
	wfunc->winagg = fdresult == FUNC_DETAIL_AGGREGATE;
	wfunc->location = location;
	if (agg_distinct)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("DISTINCT is not implemented for window functions"),
				 parser_errposition(pstate, location)));
	// Limited to aggregates, since a true window function may well have no arguments.
	if (wfunc->winagg && fargs == NIL && !agg_star)
		parameterless_aggregate_error(pstate, funcname, location);
	if (agg_order != NIL)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("aggregate ORDER BY is not implemented for window functions"),
				 parser_errposition(pstate, location)));
	if (retset)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
				 errmsg("window functions cannot return sets"),
				 parser_errposition(pstate, location)));
	transformWindowFuncCall(pstate, wfunc, over);
	return reinterpret_cast<Node *>(wfunc);
}

/* The first candidate whose argument types are exactly these, or null. */
FuncCandidateList
exact_candidate(FuncCandidateList candidates, int nargs, const Oid *argtypes)
{
	// With no arguments the first candidate is taken and argtypes is not read, so it may be null.
	// Only the first nargs types are compared, so a candidate with further, defaulted parameters
	// can match too. The comparison is by OID: a domain does not match its base type here, nor an
	// untyped literal a text parameter.
	for (FuncCandidateList c = candidates; c != nullptr; c = c->next)
		if (nargs == 0 || memcmp(argtypes, c->arg_types, sizeof(Oid) * nargs) == 0)
			return c;
	return nullptr;
}

}							/* namespace */

// The arguments must be transformed already, as their types are read at once. With is_column set,
// a name that resolves to nothing, or to several functions equally well, gives null instead of an
// error, leaving the report to the caller.
Node *
ParseFuncOrColumn(ParseState *pstate, List *funcname, List *fargs, List *agg_order, bool agg_star,
				  bool agg_distinct, bool func_variadic, WindowDef *over, bool is_column, int location)
{
	// Checked before the loop below, which fills the fixed array without a test of its own.
	if (list_length(fargs) > VQ_FUNC_MAX_ARGS)
		too_many_arguments(pstate, location);

	/* The actual types; a void parameter is no argument (except in the field notation). */
	Oid			actual_arg_types[VQ_FUNC_MAX_ARGS];
	int			nargs = 0;
	List	   *kept = NIL;
	ListElement *lc;

	foreach(lc, fargs)
	{
		Node	   *arg = static_cast<Node *>(lfirst(lc));
		const Oid	argtype = exprType(arg);

		if (!is_column && argtype == type_oid::void_ && IsA(arg, Param))
			continue;
		// Built as a new list, so the caller's list keeps its cells; the argument nodes themselves
		// are shared.
		kept = lappend(kept, arg);
		actual_arg_types[nargs++] = argtype;
	}
	fargs = kept;

	List	   *argnames = collect_argument_names(pstate, fargs);

	// Tried before the function search, so a field wins over a function of the same name. The
	// first type is read only if there is an argument, because the array is not initialised.
	if (may_select_field(funcname, nargs, nargs > 0 ? actual_arg_types[0] : InvalidOid, agg_order, agg_star,
						 agg_distinct, func_variadic, over, argnames))
	{
		Node	   *field = SelectFieldOfComposite(pstate, strVal(lfirst(list_head(funcname))),
												   static_cast<Node *>(lfirst(list_head(fargs))), location);

		if (field != nullptr)
			return field;
	}

	Oid			funcid;
	Oid			rettype;
	bool		retset;
	int			nvargs;
	Oid		   *declared_arg_types;
	List	   *argdefaults;
	// A call marked VARIADIC passes the array itself, so expansion of the variadic parameter is
	// switched off for it. Defaults may be used in either case.
	const FunctionDetailKind fdresult =
		func_get_detail(funcname, fargs, argnames, nargs, actual_arg_types, !func_variadic, true, &funcid,
						&rettype, &retset, &nvargs, &declared_arg_types, &argdefaults);

	switch (fdresult)
	{
		case FUNC_DETAIL_ORDINARY:
			check_ordinary_call(pstate, funcname, agg_star, agg_distinct, agg_order, over, location);
			break;
		case FUNC_DETAIL_AGGREGATE:
		case FUNC_DETAIL_WINDOW:
			break;
		case FUNC_DETAIL_COERCION:
			// There is no function behind this call: rettype is the target type, and the single
			// argument is converted to it as an explicit cast.
			return coerce_type(pstate, static_cast<Node *>(lfirst(list_head(fargs))), actual_arg_types[0], rettype,
							   -1, COERCION_EXPLICIT, COERCE_EXPLICIT_CALL, location);
		case FUNC_DETAIL_NOT_FOUND:
		case FUNC_DETAIL_AMBIGUOUS:
			if (is_column)
				return nullptr;
			report_unresolved_call(pstate, funcname, nargs, argnames, actual_arg_types, fdresult, agg_order,
								   location);
	}

	/* The defaults' types follow the supplied ones; the expressions stay out of the argument list. */
	int			nargsplusdefs = nargs;

	foreach(lc, argdefaults)
	{
		// The check at the top covered the supplied arguments only; the defaults need room in the
		// same array.
		if (nargsplusdefs >= VQ_FUNC_MAX_ARGS)
			too_many_arguments(pstate, location);
		actual_arg_types[nargsplusdefs++] = exprType(static_cast<Node *>(lfirst(lc)));
	}

	// Comes before make_fn_arguments, which takes its cast targets from declared_arg_types. The
	// latter walks only fargs, so the defaults get no casts here.
	rettype = enforce_generic_type_consistency(actual_arg_types, declared_arg_types, nargsplusdefs, rettype, false);
	make_fn_arguments(pstate, fargs, actual_arg_types, declared_arg_types);

	// Arguments matched to a parameter of type "any" stay separate, since they need not share an
	// element type. After folding, the call has the same form as one written with VARIADIC, so the
	// flag is set to match.
	if (nvargs > 0 && declared_arg_types[nargs - 1] != type_oid::any)
	{
		fargs = fold_variadic_arguments(pstate, fargs, nvargs);
		func_variadic = true;
	}

	if (fdresult == FUNC_DETAIL_ORDINARY)
	{
		FuncExpr   *funcexpr = makeNode(FuncExpr);

		funcexpr->funcid = funcid;
		funcexpr->funcresulttype = rettype;
		funcexpr->funcretset = retset;
		funcexpr->funcvariadic = func_variadic;
		funcexpr->funcformat = COERCE_EXPLICIT_CALL;
		// Named arguments keep their NamedArgExpr wrappers, whose argnumber was set by
		// func_get_detail, and stand in call order.
		funcexpr->args = fargs;
		funcexpr->location = location;
		return reinterpret_cast<Node *>(funcexpr);
	}
	// The OVER clause decides for an aggregate; a true window function goes on to make_window_call
	// either way, which rejects a missing OVER.
	if (fdresult == FUNC_DETAIL_AGGREGATE && over == nullptr)
		return make_aggregate_call(pstate, funcname, funcid, rettype, retset, fargs, argnames, agg_order, agg_star,
								   agg_distinct, location);
	return make_window_call(pstate, funcname, fdresult, funcid, rettype, retset, fargs, agg_order, agg_star,
							agg_distinct, over, location);
}

// Tries an exact match, then a coercion written as a call, then the implicitly coercible
// candidates. *true_typeids is not a fresh array: it points into the chosen candidate or, for a
// coercion, at the caller's own argtypes, so changing it changes those. The outputs are reset
// first and hold no function unless an ordinary, aggregate or window function is returned.
FunctionDetailKind
func_get_detail(List *funcname, List *fargs, List *fargnames, int nargs, Oid *argtypes, bool expand_variadic,
				bool expand_defaults, Oid *funcid, Oid *rettype, bool *retset, int *variadic_count,
				Oid **true_typeids, List **argdefaults)
{
	*funcid = InvalidOid;
	*rettype = InvalidOid;
	*retset = false;
	*variadic_count = 0;
	*true_typeids = nullptr;
	// A null argdefaults means the caller does not want the expressions; they are then not read at
	// all.
	if (argdefaults != nullptr)
		*argdefaults = NIL;

	FuncCandidateList raw_candidates =
		FuncnameGetCandidates(funcname, nargs, fargnames, expand_variadic, expand_defaults);
	FuncCandidateList best = exact_candidate(raw_candidates, nargs, argtypes);

	if (best == nullptr)
	{
		// Stands between the exact and the inexact match: a function with exactly these argument
		// types beats the coercion, but one reachable only through implicit casts does not. A
		// named argument rules the coercion out.
		if (nargs == 1 && fargs != NIL && fargnames == NIL)
		{
			const Oid	target = LookupCoercionTargetType(funcname);

			if (OidIsValid(target) &&
				is_coercion_call(static_cast<Node *>(lfirst(list_head(fargs))), argtypes[0], target))
			{
				*rettype = target;
				*true_typeids = argtypes;
				return FUNC_DETAIL_COERCION;
			}
		}

		FuncCandidateList current = nullptr;
		// This relinks the candidates, so raw_candidates must not be walked afterwards.
		const int	ncandidates = func_match_argtypes(nargs, argtypes, raw_candidates, &current);

		if (ncandidates == 0)
			return FUNC_DETAIL_NOT_FOUND;
		best = ncandidates == 1 ? current : func_select_candidate(nargs, argtypes, current);
		if (best == nullptr)
			return FUNC_DETAIL_AMBIGUOUS;
	}

	// A candidate without a valid OID cannot be called and is reported as ambiguous, even if its
	// types match exactly.
	if (!OidIsValid(best->oid))
		return FUNC_DETAIL_AMBIGUOUS;

	/* A VARIADIC-marked call in named notation must name the variadic parameter last. */
	if (fargnames != NIL && !expand_variadic && nargs > 0 && best->arg_positions != nullptr &&
		best->arg_positions[nargs - 1] != nargs - 1)
		return FUNC_DETAIL_NOT_FOUND;

	*funcid = best->oid;
	*variadic_count = best->variadic_count;
	*true_typeids = best->arg_types;

	// Records which parameter each named argument fills. For f(a, b, c) called as f(1, c := 3),
	// the second argument gets argnumber 2. The index advances over positional arguments too, as
	// arg_positions has an entry for each.
	if (fargnames != NIL && best->arg_positions != nullptr)
	{
		int			i = 0;
		ListElement *lc;

		foreach(lc, fargs)
		{
			Node	   *arg = static_cast<Node *>(lfirst(lc));

			if (IsA(arg, NamedArgExpr))
				reinterpret_cast<NamedArgExpr *>(arg)->argnumber = best->arg_positions[i];
			i++;
		}
	}

	// The row is read in any case for the return type and the kind of function; the defaults are
	// parsed only when this candidate leaves some parameters to them.
	const bool	want_defaults = argdefaults != nullptr && best->default_count > 0;
	const ProcFacts facts = read_proc_facts(best->oid, want_defaults);

	*rettype = facts.rettype;
	*retset = facts.retset;
	if (want_defaults)
		*argdefaults = select_defaults(facts, best, fargnames != NIL);

	if (facts.isagg)
		return FUNC_DETAIL_AGGREGATE;
	if (facts.iswindow)
		return FUNC_DETAIL_WINDOW;
	return FUNC_DETAIL_ORDINARY;
}

// Moves the candidates that accept the inputs by implicit coercion onto a new list and returns
// their number. Each is pushed at the front, so the order is reversed: if A and C of A, B, C pass,
// the result is C, A. The raw list is used up in the process.
int
func_match_argtypes(int nargs, Oid *input_typeids, FuncCandidateList raw_candidates, FuncCandidateList *candidates)
{
	int			ncandidates = 0;

	*candidates = nullptr;
	for (FuncCandidateList c = raw_candidates, next; c != nullptr; c = next)
	{
		// Saved first, because c->next is overwritten when the candidate is moved.
		next = c->next;
		if (can_coerce_type(nargs, input_typeids, c->arg_types, COERCION_IMPLICIT))
		{
			c->next = *candidates;
			*candidates = c;
			ncandidates++;
		}
	}
	return ncandidates;
}

// Each round narrows the survivors of the one before and stops once a single one is left; null
// means no winner. For the inputs (integer, unknown) and the candidates (integer, integer) and
// (integer, text), both scoring rounds tie at 1. The untyped slot then sees a numeric and a string
// category, string wins, and (integer, text) is chosen.
FuncCandidateList
func_select_candidate(int nargs, Oid *input_typeids, FuncCandidateList candidates)
{
	if (nargs > VQ_FUNC_MAX_ARGS)
		too_many_arguments(nullptr, -1);

	/* Domains are compared by their base types; untyped inputs are counted. */
	Oid			input_base[VQ_FUNC_MAX_ARGS];
	VqTypeCategory input_category[VQ_FUNC_MAX_ARGS];
	int			nunknowns = 0;

	for (int i = 0; i < nargs; i++)
	{
		if (input_typeids[i] == type_oid::unknown)
		{
			input_base[i] = type_oid::unknown;
			input_category[i] = 0;
			nunknowns++;
		}
		else
		{
			input_base[i] = getBaseType(input_typeids[i]);
			input_category[i] = TypeCategory(input_base[i]);
		}
	}

	int			ncandidates;

	/* Most known inputs matching exactly. */
	candidates = keep_best(candidates, &ncandidates, [&](FuncCandidateList c) {
		// Untyped inputs score nothing, so they cannot favour a candidate in this round or the
		// next.
		int			n = 0;

		for (int i = 0; i < nargs; i++)
			if (input_base[i] != type_oid::unknown && input_base[i] == c->arg_types[i])
				n++;
		return n;
	});
	if (ncandidates == 1)
		return candidates;

	/* Most known inputs matching exactly or by the preferred type of their category. */
	candidates = keep_best(candidates, &ncandidates, [&](FuncCandidateList c) {
		// An exact match and a preferred type count the same here; exact matches had precedence in
		// the round above.
		int			n = 0;

		for (int i = 0; i < nargs; i++)
			if (input_base[i] != type_oid::unknown &&
				(input_base[i] == c->arg_types[i] || IsPreferredType(input_category[i], c->arg_types[i])))
				n++;
		return n;
	});
	if (ncandidates == 1)
		return candidates;

	// The remaining rounds work only from untyped inputs, so without any the tie stands.
	if (nunknowns == 0)
		return nullptr;

	/* The untyped inputs: the category the candidates agree on, a string one winning a conflict. */
	VqTypeCategory slot_category[VQ_FUNC_MAX_ARGS] = {};
	bool		slot_preferred[VQ_FUNC_MAX_ARGS] = {};
	bool		resolved = true;

	// Stops at the first slot that stays in conflict. The category filter needs an answer for
	// every untyped slot, so it is then skipped altogether.
	for (int i = 0; i < nargs && resolved; i++)
		if (input_base[i] == type_oid::unknown)
			resolved = resolve_unknown_slot(candidates, i, &slot_category[i], &slot_preferred[i]);

	if (resolved)
	{
		candidates = keep_category_matches(candidates, nargs, input_base, slot_category, slot_preferred,
										   &ncandidates);
		if (ncandidates == 1)
			return candidates;
	}

	/* Last: all known inputs of one type, the untyped ones taken to be of it too. */
	if (nunknowns < nargs)
	{
		// Applies only if there is at least one known input. For (integer, unknown) and the
		// candidates (integer, integer) and (integer, date) the categories conflict without a
		// string, but treating both inputs as integer leaves only the first, provided integer does
		// not coerce implicitly to date.
		Oid			known = InvalidOid;

		for (int i = 0; i < nargs; i++)
		{
			if (input_base[i] == type_oid::unknown)
				continue;
			// The first known input sets the type, and one that differs ends the search. Base
			// types are compared, so a domain and its base type agree.
			if (!OidIsValid(known))
				known = input_base[i];
			else if (input_base[i] != known)
				return nullptr;
		}

		Oid			as_known[VQ_FUNC_MAX_ARGS];

		for (int i = 0; i < nargs; i++)
			as_known[i] = known;

		FuncCandidateList winner = nullptr;
		int			passed = 0;

		for (FuncCandidateList c = candidates; c != nullptr; c = c->next)
		{
			if (can_coerce_type(nargs, as_known, c->arg_types, COERCION_IMPLICIT))
			{
				winner = c;
				passed++;
			}
		}
		// Exactly one must pass; none or several leave the call ambiguous.
		if (passed == 1)
		{
			// Cut off from the rest, so the result is a list of one, as in the earlier rounds.
			winner->next = nullptr;
			return winner;
		}
	}
	return nullptr;
}

// Casts arguments in place where the actual and declared types differ. Both arrays must have an
// entry for each list element, in list order; entries beyond the list, such as those of defaults,
// are ignored.
void
make_fn_arguments(ParseState *pstate, List *fargs, Oid *actual_arg_types, Oid *declared_arg_types)
{
	int			i = 0;
	ListElement *lc;

	foreach(lc, fargs)
	{
		if (actual_arg_types[i] != declared_arg_types[i])
		{
			Node	   *node = static_cast<Node *>(lfirst(lc));

			if (IsA(node, NamedArgExpr))
			{
				NamedArgExpr *na = reinterpret_cast<NamedArgExpr *>(node);

				// The cast goes inside the wrapper, so the argument keeps its name and position; a
				// positional argument is replaced in its list cell instead.
				na->arg = reinterpret_cast<Expr *>(
					coerce_type(pstate, reinterpret_cast<Node *>(na->arg), actual_arg_types[i],
								declared_arg_types[i], -1, COERCION_IMPLICIT, COERCE_IMPLICIT_CAST, -1));
			}
			else
				lfirst(lc) = coerce_type(pstate, node, actual_arg_types[i], declared_arg_types[i], -1,
										 COERCION_IMPLICIT, COERCE_IMPLICIT_CAST, -1);
		}
		i++;
	}
}

// Writes positional types first, then the named ones as "name := type". Three arguments with the
// single name c give, for example, f(integer, text, c := date). The returned string is the
// buffer's own allocation.
const char *
funcname_signature_string(const char *funcname, int nargs, List *argnames, const Oid *argtypes)
{
	StringInfoData buf;
	// Names belong to the last arguments, which collect_argument_names ensures, so the first named
	// one has this index.
	const int	numposargs = nargs - list_length(argnames);
	ListElement *name = list_head(argnames);

	initStringInfo(&buf);
	appendStringInfo(&buf, "%s(", funcname);
	for (int i = 0; i < nargs; i++)
	{
		if (i > 0)
			appendStringInfoString(&buf, ", ");
		if (i >= numposargs && name != nullptr)
		{
			appendStringInfo(&buf, "%s := ", static_cast<char *>(lfirst(name)));
			name = lnext(name);
		}
		appendStringInfoString(&buf, format_type_be(argtypes[i]));
	}
	appendStringInfoChar(&buf, ')');
	return buf.data;
}

const char *
func_signature_string(List *funcname, int nargs, List *argnames, const Oid *argtypes)
{
	return funcname_signature_string(NameListToString(funcname), nargs, argnames, argtypes);
}

// No variadic or default expansion and no coercion is tried: the types must be the declared ones.
// argtypes may be null if nargs is 0.
Oid
LookupFuncName(List *funcname, int nargs, const Oid *argtypes, bool noError)
{
	FuncCandidateList candidate = exact_candidate(FuncnameGetCandidates(funcname, nargs, NIL, false, false), nargs,
												  argtypes);

	if (candidate != nullptr)
		return candidate->oid;
	if (!noError)
		ereport(ERROR,
				(errcode(ERRCODE_UNDEFINED_FUNCTION),
				 errmsg("function %s does not exist", func_signature_string(funcname, nargs, NIL, argtypes))));
	return InvalidOid;
}

namespace
{

/* The OIDs of a list of parsed type names, at most VQ_FUNC_MAX_ARGS of them. */
int
type_names_to_oids(List *type_names, Oid *argoids)
{
	const int	nargs = list_length(type_names);

	// Must precede the loop, as callers pass arrays of VQ_FUNC_MAX_ARGS entries.
	if (nargs > VQ_FUNC_MAX_ARGS)
		too_many_declared_arguments();

	int			i = 0;
	ListElement *lc;

	foreach(lc, type_names)
		argoids[i++] = LookupTypeNameOid(static_cast<const TypeName *>(lfirst(lc)));
	return nargs;
}

}							/* namespace */

// noError covers only a function that is not found. A type name that does not exist raises an
// error from LookupTypeNameOid in either case.
Oid
LookupFuncNameTypeNames(List *funcname, List *argtypes, bool noError)
{
	Oid			argoids[VQ_FUNC_MAX_ARGS];
	const int	nargs = type_names_to_oids(argtypes, argoids);

	return LookupFuncName(funcname, nargs, argoids, noError);
}

// Finds a function by its exact types and then requires it to be an aggregate. With noError set,
// both a missing function and one of another kind give InvalidOid, so the caller cannot tell them
// apart.
Oid
LookupAggNameTypeNames(List *aggname, List *argtypes, bool noError)
{
	Oid			argoids[VQ_FUNC_MAX_ARGS];
	const int	nargs = type_names_to_oids(argtypes, argoids);
	FuncCandidateList candidate = exact_candidate(FuncnameGetCandidates(aggname, nargs, NIL, false, false), nargs,
												  argoids);

	if (candidate == nullptr)
	{
		if (noError)
			return InvalidOid;
		// An aggregate without arguments is written with a star, so the message shows it that way
		// rather than as empty parentheses.
		if (nargs == 0)
			ereport(ERROR,
					(errcode(ERRCODE_UNDEFINED_FUNCTION),
					 errmsg("aggregate %s(*) does not exist", NameListToString(aggname))));
		else
			ereport(ERROR,
					(errcode(ERRCODE_UNDEFINED_FUNCTION),
					 errmsg("aggregate %s does not exist", func_signature_string(aggname, nargs, NIL, argoids))));
	}

	const Oid	oid = candidate->oid;

	// The defaults are not needed to learn the kind of function, so they are not read.
	if (!read_proc_facts(oid, false).isagg)
	{
		if (noError)
			return InvalidOid;
		ereport(ERROR,
				(errcode(ERRCODE_WRONG_OBJECT_TYPE),
				 errmsg("function %s is not an aggregate", func_signature_string(aggname, nargs, NIL, argoids))));
	}
	return oid;
}

// Unlike LookupCoercionTargetType, this does not look at typisdefined or typtype, so it does not
// itself turn away shell or composite types.
Oid
LookupTypeNameOid(const TypeName *typeName)
{
	HeapTuple	tup = LookupTypeName(nullptr, typeName, nullptr);

	if (tup == nullptr)
		ereport(ERROR,
				(errcode(ERRCODE_UNDEFINED_OBJECT),
				 errmsg("type \"%s\" does not exist", TypeNameToString(typeName))));

	const Oid	typoid = typeTypeId(tup);

	ReleaseSysCache(tup);
	return typoid;
}
