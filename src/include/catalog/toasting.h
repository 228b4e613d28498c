/*
 * toasting.h
 *	  TOAST tables: whether a table needs one, and its creation with its
 *	  unique index on (chunk_id, chunk_seq).
 */
#ifndef VQ_CATALOG_TOASTING_H
#define VQ_CATALOG_TOASTING_H

#include "c.h"

#include "utils/relcache.h"

/* Gives the table a TOAST table when it needs one (OIDs chosen freely). */
extern void AlterTableCreateToastTable(Oid relOid, Datum reloptions);
/* Bootstrap mode: the TOAST table of a catalog with the given OIDs; an error when none is needed. */
extern void BootstrapToastTable(const char *relName, Oid toastOid, Oid toastIndexOid);
/* Creates the TOAST table when needed (0: choose the OID); whether one was created. */
extern bool create_toast_table(Relation rel, Oid toastOid, Oid toastIndexOid, Datum reloptions);
/* Whether a row of the table can grow beyond the TOAST threshold. */
extern bool ToastTableNeeded(Relation rel);

/* Binary-upgrade preset (0: none): the row type OID of the next TOAST table, taken once. */
extern Oid	binary_upgrade_next_toast_vq_type_oid;

#endif							/* VQ_CATALOG_TOASTING_H */
