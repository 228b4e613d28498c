/*
 * plancat.cpp
 *	  What the planner reads about relations from the catalogs and the
 *	  files: sizes, column widths, usable indexes, CHECK constraints and
 *	  physical target lists.  The size estimate serves index builds too.
 */
#include "vortaq.h"

#include "access/genam.h"
#include "access/hash.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/nbtree.h"
#include "access/transam.h"
#include "access/xlog.h"
#include "catalog/catalog.h"
#include "catalog/heap.h"
#include "catalog/index.h"
#include "catalog/vq_am.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_index.h"
#include "foreign/foreign.h"
#include "nodes/execnodes.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/clauses.h"
#include "optimizer/plancat.h"
#include "optimizer/predtest.h"
#include "optimizer/prep.h"
#include "parser/parse_relation.h"
#include "port/vq_math.h"
#include "rewrite/rewriteManip.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "storage/lock.h"
#include "utils/elog.h"
#include "utils/guc.h"
#include "utils/lsyscache_ops.h"
#include "utils/lsyscache_rels.h"
#include "utils/lsyscache_types.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"

VqRelationInfoHook get_relation_info_hook = nullptr;

namespace
{

/* Lowest system column number: seven system columns come below column 1. */
constexpr int16 kFirstSystemColumn = FirstLowInvalidHeapAttributeNumber + 1;

/* Tables this small and never vacuumed are taken to hold ten pages. */
constexpr BlockNumber kUnvacuumedTablePages = 10;

/* Page space for rows: the page less its 24-byte header. */
constexpr int32 kPageDataSpace = BLCKSZ - 24;
/* Per row: the 24-byte row header and the 6-byte item pointer. */
constexpr int32 kRowOverhead = 30;

/* Index option bits of a key column. */
constexpr int16 kIndexOptionDescending = 0x0001;
constexpr int16 kIndexOptionNullsFirst = 0x0002;

/*
 * The sort order of an ordered index of another method, by the B-tree
 * family of each column's less-than operator; false when some column has
 * none.
 */
bool
fill_foreign_method_order(IndexOptInfo *info, const int16 *options)
{
	for (int i = 0; i < info->ncolumns; i++)
	{
		const Oid	ltopr = get_opfamily_member(info->key_opfamilies[i], info->key_input_types[i],
												info->key_input_types[i], BTREE_LESS);
		Oid			btopfamily;
		Oid			btopcintype;
		int16		btstrategy;

		if (!OidIsValid(ltopr) ||
			!get_ordering_op_properties(ltopr, &btopfamily, &btopcintype, &btstrategy) ||
			btopcintype != info->key_input_types[i] || btstrategy != BTREE_LESS)
			return false;
		info->sort_opfamilies[i] = btopfamily;
		info->sort_descending[i] = (options[i] & kIndexOptionDescending) != 0;
		info->sort_nulls_first[i] = (options[i] & kIndexOptionNullsFirst) != 0;
	}
	return true;
}

/* The arrays of an index's key columns, carved from one allocation. */
struct IndexColumnArrays
{
	int32	   *key_columns;
	Oid		   *key_collations;
	Oid		   *key_opfamilies;
	Oid		   *key_input_types;
	bool	   *sort_descending;
	bool	   *sort_nulls_first;

