/*
 * lsyscache.cpp
 *	  Lookups of single catalog facts.  Operators, operator families and
 *	  classes, columns, relations, schemas, collations, constraints and
 *	  statistics are read through the catalog caches; each routine looks one
 *	  row (or one list) up, copies its answer out and gives the row back.
 *
 * Types are read through the type cache's record of their catalog rows.
 * The function facts that the built-in function table holds are answered
 * from it.
 *
 * 8-byte integers and floats are passed by reference in this build (the
 * magic block's FLOAT8PASSBYVAL is false), so their rows say so.
 */
#include "vortaq.h"

#include "catalog/namespace.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_operator_oids.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_amop.h"
#include "catalog/vq_amproc.h"
#include "catalog/vq_attribute.h"
#include "catalog/vq_class.h"
#include "catalog/vq_collation.h"
#include "catalog/vq_constraint.h"
#include "catalog/vq_namespace.h"
#include "catalog/vq_opclass.h"
#include "catalog/vq_operator.h"
#include "catalog/vq_proc.h"
#include "catalog/vq_range.h"
#include "catalog/vq_statistic.h"
#include "catalog/vq_type.h"
#include "commands/vacuum.h"
#include "access/tupmacs.h"
#include "access/xact.h"
#include "bootstrap/bootstrap.h"
#include "catalog/vq_type.h"
#include "miscadmin.h"
#include "port/vq_strings.h"
#include "nodes/makefuncs.h"
#include "nodes/primnodes.h"
#include "nodes/vq_list.h"
#include "utils/fmgroids.h"
#include "utils/fmgrtab.h"
#include "catalog/vq_builtin_rows.h"
#include "utils/array.h"
#include "utils/lsyscache_funcs.h"
#include "utils/lsyscache_ops.h"
#include "utils/lsyscache_rels.h"
#include "utils/lsyscache_stats.h"
#include "utils/lsyscache_types.h"
#include "utils/selfuncs.h"
#include "utils/typcache.h"
#include "catalog/vq_type_oids.h"
#include "utils/builtins.h"
#include "utils/hsearch.h"
#include "utils/inval.h"
#include "utils/kept_facts.h"
#include "utils/memutils.h"
#include "utils/relcache.h"
#include "utils/relcache_internal.h"
#include "utils/syscache.h"

/* ---------- reading catalog rows through the caches ---------- */

namespace
{

/* A cache search; null when there is no such row. */
HeapTuple
search(int cacheId, Datum key1, Datum key2 = 0, Datum key3 = 0, Datum key4 = 0)
{
	return SearchSysCache(cacheId, key1, key2, key3, key4);
}

/* A column of a cached row; a null column reads as 0. */
Datum
column(int cacheId, HeapTuple tup, AttrNumber attno)
{
	bool		isnull = true;
	Datum		value = SysCacheGetAttr(cacheId, tup, attno, &isnull);

	return isnull ? 0 : value;
}

/* A copy of a name column. */
char *
name_column(int cacheId, HeapTuple tup, AttrNumber attno)
{
	return pstrdup(NameStr(*reinterpret_cast<NameData *>(DatumGetPointer(column(cacheId, tup, attno)))));
}

/* One column of the row with these keys, or the missing value when there is none. */
template <typename T>
T
lookup(int cacheId, T (*get) (int, HeapTuple), T missing, Datum key1, Datum key2 = 0, Datum key3 = 0,
	   Datum key4 = 0)
{
	HeapTuple	tup = search(cacheId, key1, key2, key3, key4);

	if (tup == nullptr)
		return missing;
	T			result = get(cacheId, tup);

	ReleaseSysCache(tup);
	return result;
}

template <AttrNumber attno>
Oid
oid_column(int cacheId, HeapTuple tup)
{
	return DatumGetObjectId(column(cacheId, tup, attno));
}

template <AttrNumber attno>
char *
name_of(int cacheId, HeapTuple tup)
{
	return name_column(cacheId, tup, attno);
}

}							/* namespace */

/* ---------- facts kept per object ---------- */

bool
vq_catalog_facts_keepable(void)
{
	return criticalRelcachesBuilt && !IsBootstrapProcessingMode() && RelationIdCache != nullptr;
}

/* The type's row: the type cache's record of its catalog row, or null. */
static const FormData_vq_type *
type_row(Oid typid)
{
	return lookup_type_row(typid);
}

const FormData_vq_type *
vq_type_row(Oid typid)
{
	return type_row(typid);
}

bool
vq_type_form(Oid typid, FormData_vq_type *form)
{
	const FormData_vq_type *row = type_row(typid);

	if (row == nullptr)
		return false;
	*form = *row;
	return true;
}

/* The row of a type that must exist. */
static const FormData_vq_type *
type_form_or_error(Oid typid)
{
	const FormData_vq_type *form = type_row(typid);

	if (form == nullptr)
	{
		elog(ERROR, "cache lookup failed for type %u", typid);
		__builtin_unreachable();
	}
	return form;
}

/* One fact of a type, or the answer for an unknown type. */
template <typename T>
static T
type_fact(Oid typid, T FormData_vq_type::*field, T missing)
{
	const FormData_vq_type *form = type_row(typid);

	return form != nullptr ? form->*field : missing;
}

void
get_typlenbyvalalign(Oid typid, int16 *typlen, bool *typbyval, char *typalign)
{
	const FormData_vq_type &form = *type_form_or_error(typid);

	*typlen = form.typlen;
	*typbyval = form.typbyval;
	*typalign = form.typalign;
}

/* The parameter the I/O functions of the type with this row take. */
static Oid
io_param(const FormData_vq_type *form, Oid typid)
{
	return form->typelem != InvalidOid ? form->typelem : typid;
}

Oid
getTypeIOParam(HeapTuple typeTuple)
{
	const auto *form = reinterpret_cast<const FormData_vq_type *>(
		reinterpret_cast<const char *>(typeTuple->t_data) + typeTuple->t_data->t_hoff);

	return io_param(form, HeapTupleGetOid(typeTuple));
}

void
get_type_io_data(Oid typid, IOFuncSelector which, int16 *typlen, bool *typbyval, char *typalign,
				 char *typdelim, Oid *typioparam, Oid *func)
{
	if (IsBootstrapProcessingMode())
	{
		/* The type catalog cannot be read through the caches yet. */
		Oid			typinput;
		Oid			typoutput;

		boot_get_type_io_data(typid, typlen, typbyval, typalign, typdelim, typioparam, &typinput,
							  &typoutput);
		if (which == IOFunc_input)
			*func = typinput;
		else if (which == IOFunc_output)
			*func = typoutput;
		else
		{
			elog(ERROR, "binary I/O not supported during bootstrap");
			__builtin_unreachable();
		}
		return;
	}

	const FormData_vq_type &form = *type_form_or_error(typid);

	*typlen = form.typlen;
	*typbyval = form.typbyval;
	*typalign = form.typalign;
	*typdelim = form.typdelim;
	*typioparam = io_param(&form, typid);
	switch (which)
	{
		case IOFunc_input:
			*func = form.typinput;
			break;
		case IOFunc_output:
			*func = form.typoutput;
			break;
		case IOFunc_receive:
			*func = form.typreceive;
			break;
		case IOFunc_send:
			*func = form.typsend;
			break;
	}
}

