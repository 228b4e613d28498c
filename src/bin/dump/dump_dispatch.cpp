/*
 * dump_dispatch.cpp
 *	  The dispatch from a dumpable item to the writer of its kind.  Kept
 *	  apart from the shared writers so that a program or test using only
 *	  those does not pull in every writer.
 */
#include "c.h"

#include "dump_emit.h"

// Hands a dumpable item to the writer for its kind. The DumpItem pointer is cast to the record
// type that belongs to the kind, so the kind field must agree with the record it sits in; nothing
// here checks that. Most cases just forward the archive and the item, but table data is split
// further by relation kind, and large object data gets its table-of-contents entry right here.
// There is no default case, so an item of an unlisted kind writes nothing.
void
emitDumpItem(ArchiveState *archive, DumpItem *item)
{
	switch (item->kind)
	{
		case ITEM_SCHEMA:
			emitSchema(archive, reinterpret_cast<SchemaItem *>(item));
			break;
		case ITEM_EXTENSION:
			emitExtension(archive, reinterpret_cast<ExtensionItem *>(item));
			break;
		case ITEM_TYPE:
			emitType(archive, reinterpret_cast<TypeItem *>(item));
			break;
		case ITEM_SHELL_TYPE:
			emitShellType(archive, reinterpret_cast<ShellTypeItem *>(item));
			break;
		case ITEM_FUNCTION:
			emitFunction(archive, reinterpret_cast<FunctionItem *>(item));
			break;
		case ITEM_AGGREGATE:
			// Aggregates are held in the same record as functions, so the cast is to FunctionItem
			// here too; the kind alone decides which of the two writers runs.
			emitAggregate(archive, reinterpret_cast<FunctionItem *>(item));
			break;
		case ITEM_OPERATOR:
			emitOperator(archive, reinterpret_cast<OperatorItem *>(item));
			break;
		case ITEM_OPERATOR_CLASS:
			emitOperatorClass(archive, reinterpret_cast<OwnedItem *>(item));
			break;
		case ITEM_OPERATOR_FAMILY:
			emitOperatorFamily(archive, reinterpret_cast<OwnedItem *>(item));
			break;
		case ITEM_COLLATION:
			emitCollation(archive, reinterpret_cast<OwnedItem *>(item));
			break;
		case ITEM_CONVERSION:
			emitConversion(archive, reinterpret_cast<OwnedItem *>(item));
			break;
		case ITEM_TABLE:
			emitTable(archive, reinterpret_cast<TableItem *>(item));
			break;
		case ITEM_COLUMN_DEFAULT:
			emitColumnDefault(archive, reinterpret_cast<ColumnDefaultItem *>(item));
			break;
		case ITEM_INDEX:
			emitIndex(archive, reinterpret_cast<IndexItem *>(item));
			break;
		case ITEM_RULE:
			emitRule(archive, reinterpret_cast<RuleItem *>(item));
			break;
		case ITEM_TRIGGER:
			emitTrigger(archive, reinterpret_cast<TriggerItem *>(item));
			break;
		case ITEM_CONSTRAINT:
		case ITEM_FOREIGN_KEY:
			emitConstraint(archive, reinterpret_cast<ConstraintItem *>(item));
			break;
		case ITEM_LANGUAGE:
			emitLanguage(archive, reinterpret_cast<LanguageItem *>(item));
			break;
		case ITEM_CAST:
			emitCast(archive, reinterpret_cast<CastItem *>(item));
			break;
		case ITEM_TABLE_DATA:
			{
				TableDataItem *data = reinterpret_cast<TableDataItem *>(item);

				// A sequence (relation kind 'S') has a current value to restore and not rows.
				// data->table is read without a test, so it must be set before the dispatch.
				if (data->table->relationKind == 'S')
					emitSequenceValue(archive, data);
				else
					emitTableData(archive, data);
				break;
			}
		// These kinds write nothing. The boundary items matter to the ordering, where
		// sortDumpItems takes their dump IDs.
		case ITEM_DUMMY_TYPE:
		case ITEM_PRE_DATA_BOUNDARY:
		case ITEM_POST_DATA_BOUNDARY:
			break;
		case ITEM_TS_PARSER:
			emitTextSearchParser(archive, reinterpret_cast<TextSearchParserItem *>(item));
			break;
		case ITEM_TS_DICTIONARY:
			emitTextSearchDictionary(archive, reinterpret_cast<TextSearchDictionaryItem *>(item));
			break;
		case ITEM_TS_TEMPLATE:
			emitTextSearchTemplate(archive, reinterpret_cast<TextSearchTemplateItem *>(item));
			break;
		case ITEM_TS_CONFIGURATION:
			emitTextSearchConfiguration(archive, reinterpret_cast<TextSearchConfigItem *>(item));
			break;
		case ITEM_FOREIGN_DATA_WRAPPER:
			emitForeignDataWrapper(archive, reinterpret_cast<ForeignDataWrapperItem *>(item));
			break;
		case ITEM_FOREIGN_SERVER:
			emitForeignServer(archive, reinterpret_cast<ForeignServerItem *>(item));
			break;
		case ITEM_DEFAULT_PRIVILEGES:
			emitDefaultPrivileges(archive, reinterpret_cast<DefaultPrivilegesItem *>(item));
			break;
		case ITEM_LARGE_OBJECT:
			emitLargeObject(archive, reinterpret_cast<LargeObjectItem *>(item));
			break;
		// There is no separate writer to test the dump flag for this kind, so the test is made
		// here. dumpLargeObjectData is handed over as a callback and not called at this point.
		case ITEM_LARGE_OBJECT_DATA:
			/* One data entry for all large objects; the definition and drop texts stay empty. */
			if (item->dump)
				addTocEntry(archive, item->catalogKey, item->dumpId, item->name, nullptr, nullptr, "", false, "BLOBS",
							SECTION_DATA, "", "", nullptr, nullptr, 0, dumpLargeObjectData, nullptr);
			break;
		case ITEM_EVENT_TRIGGER:
			emitEventTrigger(archive, reinterpret_cast<EventTriggerItem *>(item));
			break;
		case ITEM_MATVIEW_REFRESH:
			emitMaterializedViewRefresh(archive, reinterpret_cast<TableDataItem *>(item));
			break;
	}
}
