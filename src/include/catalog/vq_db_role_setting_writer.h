/*
 * vq_db_role_setting_writer.h
 *	  The settings stored for a database, a role, or a role in one
 *	  database (ALTER DATABASE / ROLE ... SET), and their application at
 *	  session start.
 */
#ifndef VQ_CATALOG_VQ_DB_ROLE_SETTING_WRITER_H
#define VQ_CATALOG_VQ_DB_ROLE_SETTING_WRITER_H

#include "c.h"
#include "nodes/parsenodes.h"
#include "utils/guc.h"

struct RelationData;

/* SET, RESET or RESET ALL of the settings stored for (databaseid, roleid); 0 stands for all. */
extern void AlterSetting(Oid databaseid, Oid roleid, SetVariableStmt *setstmt);
/* Deletes the stored settings of the database and/or the role (0: any). */
extern void DropSetting(Oid databaseid, Oid roleid);
/* Applies the settings stored for exactly (databaseid, roleid) from the open catalog, with that source. */
extern void ApplySetting(Oid databaseid, Oid roleid, RelationData *relsetting, GucSource source);

#endif							/* VQ_CATALOG_VQ_DB_ROLE_SETTING_WRITER_H */