void
get_typlenbyval(Oid typid, int16 *typlen, bool *typbyval)
{
	const FormData_vq_type &form = *type_form_or_error(typid);

	*typlen = form.typlen;
	*typbyval = form.typbyval;
}

bool
type_is_rowtype(Oid typid)
{
	return typid == type_oid::record || get_typtype(typid) == TYPTYPE_COMPOSITE;
}

char
get_typtype(Oid typid)
{
	return type_fact(typid, &FormData_vq_type::typtype, '\0');
}

char
get_typstorage(Oid typid)
{
	return type_fact(typid, &FormData_vq_type::typstorage, 'p');
}

Oid
get_typ_typmodout(Oid typid)
{
	return type_fact(typid, &FormData_vq_type::typmodout, InvalidOid);
}

Oid
get_element_type(Oid typid)
{
	const FormData_vq_type *form = type_row(typid);

	/* Only a true array type has an element: fixed-length types with one (name, point) do not count. */
	if (form == nullptr || form->typlen != -1)
		return InvalidOid;
	return form->typelem;
}

Oid
get_base_element_type(Oid typid)
{
	return get_element_type(getBaseType(typid));
}

Oid
get_array_type(Oid typid)
{
	return type_fact(typid, &FormData_vq_type::typarray, InvalidOid);
}

Oid
get_range_subtype(Oid rangeOid)
{
	return lookup<Oid>(RangeByType, oid_column<Anum_vq_range_rngsubtype>, InvalidOid, ObjectIdGetDatum(rangeOid));
}

Oid
get_typcollation(Oid typid)
{
	return type_fact(typid, &FormData_vq_type::typcollation, InvalidOid);
}

bool
type_is_array(Oid typid)
{
	return get_element_type(typid) != InvalidOid;
}

bool
type_is_enum(Oid typid)
{
	return get_typtype(typid) == TYPTYPE_ENUM;
}

TupleDesc
lookup_rowtype_tupdesc_copy(Oid type_id, int32 typmod)
{
	if (type_id == type_oid::record)
	{
		/* An anonymous record type: the process's registry of blessed descriptors. */
		TupleDesc	registered = lookup_rowtype_tupdesc(type_id, typmod);
		TupleDesc	copy = CreateTupleDescCopy(registered);

		DecrTupleDescRefCount(registered);
		return copy;
	}

	Oid			relid = get_typtype(type_id) == TYPTYPE_COMPOSITE ? get_typ_typrelid(type_id) : InvalidOid;
	Relation	rel = OidIsValid(relid) ? RelationIdGetRelation(relid) : nullptr;

	if (rel == nullptr)
		ereport(ERROR,
				(errcode(ERRCODE_WRONG_OBJECT_TYPE),
				 errmsg("type %s is not composite", format_type_be(type_id))));

	TupleDesc	copy = CreateTupleDescCopyConstr(RelationGetDescr(rel));

	copy->tdtypeid = type_id;
	copy->tdtypmod = -1;
	RelationClose(rel);
	return copy;
}

/* ---------- I/O routines of the types ---------- */

/*
 * The I/O function of a type for one direction: a shell type is the error
 * 42704, a type without the function the error 42883 with the message given.
 */
static const FormData_vq_type &
type_io_function(Oid type, IOFuncSelector which, const char *missing, Oid *func)
{
	const FormData_vq_type &form = *type_form_or_error(type);

	if (!form.typisdefined)
		ereport(ERROR,
				(errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("type %s is only a shell", format_type_be(type))));

	Oid			fn = which == IOFunc_input ? form.typinput : which == IOFunc_output ? form.typoutput
		: which == IOFunc_receive ? form.typreceive : form.typsend;

	if (!OidIsValid(fn))
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION), errmsg(missing, format_type_be(type))));
	*func = fn;
	return form;
}

void
getTypeOutputInfo(Oid type, Oid *typOutput, bool *typIsVarlena)
{
	const FormData_vq_type &form =
		type_io_function(type, IOFunc_output, "no output function available for type %s", typOutput);

	*typIsVarlena = !form.typbyval && form.typlen == -1;
}

void
getTypeBinaryOutputInfo(Oid type, Oid *typSend, bool *typIsVarlena)
{
	const FormData_vq_type &form =
		type_io_function(type, IOFunc_send, "no binary output function available for type %s", typSend);

	*typIsVarlena = !form.typbyval && form.typlen == -1;
}

namespace
{
/* One membership of an operator in a family. */
struct Membership
{
	Oid			family;
	Oid			lefttype;
	Oid			righttype;
	int16		strategy;
	char		purpose;
	Oid			method;
	Oid			sortfamily;
};

/*
 * Every column of a vq_amop row is of fixed length and never null, so the
 * row record covers the whole row and is read in place.
 */
Membership
read_membership(HeapTuple tup)
{
	const FormData_vq_amop *amop = vq_row_fixed_part<FormData_vq_amop>(tup);

	return Membership{amop->amopfamily, amop->amoplefttype, amop->amoprighttype, amop->amopstrategy,
					  amop->amoppurpose, amop->amopmethod, amop->amopsortfamily};
}

/* Every family membership of an operator, in index order (the array in CacheMemoryContext). */
struct MembershipList
{
	int			count;
	Membership *members;		/* null when count is 0 */

