/*
 * auth.h
 *	  Authenticating the client of a session.
 *
 * A method check returns a status: STATUS_OK, STATUS_ERROR, or STATUS_EOF
 * when the client closed the connection while the server waited for it.
 */
#ifndef VQ_LIBWQ_AUTH_H
#define VQ_LIBWQ_AUTH_H

#include "c.h"

struct Port;

/* The same words as the wait status of a process record (storage/proc.h). */
#define STATUS_OK 0
#define STATUS_ERROR (-1)
#define STATUS_EOF (-2)

/* Codes of the authentication request message ('R'). */
enum AuthRequestCode : int32
{
	AUTH_REQ_OK = 0,
	AUTH_REQ_PASSWORD = 3,
	AUTH_REQ_MD5 = 5,
	AUTH_REQ_GSS_CONT = 8,
	AUTH_REQ_SSPI = 9
};

/*
 * Decides whether the connection's client may start its session and queues
 * 'R' 0 (not flushed) when it may; a refusal is FATAL and does not return.
 */
extern void ClientAuthentication(Port *port);

/* Sees the outcome of every authentication; cannot change it. */
typedef void (*ClientAuthentication_hook_type) (Port *port, int status);
extern ClientAuthentication_hook_type ClientAuthentication_hook;

/* Queues one 'R' message; flushes it unless the code is AUTH_REQ_OK. */
extern void sendAuthRequest(Port *port, AuthRequestCode areq);

/* The client's password message as a palloc'd string, or null. */
extern char *recv_password_packet(Port *port);

/* Whether a stored password is in MD5 form ("md5" and 32 hex digits). */
extern bool isMD5(const char *passwd);

/*
 * STATUS_OK when client_pass is the right reply, for the method of the
 * port's matched line, to the password role stores, and the role has not
 * expired; STATUS_ERROR otherwise, for every reason alike.
 */
extern int	md5_crypt_verify(const Port *port, const char *role, const char *client_pass);

/*
 * The user name of an ident reply ("port,port : USERID : os : name" and
 * CR LF) into ident_user (513 bytes); false when the reply is malformed.
 */
extern bool parse_ident_reply(const char *ident_response, char *ident_user);

/* The rules of the LDAP method: who may be searched for, the search filter, the simple bind name. */
struct HbaEntry;
extern bool ldap_user_name_valid(const char *user);
extern char *ldap_search_filter(const HbaEntry *line, const char *user);
extern char *ldap_bind_name(const HbaEntry *line, const char *user);

/* Methods that ask an outside service. */
extern int	ident_inet(Port *port);
extern int	CheckRADIUSAuth(Port *port);
extern int	CheckLDAPAuth(Port *port);

#endif /* VQ_LIBWQ_AUTH_H */
