/*
 * predtest.cpp
 *	  Proofs between clause lists: whether the truth of a list of clauses
 *	  proves a predicate true (implication) or false (refutation), without
 *	  running anything but comparisons of constants.
 *
 * The proof is sound but incomplete: false means only that no proof was
 * found.  It walks AND/OR structure, expands small array conditions into
 * ORs or ANDs of their elements, knows IS [NOT] NULL, NOT and strict
 * operators, and relates two comparisons of one expression with constants
 * through the B-tree operator families.
 */
#include "vortaq.h"

#include "optimizer/predtest.h"

#include "catalog/vq_syscache_table.h"
#include "catalog/vq_type_oids.h"
#include "executor/execExpr.h"
#include "executor/execstate.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "nodes/primnodes.h"
#include "nodes/relation.h"
#include "optimizer/clauses.h"
#include "optimizer/plan_references.h"
#include "utils/array.h"
#include "utils/elog.h"
#include "utils/hsearch.h"
#include "utils/inval.h"
#include "utils/lsyscache_funcs.h"
#include "utils/lsyscache_ops.h"
#include "utils/lsyscache_types.h"
#include "utils/memutils.h"

namespace
{

/* Array conditions with more elements than this are treated as atoms. */
constexpr int kMaxSaopArraySize = 100;

constexpr char kImmutable = 'i';
constexpr int16 kBtreeEqualStrategy = 3;

Node *
first_arg(List *args)
{
	return static_cast<Node *>(lfirst(list_head(args)));
}

Node *
second_arg(List *args)
{
	return static_cast<Node *>(lfirst(lnext(list_head(args))));
}

/* Items of a List or BoolExpr: the cell to return next. */
void
list_startup(Node *node, ProofItemIterator *info)
{
	List	   *items = IsA(node, List) ? reinterpret_cast<List *>(node)
		: reinterpret_cast<BoolExpr *>(node)->args;

	info->state = list_head(items);
}

Node *
list_next(ProofItemIterator *info)
{
	ListElement *cell = static_cast<ListElement *>(info->state);

	if (cell == nullptr)
		return nullptr;
	info->state = lnext(cell);
	return static_cast<Node *>(lfirst(cell));
}

void
list_cleanup(ProofItemIterator *info)
{
	info->state = nullptr;
}

/*
 * The one temporary operator node of an array condition, reused for every
 * element; its second argument is the element.
 */
OpExpr *
make_element_opexpr(ScalarArrayOpExpr *saop, Node *first_element)
{
	OpExpr	   *op = makeNode(OpExpr);

	op->opno = saop->opno;
	op->opfuncid = saop->opfuncid;
	op->opresulttype = type_oid::bool_;
	op->opretset = false;
	op->opcollid = InvalidOid;
	op->inputcollid = saop->inputcollid;
	op->args = lappend(lappend(NIL, first_arg(saop->args)), first_element);
	op->location = -1;
	return op;
}

/* A constant array: the deconstructed elements and the temporary nodes. */
struct ConstArrayState
{
	OpExpr	   *opexpr;
	Const	   *element;
	Datum	   *values;
	bool	   *nulls;
	int			count;
	int			next;
};

void
const_array_startup(Node *node, ProofItemIterator *info)
{
	ScalarArrayOpExpr *saop = reinterpret_cast<ScalarArrayOpExpr *>(node);
	Const	   *array_const = reinterpret_cast<Const *>(second_arg(saop->args));
	ArrayHeader *array = reinterpret_cast<ArrayHeader *>(VQ_DETOAST_DATUM(array_const->constvalue));
	ConstArrayState *st = palloc0_object<ConstArrayState>();
	int16		elmlen;
	bool		elmbyval;
	char		elmalign;

	get_typlenbyvalalign(array->element_oid, &elmlen, &elmbyval, &elmalign);
	deconstruct_array(array, array->element_oid, elmlen, elmbyval, elmalign, &st->values, &st->nulls,
					  &st->count);
	st->element = makeConst(array->element_oid, -1, array_const->constcollid, elmlen, static_cast<Datum>(0),
							false, elmbyval);
	st->opexpr = make_element_opexpr(saop, reinterpret_cast<Node *>(st->element));
	st->next = 0;
	info->state = st;
}

Node *
const_array_next(ProofItemIterator *info)
{
	ConstArrayState *st = static_cast<ConstArrayState *>(info->state);

	if (st->next >= st->count)
		return nullptr;
	st->element->constvalue = st->values[st->next];
	st->element->constisnull = st->nulls[st->next];
	st->next++;
	return reinterpret_cast<Node *>(st->opexpr);
}

void
const_array_cleanup(ProofItemIterator *info)
{
	ConstArrayState *st = static_cast<ConstArrayState *>(info->state);

	pfree(st->values);
	pfree(st->nulls);
	list_free(st->opexpr->args);
	pfree(st->opexpr);
	pfree(st->element);
	pfree(st);
	info->state = nullptr;
}

/* An ARRAY[...] expression: the element to return next and the temporary node. */
struct ArrayExprState
{
	OpExpr	   *opexpr;
	ListElement *next;
};

void
array_expr_startup(Node *node, ProofItemIterator *info)
{
	ScalarArrayOpExpr *saop = reinterpret_cast<ScalarArrayOpExpr *>(node);
	ArrayExpr  *array = reinterpret_cast<ArrayExpr *>(second_arg(saop->args));
	ArrayExprState *st = palloc0_object<ArrayExprState>();

	st->opexpr = make_element_opexpr(saop, nullptr);
	st->next = list_head(array->elements);
	info->state = st;
}

Node *
array_expr_next(ProofItemIterator *info)
{
	ArrayExprState *st = static_cast<ArrayExprState *>(info->state);

	if (st->next == nullptr)
		return nullptr;
	lnext(list_head(st->opexpr->args))->value.ptr_value = lfirst(st->next);
	st->next = lnext(st->next);
	return reinterpret_cast<Node *>(st->opexpr);
}

void
array_expr_cleanup(ProofItemIterator *info)
{
	ArrayExprState *st = static_cast<ArrayExprState *>(info->state);

	list_free(st->opexpr->args);
	pfree(st->opexpr);
	pfree(st);
	info->state = nullptr;
}

/* The element count of a constant array over all its dimensions. */
int
const_array_items(const Const *array_const)
{
	ArrayHeader *array = reinterpret_cast<ArrayHeader *>(VQ_DETOAST_DATUM(array_const->constvalue));

	return ArrayGetNItems(array->dim_count, ARR_DIMS(array));
}

void
use_list_items(ProofItemIterator *info)
{
	info->startup = list_startup;
	info->next = list_next;
	info->cleanup = list_cleanup;
	info->state = nullptr;
}

}							/* namespace */

