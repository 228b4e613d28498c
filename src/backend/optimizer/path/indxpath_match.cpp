/*
 * indxpath_match.cpp
 *	  Matching an expression to an index column.
 */
#include "vortaq.h"

#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/paths.h"

bool
match_index_to_operand(Node *operand, int indexcol, IndexOptInfo *index)
{
	if (operand && IsA(operand, RelabelType))
		operand = reinterpret_cast<Node *>(reinterpret_cast<RelabelType *>(operand)->arg);
	if (operand == nullptr)
		return false;

	int			key = index->key_columns[indexcol];

	if (key != 0)
	{
		if (!IsA(operand, Var))
			return false;
		const Var  *var = reinterpret_cast<const Var *>(operand);

		return var->varno == index->owner_rel->relid && var->varattno == key && var->varlevelsup == 0;
	}

	/* An expression column: its tree is the next of the list after the earlier expression columns. */
	ListElement *expr_cell = list_head(index->key_expressions);

	for (int i = 0; i < indexcol; i++)
	{
		if (index->key_columns[i] == 0)
		{
			if (expr_cell == nullptr)
			{
				elog(ERROR, "wrong number of index expressions");
				__builtin_unreachable();
			}
			expr_cell = lnext(expr_cell);
		}
	}
	if (expr_cell == nullptr)
	{
		elog(ERROR, "wrong number of index expressions");
		__builtin_unreachable();
	}
	Node	   *indexkey = static_cast<Node *>(lfirst(expr_cell));

	if (indexkey && IsA(indexkey, RelabelType))
		indexkey = reinterpret_cast<Node *>(reinterpret_cast<RelabelType *>(indexkey)->arg);
	return equal(indexkey, operand);
}
