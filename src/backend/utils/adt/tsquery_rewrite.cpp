/*
 * tsquery_rewrite.cpp
 *	  ts_rewrite: every occurrence of a target query inside a query is
 *	  replaced by a substitute.
 *
 * Query and target are flattened and sorted first, so an AND or OR of the
 * target matches any subset of the same operator's children in the query
 * (a | b | c holds c | a).  A substitute just put in is flagged and not
 * matched again in the same pass.  Without a substitute the matched part
 * is removed, and operators left empty or with one child are folded.
 */
#include "vortaq.h"

#include <string.h>

#include "fmgr.h"
#include "miscadmin.h"
#include "tsearch/ts_utils.h"
#include "catalog/vq_type_oids.h"
#include "executor/spi.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/fmgrprotos.h"
#include "utils/palloc.h"

namespace
{
/* A copy of the substitute flagged as put in by this pass, or null. */
QueryTreeNode *
substitute_copy(QueryTreeNode *subs)
{
	if (subs == nullptr)
		return nullptr;

	QueryTreeNode *copy = QTNCopy(subs);

	copy->flags |= QTN_REPLACED;
	return copy;
}

/*
 * Tries the k-element subsets of node's children in lexicographic order;
 * the first equal to ex is replaced (its first position by the substitute,
 * the others removed).
 */
bool
replace_child_subset(QueryTreeNode *node, QueryTreeNode *ex, QueryTreeNode *subs)
{
	int			k = ex->child_count;
	int			m = node->child_count;
	int		   *idx = palloc_array<int>(static_cast<size_t>(k));
	QueryTreeNode scratch = *ex;
	bool		found = false;

	scratch.children = palloc_array<QueryTreeNode *>(static_cast<size_t>(k));
	for (int i = 0; i < k; i++)
		idx[i] = i;

	for (;;)
	{
		/* The subsets grow as a binomial coefficient of the children: let the search be cancelled. */
		InterruptCheck();
		scratch.sign = 0;
		for (int i = 0; i < k; i++)
		{
			scratch.children[i] = node->children[idx[i]];
			scratch.sign |= scratch.children[i]->sign;
		}
		if (QTNEq(&scratch, ex))
		{
			found = true;
			break;
		}

		/* the next subset: advance the last position that can move */
		int			pos = k - 1;

		while (pos >= 0 && idx[pos] == m - k + pos)
			pos--;
		if (pos < 0)
			break;
		idx[pos]++;
		for (int i = pos + 1; i < k; i++)
			idx[i] = idx[i - 1] + 1;
	}

	if (found)
	{
		bool	   *chosen = palloc0_array<bool>(static_cast<size_t>(m));

		for (int i = 0; i < k; i++)
			chosen[idx[i]] = true;

		QueryTreeNode *first = node->children[idx[0]];
		int			out = 0;

		for (int i = 0; i < m; i++)
		{
			if (i == idx[0])
			{
				QueryTreeNode *copy = substitute_copy(subs);

				if (copy != nullptr)
				{
					copy->flags |= QTN_OWNS_ITEM;
					node->children[out++] = copy;
				}
				QTNFree(first);
			}
			else if (chosen[i])
				QTNFree(node->children[i]);
			else
				node->children[out++] = node->children[i];
		}
		node->child_count = out;
		pfree(chosen);
		QTNSort(node);
	}
	pfree(scratch.children);
	pfree(idx);
	return found;
}

QueryTreeNode *
replace_matching_node(QueryTreeNode *node, QueryTreeNode *ex, QueryTreeNode *subs, bool *isfind)
{
	if ((node->sign & ex->sign) != ex->sign || node->item->type != ex->item->type ||
		(node->flags & QTN_REPLACED))
		return node;

	if (node->item->type == VQ_QI_OPERATOR)
	{
		if (node->item->oper.oper != ex->item->oper.oper)
			return node;
		if (node->child_count == ex->child_count)
		{
			if (QTNEq(node, ex))
			{
				QTNFree(node);
				*isfind = true;
				return substitute_copy(subs);
			}
			return node;
		}
		if (node->child_count > ex->child_count && ex->child_count > 0 &&
			replace_child_subset(node, ex, subs))
			*isfind = true;
		return node;
	}

	if (node->item->operand.checksum != ex->item->operand.checksum)
		return node;
	if (QTNEq(node, ex))
	{
		QTNFree(node);
		*isfind = true;
		return substitute_copy(subs);
	}
	return node;
}

QueryTreeNode *
replace_in_tree(QueryTreeNode *root, QueryTreeNode *ex, QueryTreeNode *subs, bool *isfind)
{
	check_stack_depth();
	root = replace_matching_node(root, ex, subs, isfind);
	if (root != nullptr && !(root->flags & QTN_REPLACED) && root->item->type == VQ_QI_OPERATOR)
		for (int i = 0; i < root->child_count; i++)
			root->children[i] = replace_in_tree(root->children[i], ex, subs, isfind);
	return root;
}

/* Removes the children a rewrite without substitute emptied, children first. */
QueryTreeNode *
drop_void_nodes(QueryTreeNode *root)
{
	check_stack_depth();
	if (root == nullptr || root->item->type != VQ_QI_OPERATOR)
		return root;

	int			out = 0;

	for (int i = 0; i < root->child_count; i++)
	{
		QueryTreeNode *child = drop_void_nodes(root->children[i]);

		if (child != nullptr)
			root->children[out++] = child;
	}
	root->child_count = out;
	if (out == 0)
	{
		QTNFree(root);
		return nullptr;
	}
	if (out == 1 && root->item->oper.oper != VQ_TSOP_NOT)
	{
		QueryTreeNode *only = root->children[0];

		root->child_count = 0;
		QTNFree(root);
		return only;
	}
	return root;
}

/* The tree of a query, flattened and sorted. */
QueryTreeNode *
normalized_tree(TSQuery q)
{
	QueryTreeNode *tree = QT2QTN(tsq_items(q), tsq_operands(q));

	QTNTernary(tree);
	QTNSort(tree);
	return tree;
}
/*
 * Recomputes the operator signs bottom-up: a replacement leaves its
 * ancestors' signs describing the old children, which would hide the new
 * operands from the next rule's sign test.
 */
uint32
refresh_signs(QueryTreeNode *node)
{
	check_stack_depth();
	if (node->item->type != VQ_QI_OPERATOR)
		return node->sign;
	node->sign = 0;
	for (int i = 0; i < node->child_count; i++)
		node->sign |= refresh_signs(node->children[i]);
	return node->sign;
}
}							/* namespace */

