/*
 * ruleutils_columns.cpp
 *	  The names under which the deparser writes the columns of each
 *	  range-table entry of a query level.  A stored query refers to
 *	  columns by position; its text must name them so that it reads back
 *	  to the same columns although the tables may have changed since:
 *	  columns renamed (perhaps onto another column's name), dropped or
 *	  added, and merged columns of unnamed JOIN USING visible under one
 *	  bare name.  Each entry gets a ColumnAliasSet: the name of every
 *	  column the query knew, the list of columns the entry would have if
 *	  parsed now, and whether its FROM item must carry that list.
 */
#include "vortaq.h"

#include "utils/ruleutils.h"

#include "access/heapam.h"
#include "access/tupdesc.h"
#include "lib/stringinfo.h"
#include "mb/vq_wchar.h"
#include "nodes/bitmapset.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "nodes/primnodes.h"
#include "optimizer/clauses.h"
#include "storage/lock.h"
#include "utils/context_allocator.h"
#include "utils/rel.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>

uint64		column_names_tried = 0;

namespace
{

bool
name_in_list(const char *name, const List *names)
{
	const ListElement *l;

	foreach(l, names)
		if (strcmp(name, static_cast<const char *>(lfirst(l))) == 0)
			return true;
	return false;
}

/* The set of the level's entry rti (1-based). */
ColumnAliasSet *
set_of(const DeparseLevel *level, int rti)
{
	if (rti < 1 || rti > list_length(level->column_alias_sets))
		elog(ERROR, "invalid range table index %d", rti);
	return static_cast<ColumnAliasSet *>(list_nth(level->column_alias_sets, rti - 1));
}

/* Alias i (0-based) the user wrote for the entry's columns, or null. */
const char *
user_column_alias(const RangeTblEntry *rte, int i)
{
	if (rte->alias == nullptr || i >= list_length(rte->alias->colnames))
		return nullptr;
	return strVal(list_nth(rte->alias->colnames, i));
}

/* Stores a name pushed down into slot attno of an input's set. */
void
push_name(ColumnAliasSet *set, int attno, char *name)
{
	if (attno <= 0)
		return;
	grow_column_names(set, attno);
	set->existing_names[attno - 1] = name;
}

/* Range-table index of a join input. */
int
join_input_index(const Node *input)
{
	if (IsA(input, RangeTblRef))
		return reinterpret_cast<const RangeTblRef *>(input)->rtindex;
	if (IsA(input, JoinExpr))
		return reinterpret_cast<const JoinExpr *>(input)->rtindex;
	elog(ERROR, "unrecognized node type in jointree: %d", static_cast<int>(nodeTag(input)));
	__builtin_unreachable();
}

/*
 * The join's current columns taken from one input: columns the query
 * knew follow the join's own names (merged ones were placed already);
 * columns added since are copied, or made unique in a join with alias.
 */
void
place_input_columns(DeparseLevel *level, const RangeTblEntry *rte, ColumnAliasSet *set,
					const ColumnAliasSet *input, const Bitmapset *merged, const int *attnos,
					int *join_col, int *placed, bool *changed)
{
	int			input_col = 0;

	for (int k = 0; k < input->current_count; k++)
	{
		char	   *input_name = input->current_names[k];

		if (!input->is_new[k])
		{
			while (input_col < input->existing_count && input->existing_names[input_col] == nullptr)
				input_col++;
			if (input_col >= input->existing_count)
				elog(ERROR, "join input has fewer columns than its current names");
			input_col++;
			if (bms_is_member(input_col, merged))
				continue;
			while (*join_col < set->existing_count && set->existing_names[*join_col] == nullptr)
				(*join_col)++;
			if (*join_col >= set->existing_count || *join_col >= set->join_column_count
				|| attnos[*join_col] != input_col)
				elog(ERROR, "join column does not match its input's column %d", input_col);
			set->current_names[*placed] = set->existing_names[*join_col];
			(*join_col)++;
		}
		else if (rte->alias != nullptr)
		{
			set->current_names[*placed] = make_column_name_unique(input_name, level, set);
			if (strcmp(set->current_names[*placed], input_name) != 0)
				*changed = true;
		}
		else
			set->current_names[*placed] = input_name;
		set->is_new[*placed] = input->is_new[k];
		(*placed)++;
	}
}

}								/* namespace */

