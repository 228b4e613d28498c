/*
 * libwq.h
 *	  The client library: the one way the client programs reach a server.
 *
 * Design choices (they hold for every call below):
 * - Protocol 3.0 over TCP only, as the server speaks it.  A host that
 *   begins with '/' fails with an error: there are only TCP connections.
 *   The simple query protocol, COPY in both directions and function calls
 *   ('F', used by the large-object calls); no extended query protocol and
 *   no password file.  The option "replication" (sent in the start-up
 *   packet when set; "true" asks for a WAL sender) makes a replication
 *   connection, whose START_REPLICATION is COPY in both directions.
 * - TLS through OpenSSL, "sslmode" disable, allow, prefer (the default) or
 *   require.  OpenSSL's one-time set-up is the only process-wide state the
 *   library changes; everything else lives in the connection.
 * - Defaults: host "localhost" (WQhost reports the host used), port 5432,
 *   user the account name, database the user.  Environment: VQHOST,
 *   VQHOSTADDR, VQPORT, VQUSER, VQPASSWORD, VQDATABASE, VQOPTIONS,
 *   VQCLIENTENCODING, VQSSLMODE, VQREQUIRESSL, VQCONNECT_TIMEOUT, and
 *   VQDATESTYLE and VQTZ, which become start-up settings.  Client encoding
 *   "auto" is taken from the locale's code set (nl_langinfo(CODESET)).
 * - One error text format, which every client prints as it stands:
 *   "ERROR:  message\n", then "DETAIL:  ", "HINT:  ", "QUERY:  " and
 *   "CONTEXT:  " lines when the server sent those fields; verbose adds the
 *   SQLSTATE after the severity and "LOCATION:  routine, file:line"; terse
 *   keeps the first line only.  Notices are formatted alike.  A failed
 *   connection names the host, its address and the port; a connection lost
 *   in the middle of a result says that the server closed it.
 * - One connection is used by one thread at a time.  WQsendCancel works
 *   from any thread: it uses only the cancel object and the stack, no heap
 *   and no lock.  The transaction status is an atomic value, so another
 *   thread may read it.  Sends use MSG_NOSIGNAL (and a BIO that does the
 *   same under TLS), so a closed peer never raises SIGPIPE.
 * - Cell texts are writable memory of the result, the "" of a null cell
 *   included; they live until WQclear.
 * - Results, notifications, escaped texts and copy rows are library
 *   memory: freed by WQclear, WQfreemem or their own free call.
 */
#ifndef VQ_LIBWQ_H
#define VQ_LIBWQ_H

#include <stddef.h>
#include <stdio.h>

typedef unsigned int Oid;

typedef enum
{
	WQ_CONN_GOOD = 0,
	WQ_CONN_BAD = 1
} WQconnStatus;

typedef enum
{
	WQ_EMPTY_QUERY = 0,
	WQ_COMMAND_DONE = 1,
	WQ_ROWS = 2,
	WQ_COPY_OUT = 3,
	WQ_COPY_IN = 4,
	WQ_BAD_RESPONSE = 5,
	WQ_NONFATAL_ERROR = 6,
	WQ_FATAL_ERROR = 7,
	WQ_COPY_BOTH = 8
} WQstatusCode;

typedef enum
{
	WQ_XACT_IDLE = 0,
	WQ_XACT_ACTIVE = 1,
	WQ_XACT_IN_BLOCK = 2,
	WQ_XACT_FAILED = 3,
	WQ_XACT_UNKNOWN = 4
} WQxactStatus;

typedef enum
{
	WQ_TERSE = 0,
	WQ_DEFAULT = 1,
	WQ_VERBOSE = 2
} WQverbosity;

typedef enum
{
	WQ_PING_ACCEPTING = 0,
	WQ_PING_REJECTING = 1,
	WQ_PING_NO_RESPONSE = 2,
	WQ_PING_NO_ATTEMPT = 3
} WQpingResult;

