/*
 * tsquery_util.cpp
 *	  The n-ary tree form of a tsquery: built from the item array, written
 *	  back to one, compared, sorted, flattened, split into binary operators,
 *	  copied and freed.
 *
 * A node borrows its item and its word from the value it was built from
 * unless its flags say it owns them.  Flattening splices AND into AND and
 * OR into OR only; a NOT below a NOT stays, so a rewrite keeps a double
 * negation as it was written.
 */
#include "vortaq.h"

#include <string.h>

#include "miscadmin.h"
#include "port/vq_qsort.h"
#include "tsearch/ts_utils.h"
#include "utils/elog.h"
#include "utils/palloc.h"

// Recurses over items laid out in prefix order: child 0 follows its operator directly, child 1
// starts `left` items after it. For a & b the array is AND with left = 2, then a, then b. Nodes
// point into both arguments, so these must outlive the tree. With a null operand area, words stay
// null and signs zero.
QueryTreeNode *
QT2QTN(QueryItem *in, char *operand)
{
	QueryTreeNode *node = palloc0_object<QueryTreeNode>();

	check_stack_depth();
	node->item = in;
	if (in->type == VQ_QI_OPERATOR)
	{
		node->child_count = in->oper.oper == VQ_TSOP_NOT ? 1 : 2;
		node->children = palloc0_array<QueryTreeNode *>(static_cast<size_t>(node->child_count));
		node->children[0] = QT2QTN(in + 1, operand);
		node->sign = node->children[0]->sign;
		if (in->oper.oper != VQ_TSOP_NOT)
		{
			node->children[1] = QT2QTN(in + in->oper.left, operand);
			node->sign |= node->children[1]->sign;
		}
	}
	else if (operand != nullptr)
	{
		node->word = operand + operand_offset(in->operand);
		// Sets one of 32 bits, so checksum 37 gives bit 5; the unsigned cast keeps the remainder
		// from going negative. Operators OR their children's bits together.
		node->sign = 1u << (static_cast<uint32>(in->operand.checksum) % 32);
	}
	return node;
}

// Frees bottom-up, since the child pointers live in the array released afterwards. Item and word
// go only when the flags mark them as owned; a borrowed one still belongs to the source value.
void
QTNFree(QueryTreeNode *in)
{
	if (in == nullptr)
		return;
	check_stack_depth();
	for (int i = 0; i < in->child_count; i++)
		QTNFree(in->children[i]);
	if (in->children != nullptr)
		pfree(in->children);
	if ((in->flags & QTN_OWNS_WORD) && in->word != nullptr)
		pfree(in->word);
	if (in->flags & QTN_OWNS_ITEM)
		pfree(in->item);
	pfree(in);
}

// Orders greater values first at every step but the text comparison: type, operator, child count,
// then the children pairwise. Child order therefore counts, and b & a equals a & b only after
// QTNSort has run on both.
int
QTNodeCompare(QueryTreeNode *an, QueryTreeNode *bn)
{
	check_stack_depth();
	if (an->item->type != bn->item->type)
		return an->item->type > bn->item->type ? -1 : 1;

	if (an->item->type == VQ_QI_OPERATOR)
	{
		if (an->item->oper.oper != bn->item->oper.oper)
			return an->item->oper.oper > bn->item->oper.oper ? -1 : 1;
		if (an->child_count != bn->child_count)
			return an->child_count > bn->child_count ? -1 : 1;
		for (int i = 0; i < an->child_count; i++)
		{
			int			res = QTNodeCompare(an->children[i], bn->children[i]);

			if (res != 0)
				return res;
		}
		return 0;
	}
	if (an->item->type == VQ_QI_OPERAND)
	{
		const QueryOperand &ao = an->item->operand;
		const QueryOperand &bo = bn->item->operand;

		// Different words can share a checksum, so a tie still has to be settled by the text.
		if (ao.checksum != bo.checksum)
			return ao.checksum > bo.checksum ? -1 : 1;
		return tsCompareString(an->word, operand_len(ao), bn->word, operand_len(bo), false);
	}
	elog(ERROR, "unrecognized QueryItem type: %d", an->item->type);
	return 0;
}