void
grow_column_names(ColumnAliasSet *set, int count)
{
	if (count <= set->existing_count)
		return;

	auto	  **names = static_cast<char **>(palloc0(sizeof(char *) * static_cast<size_t>(count)));

	if (set->existing_count > 0)
		memcpy(names, set->existing_names, sizeof(char *) * static_cast<size_t>(set->existing_count));
	set->existing_names = names;
	set->existing_count = count;
}

bool
column_name_is_unique(const char *name, const DeparseLevel *level, const ColumnAliasSet *set)
{
	column_names_tried++;
	for (int i = 0; i < set->existing_count; i++)
		if (set->existing_names[i] != nullptr && strcmp(name, set->existing_names[i]) == 0)
			return false;
	for (int i = 0; i < set->current_count; i++)
		if (set->current_names != nullptr && set->current_names[i] != nullptr
			&& strcmp(name, set->current_names[i]) == 0)
			return false;
	return !name_in_list(name, level->using_names) && !name_in_list(name, set->parent_using);
}

namespace
{

/*
 * Forms name_n in `formed`: the name followed by "_n", the name clipped at
 * a character boundary as far as needed to keep the whole within a name.
 * The clipped length depends only on n (the longest prefix that fits), so
 * a search may start at any n.
 */
void
form_suffixed_name(const char *name, int n, StringInfo formed)
{
	int			baselen = static_cast<int>(strlen(name));

	for (;;)
	{
		resetStringInfo(formed);
		appendBinaryStringInfo(formed, name, baselen);
		appendStringInfo(formed, "_%d", n);
		if (formed->content_length < NAMEDATALEN)
			return;
		baselen = vq_mbcliplen(name, baselen, baselen - 1);
	}
}

struct NameHash
{
	size_t		operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

using NameSet = std::unordered_set<std::string_view, NameHash, std::equal_to<std::string_view>,
								   vq::ContextAllocator<std::string_view>>;
using SuffixHints = std::unordered_map<std::string_view, int, NameHash, std::equal_to<std::string_view>,
									   vq::ContextAllocator<std::pair<const std::string_view, int>>>;

/*
 * The names one entry's columns may not take while assign_relation_column_aliases
 * names them all: its own names so far, the level's USING names and those
 * of the joins above it, in a hash set, with for each base name the first
 * suffix not yet found taken.  Names are only ever added while the entry
 * is named, so a suffix found taken stays taken and the next search for
 * the same base starts there: an entry of many columns with repeated names
 * (a join entry of a long join in a plan) is named in time linear in its
 * columns, with the names make_column_name_unique would give.
 */
class EntryNames
{
public:
	EntryNames(const DeparseLevel *level, const ColumnAliasSet *set)
		: taken_(vq::ContextAllocator<std::string_view>(CurrentMemoryContext)),
		  hints_(vq::ContextAllocator<std::pair<const std::string_view, int>>(CurrentMemoryContext))
	{
		for (int i = 0; i < set->existing_count; i++)
			if (set->existing_names[i] != nullptr)
				taken_.insert(set->existing_names[i]);
		for (int i = 0; i < set->current_count; i++)
			if (set->current_names != nullptr && set->current_names[i] != nullptr)
				taken_.insert(set->current_names[i]);
		add_list(level->using_names);
		add_list(set->parent_using);
	}

	void		add(const char *name) { taken_.insert(name); }

	/* A name for a column that would be `name`, not taken (not yet added). */
	char	   *unique(const char *name)
	{
		column_names_tried++;
		if (!taken_.contains(name))
			return const_cast<char *>(name);

		int		   &n = hints_.try_emplace(name, 1).first->second;
		StringInfoData formed;

		initStringInfo(&formed);
		for (;; n++)
		{
			form_suffixed_name(name, n, &formed);
			column_names_tried++;
			if (!taken_.contains(std::string_view(formed.data, static_cast<size_t>(formed.content_length))))
				return formed.data;
		}
	}

private:
	void		add_list(const List *names)
	{
		const ListElement *l;

		foreach(l, names)
			taken_.insert(static_cast<const char *>(lfirst(l)));
	}

