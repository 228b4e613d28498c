/*
 * tsquery_op.cpp
 *	  Operations on tsquery values: the item count, combining two queries
 *	  by AND or OR and negating one, the total order of the B-tree class,
 *	  containment of operand texts, and the 64-bit query signature.
 *
 * The order compares trees by operand checksum, not alphabetically, and
 * ignores weights and prefix marks: a:A equals a.
 */
#include "vortaq.h"

#include <string.h>

#include "fmgr.h"
#include "port/vq_qsort.h"
#include "tsearch/ts_utils.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/fmgrprotos.h"
#include "utils/palloc.h"

namespace
{
// Builds a two-child operator node over the trees of both queries and flattens it into a new
// value. Neither query may be empty; combine_queries sorts that out first.
TSQuery
join_queries(TSQuery a, TSQuery b, int8 oper)
{
	QueryTreeNode *res = palloc0_object<QueryTreeNode>();

	// The item is allocated here and isn't part of either query's array, so the node is marked as
	// its owner.
	res->flags |= QTN_OWNS_ITEM;
	res->item = palloc0_object<QueryItem>();
	res->item->oper.type = VQ_QI_OPERATOR;
	res->item->oper.oper = oper;
	res->child_count = 2;
	res->children = palloc0_array<QueryTreeNode *>(2);
	// b comes first because the stored form puts an operator's right subtree before its left one.
	res->children[0] = QT2QTN(tsq_items(b), tsq_operands(b));
	res->children[1] = QT2QTN(tsq_items(a), tsq_operands(a));
	res->sign = res->children[0]->sign | res->children[1]->sign;

	TSQuery		query = QTN2QT(res);

	QTNFree(res);
	return query;
}

// An empty query is neutral for both operators: the other argument is returned unchanged. The
// arguments are fetched as copies, so they can be returned or freed here.
Datum
combine_queries(FunctionCallFrame *fcinfo, int8 oper)
{
	TSQuery		a = VQ_GETARG_TSQUERY_COPY(0);
	TSQuery		b = VQ_GETARG_TSQUERY_COPY(1);

	if (a->size == 0)
	{
		pfree(a);
		VQ_RETURN_POINTER(b);
	}
	if (b->size == 0)
	{
		pfree(b);
		VQ_RETURN_POINTER(a);
	}

	TSQuery		query = join_queries(a, b, oper);

	pfree(a);
	pfree(b);
	VQ_RETURN_TSQUERY(query);
}

// Compares item count, then total size, and builds the trees only when both are equal. So 'b'
// sorts before 'aa', being one byte shorter.
int
compare_queries(TSQuery a, TSQuery b)
{
	if (a->size != b->size)
		return a->size < b->size ? -1 : 1;
	if (VARSIZE(a) != VARSIZE(b))
		return VARSIZE(a) < VARSIZE(b) ? -1 : 1;
	if (a->size == 0)
		return 0;

	QueryTreeNode *an = QT2QTN(tsq_items(a), tsq_operands(a));
	QueryTreeNode *bn = QT2QTN(tsq_items(b), tsq_operands(b));
	int			res = QTNodeCompare(an, bn);

	QTNFree(an);
	QTNFree(bn);
	return res;
}

int
compare_query_args(FunctionCallFrame *fcinfo)
{
	TSQuery		a = VQ_GETARG_TSQUERY_COPY(0);
	TSQuery		b = VQ_GETARG_TSQUERY_COPY(1);
	int			res = compare_queries(a, b);

	pfree(a);
	pfree(b);
	return res;
}

int
compare_cstrings(const void *a, const void *b)
{
	return strcmp(*static_cast<char *const *>(a), *static_cast<char *const *>(b));
}

/* The distinct operand texts of a query, sorted bytewise; their count in *n. */
char **
collect_operands(TSQuery q, int *n)
{
	char	  **list = palloc_array<char *>(static_cast<size_t>(Max(q->size, 1)));
	int			count = 0;

	for (int i = 0; i < q->size; i++)
	{
		const QueryItem &item = tsq_items(q)[i];

		// Copies each text as a terminated string, which strcmp needs and which can be freed on
		// its own.
		if (item.type == VQ_QI_OPERAND)
			list[count++] = pnstrdup(tsq_operands(q) + operand_offset(item.operand),
									 static_cast<Size>(operand_len(item.operand)));
	}
	vq_qsort(list, static_cast<size_t>(count), sizeof(char *), compare_cstrings);

	// Sorting put equal texts side by side, so comparing with the last kept one finds every
	// duplicate: b, a, b becomes a, b.
	int			kept = 0;

	for (int i = 0; i < count; i++)
	{
		if (kept > 0 && strcmp(list[kept - 1], list[i]) == 0)
		{
			pfree(list[i]);
			continue;
		}
		list[kept++] = list[i];
	}
	*n = kept;
	return list;
}

// True when each distinct operand text of b also occurs in a. Operators, weights and prefix marks
// don't count, so a & b contains a | b, and an empty b is contained in any query.
bool
query_contains(TSQuery a, TSQuery b)
{
	int			na;
	int			nb;
	char	  **la = collect_operands(a, &na);
	char	  **lb = collect_operands(b, &nb);
	bool		res = true;

	if (nb > na)
		res = false;
	else
	{
		int			ia = 0;

		// Both lists are sorted and distinct, so ia never has to go back. With a, b, c against b,
		// d it stops at 1 for b, then runs to 3 and the result is false.
		for (int ib = 0; ib < nb && res; ib++)
		{
			while (ia < na && strcmp(la[ia], lb[ib]) != 0)
				ia++;
			if (ia == na)
				res = false;
		}
	}
	for (int i = 0; i < na; i++)
		pfree(la[i]);
	for (int i = 0; i < nb; i++)
		pfree(lb[i]);
	pfree(la);
	pfree(lb);
	return res;
}
}							/* namespace */

