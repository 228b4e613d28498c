/*
 * dump_dispatch.cpp
 *	  The dispatch from a dumpable item to the writer of its kind.  Kept
 *	  apart from the shared writers so that a program or test using only
 *	  those does not pull in every writer.
 */
#include "c.h"

#include "dump_emit.h"

void
emitDumpItem(ArchiveState *archive, DumpItem *item)
{
	switch (item->kind)
	{
		case DO_SCHEMA:
			emitSchema(archive, reinterpret_cast<SchemaItem *>(item));
			break;
		case DO_EXTENSION:
			emitExtension(archive, reinterpret_cast<ExtensionItem *>(item));
			break;
		case DO_TYPE:
			emitType(archive, reinterpret_cast<TypeItem *>(item));
			break;
		case DO_SHELL_TYPE:
			emitShellType(archive, reinterpret_cast<ShellTypeItem *>(item));
			break;
		case DO_FUNCTION:
			emitFunction(archive, reinterpret_cast<FunctionItem *>(item));
			break;
		case DO_AGGREGATE:
			emitAggregate(archive, reinterpret_cast<FunctionItem *>(item));
			break;
		case DO_OPERATOR:
			emitOperator(archive, reinterpret_cast<OperatorItem *>(item));
			break;
		case DO_OPCLASS:
			emitOperatorClass(archive, reinterpret_cast<OwnedItem *>(item));
			break;
		case DO_OPFAMILY:
			emitOperatorFamily(archive, reinterpret_cast<OwnedItem *>(item));
			break;
		case DO_COLLATION:
			emitCollation(archive, reinterpret_cast<OwnedItem *>(item));
			break;
		case DO_CONVERSION:
			emitConversion(archive, reinterpret_cast<OwnedItem *>(item));
			break;
		case DO_TABLE:
			emitTable(archive, reinterpret_cast<TableItem *>(item));
			break;
		case DO_ATTRDEF:
			emitColumnDefault(archive, reinterpret_cast<ColumnDefaultItem *>(item));
			break;
		case DO_INDEX:
			emitIndex(archive, reinterpret_cast<IndexItem *>(item));
			break;
		case DO_RULE:
			emitRule(archive, reinterpret_cast<RuleItem *>(item));
			break;
		case DO_TRIGGER:
			emitTrigger(archive, reinterpret_cast<TriggerItem *>(item));
			break;
		case DO_CONSTRAINT:
		case DO_FK_CONSTRAINT:
			emitConstraint(archive, reinterpret_cast<ConstraintItem *>(item));
			break;
		case DO_PROCLANG:
			emitLanguage(archive, reinterpret_cast<LanguageItem *>(item));
			break;
		case DO_CAST:
			emitCast(archive, reinterpret_cast<CastItem *>(item));
			break;
		case DO_TABLE_DATA:
			{
				TableDataItem *data = reinterpret_cast<TableDataItem *>(item);

				if (data->table->relationKind == 'S')
					emitSequenceValue(archive, data);
				else
					emitTableData(archive, data);
				break;
			}
		case DO_DUMMY_TYPE:
		case DO_PRE_DATA_BOUNDARY:
		case DO_POST_DATA_BOUNDARY:
			break;
		case DO_TSPARSER:
			emitTextSearchParser(archive, reinterpret_cast<TextSearchParserItem *>(item));
			break;
		case DO_TSDICT:
			emitTextSearchDictionary(archive, reinterpret_cast<TextSearchDictionaryItem *>(item));
			break;
		case DO_TSTEMPLATE:
			emitTextSearchTemplate(archive, reinterpret_cast<TextSearchTemplateItem *>(item));
			break;
		case DO_TSCONFIG:
			emitTextSearchConfiguration(archive, reinterpret_cast<TextSearchConfigItem *>(item));
			break;
		case DO_FDW:
			emitForeignDataWrapper(archive, reinterpret_cast<ForeignDataWrapperItem *>(item));
			break;
		case DO_FOREIGN_SERVER:
			emitForeignServer(archive, reinterpret_cast<ForeignServerItem *>(item));
			break;
		case DO_DEFAULT_ACL:
			emitDefaultPrivileges(archive, reinterpret_cast<DefaultPrivilegesItem *>(item));
			break;
		case DO_BLOB:
			emitLargeObject(archive, reinterpret_cast<LargeObjectItem *>(item));
			break;
		case DO_BLOB_DATA:
			/* One data entry for all large objects; the definition and drop texts stay empty. */
			if (item->dump)
				addTocEntry(archive, item->catalogKey, item->dumpId, item->name, nullptr, nullptr, "", false, "BLOBS",
							SECTION_DATA, "", "", nullptr, nullptr, 0, dumpLargeObjectData, nullptr);
			break;
		case DO_EVENT_TRIGGER:
			emitEventTrigger(archive, reinterpret_cast<EventTriggerItem *>(item));
			break;
		case DO_REFRESH_MATVIEW:
			emitMaterializedViewRefresh(archive, reinterpret_cast<TableDataItem *>(item));
			break;
	}
}