	NameSet		taken_;
	SuffixHints hints_;
};

}								/* namespace */

char *
make_column_name_unique(const char *name, const DeparseLevel *level, const ColumnAliasSet *set)
{
	if (column_name_is_unique(name, level, set))
		return const_cast<char *>(name);

	StringInfoData formed;

	initStringInfo(&formed);
	for (int n = 1;; n++)
	{
		form_suffixed_name(name, n, &formed);
		if (column_name_is_unique(formed.data, level, set))
			return formed.data;
	}
}

bool
has_dangerous_join_using(const DeparseLevel *level, Node *jtnode)
{
	if (IsA(jtnode, RangeTblRef))
		return false;
	if (IsA(jtnode, FromExpr))
	{
		const ListElement *l;

		foreach(l, reinterpret_cast<FromExpr *>(jtnode)->fromlist)
			if (has_dangerous_join_using(level, static_cast<Node *>(lfirst(l))))
				return true;
		return false;
	}
	if (!IsA(jtnode, JoinExpr))
		elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(jtnode)));

	auto	   *j = reinterpret_cast<JoinExpr *>(jtnode);

	if (j->alias == nullptr && j->usingClause != NIL)
	{
		const auto *rte = static_cast<const RangeTblEntry *>(list_nth(level->range_table, j->rtindex - 1));
		const ListElement *l;

		/* a merged column that is not one input's column shows only under its bare name */
		foreach(l, rte->joinaliasvars)
		{
			auto	   *aliasvar = static_cast<Node *>(lfirst(l));

			if (aliasvar != nullptr && !IsA(aliasvar, Var))
				return true;
		}
	}
	return has_dangerous_join_using(level, j->larg) || has_dangerous_join_using(level, j->rarg);
}

void
flatten_join_using_qual(Node *qual, List **leftvars, List **rightvars)
{
	if (IsA(qual, BoolExpr))
	{
		const ListElement *l;

		foreach(l, reinterpret_cast<BoolExpr *>(qual)->args)
			flatten_join_using_qual(static_cast<Node *>(lfirst(l)), leftvars, rightvars);
		return;
	}
	if (IsA(qual, OpExpr))
	{
		auto	   *op = reinterpret_cast<OpExpr *>(qual);

		if (list_length(op->args) != 2)
			elog(ERROR, "unexpected unary operator in JOIN/USING qual");

		Node	   *left = strip_implicit_coercions(static_cast<Node *>(list_nth(op->args, 0)));
		Node	   *right = strip_implicit_coercions(static_cast<Node *>(list_nth(op->args, 1)));

		if (!IsA(left, Var))
			elog(ERROR, "unexpected node type in JOIN/USING qual: %d", static_cast<int>(nodeTag(left)));
		if (!IsA(right, Var))
			elog(ERROR, "unexpected node type in JOIN/USING qual: %d", static_cast<int>(nodeTag(right)));
		*leftvars = lappend(*leftvars, left);
		*rightvars = lappend(*rightvars, right);
		return;
	}

	Node	   *stripped = strip_implicit_coercions(qual);

	if (stripped == qual)
		elog(ERROR, "unexpected node type in JOIN/USING qual: %d", static_cast<int>(nodeTag(qual)));
	flatten_join_using_qual(stripped, leftvars, rightvars);
}

