/*
 * restore_session.cpp
 *	  The session state of a restore (user, schema, tablespace, the OID
 *	  default), emitted only when it changes, and the text of one entry:
 *	  its comment header, its definition and the owner command after it.
 *
 * The last state set is remembered in the archive; null means unknown, so
 * the next entry sets it again.  Restoring to a database runs the session
 * statements on the connection; a script gets them printed.
 */
#include "c.h"

#include <string.h>

#include "archive.h"
#include "common/fe_memutils.h"
#include "port/vq_snprintf.h"

static const char *const modulename = "archiver";

bool
restoringToDatabase(ArchiveState *archive)
{
	RestoreSettings *settings = archive->restoreSettings;

	return settings != nullptr && settings->useDatabase && archive->connection != nullptr;
}

/* Runs a session statement; true when it completed. */
static bool
runSessionStatement(ArchiveState *archive, const char *sql)
{
	WQresult   *res = WQexec(archive->connection, sql);
	bool		ok = WQresultStatus(res) == WQ_COMMAND_DONE;

	WQclear(res);
	return ok;
}

void
emitFixedSettings(ArchiveState *archive)
{
	RestoreSettings *settings = archive->restoreSettings;

	printRestoreOutput(archive, "SET statement_timeout = 0;\n");
	printRestoreOutput(archive, "SET lock_timeout = 0;\n");
	printRestoreOutput(archive, "SET client_encoding = '%s';\n", WQencodingToChar(archive->encoding));
	printRestoreOutput(archive, "SET standard_conforming_strings = %s;\n", archive->standardStrings ? "on" : "off");
	if (settings != nullptr && settings->role != nullptr)
		printRestoreOutput(archive, "SET ROLE %s;\n", formatIdentifier(settings->role));
	printRestoreOutput(archive, "SET check_function_bodies = false;\n");
	printRestoreOutput(archive, "SET client_min_messages = warning;\n");
	if (!archive->standardStrings)
		printRestoreOutput(archive, "SET escape_string_warning = off;\n");
	printRestoreOutput(archive, "\n");
}

void
setSessionUser(ArchiveState *archive, const char *user)
{
	WQbuffer	cmd = WQbufferCreate();

	WQbufferAppendStr(cmd, "SET SESSION AUTHORIZATION ");
	if (user != nullptr && user[0] != '\0')
		appendLiteralForEncoding(cmd, user, archive->encoding, archive->standardStrings);
	else
		WQbufferAppendStr(cmd, "DEFAULT");
	WQbufferAppendChar(cmd, ';');
	if (restoringToDatabase(archive))
	{
		if (!runSessionStatement(archive, cmd->data))
			reportToolFailure(modulename, "could not set session user to \"%s\": %s", user ? user : "",
							  WQerrorMessage(archive->connection));
	}
	else
		printRestoreOutput(archive, "%s\n\n", cmd->data);
	WQbufferDestroy(cmd);
}

void
setDefaultWithOids(ArchiveState *archive, bool withOids)
{
	char		cmd[64];

	vq_snprintf(cmd, sizeof(cmd), "SET default_with_oids = %s;", withOids ? "true" : "false");
	if (restoringToDatabase(archive))
	{
		if (!runSessionStatement(archive, cmd))
			reportArchiveError(archive, modulename, "could not set default_with_oids: %s",
							   WQerrorMessage(archive->connection));
	}
	else
		printRestoreOutput(archive, "%s\n\n", cmd);
}

void
reconnectForRestore(ArchiveState *archive, const char *name)
{
	if (restoringToDatabase(archive))
		reconnectArchiveDatabase(archive, name, nullptr);
	else
		printRestoreOutput(archive, "\\connect %s\n\n", name ? formatIdentifier(name) : "-");
	forgetSessionState(archive);
	emitFixedSettings(archive);
}

void
forgetSessionState(ArchiveState *archive)
{
	tool_free(archive->currentUser);
	archive->currentUser = nullptr;
	tool_free(archive->currentSchema);
	archive->currentSchema = nullptr;
	tool_free(archive->currentTablespace);
	archive->currentTablespace = nullptr;
	archive->currentWithOids = -1;
}

