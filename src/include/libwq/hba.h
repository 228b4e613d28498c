/*
 * hba.h
 *	  The host-based access file (vq_hba.conf) and the user-name map file
 *	  (vq_ident.conf): their shared tokenizer, the parsed lines, loading
 *	  them, choosing the line that governs a connection and checking an
 *	  externally authenticated name against a map.
 *
 * Both files are read by the supervisor at start and on reload; a load
 * replaces the parsed list only when the whole file is valid.  The lines
 * of the supervisor's last successful load reach each child with its
 * parameter block, and a session parses those before it authenticates
 * its client, so that an edit counts only once a reload loaded it.
 */
#ifndef VQ_LIBWQ_HBA_H
#define VQ_LIBWQ_HBA_H

#include "c.h"

#include "utils/palloc.h"

#include <cstdio>
#include <sys/socket.h>

struct List;
struct Port;
struct RegexHandle;

/* The authentication methods, by the code an access line stores. */
enum AuthMethod : int32
{
	AUTH_METHOD_REJECT = 0,
	AUTH_METHOD_IMPLICIT_REJECT = 1,	/* no line matched */
	AUTH_METHOD_KRB5 = 2,
	AUTH_METHOD_TRUST = 3,
	AUTH_METHOD_IDENT = 4,
	AUTH_METHOD_PASSWORD = 5,
	AUTH_METHOD_MD5 = 6,
	AUTH_METHOD_GSS = 7,
	AUTH_METHOD_SSPI = 8,
	AUTH_METHOD_PAM = 9,
	AUTH_METHOD_LDAP = 10,
	AUTH_METHOD_CERT = 11,
	AUTH_METHOD_RADIUS = 12,
	AUTH_METHOD_PEER = 13
};

enum HbaConnectionKind : int32
{
	HBA_CONN_LOCAL = 0,
	HBA_CONN_HOST = 1,
	HBA_CONN_HOSTSSL = 2,
	HBA_CONN_HOSTNOSSL = 3
};

enum HbaAddressMatch : int32
{
	HBA_ADDR_MASK = 0,			/* address with mask, or a host name */
	HBA_ADDR_SAMEHOST = 1,
	HBA_ADDR_SAMENET = 2,
	HBA_ADDR_ALL = 3
};

/* One token of an access or map file; record and text in one allocation. */
struct AccessFileToken
{
	char	   *string;
	bool		quoted;			/* its first character was a double quote */
};

/* One parsed line of the access file. */
struct HbaEntry
{
	int32		linenumber;
	char	   *rawline;
	HbaConnectionKind conntype;
	List	   *databases;		/* of AccessFileToken */
	List	   *roles;			/* of AccessFileToken */
	struct sockaddr_storage addr;
	struct sockaddr_storage mask;
	HbaAddressMatch ip_cmp_method;
	char	   *hostname;
	AuthMethod	auth_method;
	char	   *usermap;
	char	   *pamservice;
	bool		ldaptls;
	char	   *ldapserver;
	int32		ldapport;
	char	   *ldapbinddn;
	char	   *ldapbindpasswd;
	char	   *ldapsearchattribute;
	char	   *ldapbasedn;
	int32		ldapscope;
	char	   *ldapprefix;
	char	   *ldapsuffix;
	bool		clientcert;
	char	   *krb_server_hostname;
	char	   *krb_realm;
	bool		include_realm;
	char	   *radiusserver;
	char	   *radiussecret;
	char	   *radiusidentifier;
	int32		radiusport;
};

/* One parsed line of the user-name map file. */
struct IdentMapEntry
{
	int32		linenumber;
	char	   *usermap;
	char	   *ident_user;		/* a system user name, or "/" and a pattern */
	char	   *vq_role;
	RegexHandle *re;			/* compiled pattern; null for plain names */
};

/* How deep "@file" inclusions may nest before the load is refused. */
constexpr int kMaxIncludeDepth = 10;

/* Tokenizer. */
extern bool next_token(char **lineptr, char *buf, int bufsz, bool *initial_quote,
					   bool *terminating_comma);
extern AccessFileToken *make_access_token(const char *token, bool quoted);
extern AccessFileToken *copy_access_token(const AccessFileToken *in);
extern MemoryContext tokenize_file(const char *filename, FILE *file, List **lines,
								   List **line_nums, List **raw_lines);

/* The access file. */
extern HbaEntry *parse_hba_line(List *line, int line_num, char *raw_line);
extern bool parse_hba_auth_opt(char *name, char *val, HbaEntry *hbaline, int line_num);
extern bool load_hba(void);
extern List *parsed_hba_lines(void);	/* the list in force, of HbaEntry */

/* Choosing the line of a connection. */
extern void hba_getauthmethod(Port *port);
extern bool host_name_matches(const char *pattern, const char *actual_hostname);

/* The user-name map file. */
extern IdentMapEntry *parse_ident_line(List *line, int line_number);
extern bool load_ident(void);

/*
 * The rules in force as lines, for the supervisor's children: the block
 * of the last successful load of a file (null when none loaded), and the
 * child's side, which adopts the supervisor's blocks (malloc memory, now
 * owned here) and parses them instead of reading the files.
 */
enum class RulesFile
{
	Hba,
	Ident
};
extern const char *rules_image(RulesFile which, size_t *len);
extern void adopt_rules_images(char *hba, size_t hba_len, char *ident, size_t ident_len);
extern bool rules_handed_over(void);
extern bool load_hba_handed_over(void);
extern bool load_ident_handed_over(void);
extern int	check_usermap(const char *usermap_name, const char *vq_role,
						  const char *auth_user, bool case_insensitive);

#endif /* VQ_LIBWQ_HBA_H */
