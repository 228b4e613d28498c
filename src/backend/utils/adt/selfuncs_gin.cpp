/*
 * selfuncs_gin.cpp
 *	  The cost estimator of GIN indexes: entry-tree, posting and pending
 *	  pages charged at the random page cost, from the metapage statistics
 *	  scaled by the index's growth and from what the operator class's
 *	  query extraction says each condition searches for.
 */
#include "vortaq.h"

#include <cmath>

#include "access/genam.h"
#include "access/gin.h"
#include "catalog/vq_builtin_oids.h"
#include "nodes/nodetags.h"
#include "optimizer/clauses.h"
#include "optimizer/cost.h"
#include "optimizer/paths.h"
#include "port/vq_math.h"
#include "storage/lmgr.h"
#include "utils/array.h"
#include "utils/lsyscache_ops.h"
#include "utils/lsyscache_rels.h"
#include "utils/lsyscache_types.h"
#include "utils/rel.h"
#include "utils/selfuncs.h"
#include "utils/spccache.h"

namespace
{

// Running totals over an index scan's qualifiers. The first four members gather what the scan
// looks up; arrayScans is a product, so gincostestimate starts it at 1 before the first clause is
// tallied.
struct GinQualTally
{
	// Set when a search mode other than default or include-empty turns up. gincostestimate then
	// discards the entry counts and charges the whole index.
	bool		haveFullScan;
	// Grows by 100 for each partial-match key, an assumed number of index entries that such a key
	// covers.
	double		partialEntries;
	double		exactEntries;
	// Number of descents of the entry tree. A partial-match key adds 1 here but 100 to
	// partialEntries.
	double		searchEntries;
	// Number of index scans that array clauses cause: two arrays with 3 and 4 possible elements
	// give 12.
	double		arrayScans;
};

Node *
strip_clause(Node *qual)
{
	if (IsA(qual, RestrictInfo))
		return reinterpret_cast<Node *>(reinterpret_cast<RestrictInfo *>(qual)->clause);
	return qual;
}

// Returns the first matching zero-based column, or -1 when the operand belongs to none. Callers
// use the result as an array subscript, so they must test for -1 first.
int
index_column_of_operand(Node *operand, IndexOptInfo *index)
{
	for (int indexcol = 0; indexcol < index->ncolumns; indexcol++)
		if (match_index_to_operand(operand, indexcol, index))
			return indexcol;
	return -1;
}

/* A constant, after reduction and without its relabelling, or null. */
Node *
reduce_operand(PlannerInfo *root, Node *operand)
{
	// The reduction may still leave an expression that is not a constant, so callers must test for
	// Const before reading a value.
	operand = estimate_expression_value(root, operand);
	if (IsA(operand, RelabelType))
		operand = reinterpret_cast<Node *>(reinterpret_cast<RelabelType *>(operand)->arg);
	return operand;
}

// Asks the operator class which keys a constant query searches for and adds them to the tally.
// Returns false when the condition can match nothing, in which case the tally is left untouched.
// The query must not be null; both callers filter nulls out first.
bool
gincost_pattern(IndexOptInfo *index, int indexcol, Oid clause_op, Datum query, GinQualTally *counts)
{
	int			strategy_op;
	Oid			lefttype;
	Oid			righttype;
	int32		nentries = 0;
	bool	   *partial_matches = nullptr;
	void	   *extra_data = nullptr;
	bool	   *nullFlags = nullptr;
	int32		searchMode = GIN_SEARCH_MODE_DEFAULT;

	// The strategy number comes from the operator as seen with the index column on its left, which
	// is why gincost_opexpr commutes a reversed clause before calling here.
	get_op_opfamily_properties(clause_op, index->key_opfamilies[indexcol], false, &strategy_op, &lefttype,
							   &righttype);

	Oid			extractProcOid = get_opfamily_proc(index->key_opfamilies[indexcol], index->key_input_types[indexcol],
												   index->key_input_types[indexcol], GIN_EXTRACTQUERY_PROC);

	if (!OidIsValid(extractProcOid))
		elog(ERROR, "missing support function %d for attribute %d of index \"%s\"", GIN_EXTRACTQUERY_PROC,
			 indexcol + 1, get_rel_name(index->indexoid));

	Oid			collation = OidIsValid(index->key_collations[indexcol]) ? index->key_collations[indexcol]
		: collation_oid::default_;

	// The function reports through pointers: the key count, the partial-match flags and the search
	// mode. The locals hold defaults beforehand, so an output it leaves alone reads as no keys, no
	// partial matches and the default mode.
	OidFunctionCall7Coll(extractProcOid, collation, query, PointerGetDatum(&nentries),
						 Int16GetDatum(static_cast<int16>(static_cast<uint16>(strategy_op))), PointerGetDatum(&partial_matches),
						 PointerGetDatum(&extra_data), PointerGetDatum(&nullFlags), PointerGetDatum(&searchMode));

	// No keys in default mode means no row can match. With another search mode, zero keys can
	// still match rows, so the tally goes on.
	if (nentries <= 0 && searchMode == GIN_SEARCH_MODE_DEFAULT)
		return false;

	for (int32 i = 0; i < nentries; i++)
	{
		// The flag array is optional; while it is null, all keys count as exact. Three keys of
		// which one is partial give partialEntries 100, exactEntries 2 and searchEntries 3.
		if (partial_matches != nullptr && partial_matches[i])
			counts->partialEntries += 100;
		else
			counts->exactEntries++;
		counts->searchEntries++;
	}

	if (searchMode == GIN_SEARCH_MODE_INCLUDE_EMPTY)
	{
		// Including empty items costs one more exact lookup, on top of the extracted keys.
		counts->exactEntries++;
		counts->searchEntries++;
	}
	else if (searchMode != GIN_SEARCH_MODE_DEFAULT)
		counts->haveFullScan = true;
	return true;
}

// Tallies one "column operator value" clause. Returns false only if the clause cannot match, which
// makes the caller price the whole scan at zero.
bool
gincost_opexpr(PlannerInfo *root, IndexOptInfo *index, OpExpr *clause, GinQualTally *counts)
{
	Node	   *leftop = static_cast<Node *>(list_nth(clause->args, 0));
	Node	   *rightop = static_cast<Node *>(list_nth(clause->args, 1));
	Oid			clause_op = clause->opno;
	Node	   *operand;
	int			indexcol = index_column_of_operand(leftop, index);

	if (indexcol >= 0)
		operand = rightop;
	else if ((indexcol = index_column_of_operand(rightop, index)) >= 0)
	{
		operand = leftop;
		// The column is on the right, so the operator is swapped to its commutator to read as if
		// the column were on the left.
		clause_op = get_commutator(clause_op);
	}
	else
	{
		elog(ERROR, "could not match index to operand");
		operand = nullptr;
	}

	operand = reduce_operand(root, operand);
	if (!IsA(operand, Const))
	{
		// The value is unknown at planning time, so the clause is taken as one exact key.
		counts->exactEntries++;
		counts->searchEntries++;
		return true;
	}
	const Const *c = reinterpret_cast<const Const *>(operand);

	// A null comparison value is treated as matching nothing, so the extraction function is not
	// called.
	if (c->constisnull)
		return false;
	return gincost_pattern(index, indexcol, clause_op, c->constvalue, counts);
}

// Tallies "column operator ANY (array)" as one index scan per useful element. The entry counts
// become the average for one such scan and arrayScans carries the multiplier, so the two must not
// both include the element count.
bool
gincost_scalararrayopexpr(PlannerInfo *root, IndexOptInfo *index, ScalarArrayOpExpr *clause, double numIndexEntries,
						  GinQualTally *counts)
{
	Node	   *leftop = static_cast<Node *>(list_nth(clause->args, 0));
	Node	   *rightop = static_cast<Node *>(list_nth(clause->args, 1));
	int			indexcol = index_column_of_operand(leftop, index);

	if (indexcol < 0)
		elog(ERROR, "could not match index to operand");

	rightop = reduce_operand(root, rightop);
	if (!IsA(rightop, Const))
	{
		counts->exactEntries++;
		counts->searchEntries++;
		// With no constant to take apart, each element is assumed to look up one exact key, and
		// only the estimated length scales the number of scans.
		counts->arrayScans *= estimate_array_length(rightop);
		return true;
	}
	const Const *c = reinterpret_cast<const Const *>(rightop);

	if (c->constisnull)
		return false;

	ArrayHeader *arrayval = reinterpret_cast<ArrayHeader *>(VQ_DETOAST_DATUM(c->constvalue));
	int16		elmlen;
	bool		elmbyval;
	char		elmalign;
	Datum	   *elemValues;
	bool	   *elemNulls;
	int			numElems;

	get_typlenbyvalalign(arrayval->element_oid, &elmlen, &elmbyval, &elmalign);
	deconstruct_array(arrayval, arrayval->element_oid, elmlen, elmbyval, elmalign, &elemValues, &elemNulls,
					  &numElems);

	// Sums are kept apart from the caller's tally because they still have to be divided by the
	// number of elements that can match.
	GinQualTally arraycounts{};
	int			numPossible = 0;

	for (int i = 0; i < numElems; i++)
	{
		// Null elements and elements whose extraction rules out a match cause no scan, so they
		// count neither in the sums nor in numPossible.
		if (elemNulls[i])
			continue;

		GinQualTally elemcounts{};

		if (!gincost_pattern(index, indexcol, clause->opno, elemValues[i], &elemcounts))
			continue;
		numPossible++;
		if (elemcounts.haveFullScan)
		{
			// A full scan for one element is charged to that element alone as a lookup of all
			// entries. The flag is not passed on, since it would turn the whole estimate into a
			// full scan.
			elemcounts.partialEntries = 0;
			elemcounts.exactEntries = numIndexEntries;
			elemcounts.searchEntries = numIndexEntries;
		}
		arraycounts.partialEntries += elemcounts.partialEntries;
		arraycounts.exactEntries += elemcounts.exactEntries;
		arraycounts.searchEntries += elemcounts.searchEntries;
	}

	// If no element can match, neither can the clause. This return also keeps the divisions below
	// from dividing by zero.
	if (numPossible == 0)
		return false;

	// For four elements, one null, one unmatchable and two needing 2 and 4 exact keys, numPossible
	// is 2: exactEntries grows by 6 / 2 = 3 and arrayScans doubles.
	counts->partialEntries += arraycounts.partialEntries / numPossible;
	counts->exactEntries += arraycounts.exactEntries / numPossible;
	counts->searchEntries += arraycounts.searchEntries / numPossible;
	counts->arrayScans *= numPossible;
	return true;
}

}							/* namespace */