	explicit IndexColumnArrays(int ncolumns)
	{
		static_assert(sizeof(int32) == sizeof(Oid) && alignof(int32) == alignof(Oid));
		const size_t n = static_cast<size_t>(ncolumns);
		char	   *space = static_cast<char *>(palloc(n * (4 * sizeof(Oid) + 2 * sizeof(bool))));

		key_columns = reinterpret_cast<int32 *>(space);
		key_collations = reinterpret_cast<Oid *>(space + n * sizeof(Oid));
		key_opfamilies = reinterpret_cast<Oid *>(space + 2 * n * sizeof(Oid));
		key_input_types = reinterpret_cast<Oid *>(space + 3 * n * sizeof(Oid));
		sort_descending = reinterpret_cast<bool *>(space + 4 * n * sizeof(Oid));
		sort_nulls_first = sort_descending + n;
	}
};

/* The IndexOptInfo of one index of rel, or null when the index cannot be used. */
IndexOptInfo *
build_index_info(PlannerInfo *root, RelOptInfo *rel, Relation relation, Oid indexoid,
				 LockMode lmode)
{
	Relation	indexRelation = index_open(indexoid, lmode);
	const FormData_vq_index *index = indexRelation->indexRow;

	/* A hash index left unusable by a crash (or in recovery) is planned around, as one not valid. */
	if (!index->indisvalid ||
		(strcmp(NameStr(indexRelation->accessMethod->amname), "hash") == 0 && !vq_hash_usable(indexRelation)))
	{
		index_close(indexRelation, NoLock);
		return nullptr;
	}

	/* An index built while older snapshots were open is not safe for them yet. */
	if (index->indcheckxmin &&
		!TransactionIdPrecedes(heap_xmin(indexRelation->indexTuple->t_data), TransactionXmin))
	{
		root->glob->transientPlan = true;
		index_close(indexRelation, NoLock);
		return nullptr;
	}

	IndexOptInfo *info = makeNode(IndexOptInfo);
	/* the key columns straight from the cached row: nothing else of an IndexInfo is needed here */
	const int16 *keys = vq_index_key_columns(index);
	const int	ncolumns = index->indnatts;
	const FormData_vq_am *am = indexRelation->accessMethod;

	info->indexoid = index->indexrelid;
	info->index_tablespace = RelationGetForm(indexRelation)->reltablespace;
	info->owner_rel = rel;
	info->ncolumns = ncolumns;

	/*
	 * The per-column arrays of the keys, and the B-tree order flags, in one
	 * allocation: they live and die with the planner's memory.
	 */
	IndexColumnArrays arrays(ncolumns);

	info->key_columns = arrays.key_columns;
	info->key_collations = arrays.key_collations;
	info->key_opfamilies = arrays.key_opfamilies;
	info->key_input_types = arrays.key_input_types;
	for (int i = 0; i < ncolumns; i++)
	{
		info->key_columns[i] = keys[i];
		info->key_collations[i] = indexRelation->indexCollations[i];
		info->key_opfamilies[i] = indexRelation->opFamilies[i];
		info->key_input_types[i] = indexRelation->opcInputTypes[i];
	}

	info->relam = RelationGetForm(indexRelation)->relam;
	info->cost_estimator = am->costEstimateProc;
	info->can_return_columns = index_can_return(indexRelation);
	info->am_orders_by_operator = am->canOrderByOperator;
	info->am_optional_key = am->optionalKey;
	info->am_array_keys = am->searchArray;
	info->am_null_keys = am->searchNulls;
	info->am_tuple_scan = OidIsValid(am->amgettuple);
	info->am_bitmap_scan = OidIsValid(am->amgetbitmap);

	const int16 *options = indexRelation->indexOptions;

	if (info->relam == access_method_oid::btree)
	{
		/* A B-tree's own families describe its order. */
		info->sort_opfamilies = info->key_opfamilies;
		info->sort_descending = arrays.sort_descending;
		info->sort_nulls_first = arrays.sort_nulls_first;
		for (int i = 0; i < ncolumns; i++)
		{
			info->sort_descending[i] = (options[i] & kIndexOptionDescending) != 0;
			info->sort_nulls_first[i] = (options[i] & kIndexOptionNullsFirst) != 0;
		}
	}
	else if (am->canOrder)
	{
		info->sort_opfamilies = palloc_array<Oid>(ncolumns);
		info->sort_descending = palloc_array<bool>(ncolumns);
		info->sort_nulls_first = palloc_array<bool>(ncolumns);
		if (!fill_foreign_method_order(info, options))
		{
			pfree(info->sort_opfamilies);
			pfree(info->sort_descending);
			pfree(info->sort_nulls_first);
			info->sort_opfamilies = nullptr;
			info->sort_descending = nullptr;
			info->sort_nulls_first = nullptr;
		}
	}
	else
	{
		info->sort_opfamilies = nullptr;
		info->sort_descending = nullptr;
		info->sort_nulls_first = nullptr;
	}

	info->key_expressions = RelationGetIndexExpressions(indexRelation);
	info->indpred = RelationGetIndexPredicate(indexRelation);
	if (info->key_expressions != NIL && rel->relid != 1)
		ChangeVarNodes(reinterpret_cast<Node *>(info->key_expressions), 1,
					   static_cast<int>(rel->relid), 0);
	if (info->indpred != NIL && rel->relid != 1)
		ChangeVarNodes(reinterpret_cast<Node *>(info->indpred), 1, static_cast<int>(rel->relid), 0);

	info->indextlist = build_index_tlist(root, info, relation);
	info->predOK = false;
	info->unique = index->indisunique;
	info->immediate = index->indimmediate;
	info->hypothetical = false;

	if (info->indpred == NIL)
	{
		info->pages = planner_relation_blocks(indexRelation);
		info->tuples = rel->tuples;
	}
	else
	{
		/* A partial index never holds more entries than its table has rows. */
		double		allvisfrac;

		estimate_rel_size(indexRelation, nullptr, &info->pages, &info->tuples, &allvisfrac);
		if (info->tuples > rel->tuples)
			info->tuples = rel->tuples;
	}

	info->tree_height = info->relam == access_method_oid::btree ? _bt_getrootheight(indexRelation) : -1;

	index_close(indexRelation, NoLock);
	return info;
}

/* The column reference of table column attno as range-table entry varno. */
Var *
column_reference(Relation relation, uint32 varno, int16 attno)
{
	const AttributeRecord *att = attno < 0
		? SystemAttributeDefinition(attno, RelationGetForm(relation)->relhasoids)
		: RelationGetDescr(relation)->attrs[attno - 1];

	return makeVar(varno, attno, att->atttypid, att->atttypmod, att->attcollation, 0);
}

}							/* namespace */