	void		release()
	{
		if (members != nullptr)
			pfree(members);
		members = nullptr;
		count = 0;
	}
};

KeptFacts<MembershipList> kept_memberships("Operator family memberships", OperatorFamilyMemberByOperator, false);

void
read_memberships(Oid opno, MembershipList *out)
{
	out->count = 0;
	out->members = nullptr;
	CatCacheList *list = SearchSysCacheList(OperatorFamilyMemberByOperator, 1, ObjectIdGetDatum(opno));

	if (list->n_members > 0)
	{
		out->members = static_cast<Membership *>(
			MemoryContextAlloc(CacheMemoryContext, sizeof(Membership) * list->n_members));
		for (int i = 0; i < list->n_members; i++)
			out->members[i] = read_membership(&list->members[i]->tuple);
		out->count = list->n_members;
	}
	ReleaseCatCacheList(list);
}

/* The kept memberships of an operator: valid until the next lookup of memberships. */
const MembershipList &
kept_memberships_of(Oid opno)
{
	return kept_memberships.get(opno, read_memberships);
}

/*
 * Every family membership of an operator, in index order, copied out of
 * the kept list (so that the caller may look further rows up).  The array
 * is palloc'd; *count gets its length.
 */
Membership *
memberships_of(Oid opno, int *count)
{
	const MembershipList &all = kept_memberships_of(opno);
	Membership *result = static_cast<Membership *>(palloc(sizeof(Membership) * Max(all.count, 1)));

	for (int i = 0; i < all.count; i++)
		result[i] = all.members[i];
	*count = all.count;
	return result;
}

/* The membership of the operator in the family for this purpose; false when there is none. */
bool
membership(Oid opno, char purpose, Oid opfamily, Membership *out)
{
	const MembershipList &all = kept_memberships_of(opno);

	/* (operator, purpose, family) is a unique key of the family members */
	for (int i = 0; i < all.count; i++)
		if (all.members[i].purpose == purpose && all.members[i].family == opfamily)
		{
			*out = all.members[i];
			return true;
		}
	return false;
}

constexpr char kPurposeSearch = 's';
constexpr char kPurposeOrder = 'o';
constexpr int16 kBtreeLess = 1, kBtreeEqual = 3, kBtreeGreater = 5;
constexpr int16 kHashEqual = 1;
constexpr int16 kBtreeCompareProc = 1, kBtreeSortSupportProc = 2, kHashProc = 1;

/* The first B-tree ordering membership (strategy 1 or 5) over equal input types. */
bool
ordering_membership(Oid opno, Membership *out)
{
	int			n = 0;
	Membership *all = memberships_of(opno, &n);
	bool		found = false;

	for (int i = 0; i < n && !found; i++)
		if (all[i].method == access_method_oid::btree && (all[i].strategy == kBtreeLess || all[i].strategy == kBtreeGreater) &&
			all[i].lefttype == all[i].righttype)
		{
			*out = all[i];
			found = true;
		}
	pfree(all);
	return found;
}
}							/* namespace */

/* ---------- operators and operator families ---------- */

bool
op_in_opfamily(Oid opno, Oid opfamily)
{
	Membership	m;

	return membership(opno, kPurposeSearch, opfamily, &m);
}

int
get_op_opfamily_strategy(Oid opno, Oid opfamily)
{
	Membership	m;

	return membership(opno, kPurposeSearch, opfamily, &m) ? m.strategy : 0;
}

Oid
get_op_opfamily_sortfamily(Oid opno, Oid opfamily)
{
	Membership	m;

	return membership(opno, kPurposeOrder, opfamily, &m) ? m.sortfamily : InvalidOid;
}

void
get_op_opfamily_properties(Oid opno, Oid opfamily, bool ordering, int *strategy, Oid *lefttype,
						   Oid *righttype)
{
	Membership	m;

	if (!membership(opno, ordering ? kPurposeOrder : kPurposeSearch, opfamily, &m))
	{
		elog(ERROR, "operator %u is not a member of opfamily %u", opno, opfamily);
		__builtin_unreachable();
	}
	*strategy = m.strategy;
	*lefttype = m.lefttype;
	*righttype = m.righttype;
}

Oid
get_opfamily_member(Oid opfamily, Oid lefttype, Oid righttype, int16 strategy)
{
	return lookup<Oid>(OperatorFamilyMemberByStrategy, oid_column<Anum_vq_amop_amopopr>, InvalidOid,
					   ObjectIdGetDatum(opfamily), ObjectIdGetDatum(lefttype), ObjectIdGetDatum(righttype),
					   Int16GetDatum(strategy));
}

Oid
get_opfamily_proc(Oid opfamily, Oid lefttype, Oid righttype, int16 procnum)
{
	return lookup<Oid>(OperatorFamilyProcByNumber, oid_column<Anum_vq_amproc_amproc>, InvalidOid,
					   ObjectIdGetDatum(opfamily),
					   ObjectIdGetDatum(lefttype), ObjectIdGetDatum(righttype), Int16GetDatum(procnum));
}

bool
get_ordering_op_properties(Oid opno, Oid *opfamily, Oid *input_type, int16 *strategy)
{
	Membership	m;

	*opfamily = InvalidOid;
	*input_type = InvalidOid;
	*strategy = 0;
	if (!ordering_membership(opno, &m))
		return false;
	*opfamily = m.family;
	*input_type = m.lefttype;
	*strategy = m.strategy;
	return true;
}

Oid
get_equality_op_for_ordering_op(Oid opno, bool *reverse)
{
	Membership	m;

	if (!ordering_membership(opno, &m))
		return InvalidOid;
	if (reverse)
		*reverse = m.strategy == kBtreeGreater;
	return get_opfamily_member(m.family, m.lefttype, m.lefttype, kBtreeEqual);
}

Oid
get_ordering_op_for_equality_op(Oid opno, bool by_left_type)
{
	int			n = 0;
	Membership *all = memberships_of(opno, &n);
	Oid			result = InvalidOid;

	for (int i = 0; i < n && result == InvalidOid; i++)
		if (all[i].method == access_method_oid::btree && all[i].strategy == kBtreeEqual)
		{
			Oid			type = by_left_type ? all[i].lefttype : all[i].righttype;

			result = get_opfamily_member(all[i].family, type, type, kBtreeLess);
		}
	pfree(all);
	return result;
}

List *
get_mergejoin_opfamilies(Oid opno)
{
	const MembershipList &all = kept_memberships_of(opno);
	List	   *result = NIL;

	for (int i = 0; i < all.count; i++)
		if (all.members[i].method == access_method_oid::btree && all.members[i].strategy == kBtreeEqual)
			result = lappend_oid(result, all.members[i].family);
	return result;
}

namespace
{
/*
 * The walk shared by the two hash lookups: for each hash equality
 * membership of the operator, find(family, type) answers for one input
 * type; the first membership that answers every wanted side wins.
 */
bool
hash_walk(Oid opno, Oid *lhs, Oid *rhs, Oid (*find) (Oid family, Oid type), bool operator_itself)
{
	int			n = 0;
	Membership *all = memberships_of(opno, &n);
	bool		result = false;

	if (lhs)
		*lhs = InvalidOid;
	if (rhs)
		*rhs = InvalidOid;
	for (int i = 0; i < n && !result; i++)
	{
		const Membership &m = all[i];

		if (m.method != access_method_oid::hash || m.strategy != kHashEqual)
			continue;
		if (operator_itself && m.lefttype == m.righttype)
		{
			if (lhs)
				*lhs = opno;
			if (rhs)
				*rhs = opno;
			result = true;
			break;
		}
		if (lhs)
		{
			*lhs = find(m.family, m.lefttype);
			if (*lhs == InvalidOid)
				continue;
			if (!rhs)
			{
				result = true;
				break;
			}
		}
		if (rhs)
		{
			if (lhs && m.lefttype == m.righttype)
				*rhs = *lhs;
			else
				*rhs = find(m.family, m.righttype);
			if (*rhs == InvalidOid)
			{
				if (lhs)
					*lhs = InvalidOid;
				continue;
			}
			result = true;
		}
	}
	pfree(all);
	return result;
}

Oid
hash_equality_operator(Oid family, Oid type)
{
	return get_opfamily_member(family, type, type, kHashEqual);
}

Oid
hash_function(Oid family, Oid type)
{
	return get_opfamily_proc(family, type, type, kHashProc);
}
}							/* namespace */