void
becomeUser(ArchiveState *archive, const char *user)
{
	if (user == nullptr)
		user = "";
	if (archive->currentUser != nullptr && strcmp(archive->currentUser, user) == 0)
		return;
	setSessionUser(archive, user);
	tool_free(archive->currentUser);
	archive->currentUser = tool_strdup(user);
}

void
becomeOwner(ArchiveState *archive, TocItem *entry)
{
	RestoreSettings *settings = archive->restoreSettings;

	if (settings == nullptr || (!settings->noOwner && settings->useSetSessionAuthorization))
		becomeUser(archive, entry->owner);
}

void
setWithOidsOf(ArchiveState *archive, TocItem *entry)
{
	if (archive->currentWithOids != static_cast<signed char>(entry->withOids))
	{
		setDefaultWithOids(archive, entry->withOids);
		archive->currentWithOids = entry->withOids ? 1 : 0;
	}
}

void
selectSchema(ArchiveState *archive, const char *name)
{
	if (name == nullptr || name[0] == '\0' ||
		(archive->currentSchema != nullptr && strcmp(archive->currentSchema, name) == 0))
		return;
	WQbuffer	cmd = WQbufferCreate();

	WQbufferAppend(cmd, "SET search_path = %s", formatIdentifier(name));
	if (strcmp(name, "vq_catalog") != 0)
		WQbufferAppendStr(cmd, ", vq_catalog");
	if (restoringToDatabase(archive))
	{
		if (!runSessionStatement(archive, cmd->data))
			reportArchiveError(archive, modulename, "could not set search_path to \"%s\": %s", name,
							   WQerrorMessage(archive->connection));
	}
	else
		printRestoreOutput(archive, "%s;\n\n", cmd->data);
	WQbufferDestroy(cmd);
	tool_free(archive->currentSchema);
	archive->currentSchema = tool_strdup(name);
}

void
selectTablespace(ArchiveState *archive, const char *name)
{
	RestoreSettings *settings = archive->restoreSettings;

	if ((settings != nullptr && settings->noTablespaces) || name == nullptr ||
		(archive->currentTablespace != nullptr && strcmp(archive->currentTablespace, name) == 0))
		return;
	WQbuffer	cmd = WQbufferCreate();

	if (name[0] == '\0')
		WQbufferAppendStr(cmd, "SET default_tablespace = ''");
	else
		WQbufferAppend(cmd, "SET default_tablespace = %s", formatIdentifier(name));
	if (restoringToDatabase(archive))
	{
		if (!runSessionStatement(archive, cmd->data))
			reportArchiveError(archive, modulename, "could not set default_tablespace to %s: %s",
							   formatIdentifier(name), WQerrorMessage(archive->connection));
	}
	else
		printRestoreOutput(archive, "%s;\n\n", cmd->data);
	WQbufferDestroy(cmd);
	tool_free(archive->currentTablespace);
	archive->currentTablespace = tool_strdup(name);
}

char *
replaceLineEndings(const char *text)
{
	char	   *copy = tool_strdup(text);

	for (char *p = copy; *p; p++)
		if (*p == '\n' || *p == '\r')
			*p = ' ';
	return copy;
}

