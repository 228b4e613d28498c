/*
 * small_cluster.h
 *	  The settings that size shared memory for a small cluster made inside a
 *	  test or benchmark program (no configuration file is read there), and
 *	  the one place MaxBackends is derived from them, as the server derives
 *	  it.  Used by the multi-process harness and by the benchmarks in bench/.
 */
#ifndef VQ_TEST_SMALL_CLUSTER_H
#define VQ_TEST_SMALL_CLUSTER_H

#include "miscadmin.h"
#include "storage/predicate.h"
#include "utils/guc.h"

struct SmallClusterSettings
{
	int			max_connections = 8;
	int			autovacuum_max_workers = 1;
	int			max_prepared_transactions = 2;
	int			shared_buffers = 16;
	int			max_locks_per_transaction = 64;
	int			wal_buffers = 8;
	int			max_pred_locks_per_transaction = 64;
};

/* Sets this process's globals from the settings, MaxBackends included. */
inline void
apply_small_cluster_settings(const SmallClusterSettings &settings)
{
	MaxConnections = settings.max_connections;
	autovacuum_max_workers = settings.autovacuum_max_workers;
	max_prepared_xacts = settings.max_prepared_transactions;
	NBuffers = settings.shared_buffers;
	max_locks_per_xact = settings.max_locks_per_transaction;
	XLOGbuffers = settings.wal_buffers;
	max_predicate_locks_per_xact = settings.max_pred_locks_per_transaction;
	MaxBackends = MaxConnections + autovacuum_max_workers + 1;
}

/*
 * The globals apply_small_cluster_settings sets, as they were when this was
 * made; restore() puts them back, so that a test that sized its own shared
 * memory leaves the process's settings as it found them.
 */
class SavedClusterSettings
{
public:
	SavedClusterSettings()
		: settings_{MaxConnections, autovacuum_max_workers, max_prepared_xacts, NBuffers,
					max_locks_per_xact, XLOGbuffers, max_predicate_locks_per_xact},
		  max_backends_(MaxBackends)
	{
	}
	void restore() const
	{
		apply_small_cluster_settings(settings_);
		MaxBackends = max_backends_;
	}

private:
	SmallClusterSettings settings_;
	int			max_backends_;
};

#endif							/* VQ_TEST_SMALL_CLUSTER_H */
