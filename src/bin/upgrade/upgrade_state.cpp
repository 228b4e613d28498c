/*
 * upgrade_state.cpp
 *	  The process-wide records of the upgrade program: both clusters, the
 *	  options and the program's own state.
 */
#include "c.h"

#include "vq_upgrade.h"

ClusterRecord old_cluster;
ClusterRecord new_cluster;
UpgradeOptions user_opts;
UpgradeState os_info;