namespace
{

enum class OwnerNaming
{
	SchemaAndName,
	NameOnly,
	LargeObject,
	FromDropStatement,
	NoOwner
};

/* How an owner command names each kind of object; kinds not listed get a warning. */
struct OwnerRule
{
	const char *description;
	const char *typeWord;		/* null: the description itself */
	OwnerNaming naming;
};

const OwnerRule kOwnerRules[] = {
	{"AGGREGATE", nullptr, OwnerNaming::FromDropStatement},
	{"BLOB", nullptr, OwnerNaming::LargeObject},
	{"COLLATION", nullptr, OwnerNaming::SchemaAndName},
	{"CONVERSION", nullptr, OwnerNaming::SchemaAndName},
	{"DATABASE", nullptr, OwnerNaming::NameOnly},
	{"DOMAIN", nullptr, OwnerNaming::SchemaAndName},
	{"EVENT TRIGGER", nullptr, OwnerNaming::NameOnly},
	{"FUNCTION", nullptr, OwnerNaming::FromDropStatement},
	{"OPERATOR", nullptr, OwnerNaming::FromDropStatement},
	{"OPERATOR CLASS", nullptr, OwnerNaming::FromDropStatement},
	{"OPERATOR FAMILY", nullptr, OwnerNaming::FromDropStatement},
	{"PROCEDURAL LANGUAGE", nullptr, OwnerNaming::NameOnly},
	{"SCHEMA", nullptr, OwnerNaming::NameOnly},
	{"TABLE", nullptr, OwnerNaming::SchemaAndName},
	{"TYPE", nullptr, OwnerNaming::SchemaAndName},
	{"VIEW", "TABLE", OwnerNaming::SchemaAndName},
	{"MATERIALIZED VIEW", "TABLE", OwnerNaming::SchemaAndName},
	{"SEQUENCE", "TABLE", OwnerNaming::SchemaAndName},
	{"FOREIGN TABLE", nullptr, OwnerNaming::SchemaAndName},
	{"TEXT SEARCH DICTIONARY", nullptr, OwnerNaming::SchemaAndName},
	{"TEXT SEARCH CONFIGURATION", nullptr, OwnerNaming::SchemaAndName},
	{"FOREIGN DATA WRAPPER", nullptr, OwnerNaming::NameOnly},
	{"SERVER", nullptr, OwnerNaming::NameOnly},
	{"CAST", nullptr, OwnerNaming::NoOwner},
	{"CHECK CONSTRAINT", nullptr, OwnerNaming::NoOwner},
	{"CONSTRAINT", nullptr, OwnerNaming::NoOwner},
	{"DEFAULT", nullptr, OwnerNaming::NoOwner},
	{"FK CONSTRAINT", nullptr, OwnerNaming::NoOwner},
	{"INDEX", nullptr, OwnerNaming::NoOwner},
	{"RULE", nullptr, OwnerNaming::NoOwner},
	{"TRIGGER", nullptr, OwnerNaming::NoOwner},
	/* It is named by name alone, but has no owner command of its own. */
	{"USER MAPPING", nullptr, OwnerNaming::NoOwner},
};

const OwnerRule *
ownerRuleOf(const char *description)
{
	for (const OwnerRule &rule : kOwnerRules)
		if (strcmp(rule.description, description) == 0)
			return &rule;
	return nullptr;
}

}							/* namespace */

void
describeObjectForOwner(WQbuffer buf, TocItem *entry, ArchiveState *)
{
	const OwnerRule *rule = ownerRuleOf(entry->description);

	if (rule == nullptr)
	{
		reportToolMessage(modulename, "WARNING: don't know how to set owner for object type %s\n",
						  entry->description);
		return;
	}
	OwnerNaming naming = rule->naming;
	const char *typeWord = rule->typeWord ? rule->typeWord : rule->description;

	if (strcmp(entry->description, "USER MAPPING") == 0)
		naming = OwnerNaming::NameOnly;
	switch (naming)
	{
		case OwnerNaming::SchemaAndName:
			WQbufferAppend(buf, "%s ", typeWord);
			if (entry->namespace_ != nullptr && entry->namespace_[0] != '\0')
				WQbufferAppend(buf, "%s.", formatIdentifier(entry->namespace_));
			WQbufferAppendStr(buf, formatIdentifier(entry->tag));
			break;
		case OwnerNaming::NameOnly:
			WQbufferAppend(buf, "%s %s", typeWord, formatIdentifier(entry->tag));
			break;
		case OwnerNaming::LargeObject:
			WQbufferAppend(buf, "LARGE OBJECT %s", entry->tag);
			break;
		case OwnerNaming::FromDropStatement:
			{
				const char *drop = entry->dropStatement;
				size_t		len = strlen(drop);

				if (len < 5)
					break;
				size_t		start = 5;

				while (len > start && (drop[len - 1] == '\n' || drop[len - 1] == ';'))
					len--;
				WQbufferAppendBinary(buf, drop + start, len - start);
			}
			break;
		case OwnerNaming::NoOwner:
			reportToolMessage(modulename, "WARNING: don't know how to set owner for object type %s\n",
							  entry->description);
			break;
	}
}

