/*
 * parse_oper.cpp
 *	  Operator resolution and the operator lookup cache.
 *
 * An operator is found by its (possibly qualified) name and operand types:
 * an exact match along the search path first, else the implicitly
 * coercible candidates of its kind through the same heuristics as
 * functions (parse_func.cpp).  Successful lookups are remembered in a
 * process-local hash table keyed by the name, the operand types and the
 * active search path, so that repeating the same lookup under the same
 * path is one probe plus one catalog-cache fetch.  The key is hashed and
 * compared as raw bytes: it is zero-filled before it is set.  Any
 * invalidation of the operator or cast caches empties the table, since a
 * new operator or cast can change what an earlier lookup would choose;
 * the search path needs none because it is part of the key.
 *
 * Also the analysed operator calls (OpExpr, ScalarArrayOpExpr), the exact
 * lookups of the schema commands, and the ordering and equality operators
 * of a type.
 */
#include "vortaq.h"

#include "parser/parse_oper.h"

#include <cstddef>
#include <cstring>

#include "access/hash.h"
#include "catalog/namespace.h"
#include "catalog/vq_operator.h"
#include "catalog/vq_syscache_table.h"
#include "catalog/vq_type_oids.h"
#include "lib/stringinfo.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "nodes/vq_list.h"
#include "parser/parse_coerce.h"
#include "parser/parse_func.h"
#include "parser/parse_type.h"
#include "utils/builtins.h"
#include "utils/errcodes.h"
#include "utils/hsearch.h"
#include "utils/inval.h"
#include "utils/lsyscache_funcs.h"
#include "utils/lsyscache_types.h"
#include "utils/syscache.h"
#include "utils/typcache.h"

namespace
{

/* Search-path slots of a cache key; a longer path makes the key unusable. */
constexpr int kOperatorKeyPathSlots = 16;

/* The lookup cache's initial room. */
constexpr int kOperatorCacheSize = 256;

/*
 * The key of the operator lookup cache: hashed and compared as raw bytes,
 * so it is zero-filled before it is set.
 */
struct OperatorLookupKey
{
	char		name[NAMEDATALEN];	/* last component of the name, NUL-terminated */
	Oid			left_type;		/* 0 for a prefix operator */
	Oid			right_type;		/* 0 for a postfix operator */
	Oid			search_path[kOperatorKeyPathSlots]; /* for a qualified name only the first slot: its schema */
};

struct OperatorCacheEntry
{
	OperatorLookupKey key;
	Oid			operator_oid;
};

static_assert(offsetof(OperatorLookupKey, search_path) == offsetof(OperatorLookupKey, left_type) + 2 * sizeof(Oid),
			  "the operand types and the search path are one run of OIDs");

/*
 * The hash of a key: of its name's bytes and of the run of OIDs from the
 * left operand type to the last search-path slot in use.  It reads only
 * the key, so equal keys hash alike; the bytes it skips are the zeros
 * after the name and after the path, which would only make it slower.
 */
uint32
operator_key_hash(const void *key, Size keysize)
{
	const auto *k = static_cast<const OperatorLookupKey *>(key);
	int			used_slots = 0;

	Assert(keysize == sizeof(OperatorLookupKey));
	while (used_slots < kOperatorKeyPathSlots && OidIsValid(k->search_path[used_slots]))
		used_slots++;

	const uint32 name_hash = hash_any(k->name, static_cast<int>(strlen(k->name)));
	const uint32 oids_hash = hash_any(&k->left_type, static_cast<int>((2 + used_slots) * sizeof(Oid)));

	return name_hash ^ ((oids_hash << 7) | (oids_hash >> 25));
}

DynaHashTable *operator_cache = nullptr;
uint64		operator_cache_hits = 0;

const FormData_vq_operator *
operator_form(HeapTuple tup)
{
	return vq_row_fixed_part<FormData_vq_operator>(tup);
}

/* The key of a lookup; false when the search path is too long to be part of it. */
bool
build_operator_cache_key(List *opname, Oid ltypeId, Oid rtypeId, OperatorLookupKey *key)
{
	char	   *schemaname;
	char	   *opername;

	memset(key, 0, sizeof(*key));
	DeconstructQualifiedName(opname, &schemaname, &opername);
	memcpy(key->name, opername, Min(strlen(opername), static_cast<size_t>(NAMEDATALEN - 1)));
	key->left_type = ltypeId;
	key->right_type = rtypeId;
	if (schemaname != nullptr)
	{
		key->search_path[0] = LookupExplicitNamespace(schemaname, false);
		return true;
	}
	return fetch_search_path_array(key->search_path, kOperatorKeyPathSlots) <= kOperatorKeyPathSlots;
}

}								/* namespace */