bool
get_compatible_hash_operators(Oid opno, Oid *left_op, Oid *right_op)
{
	return hash_walk(opno, left_op, right_op, hash_equality_operator, true);
}

bool
get_op_hash_functions(Oid opno, RegProcedure *left_fn, RegProcedure *right_fn)
{
	return hash_walk(opno, left_fn, right_fn, hash_function, false);
}

bool
equality_ops_are_compatible(Oid first, Oid second)
{
	if (first == second)
		return true;

	int			n = 0;
	Membership *all = memberships_of(first, &n);
	bool		result = false;

	for (int i = 0; i < n && !result; i++)
		if ((all[i].method == access_method_oid::btree || all[i].method == access_method_oid::hash) && op_in_opfamily(second, all[i].family))
			result = true;
	pfree(all);
	return result;
}

bool
get_sort_function_for_ordering_op(Oid opno, Oid *sort_fn, bool *is_sort_support, bool *reverse)
{
	Oid			family;
	Oid			type;
	int16		strategy;

	*sort_fn = InvalidOid;
	*is_sort_support = false;
	*reverse = false;
	if (!get_ordering_op_properties(opno, &family, &type, &strategy))
		return false;
	*reverse = strategy == kBtreeGreater;
	*sort_fn = get_opfamily_proc(family, type, type, kBtreeSortSupportProc);
	if (*sort_fn != InvalidOid)
		*is_sort_support = true;
	else
	{
		*sort_fn = get_opfamily_proc(family, type, type, kBtreeCompareProc);
		if (*sort_fn == InvalidOid)
		{
			elog(ERROR, "missing support function %d(%u,%u) in opfamily %u", kBtreeCompareProc, type, type, family);
			__builtin_unreachable();
		}
	}
	return true;
}

List *
get_op_btree_interpretation(Oid opno)
{
	int			n = 0;
	Membership *all = memberships_of(opno, &n);
	List	   *result = NIL;

	auto		add = [&result](const Membership &m, int strategy) {
		OperatorBtreeRole *role = static_cast<OperatorBtreeRole *>(palloc(sizeof(OperatorBtreeRole)));

		role->family = m.family;
		role->strategy = strategy;
		role->lefttype = m.lefttype;
		role->righttype = m.righttype;
		result = lappend(result, role);
	};

	for (int i = 0; i < n; i++)
		if (all[i].method == access_method_oid::btree)
			add(all[i], all[i].strategy);
	pfree(all);
	if (result != NIL)
		return result;

	/* A not-equal operator: the negator of a B-tree equality. */
	Oid			negator = get_negator(opno);

	if (negator == InvalidOid)
		return NIL;
	all = memberships_of(negator, &n);
	for (int i = 0; i < n; i++)
		if (all[i].method == access_method_oid::btree && all[i].strategy == kBtreeEqual)
			add(all[i], ROWCOMPARE_NE);
	pfree(all);
	return result;
}

namespace
{
/* An operator's catalog row (every column is of fixed length), or its absence. */
struct OperatorRow : KeptPlainFacts
{
	bool		exists;
	FormData_vq_operator row;
};

KeptFacts<OperatorRow> kept_operator_rows("Operator rows", OperatorByOid, true);

void
read_operator_row(Oid opno, OperatorRow *out)
{
	HeapTuple	tup = search(OperatorByOid, ObjectIdGetDatum(opno));

	out->exists = tup != nullptr;
	memset(&out->row, 0, sizeof out->row);
	if (tup == nullptr)
		return;
	memcpy(&out->row, vq_row_fixed_part<FormData_vq_operator>(tup), sizeof out->row);
	ReleaseSysCache(tup);
}

/* The operator's row, or null when there is no such operator; valid until the next operator lookup. */
const FormData_vq_operator *
operator_row(Oid opno)
{
	const OperatorRow &r = kept_operator_rows.get(opno, read_operator_row);

	return r.exists ? &r.row : nullptr;
}

/* A column of the operator's row; the missing value when there is no such operator. */
template <typename T>
T
operator_fact(Oid opno, T FormData_vq_operator::*field, T missing)
{
	const FormData_vq_operator *row = operator_row(opno);

	return row != nullptr ? row->*field : missing;
}
}							/* namespace */

bool
op_mergejoinable(Oid opno, Oid inputtype)
{
	if (opno == operator_oid::array_eq)
		return lookup_type_cache(inputtype, TYPECACHE_CMP_PROC_FINFO)->cmp_proc_finfo.fn_oid == fn_oid::btarraycmp;
	if (opno == operator_oid::record_eq)
		return lookup_type_cache(inputtype, TYPECACHE_CMP_PROC_FINFO)->cmp_proc_finfo.fn_oid == fn_oid::btrecordcmp;
	return operator_fact(opno, &FormData_vq_operator::oprcanmerge, false);
}

bool
op_hashjoinable(Oid opno, Oid inputtype)
{
	if (opno == operator_oid::array_eq)
		return lookup_type_cache(inputtype, TYPECACHE_HASH_PROC_FINFO)->hash_proc_finfo.fn_oid == fn_oid::hash_array;
	return operator_fact(opno, &FormData_vq_operator::oprcanhash, false);
}

Oid
get_opcode(Oid opno)
{
	return operator_fact(opno, &FormData_vq_operator::oprcode, InvalidOid);
}

char *
get_opname(Oid opno)
{
	return lookup<char *>(OperatorByOid, name_of<Anum_vq_operator_oprname>, nullptr, ObjectIdGetDatum(opno));
}

void
op_input_types(Oid opno, Oid *lefttype, Oid *righttype)
{
	const FormData_vq_operator *row = operator_row(opno);

	if (row == nullptr)
	{
		elog(ERROR, "cache lookup failed for operator %u", opno);
		__builtin_unreachable();
	}
	*lefttype = row->oprleft;
	*righttype = row->oprright;
}

Oid
get_commutator(Oid opno)
{
	return operator_fact(opno, &FormData_vq_operator::oprcom, InvalidOid);
}

Oid
get_negator(Oid opno)
{
	return operator_fact(opno, &FormData_vq_operator::oprnegate, InvalidOid);
}

RegProcedure
get_oprrest(Oid opno)
{
	return operator_fact(opno, &FormData_vq_operator::oprrest, InvalidOid);
}

RegProcedure
get_oprjoin(Oid opno)
{
	return operator_fact(opno, &FormData_vq_operator::oprjoin, InvalidOid);
}

