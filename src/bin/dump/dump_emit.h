/*
 * dump_emit.h
 *	  The writing side of vq_dump: the ordering of the dumpable items, the
 *	  dependency reading, the dispatch that turns each item into its
 *	  table-of-contents entries, the writers shared by every kind (comments,
 *	  security labels, type names, function signatures) and the writers of
 *	  each kind of object.
 *
 * Every writer takes the open archive and the item's own record; it skips
 * an item whose dump flag is off and, unless it writes data, every item of
 * a data-only dump.  After an object's definition entry come its companion
 * entries (comment, security labels, privileges), each depending on the
 * object's dump ID.
 */
#ifndef VQ_DUMP_DUMP_EMIT_H
#define VQ_DUMP_DUMP_EMIT_H

#include "dump_catalog.h"

/* ---- Ordering (dump_sort.cpp) ---- */

extern void sortByKindAndName(DumpItem **items, int count);
extern void sortByKindAndOid(DumpItem **items, int count);
extern void sortDataAndIndexesBySize(DumpItem **items, int count);
extern void sortDumpItems(DumpItem **items, int count, DumpObjectId preDataBoundary, DumpObjectId postDataBoundary);
extern void describeDumpItem(const DumpItem *item, char *buffer, int bufferSize);

/* ---- Dependency reading (dump_depends.cpp) ---- */

extern void readDependencies(ArchiveState *archive);

/* ---- Dispatch and the shared writers (dump_emit.cpp) ---- */

/* What typeNameForOid writes for a zero type OID; the first option set wins. */
enum ZeroTypeOption
{
	zeroTypeIsOpaque = 1,
	zeroTypeIsAny = 2,
	zeroTypeIsStar = 4,
	zeroTypeIsNone = 8
};

extern void emitDumpItem(ArchiveState *archive, DumpItem *item);
extern void emitComment(ArchiveState *archive, const char *target, const char *schemaName, const char *owner,
						CatalogObjectKey catalogKey, int subId, DumpObjectId objectId);
extern void emitTableComments(ArchiveState *archive, TableItem *table, const char *kindText);
extern void emitConstraintComment(ArchiveState *archive, ConstraintItem *constraint);
extern void emitSecurityLabels(ArchiveState *archive, const char *target, const char *schemaName, const char *owner,
							   CatalogObjectKey catalogKey, int subId, DumpObjectId objectId);
extern void emitTableSecurityLabels(ArchiveState *archive, TableItem *table, const char *kindText);
extern int	securityLabelsFor(ArchiveState *archive, Oid classOid, Oid objectOid, SecurityLabelRecord **first);
extern char *typeNameForOid(ArchiveState *archive, Oid typeOid, int zeroOptions);
extern char *formatFunctionArgumentsOld(ArchiveState *archive, const FunctionItem *function, int argumentCount,
										char **allArgumentTypes, char **modes, char **names);
extern char *formatFunctionSignature(ArchiveState *archive, const FunctionItem *function, bool quoteName);
extern char *formatAggregateSignature(ArchiveState *archive, const FunctionItem *aggregate, bool quoteName);

/* ---- Schemas, extensions and types (dump_emit_types.cpp) ---- */

extern void emitSchema(ArchiveState *archive, SchemaItem *schema);
extern void emitExtension(ArchiveState *archive, ExtensionItem *extension);
extern void emitType(ArchiveState *archive, TypeItem *type);

/* ---- Functions, aggregates, operators, casts, languages, collations, conversions (dump_emit_functions.cpp) ---- */

extern void emitFunction(ArchiveState *archive, FunctionItem *function);
extern void emitAggregate(ArchiveState *archive, FunctionItem *aggregate);
extern void emitOperator(ArchiveState *archive, OperatorItem *op);
extern void emitOperatorClass(ArchiveState *archive, OwnedItem *opclass);
extern void emitOperatorFamily(ArchiveState *archive, OwnedItem *opfamily);
extern void emitCollation(ArchiveState *archive, OwnedItem *collation);
extern void emitConversion(ArchiveState *archive, OwnedItem *conversion);
extern void emitLanguage(ArchiveState *archive, LanguageItem *language);
extern void emitCast(ArchiveState *archive, CastItem *cast);

/* ---- Tables and sequences (dump_emit_tables.cpp) ---- */

extern void emitTable(ArchiveState *archive, TableItem *table);
extern void emitSequenceValue(ArchiveState *archive, TableDataItem *data);

/* ---- Indexes, constraints, rules and triggers (dump_emit_indexes.cpp) ---- */

extern void emitIndex(ArchiveState *archive, IndexItem *index);
extern void emitConstraint(ArchiveState *archive, ConstraintItem *constraint);
extern void emitRule(ArchiveState *archive, RuleItem *rule);
extern void emitTrigger(ArchiveState *archive, TriggerItem *trigger);
extern void emitEventTrigger(ArchiveState *archive, EventTriggerItem *trigger);

/* ---- Text search, foreign data, the database and large objects (dump_emit_objects.cpp) ---- */

extern void emitTextSearchParser(ArchiveState *archive, TextSearchParserItem *parser);
extern void emitTextSearchTemplate(ArchiveState *archive, TextSearchTemplateItem *tmpl);
extern void emitTextSearchDictionary(ArchiveState *archive, TextSearchDictionaryItem *dictionary);
extern void emitTextSearchConfiguration(ArchiveState *archive, TextSearchConfigItem *config);
extern void emitForeignDataWrapper(ArchiveState *archive, ForeignDataWrapperItem *wrapper);
extern void emitForeignServer(ArchiveState *archive, ForeignServerItem *server);
extern void emitUserMappings(ArchiveState *archive, const char *serverName, const char *schemaName, const char *owner,
							 CatalogObjectKey serverKey, DumpObjectId serverId);
extern void emitDatabase(ArchiveState *archive);
extern void emitLargeObject(ArchiveState *archive, LargeObjectItem *largeObject);

#endif							/* VQ_DUMP_DUMP_EMIT_H */