/* Empties the lookup cache: a new operator or cast may change any earlier answer. */
void
InvalidateOprCacheCallBack(Datum arg, int cacheid, uint32 hashvalue)
{
	if (operator_cache == nullptr)
		return;

	DynaHashScan scan;
	OperatorCacheEntry *entry;

	hash_seq_init(&scan, operator_cache);
	while ((entry = static_cast<OperatorCacheEntry *>(hash_seq_search(&scan))) != nullptr)
	{
		if (hash_search(operator_cache, &entry->key, HASH_ACTION_REMOVE, nullptr) == nullptr)
			elog(ERROR, "hash table corrupted");
	}
}

namespace
{

/* The cached operator of the key, or 0; creates the table on first use. */
Oid
probe_operator_cache(const OperatorLookupKey *key)
{
	if (operator_cache == nullptr)
	{
		DynaHashControl ctl;

		memset(&ctl, 0, sizeof(ctl));
		ctl.key_size = sizeof(OperatorLookupKey);
		ctl.entry_size = sizeof(OperatorCacheEntry);
		ctl.hash = operator_key_hash;
		operator_cache = hash_create("Operator lookup cache", kOperatorCacheSize, &ctl,
									 DHC_ENTRY_SIZES | DHC_HASH_FUNCTION);
		/* Operator and cast changes reach InvalidateOprCacheCallBack through the kept answers' table. */
	}

	auto	   *entry = static_cast<OperatorCacheEntry *>(hash_search(operator_cache, key, HASH_ACTION_FIND, nullptr));

	return entry != nullptr ? entry->operator_oid : InvalidOid;
}

void
remember_operator_in_cache(const OperatorLookupKey *key, Oid opr_oid)
{
	auto	   *entry = static_cast<OperatorCacheEntry *>(hash_search(operator_cache, key, HASH_ACTION_ENTER, nullptr));

	entry->operator_oid = opr_oid;
}

/* The cached operator's row when the key is usable, its entry there and its row still exists. */
HeapTuple
cached_operator(bool key_ok, const OperatorLookupKey *key)
{
	if (!key_ok)
		return nullptr;

	const Oid	opr_oid = probe_operator_cache(key);

	if (!OidIsValid(opr_oid))
		return nullptr;

	HeapTuple	tup = SearchSysCache(OperatorByOid, ObjectIdGetDatum(opr_oid));

	if (tup != nullptr)
		operator_cache_hits++;
	return tup;
}

/*
 * Exact infix match; an untyped operand takes the other one's type, and
 * when that type is a domain the base type is tried on both sides.
 */
Oid
lookup_exact_infix_operator(List *opname, Oid arg1, Oid arg2)
{
	bool		was_unknown = false;

	if (arg1 == type_oid::unknown && arg2 != type_oid::unknown)
	{
		arg1 = arg2;
		was_unknown = true;
	}
	else if (arg2 == type_oid::unknown && arg1 != type_oid::unknown)
	{
		arg2 = arg1;
		was_unknown = true;
	}

	Oid			result = OpernameGetOprid(opname, arg1, arg2);

	if (!OidIsValid(result) && was_unknown)
	{
		const Oid	base = getBaseType(arg1);

		if (base != arg1)
			result = OpernameGetOprid(opname, base, base);
	}
	return result;
}

/* Resolution among the candidates of one kind, for one or two inputs. */
FunctionDetailKind
choose_operator_candidate(int nargs, Oid *input_types, FuncCandidateList candidates, Oid *operOid)
{
	FuncCandidateList current = nullptr;
	const int	ncandidates = func_match_argtypes(nargs, input_types, candidates, &current);

	*operOid = InvalidOid;
	if (ncandidates == 0)
		return FUNC_DETAIL_NOT_FOUND;

	FuncCandidateList best = ncandidates == 1 ? current : func_select_candidate(nargs, input_types, current);

	if (best == nullptr)
		return FUNC_DETAIL_AMBIGUOUS;
	*operOid = best->oid;
	return FUNC_DETAIL_ORDINARY;
}

/* "left op right" for the messages, without the sides the kind lacks. */
char *
operator_signature_text(List *op, char oprkind, Oid arg1, Oid arg2)
{
	StringInfoData buf;

	initStringInfo(&buf);
	if (oprkind != 'l')
		appendStringInfo(&buf, "%s ", format_type_be(arg1));
	appendStringInfoString(&buf, NameListToString(op));
	if (oprkind != 'r')
		appendStringInfo(&buf, " %s", format_type_be(arg2));
	return buf.data;
}

[[noreturn]] void
op_error(ParseState *pstate, List *op, char oprkind, Oid arg1, Oid arg2, FunctionDetailKind fdresult, int location)
{
	if (fdresult == FUNC_DETAIL_AMBIGUOUS)
		ereport(ERROR,
				(errcode(ERRCODE_AMBIGUOUS_FUNCTION),
				 errmsg("operator is not unique: %s", operator_signature_text(op, oprkind, arg1, arg2)),
				 errhint("Could not choose a best candidate operator. You might need to add explicit type casts."),
				 parser_errposition(pstate, location)));
	else
		ereport(ERROR,
				(errcode(ERRCODE_UNDEFINED_FUNCTION),
				 errmsg("operator does not exist: %s", operator_signature_text(op, oprkind, arg1, arg2)),
				 errhint("No operator matches the given name and argument type(s). You might need to add explicit "
						 "type casts."),
				 parser_errposition(pstate, location)));
	__builtin_unreachable();
}

/*
 * The lookup of one kind: 'b' infix, 'r' postfix (operand on the left),
 * 'l' prefix (operand on the right); the missing side is 0.  The cache
 * first, then an exact match, then the candidates of that kind; a found
 * operator is remembered under a usable key.
 */
HeapTuple
lookup_operator(ParseState *pstate, List *op, char oprkind, Oid left, Oid right, bool noError, int location)
{
	OperatorLookupKey key;
	const bool	key_ok = build_operator_cache_key(op, left, right, &key);
	HeapTuple	tup = cached_operator(key_ok, &key);

	if (tup != nullptr)
		return tup;

	FunctionDetailKind fdresult = FUNC_DETAIL_NOT_FOUND;
	Oid			operOid = oprkind == 'b' ? lookup_exact_infix_operator(op, left, right) : OpernameGetOprid(op, left, right);

	if (!OidIsValid(operOid))
	{
		FuncCandidateList candidates = OpernameGetCandidates(op, oprkind);
		Oid			inputs[2];
		int			nargs = 1;

		if (oprkind == 'b')
		{
			inputs[0] = OidIsValid(left) ? left : right;
			inputs[1] = OidIsValid(right) ? right : left;
			nargs = 2;
		}
		else
			inputs[0] = oprkind == 'r' ? left : right;
		/* A prefix operator's operand is its right one: compare the input with that. */
		if (oprkind == 'l')
			for (FuncCandidateList c = candidates; c != nullptr; c = c->next)
				c->arg_types[0] = c->arg_types[1];
		if (candidates != nullptr)
			fdresult = choose_operator_candidate(nargs, inputs, candidates, &operOid);
	}

	tup = OidIsValid(operOid) ? SearchSysCache(OperatorByOid, ObjectIdGetDatum(operOid)) : nullptr;
	if (tup != nullptr)
	{
		if (key_ok)
			remember_operator_in_cache(&key, operOid);
	}
	else if (!noError)
		op_error(pstate, op, oprkind, left, right, fdresult, location);
	return tup;
}

[[noreturn]] void
shell_error(ParseState *pstate, List *opname, const FormData_vq_operator *opform, int location)
{
	ereport(ERROR,
			(errcode(ERRCODE_UNDEFINED_FUNCTION),
			 errmsg("operator is only a shell: %s",
					operator_signature_text(opname, opform->oprkind, opform->oprleft, opform->oprright)),
			 parser_errposition(pstate, location)));
	__builtin_unreachable();
}

bool
is_polymorphic_type(Oid typid)
{
	return typid == type_oid::anyarray || typid == type_oid::anyelement || typid == type_oid::anynonarray ||
		typid == type_oid::anyenum || typid == type_oid::anyrange;
}

}							/* namespace */

