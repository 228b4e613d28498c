/*
 * vq_dump_pending.cpp
 *	  What vq_dump links in place of the writers of each kind of object
 *	  until they are part of the tree.  Each writes nothing, so a dump
 *	  holds only the setting entries and what the catalog side writes:
 *	  table data, large-object data, column defaults, shell types, default
 *	  privileges and materialized-view refreshes.
 */
#include "c.h"

#include "dump_emit.h"

/* stand-in [dump-kind-writers] until the object writers of vq_dump */
bool		disableDollarQuoting = false;

/* stand-in [dump-kind-writers] until the object writers of vq_dump */
void
emitSchema(ArchiveState *, SchemaItem *)
{
}

/* stand-in [dump-kind-writers] until the object writers of vq_dump */
void
emitExtension(ArchiveState *, ExtensionItem *)
{
}

/* stand-in [dump-kind-writers] until the object writers of vq_dump */
void
emitType(ArchiveState *, TypeItem *)
{
}

/* stand-in [dump-kind-writers] until the object writers of vq_dump */
void
emitFunction(ArchiveState *, FunctionItem *)
{
}

/* stand-in [dump-kind-writers] until the object writers of vq_dump */
void
emitAggregate(ArchiveState *, FunctionItem *)
{
}

/* stand-in [dump-kind-writers] until the object writers of vq_dump */
void
emitOperator(ArchiveState *, OperatorItem *)
{
}

/* stand-in [dump-kind-writers] until the object writers of vq_dump */
void
emitOperatorClass(ArchiveState *, OwnedItem *)
{
}

/* stand-in [dump-kind-writers] until the object writers of vq_dump */
void
emitOperatorFamily(ArchiveState *, OwnedItem *)
{
}

/* stand-in [dump-kind-writers] until the object writers of vq_dump */
void
emitCollation(ArchiveState *, OwnedItem *)
{
}

/* stand-in [dump-kind-writers] until the object writers of vq_dump */
void
emitConversion(ArchiveState *, OwnedItem *)
{
}

/* stand-in [dump-kind-writers] until the object writers of vq_dump */
void
emitLanguage(ArchiveState *, LanguageItem *)
{
}

/* stand-in [dump-kind-writers] until the object writers of vq_dump */
void
emitCast(ArchiveState *, CastItem *)
{
}

/* stand-in [dump-kind-writers] until the object writers of vq_dump */
void
emitTable(ArchiveState *, TableItem *)
{
}

/* stand-in [dump-kind-writers] until the object writers of vq_dump */
void
emitSequenceValue(ArchiveState *, TableDataItem *)
{
}

/* stand-in [dump-kind-writers] until the object writers of vq_dump */
void
emitIndex(ArchiveState *, IndexItem *)
{
}

/* stand-in [dump-kind-writers] until the object writers of vq_dump */
void
emitConstraint(ArchiveState *, ConstraintItem *)
{
}

/* stand-in [dump-kind-writers] until the object writers of vq_dump */
void
emitRule(ArchiveState *, RuleItem *)
{
}

/* stand-in [dump-kind-writers] until the object writers of vq_dump */
void
emitTrigger(ArchiveState *, TriggerItem *)
{
}

/* stand-in [dump-kind-writers] until the object writers of vq_dump */
void
emitEventTrigger(ArchiveState *, EventTriggerItem *)
{
}

/* stand-in [dump-kind-writers] until the object writers of vq_dump */
void
emitTextSearchParser(ArchiveState *, TextSearchParserItem *)
{
}

/* stand-in [dump-kind-writers] until the object writers of vq_dump */
void
emitTextSearchTemplate(ArchiveState *, TextSearchTemplateItem *)
{
}

/* stand-in [dump-kind-writers] until the object writers of vq_dump */
void
emitTextSearchDictionary(ArchiveState *, TextSearchDictionaryItem *)
{
}

/* stand-in [dump-kind-writers] until the object writers of vq_dump */
void
emitTextSearchConfiguration(ArchiveState *, TextSearchConfigItem *)
{
}

/* stand-in [dump-kind-writers] until the object writers of vq_dump */
void
emitForeignDataWrapper(ArchiveState *, ForeignDataWrapperItem *)
{
}

/* stand-in [dump-kind-writers] until the object writers of vq_dump */
void
emitForeignServer(ArchiveState *, ForeignServerItem *)
{
}

/* stand-in [dump-kind-writers] until the object writers of vq_dump */
void
emitDatabase(ArchiveState *)
{
}

/* stand-in [dump-kind-writers] until the object writers of vq_dump */
void
emitLargeObject(ArchiveState *, LargeObjectItem *)
{
}