namespace
{
/* The implementing function of an operator that must exist. */
Oid
operator_function(Oid opno)
{
	Oid			funcid = get_opcode(opno);

	if (funcid == InvalidOid)
	{
		elog(ERROR, "operator %u does not exist", opno);
		__builtin_unreachable();
	}
	return funcid;
}

Oid
opclass_column(Oid opclass, AttrNumber attno)
{
	HeapTuple	tup = search(OperatorClassByOid, ObjectIdGetDatum(opclass));

	if (tup == nullptr)
	{
		elog(ERROR, "cache lookup failed for opclass %u", opclass);
		__builtin_unreachable();
	}
	Oid			result = DatumGetObjectId(column(OperatorClassByOid, tup, attno));

	ReleaseSysCache(tup);
	return result;
}
}							/* namespace */

bool
op_strict(Oid opno)
{
	return func_strict(operator_function(opno));
}

char
op_volatile(Oid opno)
{
	return func_volatile(operator_function(opno));
}

Oid
get_opclass_family(Oid opclass)
{
	return opclass_column(opclass, Anum_vq_opclass_opcfamily);
}

Oid
get_opclass_input_type(Oid opclass)
{
	return opclass_column(opclass, Anum_vq_opclass_opcintype);
}

/* ---------- columns, relations, schemas, collations, constraints ---------- */

VqAttAvgWidthHook get_attavgwidth_hook = nullptr;

namespace
{
/* The column row of (relation, attribute number), or null. */
HeapTuple
attribute_row(Oid relid, AttrNumber attnum)
{
	return search(AttributeByNumber, ObjectIdGetDatum(relid), Int16GetDatum(attnum));
}

HeapTuple
attribute_row_or_error(Oid relid, AttrNumber attnum)
{
	HeapTuple	tup = attribute_row(relid, attnum);

	if (tup == nullptr)
	{
		elog(ERROR, "cache lookup failed for attribute %d of relation %u", attnum, relid);
		__builtin_unreachable();
	}
	return tup;
}
}							/* namespace */

char *
get_attname(Oid relid, AttrNumber attnum)
{
	HeapTuple	tup = attribute_row(relid, attnum);

	if (tup == nullptr)
		return nullptr;
	char	   *name = name_column(AttributeByNumber, tup, Anum_vq_attribute_attname);

	ReleaseSysCache(tup);
	return name;
}

char *
get_relid_attribute_name(Oid relid, AttrNumber attnum)
{
	HeapTuple	tup = attribute_row_or_error(relid, attnum);
	char	   *name = name_column(AttributeByNumber, tup, Anum_vq_attribute_attname);

	ReleaseSysCache(tup);
	return name;
}

AttrNumber
get_attnum(Oid relid, const char *attname)
{
	HeapTuple	tup = SearchSysCacheAttName(relid, attname);

	if (tup == nullptr)
		return 0;				/* no such column, or dropped */
	AttrNumber	result = DatumGetInt16(column(AttributeByName, tup, Anum_vq_attribute_attnum));

	ReleaseSysCache(tup);
	return result;
}

Oid
get_atttype(Oid relid, AttrNumber attnum)
{
	HeapTuple	tup = attribute_row(relid, attnum);

	if (tup == nullptr)
		return InvalidOid;
	Oid			result = DatumGetObjectId(column(AttributeByNumber, tup, Anum_vq_attribute_atttypid));

	ReleaseSysCache(tup);
	return result;
}

int32
get_atttypmod(Oid relid, AttrNumber attnum)
{
	HeapTuple	tup = attribute_row(relid, attnum);

	if (tup == nullptr)
		return -1;
	int32		result = DatumGetInt32(column(AttributeByNumber, tup, Anum_vq_attribute_atttypmod));

	ReleaseSysCache(tup);
	return result;
}

void
get_atttypetypmodcoll(Oid relid, AttrNumber attnum, Oid *typid, int32 *typmod, Oid *collid)
{
	HeapTuple	tup = attribute_row_or_error(relid, attnum);

	*typid = DatumGetObjectId(column(AttributeByNumber, tup, Anum_vq_attribute_atttypid));
	*typmod = DatumGetInt32(column(AttributeByNumber, tup, Anum_vq_attribute_atttypmod));
	*collid = DatumGetObjectId(column(AttributeByNumber, tup, Anum_vq_attribute_attcollation));
	ReleaseSysCache(tup);
}

namespace
{
/* The columns whose average width and correlations are kept with a relation's statistics presence. */
constexpr int kKeptWidthColumns = 16;

/*
 * Whether a relation has statistics rows at all: most relations of a
 * statement have none (catalogs, tables never analysed), and each of their
 * columns would be searched for one.  Kept per relation and forgotten at
 * any change of the statistics catalog (its cache's key names a column,
 * not a relation alone).
 */
/*
 * The correlation slots of a column's row: each slot's operator and first
 * number, in slot order.  count is -1 when they are not kept (a slot whose
 * numbers are not a 1-D float4 array: reading the row reports it).
 */
struct KeptCorrelations
{
	bool		has_row;
	int8		count;
	Oid			op[STATISTIC_NUM_SLOTS];
	float		number[STATISTIC_NUM_SLOTS];
};

/*
 * With it, of the first columns (their rows without inheritance), the
 * average width (0 without a row or for a width not above 0) and the
 * correlation slots, which every plan of a statement on the relation asks
 * for, column by column.
 */
struct StatisticsPresence : KeptPlainFacts
{
	bool		any;
	int32		width[kKeptWidthColumns];	/* of columns 1 .. kKeptWidthColumns */
	KeptCorrelations correlations[kKeptWidthColumns];
};

KeptFacts<StatisticsPresence> kept_statistics_presence("Relations with statistics", StatisticByRelationAttribute,
													   false);

/* The first number of a slot's numbers when they are a 1-D float4 array of at least one element. */
bool
first_slot_number(HeapTuple row, int slot, float *number)
{
	bool		isnull = true;
	Datum		value = SysCacheGetAttr(StatisticByRelationAttribute, row, Anum_vq_statistic_stanumbers1 + slot,
										&isnull);

	if (isnull)
		return false;

	struct varlena *raw = reinterpret_cast<struct varlena *>(DatumGetPointer(value));
	struct varlena *plain = vq_detoast_datum(raw);
	ArrayHeader *array = reinterpret_cast<ArrayHeader *>(plain);
	const bool	usable = array->dim_count == 1 && ARR_DIMS(array)[0] > 0 && !ARR_HASNULL(array) &&
		array->element_oid == type_oid::float4;

	if (usable)
		memcpy(number, ARR_DATA_PTR(array), sizeof(float));
	if (plain != raw)
		pfree(plain);
	return usable;
}

void
read_correlations(HeapTuple row, KeptCorrelations *out)
{
	out->has_row = true;
	out->count = 0;
	for (int i = 0; i < STATISTIC_NUM_SLOTS; i++)
	{
		if (DatumGetInt16(column(StatisticByRelationAttribute, row, Anum_vq_statistic_stakind1 + i)) !=
			STATS_SLOT_CORRELATION)
			continue;
		if (!first_slot_number(row, i, &out->number[out->count]))
		{
			out->count = -1;
			return;
		}
		out->op[out->count++] = DatumGetObjectId(column(StatisticByRelationAttribute, row,
														Anum_vq_statistic_staop1 + i));
	}
}

void
read_statistics_presence(Oid relid, StatisticsPresence *out)
{
	CatCacheList *list = SearchSysCacheList(StatisticByRelationAttribute, 1, ObjectIdGetDatum(relid));

	out->any = list->n_members > 0;
	for (int i = 0; i < kKeptWidthColumns; i++)
	{
		out->width[i] = 0;
		out->correlations[i].has_row = false;
		out->correlations[i].count = 0;
	}
	for (int i = 0; i < list->n_members; i++)
	{
		HeapTuple	row = &list->members[i]->tuple;
		const int	attnum = DatumGetInt16(column(StatisticByRelationAttribute, row, Anum_vq_statistic_staattnum));

		if (attnum < 1 || attnum > kKeptWidthColumns ||
			DatumGetBool(column(StatisticByRelationAttribute, row, Anum_vq_statistic_stainherit)))
			continue;

		const int32 width = DatumGetInt32(column(StatisticByRelationAttribute, row, Anum_vq_statistic_stawidth));

		out->width[attnum - 1] = width > 0 ? width : 0;
		read_correlations(row, &out->correlations[attnum - 1]);
	}
	ReleaseCatCacheList(list);
}
}							/* namespace */