QueryTreeNode *
findsubquery(QueryTreeNode *root, QueryTreeNode *ex, QueryTreeNode *subs, bool *isfind)
{
	bool		found = false;

	root = replace_in_tree(root, ex, subs, &found);
	if (subs == nullptr && found)
		root = drop_void_nodes(root);
	if (isfind != nullptr)
		*isfind = found;
	return root;
}

Datum
tsquery_rewrite(VQ_FUNCTION_ARGS)
{
	TSQuery		query = VQ_GETARG_TSQUERY_COPY(0);
	TSQuery		ex = VQ_GETARG_TSQUERY(1);
	TSQuery		subst = VQ_GETARG_TSQUERY(2);

	if (query->size == 0 || ex->size == 0)
	{
		VQ_FREE_IF_COPY(ex, 1);
		VQ_FREE_IF_COPY(subst, 2);
		VQ_RETURN_TSQUERY(query);
	}

	QueryTreeNode *tree = normalized_tree(query);
	QueryTreeNode *qex = normalized_tree(ex);
	QueryTreeNode *qsubs = subst->size > 0 ? QT2QTN(tsq_items(subst), tsq_operands(subst)) : nullptr;

	tree = findsubquery(tree, qex, qsubs, nullptr);
	QTNFree(qex);
	QTNFree(qsubs);

	TSQuery		result;

	if (tree == nullptr)
	{
		result = static_cast<TSQuery>(palloc0(VQ_TSQUERY_HDRSIZE));
		SET_VARSIZE(result, VQ_TSQUERY_HDRSIZE);
	}
	else
	{
		QTNBinary(tree);
		result = QTN2QT(tree);
		QTNFree(tree);
	}
	pfree(query);
	VQ_FREE_IF_COPY(ex, 1);
	VQ_FREE_IF_COPY(subst, 2);
	VQ_RETURN_TSQUERY(result);
}