void
identify_join_columns(JoinExpr *j, RangeTblEntry *jrte, ColumnAliasSet *set)
{
	set->left_input = join_input_index(j->larg);
	set->right_input = join_input_index(j->rarg);

	const int	ncols = list_length(jrte->joinaliasvars);

	set->left_attnos = static_cast<int *>(palloc0(sizeof(int) * static_cast<size_t>(ncols + 1)));
	set->right_attnos = static_cast<int *>(palloc0(sizeof(int) * static_cast<size_t>(ncols + 1)));
	set->join_column_count = ncols;

	int			i = 0;
	const ListElement *l;

	foreach(l, jrte->joinaliasvars)
	{
		Node	   *aliasvar = strip_implicit_coercions(static_cast<Node *>(lfirst(l)));

		if (aliasvar == nullptr || IsA(aliasvar, CoalesceExpression))
		{
			/* a dropped column, or a merged FULL JOIN column mapped below */
		}
		else if (IsA(aliasvar, Var))
		{
			auto	   *var = reinterpret_cast<Var *>(aliasvar);

			if (static_cast<int>(var->varno) == set->left_input)
				set->left_attnos[i] = var->varattno;
			else if (static_cast<int>(var->varno) == set->right_input)
				set->right_attnos[i] = var->varattno;
			else
				elog(ERROR, "unexpected varno %d in JOIN RTE", static_cast<int>(var->varno));
		}
		else
			elog(ERROR, "unrecognized node type in join alias vars: %d", static_cast<int>(nodeTag(aliasvar)));
		i++;
	}

	if (j->usingClause == NIL)
		return;

	List	   *leftvars = NIL;
	List	   *rightvars = NIL;
	flatten_join_using_qual(j->quals, &leftvars, &rightvars);
	for (i = 0; i < list_length(leftvars); i++)
	{
		auto	   *left = static_cast<Var *>(list_nth(leftvars, i));
		auto	   *right = static_cast<Var *>(list_nth(rightvars, i));

		if (static_cast<int>(left->varno) != set->left_input)
			elog(ERROR, "unexpected varno %d in JOIN USING qual", static_cast<int>(left->varno));
		if (static_cast<int>(right->varno) != set->right_input)
			elog(ERROR, "unexpected varno %d in JOIN USING qual", static_cast<int>(right->varno));
		if (i >= ncols)
			elog(ERROR, "JOIN USING qual has more columns than the join");
		set->left_attnos[i] = left->varattno;
		set->right_attnos[i] = right->varattno;
	}
}

void
set_using_names(DeparseLevel *level, Node *jtnode, List *parent_using)
{
	if (IsA(jtnode, RangeTblRef))
		return;
	if (IsA(jtnode, FromExpr))
	{
		const ListElement *l;

		foreach(l, reinterpret_cast<FromExpr *>(jtnode)->fromlist)
			set_using_names(level, static_cast<Node *>(lfirst(l)), parent_using);
		return;
	}
	if (!IsA(jtnode, JoinExpr))
		elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(jtnode)));

	auto	   *j = reinterpret_cast<JoinExpr *>(jtnode);
	auto	   *rte = static_cast<RangeTblEntry *>(list_nth(level->range_table, j->rtindex - 1));
	ColumnAliasSet *set = set_of(level, j->rtindex);

	identify_join_columns(j, rte, set);

	ColumnAliasSet *left = set_of(level, set->left_input);
	ColumnAliasSet *right = set_of(level, set->right_input);

	/* an unnamed join cannot rename its columns: names required of it go on to its inputs */
	if (j->alias == nullptr)
	{
		for (int i = 0; i < set->existing_count && i < set->join_column_count; i++)
		{
			if (set->existing_names[i] == nullptr)
				continue;
			push_name(left, set->left_attnos[i], set->existing_names[i]);
			push_name(right, set->right_attnos[i], set->existing_names[i]);
		}
	}

	if (j->usingClause != NIL)
	{
		parent_using = list_copy(parent_using);
		grow_column_names(set, list_length(j->usingClause));

		int			i = 0;
		const ListElement *l;

		foreach(l, j->usingClause)
		{
			char	   *name = set->existing_names[i];

			if (name == nullptr)
			{
				const char *candidate = user_column_alias(rte, i);

				if (candidate == nullptr)
					candidate = strVal(lfirst(l));
				name = make_column_name_unique(candidate, level, set);
				if (level->unique_using)
					level->using_names = lappend(level->using_names, name);
				set->existing_names[i] = name;
			}
			set->using_names = lappend(set->using_names, name);
			parent_using = lappend(parent_using, name);
			if (i < set->join_column_count)
			{
				push_name(left, set->left_attnos[i], name);
				push_name(right, set->right_attnos[i], name);
			}
			i++;
		}
	}

	left->parent_using = parent_using;
	right->parent_using = parent_using;
	set_using_names(level, j->larg, parent_using);
	set_using_names(level, j->rarg, parent_using);
}