void
get_relation_info(PlannerInfo *root, Oid relationObjectId, bool inhparent, RelOptInfo *rel)
{
	/* The parser and rewriter hold the lock already. */
	Relation	relation = heap_open(relationObjectId, NoLock);
	const FormData_vq_class *form = RelationGetForm(relation);

	if (form->relpersistence != 'p' && RecoveryInProgress())
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						errmsg("cannot access temporary or unlogged relations during recovery")));

	rel->min_attr = kFirstSystemColumn;
	rel->max_attr = static_cast<int16>(RelationGetNumberOfAttributes(relation));
	rel->reltablespace = form->reltablespace;

	const int	nslots = rel->max_attr - rel->min_attr + 1;

	/* both arrays in one zeroed allocation, the pointers first for their alignment */
	char	   *slots = static_cast<char *>(palloc0(static_cast<size_t>(nslots) * (sizeof(Relids) + sizeof(int32))));

	rel->attr_needed_by = reinterpret_cast<Relids *>(slots);
	rel->attr_width_est = reinterpret_cast<int32 *>(slots + static_cast<size_t>(nslots) * sizeof(Relids));

	List	   *indexinfos = NIL;

	/* An inheritance parent seen as the whole set has no size or indexes of its own. */
	if (!inhparent)
	{
		estimate_rel_size(relation, rel->attr_width_est - rel->min_attr, &rel->pages, &rel->tuples,
						  &rel->allvisfrac);

		if (form->relhasindex && (!IgnoreSystemIndexes || !IsSystemClass(form)))
		{
			/*
			 * The OIDs are copied out first: opening an index may process
			 * invalidations that rebuild the relation's own list.
			 */
			constexpr int kFewIndexes = 8;
			Oid			few[kFewIndexes];
			Oid		   *indexoids = few;
			const int	nindexes = RelationGetIndexOids(relation, few, kFewIndexes);

			if (nindexes > kFewIndexes)
			{
				indexoids = palloc_array<Oid>(static_cast<size_t>(nindexes));
				(void) RelationGetIndexOids(relation, indexoids, nindexes);
			}

			const LockMode lmode = root->parse->resultRelation == static_cast<int>(rel->relid)
				? RowExclusiveLock : AccessShareLock;

			for (int i = 0; i < nindexes; i++)
			{
				IndexOptInfo *info = build_index_info(root, rel, relation, indexoids[i], lmode);

				if (info != nullptr)
					indexinfos = lcons(info, indexinfos);
			}
			if (indexoids != few)
				pfree(indexoids);
		}
	}

	rel->indexlist = indexinfos;
	rel->fdw_handlers = form->relkind == 'f' ? GetFdwRoutineForRelation(relation, true) : nullptr;

	relation_close(relation, NoLock);

	if (get_relation_info_hook != nullptr)
		get_relation_info_hook(root, relationObjectId, inhparent, rel);
}

