/*
 * autovacuum_worker.cpp
 *	  The autovacuum worker's decisions: whether a table needs VACUUM or
 *	  ANALYZE from its statistics, its options and its age, and whether it
 *	  is in wraparound danger, which forces a vacuum regardless of both.
 */
#include "vortaq.h"

#include "vqmaster/autovacuum.h"

#include "access/reloptions.h"
#include "access/transam.h"
#include "catalog/vq_class.h"
#include "catalog/vq_relation_oids.h"
#include "vqmaster/vqstat_file.h"

TransactionId recentXid = InvalidTransactionId;
MultiXactId recentMulti = InvalidMultiXactId;

/* The table's oldest unfrozen transaction or multixact precedes the age its settings allow. */
static bool
table_at_wraparound_risk(const StandardRelOptions *relopts, const FormData_vq_class *classForm,
						 int multixact_freeze_max_age)
{
	const int	freeze_max_age = relopts != nullptr && relopts->autovacuum_freeze_max_age >= 0
		? Min(relopts->autovacuum_freeze_max_age, autovacuum_freeze_max_age)
		: autovacuum_freeze_max_age;
	const int	mx_max_age = relopts != nullptr && relopts->autovacuum_multixact_freeze_max_age >= 0 &&
		relopts->autovacuum_multixact_freeze_max_age < multixact_freeze_max_age
		? relopts->autovacuum_multixact_freeze_max_age
		: multixact_freeze_max_age;

	const TransactionId xid_limit = vq_autovac_xid_limit(recentXid, freeze_max_age);

	if (TransactionIdIsNormal(classForm->relfrozenxid) && TransactionIdPrecedes(classForm->relfrozenxid, xid_limit))
		return true;
	return MultiXactIdPrecedes(classForm->relminmxid, vq_autovac_multi_limit(recentMulti, mx_max_age));
}

void
relation_needs_vacanalyze(Oid relid, const StandardRelOptions *relopts, const FormData_vq_class *classForm,
						  const StatTabEntry *tabentry, int effective_multixact_freeze_max_age, bool *dovacuum,
						  bool *doanalyze, bool *wraparound)
{
	const bool	force_vacuum = table_at_wraparound_risk(relopts, classForm, effective_multixact_freeze_max_age);
	const bool	enabled = relopts == nullptr || relopts->autovacuum_enabled;

	*wraparound = force_vacuum;
	*dovacuum = false;
	*doanalyze = false;
	if (!enabled && !force_vacuum)
		return;

	if (tabentry != nullptr && AutoVacuumingActive())
	{
		const float vac_scale = relopts != nullptr && relopts->autovacuum_vacuum_scale_factor >= 0
			? static_cast<float>(relopts->autovacuum_vacuum_scale_factor)
			: static_cast<float>(autovacuum_vac_scale);
		const int	vac_base = relopts != nullptr && relopts->autovacuum_vacuum_threshold >= 0
			? relopts->autovacuum_vacuum_threshold
			: autovacuum_vac_thresh;
		const float anl_scale = relopts != nullptr && relopts->autovacuum_analyze_scale_factor >= 0
			? static_cast<float>(relopts->autovacuum_analyze_scale_factor)
			: static_cast<float>(autovacuum_anl_scale);
		const int	anl_base = relopts != nullptr && relopts->autovacuum_analyze_threshold >= 0
			? relopts->autovacuum_analyze_threshold
			: autovacuum_anl_thresh;

		const float reltuples = classForm->reltuples;
		const float vacthresh = static_cast<float>(vac_base) + vac_scale * reltuples;
		const float anlthresh = static_cast<float>(anl_base) + anl_scale * reltuples;
		const float vactuples = static_cast<float>(tabentry->dead_rows);
		const float anltuples = static_cast<float>(tabentry->changed_since_analyze);

		elog(DEBUG3, "%s: vac: %.0f (threshold %.0f), anl: %.0f (threshold %.0f)", NameStr(classForm->relname),
			 static_cast<double>(vactuples), static_cast<double>(vacthresh), static_cast<double>(anltuples),
			 static_cast<double>(anlthresh));
		*dovacuum = force_vacuum || vactuples > vacthresh;
		*doanalyze = anltuples > anlthresh;
	}
	else
		*dovacuum = force_vacuum;

	if (relid == relation_oid::vq_statistic)
		*doanalyze = false;
}

void
vq_autovac_table_error_context(bool dovacuum, const char *datname, const char *nspname, const char *relname)
{
	if (dovacuum)
		errcontext("automatic vacuum of table \"%s.%s.%s\"", datname, nspname, relname);
	else
		errcontext("automatic analyze of table \"%s.%s.%s\"", datname, nspname, relname);
}