HeapTuple
vq_column_statistics_row(Oid relid, int16 attnum, bool inherited)
{
	if (!kept_statistics_presence.get(relid, read_statistics_presence).any)
		return nullptr;
	return SearchSysCache(StatisticByRelationAttribute, ObjectIdGetDatum(relid), Int16GetDatum(attnum),
						  BoolGetDatum(inherited));
}

bool
vq_kept_column_statistics(Oid relid, int16 attnum, bool *has_row)
{
	if (attnum < 1 || attnum > kKeptWidthColumns)
		return false;

	const KeptCorrelations &kept = kept_statistics_presence.get(relid, read_statistics_presence).correlations[attnum - 1];

	if (kept.count < 0)
		return false;
	*has_row = kept.has_row;
	return true;
}

bool
vq_kept_correlation(Oid relid, int16 attnum, Oid op, float *number)
{
	const KeptCorrelations &kept = kept_statistics_presence.get(relid, read_statistics_presence).correlations[attnum - 1];

	for (int i = 0; i < kept.count; i++)
	{
		if (kept.op[i] == op)
		{
			*number = kept.number[i];
			return true;
		}
	}
	return false;
}

int32
get_attavgwidth(Oid relid, AttrNumber attnum)
{
	if (get_attavgwidth_hook)
	{
		int32		width = get_attavgwidth_hook(relid, attnum);

		if (width > 0)
			return width;
	}

	if (attnum >= 1 && attnum <= kKeptWidthColumns)
	{
		const StatisticsPresence &kept = kept_statistics_presence.get(relid, read_statistics_presence);

		return kept.any ? kept.width[attnum - 1] : 0;
	}

	HeapTuple	tup = vq_column_statistics_row(relid, attnum, false);

	if (tup == nullptr)
		return 0;
	int32		width = DatumGetInt32(column(StatisticByRelationAttribute, tup, Anum_vq_statistic_stawidth));

	ReleaseSysCache(tup);
	return width > 0 ? width : 0;
}

Oid
get_relname_relid(const char *relname, Oid relnamespace)
{
	return GetSysCacheOid(RelationByNameSchema, CStringGetDatum(relname), ObjectIdGetDatum(relnamespace));
}

char *
get_rel_name(Oid relid)
{
	return lookup<char *>(RelationByOid, name_of<Anum_vq_class_relname>, nullptr, ObjectIdGetDatum(relid));
}

Oid
get_rel_namespace(Oid relid)
{
	return lookup<Oid>(RelationByOid, oid_column<Anum_vq_class_relnamespace>, InvalidOid, ObjectIdGetDatum(relid));
}

Oid
get_rel_type_id(Oid relid)
{
	return lookup<Oid>(RelationByOid, oid_column<Anum_vq_class_reltype>, InvalidOid, ObjectIdGetDatum(relid));
}

Oid
get_rel_tablespace(Oid relid)
{
	return lookup<Oid>(RelationByOid, oid_column<Anum_vq_class_reltablespace>, InvalidOid, ObjectIdGetDatum(relid));
}

char
get_rel_relkind(Oid relid)
{
	return lookup<char>(
		RelationByOid, [](int id, HeapTuple tup) { return DatumGetChar(column(id, tup, Anum_vq_class_relkind)); }, '\0',
		ObjectIdGetDatum(relid));
}

char *
get_namespace_name(Oid nspid)
{
	return lookup<char *>(SchemaByOid, name_of<Anum_vq_namespace_nspname>, nullptr, ObjectIdGetDatum(nspid));
}

char *
get_collation_name(Oid colloid)
{
	return lookup<char *>(CollationByOid, name_of<Anum_vq_collation_collname>, nullptr, ObjectIdGetDatum(colloid));
}

char *
get_constraint_name(Oid conoid)
{
	return lookup<char *>(ConstraintByOid, name_of<Anum_vq_constraint_conname>, nullptr, ObjectIdGetDatum(conoid));
}

/* ---------- functions ---------- */

/*
 * A function's facts come from the built-in function table for what it
 * holds (name, argument count, strict and returns-set flags), else from
 * the function's catalog row.
 */
namespace
{
HeapTuple
function_catalog_row(Oid funcid)
{
	HeapTuple	tup = search(FunctionByOid, ObjectIdGetDatum(funcid));

	if (tup == nullptr)
	{
		elog(ERROR, "cache lookup failed for function %u", funcid);
		__builtin_unreachable();
	}
	return tup;
}

/* What get reads off the row record of a function that must exist. */
template <typename F>
auto
function_fact(Oid funcid, F get)
{
	HeapTuple	tup = function_catalog_row(funcid);
	auto		result = get(vq_row_fixed_part<FormData_vq_proc>(tup));

	ReleaseSysCache(tup);
	return result;
}
}							/* namespace */

char *
get_func_name(Oid funcid)
{
	if (const BuiltinFunctionRow *builtin = fmgr_isbuiltin(funcid))
	{
		const char *name = builtin_proc_name(funcid);

		return pstrdup(name ? name : builtin->funcName);
	}

	HeapTuple	tup = search(FunctionByOid, ObjectIdGetDatum(funcid));

	if (tup == nullptr)
		return nullptr;

	char	   *name = pstrdup(NameStr(vq_row_fixed_part<FormData_vq_proc>(tup)->proname));

	ReleaseSysCache(tup);
	return name;
}