PlannedSizes *planned_sizes = nullptr;

BlockNumber
planner_relation_blocks(Relation rel)
{
	const BlockNumber blocks = RelationGetNumberOfBlocks(rel);
	PlannedSizes *noted = planned_sizes;

	if (noted != nullptr)
	{
		if (noted->count < kMaxNotedSizes)
		{
			noted->relids[noted->count] = RelationGetRelid(rel);
			noted->blocks[noted->count] = blocks;
			noted->count++;
		}
		else
			noted->overflowed = true;
	}
	return blocks;
}

void
estimate_rel_size(Relation rel, int32 *attr_widths, BlockNumber *pages, double *tuples,
				  double *allvisfrac)
{
	const FormData_vq_class *form = RelationGetForm(rel);

	switch (form->relkind)
	{
		case 'r':
		case 'i':
		case 't':
		case 'm':
			break;
		case 'S':
			*pages = 1;
			*tuples = 1;
			*allvisfrac = 0;
			return;
		case 'f':
			*pages = static_cast<BlockNumber>(form->relpages);
			*tuples = form->reltuples;
			*allvisfrac = 0;
			return;
		default:
			*pages = 0;
			*tuples = 0;
			*allvisfrac = 0;
			return;
	}

	BlockNumber curpages = planner_relation_blocks(rel);

	/*
	 * A small table that was never vacuumed or analysed may have grown a lot
	 * since; guess ten pages rather than plan for an empty table.  Indexes
	 * and inheritance parents keep their real size.
	 */
	if (curpages < kUnvacuumedTablePages && form->relpages == 0 && !form->relhassubclass &&
		form->relkind != 'i')
		curpages = kUnvacuumedTablePages;

	*pages = curpages;
	if (curpages == 0)
	{
		*tuples = 0;
		*allvisfrac = 0;
		return;
	}

	double		relpages = form->relpages;
	const double reltuples = form->reltuples;
	const double relallvisible = form->relallvisible;

	/* An index's metapage holds no entries. */
	if (form->relkind == 'i' && relpages > 0)
	{
		curpages--;
		relpages--;
	}

	double		density;

	if (relpages > 0)
		density = reltuples / relpages;
	else
	{
		const int32 width = sum_column_widths(rel, attr_widths) + kRowOverhead;

		density = kPageDataSpace / width;
	}
	*tuples = vq_rint(density * curpages);

	if (relallvisible == 0 || curpages == 0)
		*allvisfrac = 0;
	else if (relallvisible >= curpages)
		*allvisfrac = 1;
	else
		*allvisfrac = relallvisible / curpages;
}

int32
sum_column_widths(Relation rel, int32 *attr_widths)
{
	TupleDesc	desc = RelationGetDescr(rel);
	int32		total = 0;

	for (int i = 1; i <= desc->natts; i++)
	{
		const AttributeRecord *att = desc->attrs[i - 1];

		if (att->attisdropped)
			continue;

		int32		width;

		if (attr_widths != nullptr && attr_widths[i] > 0)
			width = attr_widths[i];
		else
		{
			width = get_attavgwidth(RelationGetRelid(rel), static_cast<AttrNumber>(i));
			if (width <= 0)
				width = get_typavgwidth(att->atttypid, att->atttypmod);
			if (attr_widths != nullptr)
				attr_widths[i] = width;
		}
		total += width;
	}
	return total;
}