static void
printOwnerCommand(ArchiveState *archive, TocItem *entry)
{
	const OwnerRule *rule = ownerRuleOf(entry->description);

	if (rule != nullptr && rule->naming == OwnerNaming::NoOwner)
		return;
	if (rule == nullptr)
	{
		reportToolMessage(modulename, "WARNING: don't know how to set owner for object type %s\n",
						  entry->description);
		return;
	}
	WQbuffer	cmd = WQbufferCreate();

	WQbufferAppendStr(cmd, "ALTER ");
	describeObjectForOwner(cmd, entry, archive);
	WQbufferAppend(cmd, " OWNER TO %s;", formatIdentifier(entry->owner));
	printRestoreOutput(archive, "%s\n\n", cmd->data);
	WQbufferDestroy(cmd);
}

static void
printCommentHeader(ArchiveState *archive, TocItem *entry, RestoreSettings *settings, bool isData)
{
	printRestoreOutput(archive, "--\n");
	if (archive->verbose)
	{
		printRestoreOutput(archive, "-- TOC entry %d (class %u OID %u)\n", entry->dumpId,
						   entry->catalogKey.tableoid, entry->catalogKey.oid);
		if (entry->dependencyCount > 0)
		{
			printRestoreOutput(archive, "-- Dependencies:");
			for (int i = 0; i < entry->dependencyCount; i++)
				printRestoreOutput(archive, " %d", entry->dependencies[i]);
			printRestoreOutput(archive, "\n");
		}
	}
	char	   *tag = replaceLineEndings(entry->tag);
	char	   *nspace = entry->namespace_ ? replaceLineEndings(entry->namespace_) : nullptr;
	char	   *owner = replaceLineEndings(entry->owner);

	printRestoreOutput(archive, "-- %sName: %s; Type: %s; Schema: %s; Owner: %s", isData ? "Data for " : "", tag,
					   entry->description, nspace ? nspace : "-", settings->noOwner ? "-" : owner);
	tool_free(tag);
	tool_free(nspace);
	tool_free(owner);
	if (entry->tablespace != nullptr && !settings->noTablespaces)
	{
		char	   *space = replaceLineEndings(entry->tablespace);

		printRestoreOutput(archive, "; Tablespace: %s", space);
		tool_free(space);
	}
	printRestoreOutput(archive, "\n");
	if (archive->ops.printEntryExtra != nullptr)
		archive->ops.printEntryExtra(archive, entry);
	printRestoreOutput(archive, "--\n\n");
}

void
printTocEntry(ArchiveState *archive, TocItem *entry, RestoreSettings *settings, bool isData, bool privilegePass)
{
	if (privilegePass != isPrivilegeEntry(entry))
		return;
	if (!settings->clean &&
		((strcmp(entry->description, "SCHEMA") == 0 && strcmp(entry->tag, "public") == 0) ||
		 (strcmp(entry->description, "COMMENT") == 0 && strcmp(entry->tag, "SCHEMA public") == 0)))
		return;

	becomeOwner(archive, entry);
	selectSchema(archive, entry->namespace_);
	selectTablespace(archive, entry->tablespace);
	if (strcmp(entry->description, "TABLE") == 0)
		setWithOidsOf(archive, entry);

	if (!archive->noTocComments)
		printCommentHeader(archive, entry, settings, isData);

	if (settings->noOwner && strcmp(entry->description, "SCHEMA") == 0)
		printRestoreOutput(archive, "CREATE SCHEMA %s;\n\n\n", formatIdentifier(entry->tag));
	else if (entry->definition != nullptr && entry->definition[0] != '\0')
		printRestoreOutput(archive, "%s\n\n", entry->definition);

	if (!settings->noOwner && !settings->useSetSessionAuthorization && entry->owner[0] != '\0' &&
		entry->dropStatement != nullptr && entry->dropStatement[0] != '\0')
		printOwnerCommand(archive, entry);

	if (privilegePass)
	{
		tool_free(archive->currentUser);
		archive->currentUser = nullptr;
	}
}