HeapTuple
oper(ParseState *pstate, List *opname, Oid ltypeId, Oid rtypeId, bool noError, int location)
{
	return lookup_operator(pstate, opname, 'b', ltypeId, rtypeId, noError, location);
}

HeapTuple
right_oper(ParseState *pstate, List *op, Oid arg, bool noError, int location)
{
	return lookup_operator(pstate, op, 'r', arg, InvalidOid, noError, location);
}

HeapTuple
left_oper(ParseState *pstate, List *op, Oid arg, bool noError, int location)
{
	return lookup_operator(pstate, op, 'l', InvalidOid, arg, noError, location);
}

HeapTuple
compatible_oper(ParseState *pstate, List *op, Oid arg1, Oid arg2, bool noError, int location)
{
	HeapTuple	optup = oper(pstate, op, arg1, arg2, noError, location);

	if (optup == nullptr)
		return nullptr;

	const FormData_vq_operator *opform = operator_form(optup);

	if (IsBinaryCoercible(arg1, opform->oprleft) && IsBinaryCoercible(arg2, opform->oprright))
		return optup;

	ReleaseSysCache(optup);
	if (!noError)
		ereport(ERROR,
				(errcode(ERRCODE_UNDEFINED_FUNCTION),
				 errmsg("operator requires run-time type coercion: %s", operator_signature_text(op, 'b', arg1, arg2)),
				 parser_errposition(pstate, location)));
	return nullptr;
}