PredClass
predicate_classify(Node *node, ProofItemIterator *info)
{
	if (IsA(node, List))
	{
		use_list_items(info);
		return PROOF_AND;
	}
	if (and_clause(node) || or_clause(node))
	{
		use_list_items(info);
		return and_clause(node) ? PROOF_AND : PROOF_OR;
	}
	if (IsA(node, ScalarArrayOpExpr))
	{
		ScalarArrayOpExpr *saop = reinterpret_cast<ScalarArrayOpExpr *>(node);
		Node	   *array = second_arg(saop->args);

		if (array != nullptr && IsA(array, Const) && !reinterpret_cast<Const *>(array)->constisnull &&
			const_array_items(reinterpret_cast<Const *>(array)) <= kMaxSaopArraySize)
		{
			info->startup = const_array_startup;
			info->next = const_array_next;
			info->cleanup = const_array_cleanup;
			info->state = nullptr;
			return saop->useOr ? PROOF_OR : PROOF_AND;
		}
		if (array != nullptr && IsA(array, ArrayExpr) && !reinterpret_cast<ArrayExpr *>(array)->multidims &&
			list_length(reinterpret_cast<ArrayExpr *>(array)->elements) <= kMaxSaopArraySize)
		{
			info->startup = array_expr_startup;
			info->next = array_expr_next;
			info->cleanup = array_expr_cleanup;
			info->state = nullptr;
			return saop->useOr ? PROOF_OR : PROOF_AND;
		}
	}
	return PROOF_ATOM;
}

