/*
 * wq_internal.h
 *	  The records behind the client library's handles, shared by its files.
 */
#ifndef VQ_LIBWQ_INTERNAL_H
#define VQ_LIBWQ_INTERNAL_H

#include <atomic>
#include <stdint.h>
#include <string>
#include <sys/socket.h>
#include <vector>

#include "libwq.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

/* What the connection waits for from the server. */
enum class WqAsync
{
	idle,						/* nothing sent: a query may be sent */
	busy,						/* a query runs: results are coming */
	ready,						/* ReadyForQuery seen; the last result is pending */
	copy_in,
	copy_out,
	copy_both
};

struct WqCell
{
	int			len;			/* -1: null */
	char	   *value;			/* NUL-terminated, writable */
};

struct WqColumn
{
	char	   *name;
	Oid			table;
	int			column;
	Oid			type;
	int			typlen;
	int			typmod;
	int			format;
};

struct WQresult
{
	WQstatusCode status;
	int			ncolumns;
	WqColumn   *columns;
	int			nrows;
	int			rows_alloc;
	WqCell	  **rows;
	int			binary;
	char		cmd_status[64];
	char	   *error_message;	/* formatted text, "" when none */
	/* error fields: letter and text, in arrival order */
	std::vector<std::pair<char, char *>> *fields;
	/* arena of the result's texts */
	std::vector<char *> *blocks;
	char	   *arena_next;
	size_t		arena_left;
	char		empty[1];		/* the "" of an absent error text */
};

/* The part of a connection a cancel needs: no pointers into the connection. */
struct WQcancel
{
	struct sockaddr_storage addr;
	socklen_t	addrlen;
	int			be_pid;
	int			be_key;
};

struct WQconn
{
	/* options as given or defaulted */
	std::string host;
	std::string hostaddr;
	std::string port;
	std::string user;
	std::string password;
	std::string dbname;
	std::string options;
	std::string application_name;
	std::string fallback_application_name;
	std::string client_encoding;
	std::string sslmode;
	std::string connect_timeout;
	std::string datestyle;
	std::string timezone;
	std::string replication;	/* "true": a replication connection (WAL sender) */
	bool		password_given = false;

	WQconnStatus status = WQ_CONN_BAD;
	int			sock = -1;
	SSL		   *ssl = nullptr;
	SSL_CTX    *ssl_ctx = nullptr;
	struct sockaddr_storage raddr = {};
	socklen_t	raddrlen = 0;

	bool		password_needed = false;
	bool		server_answered = false;	/* the start-up got an answer */
	char		startup_sqlstate[6] = "";	/* of a refusal at start-up */
	bool		password_used = false;
	int			be_pid = 0;
	int			be_key = 0;
	int			server_version = 0;
	bool		std_strings = false;
	int			encoding = 0;	/* client encoding identifier */
	std::vector<std::pair<std::string, std::string>> params;
	std::atomic<int> xact_status{WQ_XACT_UNKNOWN};
	WQverbosity verbosity = WQ_DEFAULT;
	WQnoticeProcessor notice_proc = nullptr;
	void	   *notice_arg = nullptr;

	WqAsync		async = WqAsync::idle;
	WQresult   *result = nullptr;	/* being built */
	std::vector<WQresult *> done;	/* finished results, oldest first */
	size_t		done_head = 0;
	std::vector<WQnotify *> notifies;
	size_t		notify_head = 0;
	bool		fn_done = false;	/* a function-call answer arrived */
	bool		fn_null = false;
	std::string fn_value;

	char	   *in = nullptr;	/* bytes read; [in_start, in_end) unconsumed */
	size_t		in_cap = 0;
	size_t		in_start = 0;
	size_t		in_end = 0;
	std::vector<char> out;		/* the message being built */
	size_t		out_msg_start = 0;

	WQbufferRecord error = {};	/* the last error text */
	/* The server's report that it is ending the session (FATAL or PANIC), until the end is seen. */
	std::string ending_report;
};

/* wq_message.cpp: reading and building messages */
extern bool wq_flush_message(WQconn *conn);
extern void wq_begin_message(WQconn *conn, char type);
extern void wq_put_int32(WQconn *conn, int32_t value);
extern void wq_put_int16(WQconn *conn, int16_t value);
extern void wq_put_bytes(WQconn *conn, const void *data, size_t len);
extern void wq_put_string(WQconn *conn, const char *s);
extern int	wq_read_more(WQconn *conn, bool wait);
extern void wq_parse_input(WQconn *conn);
extern void wq_connection_lost(WQconn *conn);
extern void wq_queue_result(WQconn *conn, WQresult *res);
extern bool wq_handle_async_message(WQconn *conn, char type, const char *body, size_t len);
extern WQconn *wq_conn_alloc(void);
extern WQresult *wq_read_report(WQconn *conn, const char *body, size_t len, WQstatusCode status);
extern void wq_close_socket(WQconn *conn);
extern ssize_t wq_raw_send(WQconn *conn, const void *data, size_t len);
extern ssize_t wq_raw_recv(WQconn *conn, void *data, size_t len);

/* wq_result.cpp */
extern WQresult *wq_make_result(WQconn *conn, WQstatusCode status);
extern char *wq_result_alloc(WQresult *res, size_t size);
extern char *wq_result_strdup(WQresult *res, const char *s, size_t len);
extern bool wq_add_row(WQresult *res, WqCell *cells);
extern void wq_set_error_text(WQresult *res, const char *text);
extern void wq_format_error(WQbuffer out, const WQresult *res, WQverbosity verbosity);
extern const char *wq_result_field(const WQresult *res, char code);
extern WQresult *wq_error_result(WQconn *conn, const char *fmt, ...)
	__attribute__((format(printf, 2, 3)));
extern void wq_set_conn_error(WQconn *conn, const char *fmt, ...)
	__attribute__((format(printf, 2, 3)));
extern void wq_append_conn_error(WQconn *conn, const char *fmt, ...)
	__attribute__((format(printf, 2, 3)));

/* wq_secure.cpp: TLS */
extern int	wq_ssl_open(WQconn *conn);
extern void wq_ssl_close(WQconn *conn);

/* wq_connect.cpp */
extern void wq_save_parameter(WQconn *conn, const char *name, const char *value);

#endif							/* VQ_LIBWQ_INTERNAL_H */