void
assign_relation_column_aliases(DeparseLevel *level, RangeTblEntry *rte, ColumnAliasSet *set)
{
	int			ncolumns;
	char	  **underlying;

	if (rte->rtekind == RTE_RELATION)
	{
		Relation	rel = relation_open(rte->relid, AccessShareLock);
		TupleDesc	desc = RelationGetDescr(rel);

		ncolumns = desc->natts;
		underlying = static_cast<char **>(palloc0(sizeof(char *) * static_cast<size_t>(ncolumns + 1)));
		for (int i = 0; i < ncolumns; i++)
			if (!desc->attrs[i]->attisdropped)
				underlying[i] = pstrdup(desc->attrs[i]->attname);
		relation_close(rel, AccessShareLock);
	}
	else
	{
		ncolumns = rte->eref != nullptr ? list_length(rte->eref->colnames) : 0;
		underlying = static_cast<char **>(palloc0(sizeof(char *) * static_cast<size_t>(ncolumns + 1)));

		int			i = 0;
		const ListElement *l;

		foreach(l, rte->eref->colnames)
		{
			char	   *name = strVal(lfirst(l));

			/* an empty name: a column dropped before the query was made */
			underlying[i++] = name[0] != '\0' ? name : nullptr;
		}
	}

	grow_column_names(set, ncolumns);
	set->current_names = static_cast<char **>(palloc0(sizeof(char *) * static_cast<size_t>(ncolumns + 1)));
	set->is_new = static_cast<bool *>(palloc0(sizeof(bool) * static_cast<size_t>(ncolumns + 1)));
	set->current_count = 0;

	const int	known = rte->eref != nullptr ? list_length(rte->eref->colnames) : 0;
	bool		changed = false;
	EntryNames	taken(level, set);

	for (int i = 0; i < ncolumns; i++)
	{
		if (underlying[i] == nullptr)
			continue;

		char	   *name = set->existing_names[i];

		if (name == nullptr)
		{
			const char *candidate = user_column_alias(rte, i);

			name = taken.unique(candidate != nullptr ? candidate : underlying[i]);
			set->existing_names[i] = name;
			taken.add(name);
		}
		set->current_names[set->current_count] = name;
		set->is_new[set->current_count] = i >= known;
		set->current_count++;
		if (strcmp(name, underlying[i]) != 0)
			changed = true;
	}

	if (rte->rtekind == RTE_RELATION)
		set->print_aliases = changed;
	else if (rte->rtekind == RTE_FUNCTION)
		set->print_aliases = true;
	else if (rte->alias != nullptr && rte->alias->colnames != NIL)
		set->print_aliases = true;
	else
		set->print_aliases = changed;
}