namespace
{

bool		implied_by_recurse(Node *clause, Node *predicate);
bool		refuted_by_recurse(Node *clause, Node *predicate);
bool		atom_implies_atom(Node *predicate, Node *clause);
bool		atom_refutes_atom(Node *predicate, Node *clause);

/*
 * The items of one AND or OR node for the span of a test; the iterator is
 * finished on every exit, early ones included.
 */
class ProofItems
{
public:
	ProofItems(Node *node, ProofItemIterator *info) : info_(info)
	{
		info_->startup(node, info_);
	}
	~ProofItems() { info_->cleanup(info_); }
	ProofItems(const ProofItems &) = delete;
	ProofItems &operator=(const ProofItems &) = delete;

	Node	   *next() { return info_->next(info_); }

private:
	ProofItemIterator *info_;
};

/* Whether test holds for every item of node (true for none). */
template <typename Test>
bool
every_item(Node *node, ProofItemIterator *info, Test test)
{
	ProofItems	items(node, info);

	for (Node *item = items.next(); item != nullptr; item = items.next())
		if (!test(item))
			return false;
	return true;
}

/* Whether test holds for some item of node (false for none). */
template <typename Test>
bool
some_item(Node *node, ProofItemIterator *info, Test test)
{
	ProofItems	items(node, info);

	for (Node *item = items.next(); item != nullptr; item = items.next())
		if (test(item))
			return true;
	return false;
}

/* Whether test holds for some item of node, over a fresh iteration of its own. */
template <typename Test>
bool
some_item_of(Node *node, Test test)
{
	ProofItemIterator info;

	(void) predicate_classify(node, &info);
	return some_item(node, &info, test);
}

[[noreturn]] void
bogus_class()
{
	elog(ERROR, "predicate_classify returned a bogus value");
	__builtin_unreachable();
}

Node *
bare_clause(Node *clause)
{
	if (clause != nullptr && IsA(clause, RestrictInfo))
		return reinterpret_cast<Node *>(reinterpret_cast<RestrictInfo *>(clause)->clause);
	return clause;
}

/* x of NOT x and of x IS FALSE: true only where x is false. */
Node *
strong_negation_argument(Node *node)
{
	if (node == nullptr)
		return nullptr;
	if (not_clause(node))
		return reinterpret_cast<Node *>(get_notclausearg(reinterpret_cast<Expr *>(node)));
	if (IsA(node, BooleanTest))
	{
		BooleanTest *test = reinterpret_cast<BooleanTest *>(node);

		if (test->booltesttype == IS_FALSE)
			return reinterpret_cast<Node *>(test->arg);
	}
	return nullptr;
}

/* x of NOT x, x IS NOT TRUE, x IS FALSE and x IS UNKNOWN: false wherever x is true. */
Node *
weak_negation_argument(Node *node)
{
	if (node == nullptr)
		return nullptr;
	if (not_clause(node))
		return reinterpret_cast<Node *>(get_notclausearg(reinterpret_cast<Expr *>(node)));
	if (IsA(node, BooleanTest))
	{
		BooleanTest *test = reinterpret_cast<BooleanTest *>(node);

		if (test->booltesttype == IS_NOT_TRUE || test->booltesttype == IS_FALSE ||
			test->booltesttype == IS_UNKNOWN)
			return reinterpret_cast<Node *>(test->arg);
	}
	return nullptr;
}

bool
implied_by_recurse(Node *clause, Node *predicate)
{
	ProofItemIterator clause_info;
	ProofItemIterator pred_info;

	clause = bare_clause(clause);
	const PredClass pclass = predicate_classify(predicate, &pred_info);

	switch (predicate_classify(clause, &clause_info))
	{
		case PROOF_AND:
			switch (pclass)
			{
				case PROOF_AND:
					return every_item(predicate, &pred_info,
									  [&](Node *p) { return implied_by_recurse(clause, p); });
				case PROOF_OR:
					if (some_item(predicate, &pred_info, [&](Node *p) { return implied_by_recurse(clause, p); }))
						return true;
					return some_item(clause, &clause_info,
									 [&](Node *c) { return implied_by_recurse(c, predicate); });
				case PROOF_ATOM:
					return some_item(clause, &clause_info,
									 [&](Node *c) { return implied_by_recurse(c, predicate); });
			}
			break;
		case PROOF_OR:
			switch (pclass)
			{
				case PROOF_OR:
					return every_item(clause, &clause_info, [&](Node *c) {
						return some_item_of(predicate, [&](Node *p) { return implied_by_recurse(c, p); });
					});
				case PROOF_AND:
				case PROOF_ATOM:
					return every_item(clause, &clause_info,
									  [&](Node *c) { return implied_by_recurse(c, predicate); });
			}
			break;
		case PROOF_ATOM:
			switch (pclass)
			{
				case PROOF_AND:
					return every_item(predicate, &pred_info,
									  [&](Node *p) { return implied_by_recurse(clause, p); });
				case PROOF_OR:
					return some_item(predicate, &pred_info,
									 [&](Node *p) { return implied_by_recurse(clause, p); });
				case PROOF_ATOM:
					return atom_implies_atom(predicate, clause);
			}
			break;
	}
	bogus_class();
}

/* A negation of x is refuted by a clause that implies x. */
bool
refuted_as_negation(Node *clause, Node *predicate)
{
	Node	   *negated = weak_negation_argument(predicate);

	return negated != nullptr && implied_by_recurse(clause, negated);
}

bool
refuted_by_recurse(Node *clause, Node *predicate)
{
	ProofItemIterator clause_info;
	ProofItemIterator pred_info;

	clause = bare_clause(clause);
	const PredClass pclass = predicate_classify(predicate, &pred_info);

	switch (predicate_classify(clause, &clause_info))
	{
		case PROOF_AND:
			switch (pclass)
			{
				case PROOF_AND:
					if (some_item(predicate, &pred_info, [&](Node *p) { return refuted_by_recurse(clause, p); }))
						return true;
					return some_item(clause, &clause_info,
									 [&](Node *c) { return refuted_by_recurse(c, predicate); });
				case PROOF_OR:
					return every_item(predicate, &pred_info,
									  [&](Node *p) { return refuted_by_recurse(clause, p); });
				case PROOF_ATOM:
					if (refuted_as_negation(clause, predicate))
						return true;
					return some_item(clause, &clause_info,
									 [&](Node *c) { return refuted_by_recurse(c, predicate); });
			}
			break;
		case PROOF_OR:
			switch (pclass)
			{
				case PROOF_AND:
					return every_item(clause, &clause_info, [&](Node *c) {
						return some_item_of(predicate, [&](Node *p) { return refuted_by_recurse(c, p); });
					});
				case PROOF_OR:
					return every_item(predicate, &pred_info,
									  [&](Node *p) { return refuted_by_recurse(clause, p); });
				case PROOF_ATOM:
					if (refuted_as_negation(clause, predicate))
						return true;
					return every_item(clause, &clause_info,
									  [&](Node *c) { return refuted_by_recurse(c, predicate); });
			}
			break;
		case PROOF_ATOM:
			{
				/* NOT x and x IS FALSE refute x itself. */
				Node	   *negated = strong_negation_argument(clause);

				if (negated != nullptr && equal(predicate, negated))
					return true;
			}
			switch (pclass)
			{
				case PROOF_AND:
					return some_item(predicate, &pred_info,
									 [&](Node *p) { return refuted_by_recurse(clause, p); });
				case PROOF_OR:
					return every_item(predicate, &pred_info,
									  [&](Node *p) { return refuted_by_recurse(clause, p); });
				case PROOF_ATOM:
					if (refuted_as_negation(clause, predicate))
						return true;
					return atom_refutes_atom(predicate, clause);
			}
			break;
	}
	bogus_class();
}

/* Whether list holds datum, comparing with one RelabelType stripped on each side. */
bool
list_member_ignoring_relabel(List *list, Node *datum)
{
	if (datum != nullptr && IsA(datum, RelabelType))
		datum = reinterpret_cast<Node *>(reinterpret_cast<RelabelType *>(datum)->arg);

	ListElement *cell;

	foreach(cell, list)
	{
		Node	   *item = static_cast<Node *>(lfirst(cell));

		if (item != nullptr && IsA(item, RelabelType))
			item = reinterpret_cast<Node *>(reinterpret_cast<RelabelType *>(item)->arg);
		if (equal(item, datum))
			return true;
	}
	return false;
}

/* Whether clause is a strict operator or function with x among its arguments: it is null when x is. */
bool
clause_is_strict_for(Node *clause, Node *x)
{
	if (clause == nullptr)
		return false;
	if (IsA(clause, OpExpr))
	{
		OpExpr	   *op = reinterpret_cast<OpExpr *>(clause);

		return list_member_ignoring_relabel(op->args, x) && op_strict(op->opno);
	}
	if (IsA(clause, FuncExpr))
	{
		FuncExpr   *fn = reinterpret_cast<FuncExpr *>(clause);

		return list_member_ignoring_relabel(fn->args, x) && func_strict(fn->funcid);
	}
	return false;
}

/*
 * The proof cache: per (predicate operator, clause operator) the test
 * operator of implication and of refutation, once known (0: none).
 */
struct BtreeProofCacheKey
{
	Oid			pred_op;
	Oid			clause_op;
};

struct BtreeProofCacheEntry
{
	BtreeProofCacheKey key;
	bool		have_implic;
	bool		have_refute;
	Oid			implic_test_op;
	Oid			refute_test_op;
};

DynaHashTable *btree_proof_cache = nullptr;

}								/* namespace */