typedef struct WQconn WQconn;
typedef struct WQresult WQresult;
typedef struct WQcancel WQcancel;

typedef struct WQnotify
{
	char	   *relname;		/* the channel */
	int			be_pid;			/* the notifying session's process */
	char	   *extra;			/* the payload */
} WQnotify;

typedef struct WQconninfoOption
{
	const char *keyword;
	const char *envvar;			/* environment variable, or null */
	const char *compiled;		/* built-in default, or null */
	char	   *val;			/* the value, or null */
} WQconninfoOption;

typedef struct WQbufferRecord
{
	char	   *data;
	size_t		len;
	size_t		maxlen;
} WQbufferRecord;

typedef WQbufferRecord *WQbuffer;

typedef void (*WQnoticeProcessor) (void *arg, const char *message);

/* Error fields, by the letters the server sends. */
#define WQ_FIELD_SEVERITY		'S'
#define WQ_FIELD_SQLSTATE		'C'
#define WQ_FIELD_MESSAGE 'M'
#define WQ_FIELD_DETAIL	'D'
#define WQ_FIELD_HINT	'H'
#define WQ_FIELD_POSITION 'P'
#define WQ_FIELD_INTERNAL_POSITION 'p'
#define WQ_FIELD_INTERNAL_QUERY	'q'
#define WQ_FIELD_CONTEXT			'W'
#define WQ_FIELD_FILE		'F'
#define WQ_FIELD_LINE		'L'
#define WQ_FIELD_ROUTINE 'R'

/* Large-object open modes. */
#define WQ_LO_WRITE		0x00020000
#define WQ_LO_READ		0x00040000

/* Connections */
extern WQconn *WQconnectdb(const char *conninfo);
extern WQconn *WQconnectdbParams(const char *const *keywords, const char *const *values,
								 int expand_dbname);
extern void WQfinish(WQconn *conn);
extern void WQreset(WQconn *conn);
extern WQpingResult WQping(const char *conninfo);
extern WQpingResult WQpingParams(const char *const *keywords, const char *const *values, int expand_dbname);
extern WQconninfoOption *WQconninfoParse(const char *conninfo, char **errmsg);
extern WQconninfoOption *WQconndefaults(void);
extern void WQconninfoFree(WQconninfoOption *options);

extern WQconnStatus WQstatus(const WQconn *conn);
extern int	WQconnectionNeedsPassword(const WQconn *conn);
extern int	WQconnectionUsedPassword(const WQconn *conn);
extern char *WQdb(const WQconn *conn);
extern char *WQuser(const WQconn *conn);
extern char *WQpass(const WQconn *conn);
extern char *WQhost(const WQconn *conn);
extern char *WQport(const WQconn *conn);
extern int	WQserverVersion(const WQconn *conn);
extern int	WQprotocolVersion(const WQconn *conn);
extern const char *WQparameterStatus(const WQconn *conn, const char *paramName);
extern WQxactStatus WQtransactionStatus(const WQconn *conn);
extern char *WQerrorMessage(const WQconn *conn);
extern int	WQsocket(const WQconn *conn);
extern int	WQbackendPID(const WQconn *conn);
extern WQnoticeProcessor WQsetNoticeProcessor(WQconn *conn, WQnoticeProcessor proc, void *arg);
extern WQverbosity WQsetErrorVerbosity(WQconn *conn, WQverbosity verbosity);
extern int	WQclientEncoding(const WQconn *conn);
extern int	WQsetClientEncoding(WQconn *conn, const char *encoding);
extern void *WQgetssl(WQconn *conn);

/* Cancel */
extern WQcancel *WQgetCancel(WQconn *conn);
extern int	WQsendCancel(WQcancel *cancel, char *errbuf, int errbufsize);
extern void WQfreeCancel(WQcancel *cancel);

/* Queries and results */
extern WQresult *WQexec(WQconn *conn, const char *query);
extern int	WQsendQuery(WQconn *conn, const char *query);
extern WQresult *WQgetResult(WQconn *conn);
extern int	WQconsumeInput(WQconn *conn);
extern int	WQisBusy(WQconn *conn);
extern WQnotify *WQnotifies(WQconn *conn);