Oid
get_func_namespace(Oid funcid)
{
	return lookup<Oid>(FunctionByOid, oid_column<Anum_vq_proc_pronamespace>, InvalidOid, ObjectIdGetDatum(funcid));
}

Oid
get_func_rettype(Oid funcid)
{
	return function_fact(funcid, [](const FormData_vq_proc *row) { return row->prorettype; });
}

int
get_func_nargs(Oid funcid)
{
	if (const BuiltinFunctionRow *builtin = fmgr_isbuiltin(funcid))
		return builtin->nargs;
	return function_fact(funcid, [](const FormData_vq_proc *row) { return static_cast<int>(row->pronargs); });
}

Oid
get_func_signature(Oid funcid, Oid **argtypes, int *nargs)
{
	return function_fact(funcid, [&](const FormData_vq_proc *row) {
		*nargs = row->pronargs;
		*argtypes = static_cast<Oid *>(palloc(sizeof(Oid) * Max(row->pronargs, 1)));
		memcpy(*argtypes, row->proargtypes.values, sizeof(Oid) * static_cast<size_t>(row->pronargs));
		return row->prorettype;
	});
}

bool
get_func_retset(Oid funcid)
{
	if (const BuiltinFunctionRow *builtin = fmgr_isbuiltin(funcid))
		return builtin->retset;
	return function_fact(funcid, [](const FormData_vq_proc *row) { return row->proretset; });
}

bool
func_strict(Oid funcid)
{
	if (const BuiltinFunctionRow *builtin = fmgr_isbuiltin(funcid))
		return builtin->strict;
	return function_fact(funcid, [](const FormData_vq_proc *row) { return row->proisstrict; });
}

namespace
{
/* What the planner asks of a function for every call in a statement: its volatility and costs. */
struct FunctionPlanFacts : KeptPlainFacts
{
	bool		leakproof;
	char		volatility;
	float		cost;
	float		rows;
};

KeptFacts<FunctionPlanFacts> kept_function_facts("Function planning facts", FunctionByOid, true);

void
read_function_facts(Oid funcid, FunctionPlanFacts *out)
{
	function_fact(funcid, [out](const FormData_vq_proc *row) {
		out->leakproof = row->proleakproof;
		out->volatility = row->provolatile;
		out->cost = row->procost;
		out->rows = row->prorows;
		return true;
	});
}

/* The facts of a function that must exist. */
const FunctionPlanFacts &
function_facts(Oid funcid)
{
	return kept_function_facts.get(funcid, read_function_facts);
}
}							/* namespace */

bool
get_func_leakproof(Oid funcid)
{
	return function_facts(funcid).leakproof;
}

char
func_volatile(Oid funcid)
{
	return function_facts(funcid).volatility;
}

float
get_func_cost(Oid funcid)
{
	return function_facts(funcid).cost;
}

float
get_func_rows(Oid funcid)
{
	return function_facts(funcid).rows;
}

/* ---------- types ---------- */

namespace
{
/* The catalog row of a type, for the facts the type table does not hold. */
HeapTuple
type_catalog_row_or_error(Oid typid)
{
	HeapTuple	tup = search(TypeByOid, ObjectIdGetDatum(typid));

	if (tup == nullptr)
	{
		elog(ERROR, "cache lookup failed for type %u", typid);
		__builtin_unreachable();
	}
	return tup;
}
}							/* namespace */

bool
get_typisdefined(Oid typid)
{
	return type_fact(typid, &FormData_vq_type::typisdefined, false);
}

int16
get_typlen(Oid typid)
{
	return type_fact(typid, &FormData_vq_type::typlen, static_cast<int16>(0));
}

bool
get_typbyval(Oid typid)
{
	return type_fact(typid, &FormData_vq_type::typbyval, false);
}

Oid
get_typ_typrelid(Oid typid)
{
	return type_fact(typid, &FormData_vq_type::typrelid, InvalidOid);
}

void
get_type_category_preferred(Oid typid, char *typcategory, bool *typispreferred)
{
	const FormData_vq_type &form = *type_form_or_error(typid);

	*typcategory = form.typcategory;
	*typispreferred = form.typispreferred;
}

Node *
get_typdefault(Oid typid)
{
	HeapTuple	tup = type_catalog_row_or_error(typid);
	bool		isnull = true;
	Datum		value = SysCacheGetAttr(TypeByOid, tup, Anum_vq_type_typdefaultbin, &isnull);
	Node	   *expr = nullptr;

	if (!isnull)
	{
		char	   *text = text_to_cstring(reinterpret_cast<const struct varlena *>(DatumGetPointer(value)));

		expr = static_cast<Node *>(stringToNode(text));
		pfree(text);
	}
	else
	{
		value = SysCacheGetAttr(TypeByOid, tup, Anum_vq_type_typdefault, &isnull);
		if (!isnull)
		{
			char	   *text = text_to_cstring(reinterpret_cast<const struct varlena *>(DatumGetPointer(value)));
			int16		typlen;
			bool		typbyval;
			char		typalign;
			char		typdelim;
			Oid			typioparam;
			Oid			typinput;

			get_type_io_data(typid, IOFunc_input, &typlen, &typbyval, &typalign, &typdelim, &typioparam,
							 &typinput);
			Datum		datum = OidInputFunctionCall(typinput, text, typioparam, -1);

			expr = reinterpret_cast<Node *>(
				makeConst(typid, -1, get_typcollation(typid), typlen, datum, false, typbyval));
			pfree(text);
		}
	}
	ReleaseSysCache(tup);
	return expr;
}

Oid
getBaseType(Oid typid)
{
	int32		typmod = -1;

	return getBaseTypeAndTypmod(typid, &typmod);
}

Oid
getBaseTypeAndTypmod(Oid typid, int32 *typmod)
{
	for (;;)
	{
		const FormData_vq_type &form = *type_form_or_error(typid);

		if (form.typtype != TYPTYPE_DOMAIN)
			return typid;
		typid = form.typbasetype;
		*typmod = form.typtypmod;
	}
}

int32
get_typavgwidth(Oid typid, int32 typmod)
{
	int16		typlen = get_typlen(typid);

	if (typlen > 0)
		return typlen;

	int32		maxwidth = type_maximum_size(typid, typmod);

	if (maxwidth > 0)
	{
		/* A padded character value always takes its full width. */
		if (typid == type_oid::bpchar)
			return maxwidth;
		if (maxwidth <= 32)
			return maxwidth;
		if (maxwidth < 1000)
			return 32 + (maxwidth - 32) / 2;
		return 32 + (1000 - 32) / 2;
	}
	return 32;
}

bool
type_is_range(Oid typid)
{
	return get_typtype(typid) == TYPTYPE_RANGE;
}

bool
type_is_collatable(Oid typid)
{
	return get_typcollation(typid) != InvalidOid;
}