int32
get_relation_data_width(Oid relid, int32 *attr_widths)
{
	Relation	relation = heap_open(relid, NoLock);
	const int32 width = sum_column_widths(relation, attr_widths);

	relation_close(relation, NoLock);
	return width;
}

List *
build_index_tlist(PlannerInfo *root, IndexOptInfo *index, Relation heapRelation)
{
	(void) root;
	List	   *tlist = NIL;
	const uint32 varno = index->owner_rel->relid;
	const ListElement *indexpr_item = list_head(index->key_expressions);

	for (int i = 0; i < index->ncolumns; i++)
	{
		const int16 indexkey = static_cast<int16>(index->key_columns[i]);
		Expr	   *indexvar;

		if (indexkey != 0)
			indexvar = reinterpret_cast<Expr *>(column_reference(heapRelation, varno, indexkey));
		else
		{
			if (indexpr_item == nullptr)
				elog(ERROR, "wrong number of index expressions");
			indexvar = static_cast<Expr *>(copyObject(static_cast<Node *>(lfirst(indexpr_item))));
			indexpr_item = lnext(indexpr_item);
		}
		tlist = lappend(tlist, makeTargetEntry(indexvar, static_cast<int16>(i + 1), nullptr, false));
	}
	if (indexpr_item != nullptr)
		elog(ERROR, "wrong number of index expressions");
	return tlist;
}

List *
relation_check_constraints(PlannerInfo *root, Oid relationObjectId, RelOptInfo *rel,
						   bool include_notnull)
{
	List	   *result = NIL;
	Relation	relation = heap_open(relationObjectId, NoLock);
	const TupleConstraints *constr = RelationGetDescr(relation)->constr;

	if (constr != nullptr)
	{
		for (int i = 0; i < constr->num_check; i++)
		{
			/* A constraint added NOT VALID may be broken by existing rows. */
			if (!constr->check[i].ccvalid)
				continue;

			Node	   *cexpr = static_cast<Node *>(stringToNode(constr->check[i].ccbin));

			/* The same steps the query's own clauses went through. */
			cexpr = eval_const_expressions(root, cexpr);
			cexpr = reinterpret_cast<Node *>(canonicalize_qual(reinterpret_cast<Expr *>(cexpr)));
			if (rel->relid != 1)
				ChangeVarNodes(cexpr, 1, static_cast<int>(rel->relid), 0);
			result = list_concat(result, make_ands_implicit(reinterpret_cast<Expr *>(cexpr)));
		}

		if (include_notnull && constr->has_not_null)
		{
			TupleDesc	desc = RelationGetDescr(relation);

			for (int i = 1; i <= desc->natts; i++)
			{
				const AttributeRecord *att = desc->attrs[i - 1];

				if (!att->attnotnull || att->attisdropped)
					continue;

				NullTest   *ntest = makeNode(NullTest);

				ntest->arg = reinterpret_cast<Expr *>(
					makeVar(rel->relid, static_cast<int16>(i), att->atttypid, att->atttypmod,
							att->attcollation, 0));
				ntest->nulltesttype = IS_NOT_NULL;
				ntest->argisrow = type_is_rowtype(att->atttypid);
				result = lappend(result, ntest);
			}
		}
	}

	relation_close(relation, NoLock);
	return result;
}