bool
QTNEq(QueryTreeNode *a, QueryTreeNode *b)
{
	// Equal trees carry equal signs, so a mismatch rules out equality without walking the trees.
	return a->sign == b->sign && QTNodeCompare(a, b) == 0;
}

namespace
{
int
compare_node_pointers(const void *a, const void *b)
{
	// The sort passes addresses of array slots, hence the one extra dereference.
	return QTNodeCompare(*static_cast<QueryTreeNode *const *>(a), *static_cast<QueryTreeNode *const *>(b));
}

void
count_tree(const QueryTreeNode *in, int *nitems, size_t *sumlen)
{
	check_stack_depth();
	(*nitems)++;
	// The added byte is the terminating zero that write_tree puts after each word; both must
	// agree, because this total sizes the buffer.
	if (in->item->type == VQ_QI_OPERAND)
		*sumlen += static_cast<size_t>(operand_len(in->item->operand)) + 1;
	for (int i = 0; i < in->child_count; i++)
		count_tree(in->children[i], nitems, sumlen);
}

struct TreeWriter
{
	QueryItem  *items;
	int			next;			/* next item */
	char	   *operands;
	int			used;			/* operand bytes written */
};

// Emits a node, then its subtrees, in the prefix order QT2QTN reads. It handles at most two
// children per operator, so a flattened tree has to pass through QTNBinary first.
void
write_tree(TreeWriter *w, const QueryTreeNode *in)
{
	check_stack_depth();

	QueryItem  *dst = &w->items[w->next++];

	*dst = *in->item;
	if (in->item->type == VQ_QI_OPERAND)
	{
		int			len = operand_len(in->item->operand);

		memcpy(w->operands + w->used, in->word, static_cast<size_t>(len));
		w->operands[w->used + len] = '\0';
		// The copied item still holds its offset into the old operand area and must be pointed at
		// the new one.
		set_operand_lenoff(&dst->operand, len, w->used);
		w->used += len + 1;
		return;
	}
	int			self = static_cast<int>(dst - w->items);

	write_tree(w, in->children[0]);
	if (in->child_count == 2)
	{
		// The right operand's distance is known only once the left subtree is out. For (a & b) | c
		// the OR sits at 0, the left side fills 1 to 3, and left becomes 4.
		w->items[self].oper.left = static_cast<uint32>(w->next - self);
		write_tree(w, in->children[1]);
	}
}
}							/* namespace */

void
QTNSort(QueryTreeNode *in)
{
	check_stack_depth();
	if (in->item->type != VQ_QI_OPERATOR)
		return;
	// Children are sorted first because comparing two of them looks at their own children in
	// order.
	for (int i = 0; i < in->child_count; i++)
		QTNSort(in->children[i]);
	if (in->child_count > 1)
		vq_qsort(in->children, static_cast<size_t>(in->child_count), sizeof(QueryTreeNode *),
				 compare_node_pointers);
}

void
QTNTernary(QueryTreeNode *in)
{
	check_stack_depth();
	if (in->item->type != VQ_QI_OPERATOR)
		return;
	// Working bottom-up means a child spliced in below has no child left with the same operator.
	for (int i = 0; i < in->child_count; i++)
		QTNTernary(in->children[i]);

	int8		op = in->item->oper.oper;

	if (op != VQ_TSOP_AND && op != VQ_TSOP_OR)
		return;
	for (int i = 0; i < in->child_count; i++)
	{
		QueryTreeNode *cc = in->children[i];

		if (cc->item->type != VQ_QI_OPERATOR || cc->item->oper.oper != op)
			continue;

		int			oldcount = in->child_count;

		in->child_count += cc->child_count - 1;
		in->children = static_cast<QueryTreeNode **>(
			repalloc(in->children, sizeof(QueryTreeNode *) * static_cast<size_t>(in->child_count)));
		// Opens the gap before the copy. In (a & b) & c, i is 0 and c moves from slot 1 to slot 2,
		// then a and b fill slots 0 and 1.
		if (i + 1 != oldcount)
			memmove(in->children + i + cc->child_count, in->children + i + 1,
					sizeof(QueryTreeNode *) * static_cast<size_t>(oldcount - i - 1));
		memcpy(in->children + i, cc->children, sizeof(QueryTreeNode *) * static_cast<size_t>(cc->child_count));
		// Steps over the spliced children, which are already flat.
		i += cc->child_count - 1;
		// Only the emptied shell is freed; its children now belong to the parent, whose sign
		// already includes their bits.
		if (cc->flags & QTN_OWNS_ITEM)
			pfree(cc->item);
		pfree(cc->children);
		pfree(cc);
	}
}