Datum
gincostestimate(VQ_FUNCTION_ARGS)
{
	PlannerInfo *root = reinterpret_cast<PlannerInfo *>(VQ_GETARG_POINTER(0));
	IndexPath  *path = reinterpret_cast<IndexPath *>(VQ_GETARG_POINTER(1));
	double		loop_count = VQ_GETARG_FLOAT8(2);
	Cost	   *indexStartupCost = reinterpret_cast<Cost *>(VQ_GETARG_POINTER(3));
	Cost	   *indexTotalCost = reinterpret_cast<Cost *>(VQ_GETARG_POINTER(4));
	Selectivity *indexSelectivity = reinterpret_cast<Selectivity *>(VQ_GETARG_POINTER(5));
	double	   *indexCorrelation = reinterpret_cast<double *>(VQ_GETARG_POINTER(6));
	IndexOptInfo *index = path->indexinfo;
	List	   *indexQuals = path->indexquals;
	List	   *indexOrderBys = path->indexorderbys;
	GinStats	ginStats{};

	// A hypothetical index is not opened. Its statistics stay zero, which makes the test below
	// choose the assumed page split.
	if (!index->hypothetical)
	{
		Relation	indexRel = index_open(index->indexoid, AccessShareLock);

		ginGetStats(indexRel, &ginStats);
		index_close(indexRel, AccessShareLock);
	}

	double		numPages = index->pages;
	// A pending count not below the current page count cannot be right and is taken as zero, so
	// the subtractions below stay positive for a non-empty index.
	double		numPendingPages = ginStats.nPendingPages < numPages ? ginStats.nPendingPages : 0;
	double		numEntryPages;
	double		numDataPages;
	double		numEntries;

	// The recorded figures are trusted only if the index has not shrunk since and has grown less
	// than fourfold. With 100 pages recorded, 60 of them entry and 30 data, and 150 pages now, the
	// scale is 1.5, giving 90 entry and 45 data pages.
	if (numPages > 0 && ginStats.nTotalPages <= numPages && ginStats.nTotalPages > numPages / 4 &&
		ginStats.nEntryPages > 0 && ginStats.nEntries > 0)
	{
		double		scale = numPages / ginStats.nTotalPages;

		numEntryPages = std::ceil(ginStats.nEntryPages * scale);
		numDataPages = std::ceil(ginStats.nDataPages * scale);
		numEntries = std::ceil(static_cast<double>(ginStats.nEntries) * scale);
		// Rounding up could make the parts exceed the whole, so entry pages are capped first and
		// data pages take at most what remains.
		numEntryPages = Min(numEntryPages, numPages - numPendingPages);
		numDataPages = Min(numDataPages, numPages - numPendingPages - numEntryPages);
	}
	else
	{
		// Without usable statistics, 90% of the non-pending pages are assumed to be entry pages
		// with 100 entries each. An empty index counts as 10 pages: 9 entry pages, 1 data page and
		// 900 entries.
		numPages = Max(numPages, 10.0);
		numEntryPages = std::floor((numPages - numPendingPages) * 0.90);
		numDataPages = numPages - numPendingPages - numEntryPages;
		numEntries = std::floor(numEntryPages * 100);
	}
	// The assumed split can yield zero entries, as with 20 pages of which 19 are pending, and
	// numEntries is a divisor below.
	if (numEntries < 1)
		numEntries = 1;

	List	   *selectivityQuals = add_index_predicate(index, indexQuals);

	*indexSelectivity = clauselist_selectivity(root, selectivityQuals, static_cast<int>(index->owner_rel->relid),
											   JOIN_INNER, nullptr);

	double		spc_random_page_cost;

	get_tablespace_page_costs(index->index_tablespace, &spc_random_page_cost, nullptr);
	*indexCorrelation = 0.0;

	GinQualTally counts{};
	bool		matchPossible = true;
	ListElement *l;

	counts.arrayScans = 1;
	foreach(l, indexQuals)
	{
		Node	   *clause = strip_clause(static_cast<Node *>(lfirst(l)));

		if (IsA(clause, OpExpr))
			matchPossible = gincost_opexpr(root, index, reinterpret_cast<OpExpr *>(clause), &counts);
		else if (IsA(clause, ScalarArrayOpExpr))
			matchPossible = gincost_scalararrayopexpr(root, index, reinterpret_cast<ScalarArrayOpExpr *>(clause),
													  numEntries, &counts);
		else
			elog(ERROR, "unsupported GIN indexqual type: %d", static_cast<int>(nodeTag(clause)));
		// One impossible clause settles the result, and a later clause must not overwrite
		// matchPossible.
		if (!matchPossible)
			break;
	}

	// Nothing can match, so the scan is priced at zero. The correlation was already stored above,
	// so all four outputs are set before this return.
	if (!matchPossible)
	{
		*indexStartupCost = 0;
		*indexTotalCost = 0;
		*indexSelectivity = 0;
		VQ_RETURN_VOID();
	}

	// Without qualifiers the whole index is read as well. All entries are then charged as exact
	// ones, so the partial part is cleared to avoid counting pages twice.
	if (counts.haveFullScan || indexQuals == NIL)
	{
		counts.partialEntries = 0;
		counts.exactEntries = numEntries;
		counts.searchEntries = numEntries;
	}

	double		outer_scans = loop_count;
	double		partialScale = counts.partialEntries / numEntries;

	// At 100 assumed entries per partial key the tally can exceed the entries there are; the cap
	// keeps the fraction at the whole index.
	partialScale = Min(partialScale, 1.0);

	// Pending pages are read in full by a scan, whatever it looks for.
	double		entryPagesFetched = numPendingPages;

	// Each search is charged a descent of numEntryPages to the power 0.15, rounded: 1000 entry
	// pages give 2.8, so 3 pages, and two searches cost 6.
	entryPagesFetched += std::ceil(counts.searchEntries * vq_rint(std::pow(numEntryPages, 0.15)));
	entryPagesFetched += std::ceil(numEntryPages * partialScale);

	double		dataPagesFetched = std::ceil(numDataPages * partialScale);

	if (outer_scans > 1 || counts.arrayScans > 1)
	{
		// Pages are multiplied by all scans to let index_pages_fetched allow for repeated reads,
		// then divided by the outer loops only. The result is the cost of one outer loop, with all
		// its array scans still in it.
		entryPagesFetched *= outer_scans * counts.arrayScans;
		entryPagesFetched = index_pages_fetched(entryPagesFetched, static_cast<BlockNumber>(numEntryPages),
												numEntryPages, root);
		entryPagesFetched /= outer_scans;
		dataPagesFetched *= outer_scans * counts.arrayScans;
		dataPagesFetched = index_pages_fetched(dataPagesFetched, static_cast<BlockNumber>(numDataPages),
											   numDataPages, root);
		dataPagesFetched /= outer_scans;
	}

	*indexStartupCost = (entryPagesFetched + dataPagesFetched) * spc_random_page_cost;

	// The variable now restarts for exact matches; the partial-match pages are already in the
	// start-up cost. With 50 data pages, 3 exact entries and 1000 entries in all, 0.15 rounds up
	// to 1 page.
	dataPagesFetched = std::ceil(numDataPages * counts.exactEntries / numEntries);
	double		dataPagesFetchedBySel = std::ceil(*indexSelectivity * (index->tuples / (BLCKSZ / 6)));

	// Frequent keys have longer posting lists than the average entry, so the selectivity supplies
	// a lower bound: the matching rows at BLCKSZ / 6 to a page.
	if (dataPagesFetchedBySel > dataPagesFetched)
		dataPagesFetched = dataPagesFetchedBySel;

	if (outer_scans > 1 || counts.arrayScans > 1)
	{
		dataPagesFetched *= outer_scans * counts.arrayScans;
		dataPagesFetched = index_pages_fetched(dataPagesFetched, static_cast<BlockNumber>(numDataPages),
											   numDataPages, root);
		dataPagesFetched /= outer_scans;
	}

	*indexTotalCost = *indexStartupCost + dataPagesFetched * spc_random_page_cost;

	Cost		qual_op_cost;
	// Evaluating the comparison values is paid once, before the first row, so it enters both
	// costs; qual_op_cost is charged per matching tuple.
	Cost		qual_arg_cost = index_qual_arg_cost(root, indexQuals, indexOrderBys, &qual_op_cost);

	*indexStartupCost += qual_arg_cost;
	*indexTotalCost += qual_arg_cost;
	*indexTotalCost += (index->tuples * *indexSelectivity) * (cpu_index_tuple_cost + qual_op_cost);
	VQ_RETURN_VOID();
}