bool
relation_excluded_by_constraints(PlannerInfo *root, RelOptInfo *rel, RangeTblEntry *rte)
{
	switch (constraint_exclusion)
	{
		case 0:					/* off */
			return false;
		case 2:					/* partition: members of append relations and inherited targets */
			if (!(rel->reloptkind == RELOPT_OTHER_MEMBER_REL ||
				  (root->hasInheritedTarget && rel->reloptkind == RELOPT_BASEREL &&
				   rel->relid == static_cast<uint32>(root->parse->resultRelation))))
				return false;
			break;
		default:				/* on */
			break;
	}

	/* Restrictions that contradict one another leave no row. */
	List	   *safe_restrictions = NIL;
	const ListElement *lc;

	foreach(lc, rel->baserestrictinfo)
	{
		RestrictInfo *rinfo = static_cast<RestrictInfo *>(lfirst(lc));

		if (!contain_mutable_functions(reinterpret_cast<Node *>(rinfo->clause)))
			safe_restrictions = lappend(safe_restrictions, rinfo->clause);
	}
	if (predicate_refuted_by(safe_restrictions, safe_restrictions))
		return true;

	/* Only plain tables that are not inheritance parents have constraints. */
	if (rte->rtekind != RTE_RELATION || rte->inh)
		return false;

	List	   *constraints = relation_check_constraints(root, rte->relid, rel, true);
	List	   *safe_constraints = NIL;

	foreach(lc, constraints)
	{
		Node	   *pred = static_cast<Node *>(lfirst(lc));

		if (!contain_mutable_functions(pred))
			safe_constraints = lappend(safe_constraints, pred);
	}
	return predicate_refuted_by(safe_constraints, rel->baserestrictinfo);
}

List *
build_physical_tlist(PlannerInfo *root, RelOptInfo *rel)
{
	List	   *tlist = NIL;
	RangeTblEntry *rte = root->range_entry_array[rel->relid];
	const uint32 varno = rel->relid;
	const ListElement *lc;

	switch (rte->rtekind)
	{
		case RTE_RELATION:
			{
				Relation	relation = heap_open(rte->relid, NoLock);
				TupleDesc	desc = RelationGetDescr(relation);

				for (int i = 1; i <= desc->natts; i++)
				{
					const AttributeRecord *att = desc->attrs[i - 1];

					if (att->attisdropped)
					{
						/* The caller keeps its own target list. */
						tlist = NIL;
						break;
					}
					Var		   *var = makeVar(varno, static_cast<int16>(i), att->atttypid,
											  att->atttypmod, att->attcollation, 0);

					tlist = lappend(tlist, makeTargetEntry(reinterpret_cast<Expr *>(var),
														   static_cast<int16>(i), nullptr, false));
				}
				relation_close(relation, NoLock);
			}
			break;
		case RTE_SUBQUERY:
			foreach(lc, rte->subquery->targetList)
			{
				TargetEntry *tle = static_cast<TargetEntry *>(lfirst(lc));
				Var		   *var = makeVarFromTargetEntry(varno, tle);

				tlist = lappend(tlist, makeTargetEntry(reinterpret_cast<Expr *>(var), tle->resno,
													   nullptr, tle->resjunk));
			}
			break;
		case RTE_FUNCTION:
		case RTE_VALUES:
		case RTE_CTE:
			{
				List	   *colvars = NIL;

				expandRTE(rte, static_cast<int>(varno), 0, -1, true, nullptr, &colvars);
				foreach(lc, colvars)
				{
					Node	   *node = static_cast<Node *>(lfirst(lc));

					/* A dropped column shows as a null constant. */
					if (!IsA(node, Var))
						return NIL;

					Var		   *var = reinterpret_cast<Var *>(node);

					tlist = lappend(tlist, makeTargetEntry(reinterpret_cast<Expr *>(var),
														   var->varattno, nullptr, false));
				}
			}
			break;
		default:
			elog(ERROR, "unsupported RTE kind %d in build_physical_tlist",
				 static_cast<int>(rte->rtekind));
			break;
	}
	return tlist;
}

bool
has_unique_index(RelOptInfo *rel, AttrNumber attno)
{
	const ListElement *lc;

	foreach(lc, rel->indexlist)
	{
		IndexOptInfo *index = static_cast<IndexOptInfo *>(lfirst(lc));

		if (index->unique && index->ncolumns == 1 && index->key_columns[0] == attno &&
			(index->indpred == NIL || index->predOK))
			return true;
	}
	return false;
}
