/*
 * lsyscache_rels.h
 *	  Single facts about relations and their columns, schemas, collations
 *	  and constraints, by identifier (lsyscache.cpp).
 */
#ifndef VQ_LSYSCACHE_RELS_H
#define VQ_LSYSCACHE_RELS_H

#include "access/skey.h"

extern char *get_attname(Oid relid, AttrNumber attnum);
extern char *get_relid_attribute_name(Oid relid, AttrNumber attnum);
extern AttrNumber get_attnum(Oid relid, const char *attname);
extern Oid	get_atttype(Oid relid, AttrNumber attnum);
extern int32 get_atttypmod(Oid relid, AttrNumber attnum);
extern void get_atttypetypmodcoll(Oid relid, AttrNumber attnum, Oid *typid, int32 *typmod, Oid *collid);
/* A plug-in's average column width; a result above 0 is taken. */
typedef int32 (*VqAttAvgWidthHook) (Oid relid, AttrNumber attnum);
extern VqAttAvgWidthHook get_attavgwidth_hook;
extern int32 get_attavgwidth(Oid relid, AttrNumber attnum);
extern Oid	get_relname_relid(const char *relname, Oid relnamespace);
extern char *get_rel_name(Oid relid);
extern Oid	get_rel_namespace(Oid relid);
extern Oid	get_rel_type_id(Oid relid);
extern Oid	get_rel_tablespace(Oid relid);
extern char get_rel_relkind(Oid relid);
/* The name of a schema, or null when it does not exist. */
extern char *get_namespace_name(Oid nspid);
extern char *get_collation_name(Oid colloid);
extern char *get_constraint_name(Oid conoid);

#endif /* VQ_LSYSCACHE_RELS_H */
