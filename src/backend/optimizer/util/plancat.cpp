/*
 * plancat.cpp
 *	  Relation sizes for the planner and for index builds.
 */
#include "vortaq.h"

#include <algorithm>
#include <cmath>

#include "access/htup.h"
#include "optimizer/plancat.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"

namespace
{

/* Width assumed for a column of variable length. */
constexpr int32 kVariableWidth = 32;

/* Rows a page holds when each is as wide as the columns make it. */
double
rows_per_page(Relation rel, const int32 *attrWidths)
{
	TupleDesc	desc = RelationGetDescr(rel);
	int32		width = 0;

	for (int i = 0; i < desc->natts; i++)
	{
		int32		w = attrWidths != nullptr ? attrWidths[i] : 0;

		if (w <= 0)
			w = desc->attrs[i]->attlen > 0 ? desc->attrs[i]->attlen : kVariableWidth;
		width += w;
	}
	width += static_cast<int32>(MAXALIGN(SizeofHeapTupleHeader)) + static_cast<int32>(sizeof(ItemIdData));
	return static_cast<double>(BLCKSZ - SizeOfPageHeaderData) / width;
}

}							/* namespace */

/*
 * Blocks times rows per block: the density recorded by the last vacuum or
 * analyze when there is one, else as many rows of the columns' width as
 * fit on a page.
 * The guess of ten pages for a table never vacuumed is missing.
 * stand-in [planner-size-estimate] until the query planner
 */
void
estimate_rel_size(Relation rel, int32 *attrWidths, BlockNumber *pages, double *tuples, double *allVisibleFraction)
{
	BlockNumber blocks = RelationGetNumberOfBlocks(rel);
	const FormData_vq_class *form = RelationGetForm(rel);
	double		density;

	*pages = blocks;
	if (blocks == 0)
	{
		*tuples = 0;
		*allVisibleFraction = 0;
		return;
	}
	if (form->relpages > 0)
		density = form->reltuples / form->relpages;
	else
		density = rows_per_page(rel, attrWidths);
	*tuples = std::floor(density * blocks + 0.5);
	*allVisibleFraction = form->relpages > 0 && form->relallvisible > 0
		? std::min(1.0, static_cast<double>(form->relallvisible) / form->relpages) : 0;
}