Oid
get_typmodin(Oid typid)
{
	return type_fact(typid, &FormData_vq_type::typmodin, InvalidOid);
}

void
getTypeInputInfo(Oid type, Oid *typInput, Oid *typIOParam)
{
	const FormData_vq_type &form =
		type_io_function(type, IOFunc_input, "no input function available for type %s", typInput);

	*typIOParam = io_param(&form, type);
}

void
getTypeBinaryInputInfo(Oid type, Oid *typReceive, Oid *typIOParam)
{
	const FormData_vq_type &form =
		type_io_function(type, IOFunc_receive, "no binary input function available for type %s", typReceive);

	*typIOParam = io_param(&form, type);
}

/* ---------- statistics slots ---------- */

namespace
{
/*
 * Whether values of type stored read as values of type wanted: the same
 * type once domains are stripped, or one of the same length, passing and
 * alignment (varchar's values as text).
 */
bool
same_stored_form(Oid stored, Oid wanted)
{
	if (stored == wanted)
		return true;

	FormData_vq_type s;
	FormData_vq_type w;

	if (!vq_type_form(stored, &s) || !vq_type_form(wanted, &w))
		return false;
	if (getBaseType(stored) == getBaseType(wanted))
		return true;
	return s.typlen == w.typlen && s.typbyval == w.typbyval && s.typalign == w.typalign;
}

/* The array of a slot column, expanded; *copied tells whether it must be freed. */
ArrayHeader *
slot_array(HeapTuple stats_row, AttrNumber attno, const char *nullmessage, bool *copied)
{
	bool		isnull = true;
	Datum		value = SysCacheGetAttr(StatisticByRelationAttribute, stats_row, attno, &isnull);

	if (isnull)
	{
		elog(ERROR, "%s", nullmessage);
		__builtin_unreachable();
	}
	struct varlena *raw = reinterpret_cast<struct varlena *>(DatumGetPointer(value));
	struct varlena *plain = vq_detoast_datum(raw);

	*copied = plain != raw;
	/*
	 * A slot column is stored with anyarray's int alignment, but the elements
	 * inside are placed by their own alignment measured from the array start,
	 * so an array of doubles or int8s read in place from a 4-aligned tuple
	 * would have its elements misplaced: work on a maximally aligned copy.
	 */
	if (!*copied && reinterpret_cast<uintptr_t>(plain) % MAXIMUM_ALIGNOF != 0)
	{
		Size		size = VARSIZE_ANY(plain);
		struct varlena *aligned = static_cast<struct varlena *>(palloc(size));

		memcpy(aligned, plain, size);
		plain = aligned;
		*copied = true;
	}
	return reinterpret_cast<ArrayHeader *>(plain);
}
}							/* namespace */

bool
get_attstatsslot(HeapTuple stats_row, Oid column_type, int32 column_typmod, int kind, Oid op, Oid *slot_op,
				 Datum **values, int *nvalues, float **numbers, int *nnumbers)
{
	(void) column_type;
	(void) column_typmod;

	int			slot = -1;

	for (int i = 0; i < STATISTIC_NUM_SLOTS && slot < 0; i++)
		if (DatumGetInt16(column(StatisticByRelationAttribute, stats_row, Anum_vq_statistic_stakind1 + i)) == kind &&
			(op == InvalidOid ||
			 DatumGetObjectId(column(StatisticByRelationAttribute, stats_row, Anum_vq_statistic_staop1 + i)) == op))
			slot = i;
	if (slot < 0)
		return false;

	if (slot_op)
		*slot_op = DatumGetObjectId(column(StatisticByRelationAttribute, stats_row, Anum_vq_statistic_staop1 + slot));

	if (values)
	{
		bool		copied = false;
		ArrayHeader *array = slot_array(stats_row, Anum_vq_statistic_stavalues1 + slot, "stavalues is null", &copied);
		Oid			elemtype = array->element_oid;

		/*
		 * The caller reads the values as its own type (a range's length
		 * histogram holds float8).  Values of another form, such as a row
		 * kept from before the column or expression changed type, are no
		 * statistics of it: the slot is as good as missing.
		 */
		const Oid	expected = kind == STATS_SLOT_RANGE_LENGTH_HISTOGRAM ? type_oid::float8 : column_type;

		if (OidIsValid(expected) && !same_stored_form(elemtype, expected))
		{
			if (copied)
				pfree(array);
			return false;
		}

		int16		elmlen;
		bool		elmbyval;
		char		elmalign;

		get_typlenbyvalalign(elemtype, &elmlen, &elmbyval, &elmalign);
		deconstruct_array(array, elemtype, elmlen, elmbyval, elmalign, values, nullptr, nvalues);
		if (!elmbyval)
		{
			/* The elements point into the array: give each a copy of its own. */
			for (int i = 0; i < *nvalues; i++)
			{
				Size		size = array_element_size((*values)[i], elmlen);
				char	   *copy = static_cast<char *>(palloc(size));

				memcpy(copy, DatumGetPointer((*values)[i]), size);
				(*values)[i] = PointerGetDatum(copy);
			}
		}
		if (copied)
			pfree(array);
	}

	if (numbers)
	{
		bool		copied = false;
		ArrayHeader *array = slot_array(stats_row, Anum_vq_statistic_stanumbers1 + slot, "stanumbers is null", &copied);
		int			count = array->dim_count == 1 ? ARR_DIMS(array)[0] : 0;

		if (array->dim_count != 1 || count <= 0 || ARR_HASNULL(array) || array->element_oid != type_oid::float4)
		{
			elog(ERROR, "stanumbers is not a 1-D float4 array");
			__builtin_unreachable();
		}
		*numbers = static_cast<float *>(palloc(sizeof(float) * count));
		memcpy(*numbers, ARR_DATA_PTR(array), sizeof(float) * count);
		*nnumbers = count;
		if (copied)
			pfree(array);
	}
	return true;
}

void
free_attstatsslot(Oid column_type, Datum *values, int nvalues, float *numbers, int nnumbers)
{
	(void) nnumbers;
	if (values)
	{
		const FormData_vq_type *form = type_row(column_type);

		if (form == nullptr || !form->typbyval)
			for (int i = 0; i < nvalues; i++)
				pfree(DatumGetPointer(values[i]));
		pfree(values);
	}
	if (numbers)
		pfree(numbers);
}

/* The routines of the records' rows in the kept answers' table (utils/kept_answers.h). */
void
forget_kept_memberships(Datum, int, uint32 hashvalue)
{
	kept_memberships.forget(hashvalue);
}

void
forget_kept_operator_rows(Datum, int, uint32 hashvalue)
{
	kept_operator_rows.forget(hashvalue);
}

void
forget_kept_statistics_presence(Datum, int, uint32 hashvalue)
{
	kept_statistics_presence.forget(hashvalue);
}

void
forget_kept_function_facts(Datum, int, uint32 hashvalue)
{
	kept_function_facts.forget(hashvalue);
}