Oid
compatible_oper_opid(List *op, Oid arg1, Oid arg2, bool noError)
{
	HeapTuple	optup = compatible_oper(nullptr, op, arg1, arg2, noError, -1);

	if (optup == nullptr)
		return InvalidOid;

	const Oid	result = oprid(optup);

	ReleaseSysCache(optup);
	return result;
}

Oid
oprid(HeapTuple op)
{
	return HeapTupleGetOid(op);
}

Oid
oprfuncid(HeapTuple op)
{
	return operator_form(op)->oprcode;
}

Oid
LookupOperName(ParseState *pstate, List *opername, Oid oprleft, Oid oprright, bool noError, int location)
{
	const Oid	result = OpernameGetOprid(opername, oprleft, oprright);

	if (OidIsValid(result))
		return result;
	if (!noError)
	{
		const char	oprkind = !OidIsValid(oprleft) ? 'l' : !OidIsValid(oprright) ? 'r' : 'b';

		ereport(ERROR,
				(errcode(ERRCODE_UNDEFINED_FUNCTION),
				 errmsg("operator does not exist: %s", operator_signature_text(opername, oprkind, oprleft, oprright)),
				 parser_errposition(pstate, location)));
	}
	return InvalidOid;
}

Oid
LookupOperNameTypeNames(ParseState *pstate, List *opername, TypeName *oprleft, TypeName *oprright, bool noError,
						int location)
{
	const Oid	leftoid = oprleft != nullptr ? typenameTypeId(pstate, oprleft) : InvalidOid;
	const Oid	rightoid = oprright != nullptr ? typenameTypeId(pstate, oprright) : InvalidOid;

	return LookupOperName(pstate, opername, leftoid, rightoid, noError, location);
}

Expr *
make_op(ParseState *pstate, List *opname, Node *ltree, Node *rtree, int location)
{
	Oid			actual_arg_types[2];
	Oid			declared_arg_types[2];
	int			nargs;
	List	   *args;
	HeapTuple	tup;

	if (rtree == nullptr)
		tup = right_oper(pstate, opname, exprType(ltree), false, location);
	else if (ltree == nullptr)
		tup = left_oper(pstate, opname, exprType(rtree), false, location);
	else
		tup = oper(pstate, opname, exprType(ltree), exprType(rtree), false, location);

	const FormData_vq_operator *opform = operator_form(tup);

	if (!OidIsValid(opform->oprcode))
		shell_error(pstate, opname, opform, location);

	if (rtree == nullptr)
	{
		args = lappend(NIL, ltree);
		actual_arg_types[0] = exprType(ltree);
		declared_arg_types[0] = opform->oprleft;
		nargs = 1;
	}
	else if (ltree == nullptr)
	{
		args = lappend(NIL, rtree);
		actual_arg_types[0] = exprType(rtree);
		declared_arg_types[0] = opform->oprright;
		nargs = 1;
	}
	else
	{
		args = lappend(lappend(NIL, ltree), rtree);
		actual_arg_types[0] = exprType(ltree);
		actual_arg_types[1] = exprType(rtree);
		declared_arg_types[0] = opform->oprleft;
		declared_arg_types[1] = opform->oprright;
		nargs = 2;
	}

	const Oid	rettype =
		enforce_generic_type_consistency(actual_arg_types, declared_arg_types, nargs, opform->oprresult, false);

	make_fn_arguments(pstate, args, actual_arg_types, declared_arg_types);

	OpExpr	   *result = makeNode(OpExpr);

	result->opno = oprid(tup);
	result->opfuncid = opform->oprcode;
	result->opresulttype = rettype;
	result->opretset = get_func_retset(opform->oprcode);
	result->args = args;
	result->location = location;
	ReleaseSysCache(tup);
	return reinterpret_cast<Expr *>(result);
}