// Sets one bit per operand, chosen by its checksum. Different operands can share a bit, so a set
// bit shows only that an operand may be present.
QuerySignature
makeTSQuerySign(TSQuery query)
{
	QuerySignature sign = 0;

	for (int i = 0; i < query->size; i++)
	{
		const QueryItem &item = tsq_items(query)[i];

		// The checksum is signed; the cast keeps the shift count within 0 to 63, so -1 gives bit
		// 63.
		if (item.type == VQ_QI_OPERAND)
			sign |= static_cast<QuerySignature>(1) << (static_cast<uint32>(item.operand.checksum) % 64);
	}
	return sign;
}

// Operators count as well: a & !b has four items.
Datum
tsquery_numnode(VQ_FUNCTION_ARGS)
{
	TSQuery		query = VQ_GETARG_TSQUERY(0);
	int32		nnode = query->size;

	VQ_FREE_IF_COPY(query, 0);
	VQ_RETURN_INT32(nnode);
}

Datum
tsquery_and(VQ_FUNCTION_ARGS)
{
	return combine_queries(fcinfo, VQ_TSOP_AND);
}

Datum
tsquery_or(VQ_FUNCTION_ARGS)
{
	return combine_queries(fcinfo, VQ_TSOP_OR);
}

Datum
tsquery_not(VQ_FUNCTION_ARGS)
{
	TSQuery		a = VQ_GETARG_TSQUERY_COPY(0);

	if (a->size == 0)
		VQ_RETURN_POINTER(a);

	QueryTreeNode *res = palloc0_object<QueryTreeNode>();

	res->flags |= QTN_OWNS_ITEM;
	res->item = palloc0_object<QueryItem>();
	res->item->oper.type = VQ_QI_OPERATOR;
	res->item->oper.oper = VQ_TSOP_NOT;
	res->child_count = 1;
	res->children = palloc0_array<QueryTreeNode *>(1);
	res->children[0] = QT2QTN(tsq_items(a), tsq_operands(a));
	res->sign = res->children[0]->sign;

	TSQuery		query = QTN2QT(res);

	QTNFree(res);
	pfree(a);
	VQ_RETURN_TSQUERY(query);
}

// The operators and tsquery_cmp share one comparison, so they can't disagree about the order.
#define TSQUERY_CMP(name, op) \
Datum \
name(VQ_FUNCTION_ARGS) \
{ \
	VQ_RETURN_BOOL(compare_query_args(fcinfo) op 0); \
}

TSQUERY_CMP(tsquery_lt, <)
TSQUERY_CMP(tsquery_le, <=)
TSQUERY_CMP(tsquery_eq, ==)
TSQUERY_CMP(tsquery_ge, >=)
TSQUERY_CMP(tsquery_gt, >)
TSQUERY_CMP(tsquery_ne, !=)

Datum
tsquery_cmp(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(compare_query_args(fcinfo));
}

Datum
tsq_mcontains(VQ_FUNCTION_ARGS)
{
	TSQuery		query = VQ_GETARG_TSQUERY(0);
	TSQuery		ex = VQ_GETARG_TSQUERY(1);
	bool		res = query_contains(query, ex);

	VQ_FREE_IF_COPY(query, 0);
	VQ_FREE_IF_COPY(ex, 1);
	VQ_RETURN_BOOL(res);
}

Datum
tsq_mcontained(VQ_FUNCTION_ARGS)
{
	TSQuery		query = VQ_GETARG_TSQUERY(0);
	TSQuery		ex = VQ_GETARG_TSQUERY(1);
	bool		res = query_contains(ex, query);

	VQ_FREE_IF_COPY(query, 0);
	VQ_FREE_IF_COPY(ex, 1);
	VQ_RETURN_BOOL(res);
}