void
assign_join_column_aliases(DeparseLevel *level, RangeTblEntry *rte, ColumnAliasSet *set)
{
	ColumnAliasSet *left = set_of(level, set->left_input);
	ColumnAliasSet *right = set_of(level, set->right_input);
	const int	known = list_length(rte->eref->colnames);
	const int	nusing = list_length(set->using_names);
	bool		changed = false;

	grow_column_names(set, known);
	for (int i = nusing; i < known && i < set->join_column_count; i++)
	{
		const int	leftattno = set->left_attnos[i];
		const int	rightattno = set->right_attnos[i];
		char	   *underlying;

		if (leftattno == 0 && rightattno == 0)
			continue;
		if (leftattno > 0 && leftattno <= left->existing_count)
			underlying = left->existing_names[leftattno - 1];
		else if (rightattno > 0 && rightattno <= right->existing_count)
			underlying = right->existing_names[rightattno - 1];
		else
			underlying = strVal(list_nth(rte->eref->colnames, i));
		if (underlying == nullptr)
			elog(ERROR, "join column %d has no name in its input", i + 1);

		if (rte->alias == nullptr)
		{
			set->existing_names[i] = underlying;
			continue;
		}

		char	   *name = set->existing_names[i];

		if (name == nullptr)
		{
			const char *candidate = user_column_alias(rte, i);

			name = make_column_name_unique(candidate != nullptr ? candidate : underlying, level, set);
			set->existing_names[i] = name;
		}
		if (strcmp(name, underlying) != 0)
			changed = true;
	}

	const int	ncurrent = left->current_count + right->current_count - nusing;

	if (ncurrent < 0)
		elog(ERROR, "join has more merged columns than its inputs");
	set->current_names = static_cast<char **>(palloc0(sizeof(char *) * static_cast<size_t>(ncurrent + 1)));
	set->is_new = static_cast<bool *>(palloc0(sizeof(bool) * static_cast<size_t>(ncurrent + 1)));
	set->current_count = ncurrent;

	/* merged columns come first and existed when the query was made */
	Bitmapset  *left_merged = nullptr;
	Bitmapset  *right_merged = nullptr;
	int			join_col = 0;
	int			placed = 0;

	while (join_col < set->existing_count && join_col < set->join_column_count && placed < ncurrent
		   && set->left_attnos[join_col] != 0 && set->right_attnos[join_col] != 0)
	{
		set->current_names[placed] = set->existing_names[join_col];
		set->is_new[placed] = false;
		if (set->left_attnos[join_col] > 0)
			left_merged = bms_add_member(left_merged, set->left_attnos[join_col]);
		if (set->right_attnos[join_col] > 0)
			right_merged = bms_add_member(right_merged, set->right_attnos[join_col]);
		join_col++;
		placed++;
	}

	place_input_columns(level, rte, set, left, left_merged, set->left_attnos, &join_col, &placed, &changed);
	place_input_columns(level, rte, set, right, right_merged, set->right_attnos, &join_col, &placed, &changed);
	if (placed != ncurrent)
		elog(ERROR, "join placed %d of its %d columns", placed, ncurrent);

	set->print_aliases = rte->alias != nullptr && changed;
}

void
assign_simple_column_aliases(DeparseLevel *level)
{
	const ListElement *l;

	level->column_alias_sets = NIL;
	foreach(l, level->range_table)
	{
		auto	   *set = palloc0_object<ColumnAliasSet>();

		level->column_alias_sets = lappend(level->column_alias_sets, set);
		assign_relation_column_aliases(level, static_cast<RangeTblEntry *>(lfirst(l)), set);
	}
}

void
prepare_query_level(DeparseLevel *level, Query *query, List *parent_levels)
{
	memset(level, 0, sizeof *level);
	level->range_table = query->rtable;
	level->with_queries = query->cteList;
	assign_relation_aliases(level, parent_levels, nullptr);

	const ListElement *l;

	foreach(l, level->range_table)
		level->column_alias_sets = lappend(level->column_alias_sets, palloc0_object<ColumnAliasSet>());

	if (query->jointree != nullptr)
	{
		level->unique_using = has_dangerous_join_using(level, reinterpret_cast<Node *>(query->jointree));
		set_using_names(level, reinterpret_cast<Node *>(query->jointree), NIL);
	}

	int			rti = 0;

	foreach(l, level->range_table)
	{
		auto	   *rte = static_cast<RangeTblEntry *>(lfirst(l));
		ColumnAliasSet *set = set_of(level, ++rti);

		/* a join outside the join tree has no input map: its columns go by its own names */
		if (rte->rtekind == RTE_JOIN && set->left_attnos != nullptr)
			assign_join_column_aliases(level, rte, set);
		else
			assign_relation_column_aliases(level, rte, set);
	}
}

const ColumnAliasSet *
column_alias_set_of(const DeparseLevel *level, int rti)
{
	if (rti < 1 || rti > list_length(level->column_alias_sets))
		return nullptr;
	return static_cast<const ColumnAliasSet *>(list_nth(level->column_alias_sets, rti - 1));
}