Expr *
make_scalar_array_op(ParseState *pstate, List *opname, bool useOr, Node *ltree, Node *rtree, int location)
{
	const Oid	ltype = exprType(ltree);
	const Oid	atype = exprType(rtree);
	Oid			rtype = type_oid::unknown;

	if (atype != type_oid::unknown)
	{
		rtype = get_base_element_type(atype);
		if (!OidIsValid(rtype))
			ereport(ERROR,
					(errcode(ERRCODE_WRONG_OBJECT_TYPE),
					 errmsg("op ANY/ALL (array) requires array on right side"),
					 parser_errposition(pstate, location)));
	}

	HeapTuple	tup = oper(pstate, opname, ltype, rtype, false, location);
	const FormData_vq_operator *opform = operator_form(tup);

	if (!OidIsValid(opform->oprcode))
		shell_error(pstate, opname, opform, location);

	Oid			actual_arg_types[2] = {ltype, rtype};
	Oid			declared_arg_types[2] = {opform->oprleft, opform->oprright};
	const Oid	rettype =
		enforce_generic_type_consistency(actual_arg_types, declared_arg_types, 2, opform->oprresult, false);

	if (rettype != type_oid::bool_)
		ereport(ERROR,
				(errcode(ERRCODE_WRONG_OBJECT_TYPE),
				 errmsg("op ANY/ALL (array) requires operator to yield boolean"),
				 parser_errposition(pstate, location)));
	if (get_func_retset(opform->oprcode))
		ereport(ERROR,
				(errcode(ERRCODE_WRONG_OBJECT_TYPE),
				 errmsg("op ANY/ALL (array) requires operator not to return a set"),
				 parser_errposition(pstate, location)));

	/* The array argument is declared as the array of the operator's right operand. */
	if (is_polymorphic_type(opform->oprright))
		declared_arg_types[1] = atype;
	else
	{
		const Oid	array = get_array_type(declared_arg_types[1]);

		if (!OidIsValid(array))
			ereport(ERROR,
					(errcode(ERRCODE_UNDEFINED_OBJECT),
					 errmsg("could not find array type for data type %s", format_type_be(declared_arg_types[1])),
					 parser_errposition(pstate, location)));
		declared_arg_types[1] = array;
	}
	actual_arg_types[1] = atype;

	List	   *args = lappend(lappend(NIL, ltree), rtree);

	make_fn_arguments(pstate, args, actual_arg_types, declared_arg_types);

	ScalarArrayOpExpr *result = makeNode(ScalarArrayOpExpr);

	result->opno = oprid(tup);
	result->opfuncid = opform->oprcode;
	result->useOr = useOr;
	result->args = args;
	result->location = location;
	ReleaseSysCache(tup);
	return reinterpret_cast<Expr *>(result);
}

void
get_sort_group_operators(Oid argtype, bool needLT, bool needEQ, bool needGT, Oid *ltOpr, Oid *eqOpr, Oid *gtOpr,
						 bool *isHashable)
{
	int			flags = TYPECACHE_LT_OPR | TYPECACHE_EQ_OPR | TYPECACHE_GT_OPR;

	if (isHashable != nullptr)
		flags |= TYPECACHE_HASH_PROC;

	const TypeCacheRecord *typentry = lookup_type_cache(argtype, flags);
	const Oid	lt = typentry->lt_opr;
	const Oid	eq = typentry->eq_opr;
	const Oid	gt = typentry->gt_opr;

	if ((needLT && !OidIsValid(lt)) || (needGT && !OidIsValid(gt)))
		ereport(ERROR,
				(errcode(ERRCODE_UNDEFINED_FUNCTION),
				 errmsg("could not identify an ordering operator for type %s", format_type_be(argtype)),
				 errhint("Use an explicit ordering operator or modify the query.")));
	if (needEQ && !OidIsValid(eq))
		ereport(ERROR,
				(errcode(ERRCODE_UNDEFINED_FUNCTION),
				 errmsg("could not identify an equality operator for type %s", format_type_be(argtype))));

	if (ltOpr != nullptr)
		*ltOpr = lt;
	if (eqOpr != nullptr)
		*eqOpr = eq;
	if (gtOpr != nullptr)
		*gtOpr = gt;
	if (isHashable != nullptr)
		*isHashable = OidIsValid(typentry->hash_proc);
}

int32
vq_operator_cache_entries(void)
{
	return operator_cache != nullptr ? hash_get_num_entries(operator_cache) : 0;
}

uint64
vq_operator_cache_hits(void)
{
	return operator_cache_hits;
}
