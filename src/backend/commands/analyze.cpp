/*
 * analyze.cpp
 *	  The standard analyze set-up of a column, which the types' own analyze
 *	  functions run first.
 */
#include "vortaq.h"

#include "catalog/vq_attribute.h"
#include "commands/vacuum.h"
#include "parser/parse_oper.h"
#include "utils/guc.h"
#include "tcop/utility.h"

/* Sample rows asked for per unit of statistics target. */
constexpr int kRowsPerTargetUnit = 300;

/*
 * The standard statistics (null fraction, width, distinct values, most
 * common values, histogram, correlation) are not computed yet: the record's
 * results are left as they are.
 * stand-in [std-typanalyze] until the ANALYZE command
 */
static void
compute_standard_stats(AnalyzeColumnStats *stats, AnalyzeFetchRoutine fetch, int samplerows, double totalrows)
{
	(void) stats;
	(void) fetch;
	(void) samplerows;
	(void) totalrows;
}

/* stand-in [std-typanalyze] until the ANALYZE command */
bool
std_typanalyze(AnalyzeColumnStats *stats)
{
	if (stats->column_row->attstattarget < 0)
		stats->column_row->attstattarget = default_statistics_target;

	Oid			ltopr = InvalidOid;
	Oid			eqopr = InvalidOid;

	get_sort_group_operators(stats->data_type, false, false, false, &ltopr, &eqopr, nullptr, nullptr);
	if (!OidIsValid(eqopr))
		return false;
	stats->compute_routine = compute_standard_stats;
	stats->rows_wanted = kRowsPerTargetUnit * stats->column_row->attstattarget;
	return true;
}

/* stand-in [command-entry-points] until the schema, data and session commands */
void
analyze_rel(Oid, VacuumAnalyzeStmt *, bool, BufferRing *)
{
	vq_command_not_available("ANALYZE");
}