/* A change of operator-family members may change any answer: forget them all. */
void
reset_btree_proof_cache(Datum arg, int cacheid, uint32 hashvalue)
{
	(void) arg;
	(void) cacheid;
	(void) hashvalue;
	if (btree_proof_cache == nullptr)
		return;

	DynaHashScan scan;
	BtreeProofCacheEntry *entry;

	hash_seq_init(&scan, btree_proof_cache);
	while ((entry = static_cast<BtreeProofCacheEntry *>(hash_seq_search(&scan))) != nullptr)
	{
		entry->have_implic = false;
		entry->have_refute = false;
	}
}

namespace
{

/*
 * Strategy of the comparison "C2 op3 C1" that proves the predicate
 * "expr op2 C2" from the clause "expr op1 C1", by [op1 - 1][op2 - 1]
 * (1 <, 2 <=, 3 =, 4 >=, 5 >, 6 <>); 0: no conclusion.
 */
constexpr int kImplicationTable[6][6] = {
	{4, 4, 0, 0, 0, 4},
	{5, 4, 0, 0, 0, 5},
	{5, 4, 3, 2, 1, 6},
	{0, 0, 0, 2, 1, 1},
	{0, 0, 0, 2, 2, 2},
	{0, 0, 0, 0, 0, 3},
};

constexpr int kRefutationTable[6][6] = {
	{0, 0, 4, 4, 4, 0},
	{0, 0, 5, 5, 4, 0},
	{2, 1, 6, 5, 4, 3},
	{2, 1, 1, 0, 0, 0},
	{2, 2, 2, 0, 0, 0},
	{0, 0, 3, 0, 0, 0},
};

/* The first immutable test operator of a family both operators belong to, or 0. */
Oid
lookup_test_operator(Oid pred_op, Oid clause_op, bool refute)
{
	List	   *clause_roles = get_op_btree_interpretation(clause_op);

	if (clause_roles == NIL)
		return InvalidOid;

	List	   *pred_roles = get_op_btree_interpretation(pred_op);
	ListElement *pc;

	foreach(pc, pred_roles)
	{
		const OperatorBtreeRole *pred_role = static_cast<const OperatorBtreeRole *>(lfirst(pc));
		ListElement *cc;

		foreach(cc, clause_roles)
		{
			const OperatorBtreeRole *clause_role = static_cast<const OperatorBtreeRole *>(lfirst(cc));

			if (clause_role->family != pred_role->family)
				continue;

			const int	test_strategy = refute
				? kRefutationTable[clause_role->strategy - 1][pred_role->strategy - 1]
				: kImplicationTable[clause_role->strategy - 1][pred_role->strategy - 1];

			if (test_strategy == 0)
				continue;

			Oid			test_op;

			if (test_strategy == ROWCOMPARE_NE)
			{
				test_op = get_opfamily_member(pred_role->family, pred_role->righttype, clause_role->righttype,
											  kBtreeEqualStrategy);
				if (test_op != InvalidOid)
					test_op = get_negator(test_op);
			}
			else
				test_op = get_opfamily_member(pred_role->family, pred_role->righttype, clause_role->righttype,
											  static_cast<int16>(test_strategy));
			if (test_op != InvalidOid && op_volatile(test_op) == kImmutable)
				return test_op;
		}
	}
	return InvalidOid;
}

Oid
find_btree_test_operator(Oid pred_op, Oid clause_op, bool refute)
{
	if (btree_proof_cache == nullptr)
	{
		DynaHashControl ctl;

		memset(&ctl, 0, sizeof(ctl));
		ctl.key_size = sizeof(BtreeProofCacheKey);
		ctl.entry_size = sizeof(BtreeProofCacheEntry);
		ctl.hash = tag_hash;
		btree_proof_cache = hash_create("Btree proof lookup cache", 256, &ctl,
										DHC_ENTRY_SIZES | DHC_HASH_FUNCTION);
		/* Family-member changes reach reset_btree_proof_cache through the kept answers' table. */
	}

	BtreeProofCacheKey key;

	memset(&key, 0, sizeof(key));
	key.pred_op = pred_op;
	key.clause_op = clause_op;

	bool		found = false;
	auto	   *entry = static_cast<BtreeProofCacheEntry *>(hash_search(btree_proof_cache, &key,
																		  HASH_ACTION_ENTER, &found));

	if (!found)
	{
		entry->have_implic = false;
		entry->have_refute = false;
		entry->implic_test_op = InvalidOid;
		entry->refute_test_op = InvalidOid;
	}
	if (refute && entry->have_refute)
		return entry->refute_test_op;
	if (!refute && entry->have_implic)
		return entry->implic_test_op;

	const Oid	test_op = lookup_test_operator(pred_op, clause_op, refute);

	if (refute)
	{
		entry->refute_test_op = test_op;
		entry->have_refute = true;
	}
	else
	{
		entry->implic_test_op = test_op;
		entry->have_implic = true;
	}
	return test_op;
}

/* An operator clause "expr op const" or "const op expr": its other side, its constant, which side. */
bool
split_comparison(Node *node, Expr **var, Const **constant, bool *var_on_left)
{
	if (node == nullptr || !IsA(node, OpExpr))
		return false;

	OpExpr	   *op = reinterpret_cast<OpExpr *>(node);

	if (list_length(op->args) != 2)
		return false;

	Node	   *left = first_arg(op->args);
	Node	   *right = second_arg(op->args);

	if (right != nullptr && IsA(right, Const))
	{
		*var = reinterpret_cast<Expr *>(left);
		*constant = reinterpret_cast<Const *>(right);
		*var_on_left = true;
	}
	else if (left != nullptr && IsA(left, Const))
	{
		*var = reinterpret_cast<Expr *>(right);
		*constant = reinterpret_cast<Const *>(left);
		*var_on_left = false;
	}
	else
		return false;
	return !(*constant)->constisnull;
}

/* The value of "C2 test_op C1", evaluated once in a short-lived executor state; null is false. */
bool
evaluate_test(Oid test_op, Const *pred_const, Const *clause_const, Oid collation)
{
	Expr	   *test_expr = make_opclause(test_op, type_oid::bool_, false, reinterpret_cast<Expr *>(pred_const),
										  reinterpret_cast<Expr *>(clause_const), InvalidOid, collation);

	fix_opfuncids(reinterpret_cast<Node *>(test_expr));

	ExecutorState *estate = CreateExecutorState();
	ExprContext *econtext = MakePerTupleExprContext(estate);
	MemoryContext oldcontext = SwitchToMemoryContext(estate->query_memory);
	ExpressionState *exprstate = ExecInitExpr(test_expr, nullptr);
	bool		isnull = false;
	Datum		value = ExecEvalExprSwitchContext(exprstate, econtext, &isnull, nullptr);

	SwitchToMemoryContext(oldcontext);

	const bool	result = !isnull && DatumGetBool(value);

	FreeExecutorState(estate);
	if (isnull)
	{
		elog(DEBUG2, "null predicate test result");
		return false;
	}
	return result;
}

/*
 * Proof between two comparisons of one expression with constants, through
 * a B-tree family that has both operators.
 */
bool
btree_predicate_proof(Node *predicate, Node *clause, bool refute)
{
	Expr	   *pred_var;
	Expr	   *clause_var;
	Const	   *pred_const;
	Const	   *clause_const;
	bool		pred_var_on_left;
	bool		clause_var_on_left;

	if (!split_comparison(predicate, &pred_var, &pred_const, &pred_var_on_left) ||
		!split_comparison(clause, &clause_var, &clause_const, &clause_var_on_left))
		return false;
	if (!equal(pred_var, clause_var))
		return false;

	OpExpr	   *pred_opexpr = reinterpret_cast<OpExpr *>(predicate);
	OpExpr	   *clause_opexpr = reinterpret_cast<OpExpr *>(clause);

	if (pred_opexpr->inputcollid != clause_opexpr->inputcollid)
		return false;

	Oid			pred_op = pred_opexpr->opno;
	Oid			clause_op = clause_opexpr->opno;

	if (!pred_var_on_left && (pred_op = get_commutator(pred_op)) == InvalidOid)
		return false;
	if (!clause_var_on_left && (clause_op = get_commutator(clause_op)) == InvalidOid)
		return false;

	const Oid	test_op = find_btree_test_operator(pred_op, clause_op, refute);

	if (test_op == InvalidOid)
		return false;
	return evaluate_test(test_op, pred_const, clause_const, pred_opexpr->inputcollid);
}

bool
atom_implies_atom(Node *predicate, Node *clause)
{
	InterruptCheck();
	if (equal(predicate, clause))
		return true;
	if (predicate != nullptr && IsA(predicate, NullTest) &&
		reinterpret_cast<NullTest *>(predicate)->nulltesttype == IS_NOT_NULL)
	{
		NullTest   *test = reinterpret_cast<NullTest *>(predicate);

		/* x IS NOT NULL follows from anything strict in x being true */
		return !test->argisrow && clause_is_strict_for(clause, reinterpret_cast<Node *>(test->arg));
	}
	return btree_predicate_proof(predicate, clause, false);
}

/* Whether node is "x IS NOT NULL" (not a row test) with x equal to arg. */
bool
is_not_null_test_of(Node *node, Expr *arg)
{
	if (node == nullptr || !IsA(node, NullTest))
		return false;

	NullTest   *test = reinterpret_cast<NullTest *>(node);

	return test->nulltesttype == IS_NOT_NULL && !test->argisrow && equal(test->arg, arg);
}

bool
atom_refutes_atom(Node *predicate, Node *clause)
{
	InterruptCheck();
	/* a clause does not refute itself */
	if (predicate == clause)
		return false;
	if (predicate != nullptr && IsA(predicate, NullTest) &&
		reinterpret_cast<NullTest *>(predicate)->nulltesttype == IS_NULL)
	{
		NullTest   *test = reinterpret_cast<NullTest *>(predicate);

		if (test->argisrow)
			return false;
		return clause_is_strict_for(clause, reinterpret_cast<Node *>(test->arg)) ||
			is_not_null_test_of(clause, test->arg);
	}
	if (clause != nullptr && IsA(clause, NullTest) &&
		reinterpret_cast<NullTest *>(clause)->nulltesttype == IS_NULL)
	{
		NullTest   *ctest = reinterpret_cast<NullTest *>(clause);

		return !ctest->argisrow && is_not_null_test_of(predicate, ctest->arg);
	}
	return btree_predicate_proof(predicate, clause, true);
}

/* A one-element list stands for its element; a longer one is an implicit AND. */
Node *
single_or_list(List *list)
{
	if (list_length(list) == 1)
		return first_arg(list);
	return reinterpret_cast<Node *>(list);
}

}							/* namespace */

bool
predicate_implied_by(List *predicate_list, List *restrictinfo_list)
{
	if (predicate_list == NIL)
		return true;
	if (restrictinfo_list == NIL)
		return false;
	return implied_by_recurse(single_or_list(restrictinfo_list), single_or_list(predicate_list));
}

bool
predicate_refuted_by(List *predicate_list, List *restrictinfo_list)
{
	if (predicate_list == NIL || restrictinfo_list == NIL)
		return false;
	return refuted_by_recurse(single_or_list(restrictinfo_list), single_or_list(predicate_list));
}
