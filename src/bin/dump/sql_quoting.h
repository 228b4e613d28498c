/*
 * sql_quoting.h
 *	  The SQL text helpers every client program that writes SQL carries:
 *	  identifier quoting against the client copy of the keyword table,
 *	  string, dollar-quoted and bytea literals, the split of a catalog
 *	  array's text, name patterns turned into catalog conditions, and the
 *	  simple string list of repeated options.
 *
 * Everything is built into WQbuffer text buffers of the client library.
 * formatIdentifier and formatQualifiedName return text in the buffer that
 * resultBufferHook provides (one for the program by default): it is valid
 * until the next call of either in the same thread.
 */
#ifndef VQ_DUMP_SQL_QUOTING_H
#define VQ_DUMP_SQL_QUOTING_H

#include "c.h"

#include "common/keywords.h"
#include "libwq.h"

/* The client copy of the server's keyword table, from the same list. */
extern const ScanKeyword ScanKeywords[];
extern const int32 NumScanKeywords;

/* Quoting */
typedef WQbuffer (*ResultBufferProvider) (void);
extern ResultBufferProvider resultBufferHook;
extern int	quote_all_identifiers;

extern WQbuffer getDefaultResultBuffer(void);
extern const char *formatIdentifier(const char *name);
extern const char *formatQualifiedName(int server_version, const char *schema, const char *name);
extern void appendLiteralForEncoding(WQbuffer buf, const char *str, int encoding, bool std_strings);
extern void appendLiteralForConnection(WQbuffer buf, const char *str, WQconn *conn);
extern void appendDollarQuoted(WQbuffer buf, const char *str, const char *prefix);
extern void appendHexByteaLiteral(WQbuffer buf, const unsigned char *bytes, size_t count,
								  bool std_strings);
extern bool splitArrayLiteral(const char *text, char ***items, int *nitems);

/* Name patterns */
extern bool translateNamePattern(WQconn *conn, WQbuffer buf, const char *pattern,
								 bool whereAlreadyPresent, bool forceEscape,
								 const char *schemaColumn, const char *nameColumn,
								 const char *alternativeNameColumn, const char *visibilityCondition);

/* Privilege and label statements (privileges.cpp) */
extern const char *readAclRoleName(WQbuffer output, const char *position);
extern void addPrivilegeKeyword(WQbuffer list, const char *keyword, const char *column);
extern bool convertAclItem(const char *item, const char *kind, const char *column, int serverVersion,
						   WQbuffer grantee, WQbuffer grantor, WQbuffer plainList, WQbuffer grantOptionList);
/*
 * Set by a program that can tell whether a role name read from an ACL
 * names a role (kind and name are the object's, for its warning).  A grant
 * whose grantee or grantor is no role is left out of the statements; the
 * check prints why.  Null: every name is taken as a role.
 */
typedef bool (*AclRoleCheck)(const char *role, const char *kind, const char *objectName);
extern AclRoleCheck aclRoleCheck;
extern bool buildGrantCommands(const char *name, const char *column, const char *kind, const char *aclText,
							   const char *owner, const char *prefix, int serverVersion, WQbuffer output);
extern bool buildDefaultGrantCommands(const char *kind, const char *schema, const char *aclText, const char *owner,
									  int serverVersion, WQbuffer output);
extern void buildSharedLabelQuery(const char *catalogName, Oid objectId, WQbuffer output);
extern void emitSharedLabels(WQconn *conn, const WQresult *result, WQbuffer output, const char *kind,
							 const char *objectName);

/* String lists */
struct StringListCell
{
	StringListCell *next;
	char		val[1];			/* the text and its NUL, allocated with the cell */
};

struct StringList
{
	StringListCell *head;
	StringListCell *tail;
};

extern void string_list_append(StringList *list, const char *val);
extern bool string_list_contains(const StringList *list, const char *val);

#endif							/* VQ_DUMP_SQL_QUOTING_H */
