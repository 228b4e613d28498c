/*
 * extension.h
 *	  Extensions: the files of the share directory that describe them
 *	  (control files, install and update scripts, the version graph), the
 *	  running of a script, and the commands that create, update, move,
 *	  extend, shrink and drop an installed extension.
 */
#ifndef VQ_COMMANDS_EXTENSION_H
#define VQ_COMMANDS_EXTENSION_H

#include "nodes/parsenodes.h"

#include "c.h"

/*
 * Set while an extension script runs: every object created meanwhile
 * becomes a member of the extension CurrentExtensionObject names.
 */
extern bool creating_extension;
extern Oid	CurrentExtensionObject;

/* One parsed control file (strings and the requires list in the caller's context). */
struct ExtensionControlData
{
	char	   *name;
	char	   *directory;		/* script directory, as written; null = the share directory's */
	char	   *default_version;
	char	   *module_pathname;	/* replaces MODULE_PATHNAME in the scripts */
	char	   *comment;
	char	   *schema;			/* the one schema the extension must live in */
	bool		relocatable;
	bool		superuser;		/* only a superuser may run its scripts */
	int32		encoding;		/* of the scripts; -1 = the database encoding */
	List	   *requires_;		/* names of extensions it needs */
};

/* One version of an extension's version graph. */
struct ExtensionVersionNode
{
	char	   *version;
	List	   *next_versions;	/* nodes one update script reaches, in discovery order */
	bool		settled;		/* the shortest path to it is final */
	int32		steps;			/* scripts on the best path so far; INT32_MAX = unreached */
	ExtensionVersionNode *came_from;
};

/* Name rules: 22023 with the detail of the first rule broken. */
extern void check_valid_extension_name(const char *extensionname);
extern void check_valid_version_name(const char *versionname);

/* Control files. */
extern ExtensionControlData *load_primary_control(const char *extname);
extern ExtensionControlData *load_version_control(const ExtensionControlData *pcontrol, const char *version);
extern void parse_extension_control_file(ExtensionControlData *control, const char *version);

/* Paths (each a new string; a path longer than the file-name limit is an error naming it). */
extern char *extension_script_dir(const ExtensionControlData *control);
extern char *extension_script_path(const ExtensionControlData *control, const char *from_version,
								   const char *version);

/* The version graph and the paths through it. */
extern List *scan_version_graph(const ExtensionControlData *control);
extern ExtensionVersionNode *version_node_for(const char *version, List **versions);
extern List *shortest_update_path(List *versions, ExtensionVersionNode *start, ExtensionVersionNode *target,
								  bool reset);
extern List *identify_update_path(const ExtensionControlData *control, const char *oldVersion,
								  const char *newVersion);

/* Running scripts. */
extern void execute_sql_string(const char *sql);
extern void execute_extension_script(Oid extensionOid, const ExtensionControlData *control,
									 const char *from_version, const char *version, List *requiredSchemas,
									 const char *schemaName);

/* The catalog row. */
extern char *get_extension_name(Oid ext_oid);
extern Oid	extension_schema_oid(Oid ext_oid);
extern Oid	InsertExtensionTuple(const char *extName, Oid extOwner, Oid schemaOid, bool relocatable,
								 const char *extVersion, Datum extConfig, bool configNull, Datum extCondition,
								 bool conditionNull, List *requiredExtensions);

/* Deletes the extension's row; the extension whose script runs cannot go. */
extern void RemoveExtensionById(Oid extId);

/*
 * Entry points of the utility statements (the dispatcher's calls): the
 * extension's OID, or invalid when nothing was done.
 */
extern Oid	CreateExtension(CreateExtensionDefStmt *stmt);
extern Oid	ExecAlterExtensionStmt(AlterExtensionStmt *stmt);
extern Oid	ExecAlterExtensionContentsStmt(AlterExtensionContentsStmt *stmt);

extern void ApplyExtensionUpdates(Oid extensionOid, const ExtensionControlData *pcontrol,
								  const char *initialVersion, List *updateVersions);
extern Oid	AlterExtensionNamespace(List *names, const char *newschema);
extern void extension_config_remove(Oid extensionoid, Oid tableoid);

#endif							/* VQ_COMMANDS_EXTENSION_H */
