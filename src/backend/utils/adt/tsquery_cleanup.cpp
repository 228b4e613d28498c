/*
 * tsquery_cleanup.cpp
 *	  Two clean-up passes over a query's item array, through a binary tree
 *	  of the items: one drops every NOT subtree (what tsquerytree shows of
 *	  a query, which an index can check), the other drops the stop-word
 *	  placeholders the conversion functions leave for words that yielded
 *	  no lexeme.  Both write the kept items into a new array with fresh
 *	  left offsets; operands keep their offsets into the input's operand
 *	  area.
 */
#include "vortaq.h"

#include "miscadmin.h"
#include "tsearch/ts_type.h"
#include "utils/elog.h"
#include "utils/palloc.h"

namespace
{
struct CleanNode
{
	QueryItem  *item;
	CleanNode  *left;
	CleanNode  *right;			/* the only child of NOT */
};

CleanNode *
maketree(QueryItem *in)
{
	check_stack_depth();

	CleanNode  *node = palloc0_object<CleanNode>();

	node->item = in;
	if (in->type == VQ_QI_OPERATOR)
	{
		node->right = maketree(in + 1);
		if (in->oper.oper != VQ_TSOP_NOT)
			node->left = maketree(in + in->oper.left);
	}
	return node;
}

struct Flattener
{
	QueryItem  *items;
	int			len;
	int			reserved;
};

void
add_item(Flattener *f, const QueryItem &item)
{
	if (f->len == f->reserved)
	{
		f->reserved *= 2;
		f->items = static_cast<QueryItem *>(repalloc(f->items, sizeof(QueryItem) * static_cast<size_t>(f->reserved)));
	}
	f->items[f->len++] = item;
}

void
flatten_tree(Flattener *f, const CleanNode *node)
{
	check_stack_depth();
	add_item(f, *node->item);
	if (node->item->type != VQ_QI_OPERATOR)
		return;

	int			self = f->len - 1;

	if (node->item->oper.oper == VQ_TSOP_NOT)
	{
		f->items[self].oper.left = 1;
		flatten_tree(f, node->right);
		return;
	}
	flatten_tree(f, node->right);
	f->items[self].oper.left = static_cast<uint32>(f->len - self);
	flatten_tree(f, node->left);
}

QueryItem *
plaintree(const CleanNode *root, int *len)
{
	Flattener	f{palloc_array<QueryItem>(16), 0, 16};

	if (root == nullptr)
	{
		pfree(f.items);
		*len = 0;
		return nullptr;
	}
	flatten_tree(&f, root);
	*len = f.len;
	return f.items;
}

/* The tree without NOT subtrees, or null when nothing is left. */
CleanNode *
clean_NOT_intree(CleanNode *node)
{
	check_stack_depth();
	if (node->item->type == VQ_QI_OPERAND)
		return node;
	if (node->item->oper.oper == VQ_TSOP_NOT)
		return nullptr;
	if (node->item->oper.oper == VQ_TSOP_OR)
	{
		node->left = clean_NOT_intree(node->left);
		if (node->left == nullptr)
			return nullptr;
		node->right = clean_NOT_intree(node->right);
		return node->right == nullptr ? nullptr : node;
	}
	node->left = clean_NOT_intree(node->left);
	node->right = clean_NOT_intree(node->right);
	if (node->left == nullptr)
		return node->right;
	if (node->right == nullptr)
		return node->left;
	return node;
}

/* The tree without stop-word placeholders; *is_stop when the whole subtree was one. */
CleanNode *
clean_fakeval_intree(CleanNode *node, bool *is_stop)
{
	check_stack_depth();
	*is_stop = false;
	if (node->item->type == VQ_QI_STOP)
	{
		*is_stop = true;
		return nullptr;
	}
	if (node->item->type == VQ_QI_OPERAND)
		return node;
	if (node->item->oper.oper == VQ_TSOP_NOT)
	{
		node->right = clean_fakeval_intree(node->right, is_stop);
		return node->right == nullptr ? nullptr : node;
	}

	bool		lstop;
	bool		rstop;

	node->left = clean_fakeval_intree(node->left, &lstop);
	node->right = clean_fakeval_intree(node->right, &rstop);
	if (lstop && rstop)
	{
		*is_stop = true;
		return nullptr;
	}
	if (lstop)
		return node->right;
	if (rstop)
		return node->left;
	return node;
}
}							/* namespace */

QueryItem *
clean_NOT(QueryItem *items, int *len)
{
	return plaintree(clean_NOT_intree(maketree(items)), len);
}

QueryItem *
clean_fakeval(QueryItem *items, int *len)
{
	bool		is_stop;
	CleanNode  *root = clean_fakeval_intree(maketree(items), &is_stop);

	if (is_stop || root == nullptr)
	{
		ereport(NOTICE,
				(errmsg("text-search query contains only stop words or doesn't contain lexemes, ignored")));
		*len = 0;
		return nullptr;
	}
	return plaintree(root, len);
}