/*
 * ts_rewrite(query, sql): every row (target, substitute) of the SQL query
 * rewrites the query in turn, so a later row can rewrite what an earlier
 * one put in.
 */
Datum
tsquery_rewrite_query(VQ_FUNCTION_ARGS)
{
	TSQuery		query = VQ_GETARG_TSQUERY_COPY(0);

	if (query->size == 0)
		VQ_RETURN_TSQUERY(query);

	QueryTreeNode *tree = normalized_tree(query);
	char	   *buf = text_to_cstring(VQ_GETARG_TEXT_PP(1));
	MemoryContext callcxt = CurrentMemoryContext;

	SPI_connect();

	SPIPlanPtr	plan = SPI_prepare(buf, 0, nullptr);

	if (plan == nullptr)
		elog(ERROR, "SPI_prepare(\"%s\") failed", buf);

	Portal		portal = SPI_cursor_open(nullptr, plan, nullptr, nullptr, true);

	if (portal == nullptr)
		elog(ERROR, "SPI_cursor_open(\"%s\") failed", buf);

	SPI_cursor_fetch(portal, true, 100);

	if (SPI_tuptable == nullptr || SPI_tuptable->tupdesc->natts != 2 ||
		SPI_gettypeid(SPI_tuptable->tupdesc, 1) != type_oid::tsquery || SPI_gettypeid(SPI_tuptable->tupdesc, 2) != type_oid::tsquery)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("ts_rewrite query must return two tsquery columns")));

	while (SPI_processed > 0 && tree != nullptr)
	{
		for (uint32 i = 0; i < SPI_processed && tree != nullptr; i++)
		{
			bool		isnull;
			Datum		qdata = SPI_getbinval(SPI_tuptable->vals[i], SPI_tuptable->tupdesc, 1, &isnull);

			if (isnull)
				continue;

			Datum		sdata = SPI_getbinval(SPI_tuptable->vals[i], SPI_tuptable->tupdesc, 2, &isnull);

			if (isnull)
				continue;

			TSQuery		qtex = DatumGetTSQuery(qdata);
			TSQuery		qtsubs = DatumGetTSQuery(sdata);

			if (qtex->size == 0)
				continue;

			QueryTreeNode *qex = normalized_tree(qtex);
			QueryTreeNode *qsubs = qtsubs->size > 0 ? QT2QTN(tsq_items(qtsubs), tsq_operands(qtsubs)) : nullptr;
			MemoryContext oldcxt = SwitchToMemoryContext(callcxt);

			tree = findsubquery(tree, qex, qsubs, nullptr);
			SwitchToMemoryContext(oldcxt);
			QTNFree(qex);
			QTNFree(qsubs);
			if (tree != nullptr)
			{
				QTNClearFlags(tree, QTN_REPLACED);
				refresh_signs(tree);
				QTNSort(tree);
			}
		}
		SPI_freetuptable(SPI_tuptable);
		SPI_cursor_fetch(portal, true, 100);
	}

	SPI_freetuptable(SPI_tuptable);
	SPI_cursor_close(portal);
	SPI_freeplan(plan);
	SPI_finish();

	TSQuery		result;

	if (tree == nullptr)
	{
		result = static_cast<TSQuery>(palloc0(VQ_TSQUERY_HDRSIZE));
		SET_VARSIZE(result, VQ_TSQUERY_HDRSIZE);
	}
	else
	{
		QTNBinary(tree);
		result = QTN2QT(tree);
		QTNFree(tree);
	}
	pfree(query);
	pfree(buf);
	VQ_RETURN_TSQUERY(result);
}