void
QTNBinary(QueryTreeNode *in)
{
	check_stack_depth();
	if (in->item->type != VQ_QI_OPERATOR)
		return;
	for (int i = 0; i < in->child_count; i++)
		QTNBinary(in->children[i]);

	// Pairs the first two children and moves the last into the free slot: a, b, c, d becomes (a
	// b), d, c and then ((a b) d), c. Operand order changes, which AND and OR tolerate.
	while (in->child_count > 2)
	{
		QueryTreeNode *nn = palloc0_object<QueryTreeNode>();

		nn->children = palloc0_array<QueryTreeNode *>(2);
		nn->child_count = 2;
		nn->children[0] = in->children[0];
		nn->children[1] = in->children[1];
		nn->sign = nn->children[0]->sign | nn->children[1]->sign;
		nn->item = palloc0_object<QueryItem>();
		nn->item->oper.type = in->item->oper.type;
		nn->item->oper.oper = in->item->oper.oper;
		nn->flags |= QTN_OWNS_ITEM;

		in->children[0] = nn;
		in->children[1] = in->children[in->child_count - 1];
		in->child_count--;
	}
}

// Makes a deep copy that owns all its items and words, so it can outlive the value the source tree
// was built from.
QueryTreeNode *
QTNCopy(QueryTreeNode *in)
{
	check_stack_depth();

	QueryTreeNode *out = palloc_object<QueryTreeNode>();

	*out = *in;
	out->item = palloc_object<QueryItem>();
	*out->item = *in->item;
	out->flags |= QTN_OWNS_ITEM;
	if (in->item->type == VQ_QI_OPERAND)
	{
		int			len = operand_len(in->item->operand);

		out->word = static_cast<char *>(palloc(static_cast<size_t>(len) + 1));
		memcpy(out->word, in->word, static_cast<size_t>(len));
		out->word[len] = '\0';
		out->flags |= QTN_OWNS_WORD;
	}
	else
	{
		out->children = palloc_array<QueryTreeNode *>(static_cast<size_t>(Max(in->child_count, 1)));
		for (int i = 0; i < in->child_count; i++)
			out->children[i] = QTNCopy(in->children[i]);
	}
	return out;
}

// Clearing an ownership bit makes QTNFree leave that item or word alone throughout the tree.
void
QTNClearFlags(QueryTreeNode *in, uint32 flags)
{
	check_stack_depth();
	in->flags &= ~flags;
	for (int i = 0; i < in->child_count; i++)
		QTNClearFlags(in->children[i], flags);
}

TSQuery
QTN2QT(QueryTreeNode *in)
{
	int			nitems = 0;
	size_t		sumlen = 0;

	check_stack_depth();
	count_tree(in, &nitems, &sumlen);
	// Checked before the size is computed and the buffer allocated, since write_tree does no
	// bounds checks.
	if (tsquery_too_big(nitems, sumlen))
		ereport(ERROR,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg("tsquery is too large")));

	size_t		len = tsquery_calc_size(nitems, sumlen);
	TSQuery		out = static_cast<TSQuery>(palloc0(len));

	SET_VARSIZE(out, len);
	out->size = nitems;

	TreeWriter	w{tsq_items(out), 0, tsq_operands(out), 0};

	write_tree(&w, in);
	return out;
}