extern WQstatusCode WQresultStatus(const WQresult *res);
extern const char *WQresStatus(WQstatusCode status);
extern char *WQresultErrorMessage(const WQresult *res);
extern char *WQresultErrorField(const WQresult *res, int fieldcode);
extern int	WQntuples(const WQresult *res);
extern int	WQnfields(const WQresult *res);
extern int	WQbinaryTuples(const WQresult *res);
extern char *WQfname(const WQresult *res, int field_num);
extern int	WQfnumber(const WQresult *res, const char *field_name);
extern Oid	WQftype(const WQresult *res, int field_num);
extern char *WQgetvalue(const WQresult *res, int tup_num, int field_num);
extern int	WQgetlength(const WQresult *res, int tup_num, int field_num);
extern int	WQgetisnull(const WQresult *res, int tup_num, int field_num);
extern char *WQcmdStatus(WQresult *res);
extern char *WQcmdTuples(WQresult *res);
extern Oid	WQoidValue(const WQresult *res);
extern void WQclear(WQresult *res);
extern void WQfreemem(void *ptr);

/* COPY */
extern int	WQgetCopyData(WQconn *conn, char **buffer, int async);
extern int	WQputCopyData(WQconn *conn, const char *buffer, int nbytes);
extern int	WQputCopyEnd(WQconn *conn, const char *errormsg);

/* Large objects */
extern Oid	lo_create(WQconn *conn, Oid lobjId);
extern int	lo_open(WQconn *conn, Oid lobjId, int mode);
extern int	lo_read(WQconn *conn, int fd, char *buf, size_t len);
extern int	lo_write(WQconn *conn, int fd, const char *buf, size_t len);
extern int	lo_close(WQconn *conn, int fd);
/* whence SEEK_SET, SEEK_CUR or SEEK_END; the new position, -1 on failure. */
extern int	lo_lseek(WQconn *conn, int fd, int offset, int whence);
extern Oid	lo_import(WQconn *conn, const char *filename);
extern int	lo_export(WQconn *conn, Oid lobjId, const char *filename);
extern int	lo_unlink(WQconn *conn, Oid lobjId);

/* Quoting */
extern size_t WQescapeStringConn(WQconn *conn, char *to, const char *from, size_t length, int *error);
extern char *WQescapeLiteral(WQconn *conn, const char *str, size_t len);
extern char *WQescapeIdentifier(WQconn *conn, const char *str, size_t len);
extern unsigned char *WQunescapeBytea(const unsigned char *strtext, size_t *retbuflen);
extern char *WQencryptPassword(const char *passwd, const char *user);

/* Encodings */
extern int	WQmblen(const char *s, int encoding);
extern int	WQdsplen(const char *s, int encoding);
extern int	WQenv2encoding(void);
extern int	WQcharToEncoding(const char *name);
extern const char *WQencodingToChar(int encoding);
extern int	WQvalidServerEncoding(int encoding);

/* Growable text buffers */
extern WQbuffer WQbufferCreate(void);
extern void WQbufferDestroy(WQbuffer buf);
extern void WQbufferInit(WQbuffer buf);
extern void WQbufferTerm(WQbuffer buf);
extern void WQbufferReset(WQbuffer buf);
extern int	WQbufferEnlarge(WQbuffer buf, size_t needed);
extern void WQbufferPrintf(WQbuffer buf, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
extern void WQbufferAppend(WQbuffer buf, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
extern void WQbufferAppendStr(WQbuffer buf, const char *str);
extern void WQbufferAppendChar(WQbuffer buf, char ch);
extern void WQbufferAppendBinary(WQbuffer buf, const char *data, size_t datalen);

#define WQbufferBroken(buf)	((buf) == nullptr || (buf)->maxlen == 0)

#endif							/* VQ_LIBWQ_H */
