/*
 * archive_db.cpp
 *	  The archive's database connection: connecting with password prompts
 *	  and a server version check, switching database or user, closing
 *	  with a cancel of a running command, the query routines of the dump
 *	  side, and the restore side's sink: SQL text, COPY data, and INSERT
 *	  data split into single statements.
 *
 * A password prompt reads up to the 1000 bytes a password message of the
 * protocol carries and says so when it had to cut the answer.
 */
#include "c.h"

#include <stdlib.h>
#include <string.h>

#include "archive.h"
#include "common/fe_memutils.h"
#include "port/vq_process.h"
#include "port/vq_snprintf.h"

// The error paths below rely on reportToolFailure not returning: the code after such a call uses
// pointers and connections that the call has just ruled bad.
static const char *const modulename = "archiver (db)";

/* Shown text of a failing restore statement: this many bytes at most, with its NUL. */
constexpr size_t kShownCommandSize = 128;

// The caller owns the returned buffer and releases it with free().
static char *
promptForPassword(void)
{
	// The extra byte makes an overlong answer visible. With the 1000-byte limit the prompt may
	// return 1001 bytes, which the length test below catches and cuts at index 1000; asking for
	// 1000 would hide the cut.
	char	   *password = simple_prompt("Password: ", kPasswordMaxLength + 1, false);

	if (password == nullptr)
		reportToolFailure(modulename, "out of memory\n");
	if (strlen(password) > static_cast<size_t>(kPasswordMaxLength))
	{
		password[kPasswordMaxLength] = '\0';
		reportToolMessage(modulename, "WARNING: password cut to %d bytes\n", kPasswordMaxLength);
	}
	return password;
}

static void
noticeProcessor(void *, const char *message)
{
	reportToolMessage(nullptr, "%s", message);
}

// Keeps a copy of the password a connection really used, so that later connections can start with
// it instead of prompting. The previous copy is released first.
static void
rememberPassword(ArchiveState *archive, WQconn *conn)
{
	if (WQconnectionUsedPassword(conn))
	{
		free(archive->savedPassword);
		archive->savedPassword = strdup(WQpass(conn));
	}
}

// Takes the connection as its own argument because openNewConnection checks a new one while
// archive->connection still holds the old.
static void
checkVersionOf(ArchiveState *archive, WQconn *conn)
{
	const char *text = WQparameterStatus(conn, "server_version");
	int			number = WQserverVersion(conn);

	if (text == nullptr || number == 0)
		reportToolFailure(modulename, "could not get server_version from libwq\n");
	tool_free(archive->serverVersionText);
	archive->serverVersionText = tool_strdup(text);
	archive->serverVersion = number;
	// Set on the first connection and left alone after that, so it keeps the first server's
	// version across reconnects, while serverVersionText follows the current one.
	if (archive->archiveServerVersion == nullptr)
		archive->archiveServerVersion = tool_strdup(text);
	// A server of exactly the program's own version passes even when the minimum and maximum would
	// exclude it.
	if (number != kProgramServerVersion &&
		(number < archive->minServerVersion || number > archive->maxServerVersion))
	{
		reportToolMessage(nullptr, "server version: %s; %s version: %s\n", text, toolProgramName,
						  kDumpProgramVersion);
		reportToolFailure(nullptr, "aborting because of server version mismatch\n");
	}
}

void
checkServerVersion(ArchiveState *archive)
{
	checkVersionOf(archive, archive->connection);
}

// Keywords and values are paired by position and both lists end in nullptr, so a new parameter
// needs an entry at the same place in each.
static WQconn *
connectWithParameters(const char *host, const char *port, const char *user, const char *password,
					  const char *database)
{
	const char *keywords[] = {"host", "port", "user", "password", "dbname", "fallback_application_name",
	nullptr};
	const char *values[] = {host, port, user, password, database, toolProgramName, nullptr};

	return WQconnectdbParams(keywords, values, 1);
}

// A promptPassword of 2 asks before the first attempt unless a password is saved, 1 never asks,
// and other values ask once the server has turned down an attempt made without a password. The
// choice is stored for later reconnects.
void
connectArchiveDatabase(ArchiveState *archive, const char *database, const char *host, const char *port,
					   const char *user, int promptPassword)
{
	if (archive->connection != nullptr)
		reportToolFailure(modulename, "already connected to a database\n");

	char	   *password = archive->savedPassword ? strdup(archive->savedPassword) : nullptr;

	if (promptPassword == 2 && password == nullptr)
		password = promptForPassword();
	archive->promptPassword = promptPassword;

	for (;;)
	{
		archive->connection = connectWithParameters(host, port, user, password, database);
		if (archive->connection == nullptr)
			reportToolFailure(modulename, "failed to connect to database\n");
		// Requiring that no password was sent limits this loop to one prompt: a wrong password
		// falls through to the failure below.
		if (WQstatus(archive->connection) == WQ_CONN_BAD && WQconnectionNeedsPassword(archive->connection) &&
			password == nullptr && promptPassword != 1)
		{
			WQfinish(archive->connection);
			archive->connection = nullptr;
			password = promptForPassword();
			continue;
		}
		break;
	}
	if (WQstatus(archive->connection) == WQ_CONN_BAD)
	{
		const char *name = WQdb(archive->connection);

		reportToolFailure(modulename, "connection to database \"%s\" failed: %s", name ? name : "",
						  WQerrorMessage(archive->connection));
	}
	rememberPassword(archive, archive->connection);
	free(password);
	checkServerVersion(archive);
	WQsetNoticeProcessor(archive->connection, noticeProcessor, nullptr);
}

// Opens a second connection to the current host and port and hands it back without touching
// archive->connection, which must be open as the defaults are read from it. Unlike the first
// connect, it prompts again for as long as the server wants a password.
static WQconn *
openNewConnection(ArchiveState *archive, const char *database, const char *user)
{
	if (database == nullptr)
		database = WQdb(archive->connection);
	// An empty user name counts as none given.
	if (user == nullptr || user[0] == '\0')
		user = WQuser(archive->connection);
	logArchiveMessage(archive, 1, "connecting to database \"%s\" as user \"%s\"\n", database, user);

	char	   *password = archive->savedPassword ? strdup(archive->savedPassword) : nullptr;

	if (archive->promptPassword == 2 && password == nullptr)
		password = promptForPassword();

	WQconn	   *conn;

	for (;;)
	{
		conn = connectWithParameters(WQhost(archive->connection), WQport(archive->connection), user, password,
									 database);
		if (conn == nullptr)
			reportToolFailure(modulename, "failed to reconnect to database\n");
		if (WQstatus(conn) != WQ_CONN_BAD)
			break;
		// Another password cannot cure other failures, such as an unknown database, so they end
		// the loop.
		if (!WQconnectionNeedsPassword(conn))
			reportToolFailure(modulename, "could not reconnect to database: %s", WQerrorMessage(conn));
		WQfinish(conn);
		if (password != nullptr)
			vq_fprintf(stderr, "Password incorrect\n");
		vq_fprintf(stderr, "Connecting to %s as %s\n", database, user);
		if (archive->promptPassword == 1)
			reportToolFailure(modulename, "connection needs password\n");
		free(password);
		password = promptForPassword();
	}
	rememberPassword(archive, conn);
	free(password);
	checkVersionOf(archive, conn);
	WQsetNoticeProcessor(conn, noticeProcessor, nullptr);
	return conn;
}

// A null name means the current one. If neither name changes, the open connection is kept, along
// with its session state.
int
reconnectArchiveDatabase(ArchiveState *archive, const char *database, const char *user)
{
	const char *currentDb = WQdb(archive->connection);
	const char *currentUser = WQuser(archive->connection);

	if (database == nullptr)
		database = currentDb;
	if (user == nullptr)
		user = currentUser;
	if (strcmp(database, currentDb) == 0 && strcmp(user, currentUser) == 0)
		return 1;

	/* The names may point into the old connection: keep copies over the switch. */
	char	   *db = tool_strdup(database);
	char	   *us = tool_strdup(user);
	WQconn	   *conn = openNewConnection(archive, db, us);

	// The old connection can go only now: openNewConnection took host and port from it.
	WQfinish(archive->connection);
	archive->connection = conn;
	tool_free(db);
	tool_free(us);
	return 1;
}

// Clearing the pointer at the end makes a second call harmless and lets connectArchiveDatabase be
// used again.
void
disconnectArchiveDatabase(ArchiveState *archive)
{
	if (archive->connection == nullptr)
		return;
	// A command still running is cancelled first, so the server does not go on working for a
	// client that has left.
	if (WQtransactionStatus(archive->connection) == WQ_XACT_ACTIVE)
	{
		WQcancel   *cancel = WQgetCancel(archive->connection);
		// The cancel's error text is not used, so one byte is enough room for it.
		char		errbuf[1];

		if (cancel != nullptr)
		{
			(void) WQsendCancel(cancel, errbuf, sizeof(errbuf));
			WQfreeCancel(cancel);
		}
	}
	WQfinish(archive->connection);
	archive->connection = nullptr;
}

WQconn *
archiveConnection(ArchiveState *archive)
{
	return archive->connection;
}

static void
queryFailed(ArchiveState *archive, const char *sql)
{
	reportToolMessage(modulename, "query failed: %s", WQerrorMessage(archive->connection));
	reportToolFailure(modulename, "query was: %s\n", sql);
}

// For commands without a result set: a statement that returns rows counts as failed here.
void
executeStatement(ArchiveState *archive, const char *sql)
{
	WQresult   *res = WQexec(archive->connection, sql);

	if (WQresultStatus(res) != WQ_COMMAND_DONE)
		queryFailed(archive, sql);
	WQclear(res);
}

WQresult *
keepResultForProgram(WQresult *res)
{
	/* a plain static array, never destroyed, so the results stay reachable to the very end */
	static WQresult **kept = nullptr;
	static size_t count = 0;
	static size_t capacity = 0;

	if (count == capacity)
	{
		// Room grows 16, 32, 64 and so on, so adding a result seldom has to move the array.
		capacity = capacity == 0 ? 16 : capacity * 2;
		kept = static_cast<WQresult **>(tool_realloc(kept, capacity * sizeof(WQresult *)));
	}
	kept[count++] = res;
	return res;
}

// The caller names the status it expects and owns the result returned.
WQresult *
executeQuery(ArchiveState *archive, const char *sql, WQstatusCode status)
{
	WQresult   *res = WQexec(archive->connection, sql);

	if (WQresultStatus(res) != status)
		queryFailed(archive, sql);
	return res;
}

// Failures go to reportArchiveError, not straight to reportToolFailure as on the dump side. A COPY
// command that the server accepts sets inCopy, which sendToDatabase and endCopyToDatabase depend
// on.
void
executeRestoreCommand(ArchiveState *archive, const char *sql, const char *description)
{
	WQresult   *res = WQexec(archive->connection, sql);
	WQstatusCode status = WQresultStatus(res);

	/* The error text is the connection's: the result goes before a report that may end the thread. */
	WQclear(res);
	if (status == WQ_COPY_IN)
		archive->inCopy = true;
	else if (status != WQ_EMPTY_QUERY && status != WQ_COMMAND_DONE && status != WQ_ROWS)
	{
		char		shown[kShownCommandSize];
		size_t		length = strlen(sql);

		if (length >= kShownCommandSize)
		{
			// A text of 128 bytes or more is shown as its first 124 bytes, three dots and the NUL,
			// 128 in all; one of 127 bytes still fits whole.
			memcpy(shown, sql, kShownCommandSize - 4);
			strcpy(shown + kShownCommandSize - 4, "...");
		}
		else
			memcpy(shown, sql, length + 1);
		reportArchiveError(archive, modulename, "%s: %s    Command was: %s\n", description,
						   WQerrorMessage(archive->connection), shown);
	}
}

void
sendToDatabase(ArchiveState *archive, const char *bytes, size_t length)
{
	switch (archive->outputKind)
	{
		case OUTPUT_COPYDATA:
			// If the COPY command itself failed, inCopy is false and its rows are dropped here,
			// not sent outside a COPY.
			if (archive->inCopy && WQputCopyData(archive->connection, bytes, static_cast<int>(length)) <= 0)
				reportToolFailure(modulename, "error returned by WQputCopyData: %s",
								  WQerrorMessage(archive->connection));
			break;
		case OUTPUT_OTHERDATA:
			executeInsertData(archive, bytes, length);
			break;
		default:
			{
				/* The restore output never hands over a terminating zero byte: run a copy. */
				char	   *text = static_cast<char *>(tool_malloc(length + 1));

				memcpy(text, bytes, length);
				text[length] = '\0';
				executeRestoreCommand(archive, text, "could not execute query");
				tool_free(text);
			}
			break;
	}
}

// Input may be cut at any byte, even inside a quoted string, so the partial statement and the
// quote state live in the archive between calls. In INSERT INTO t VALUES ('a;b'); the first
// semicolon is met in state 1 and stays text; the last one, in state 0, runs the statement.
void
executeInsertData(ArchiveState *archive, const char *bytes, size_t length)
{
	StatementSplitter &sp = archive->statementSplitter;

	if (sp.statement == nullptr)
		sp.statement = WQbufferCreate();
	for (size_t i = 0; i < length; i++)
	{
		char		c = bytes[i];

		// Newlines between statements are skipped, so a buffer never starts with one.
		if (!(c == '\n' && sp.statement->len == 0))
			WQbufferAppendChar(sp.statement, c);
		// State 0 is outside quotes, 1 inside single quotes, 2 inside double quotes.
		switch (sp.state)
		{
			case 0:
				if (c == ';')
				{
					executeRestoreCommand(archive, sp.statement->data, "could not execute query");
					WQbufferReset(sp.statement);
				}
				else if (c == '\'')
				{
					sp.state = 1;
					sp.backslash = false;
				}
				else if (c == '"')
					sp.state = 2;
				break;
			case 1:
				// A doubled quote needs no case of its own: in 'it''s' the state drops to 0 and
				// returns to 1 at once. Without standard strings a backslash shields the next
				// character, and toggling the flag makes two backslashes cancel out, so the quote
				// after them closes the string.
				if (c == '\'' && !sp.backslash)
					sp.state = 0;
				else if (c == '\\' && !archive->standardStrings)
					sp.backslash = !sp.backslash;
				else
					sp.backslash = false;
				break;
			case 2:
				if (c == '"')
					sp.state = 0;
				break;
		}
	}
}

// Does nothing when no COPY is open, for instance because its command failed.
void
endCopyToDatabase(ArchiveState *archive, TocItem *entry)
{
	if (!archive->inCopy)
		return;
	if (WQputCopyEnd(archive->connection, nullptr) <= 0)
		reportToolFailure(modulename, "error returned by WQputCopyEnd: %s", WQerrorMessage(archive->connection));
	WQresult   *res = WQgetResult(archive->connection);

	if (WQresultStatus(res) != WQ_COMMAND_DONE)
		reportArchiveError(archive, modulename, "COPY failed for table \"%s\": %s", entry->tag,
						   WQerrorMessage(archive->connection));
	WQclear(res);
	/* Drain what else the server sent for this command. */
	while ((res = WQgetResult(archive->connection)) != nullptr)
		WQclear(res);
	archive->inCopy = false;
}

// Keeps the last bytes of a stream that arrives in pieces. If the buffer held 8 bytes, with 6
// stored and 5 arriving, keep is 3: the last 3 stored bytes move to the front and the 5 new ones
// follow.
void
keepTail(DataTail *tail, const char *bytes, size_t length)
{
	size_t		size = sizeof(tail->bytes);

	if (length >= size)
	{
		memcpy(tail->bytes, bytes + length - size, size);
		tail->length = size;
		return;
	}
	if (tail->length + length > size)
	{
		size_t		keep = size - length;

		// Source and target may overlap, which memcpy does not allow.
		memmove(tail->bytes, tail->bytes + tail->length - keep, keep);
		tail->length = keep;
	}
	memcpy(tail->bytes + tail->length, bytes, length);
	tail->length += length;
}

bool
endsWithCopyMarker(const DataTail *tail)
{
	size_t		n = tail->length;

	while (n > 0 && tail->bytes[n - 1] == '\n')
		n--;
	// n still equal to the length means no newline followed, so a marker cut off before its line
	// end does not count.
	if (n < 2 || n == tail->length || tail->bytes[n - 1] != '.' || tail->bytes[n - 2] != '\\')
		return false;
	/* The marker stands on a line of its own (or is the whole of an empty table's data). */
	return n == 2 || tail->bytes[n - 3] == '\n';
}


// A script must still close its COPY, or the statements after it would be read as rows. When the
// data stopped inside a row, a newline goes first to put the marker on its own line.
void
endScriptCopyOfDamagedData(ArchiveState *archive, const DataTail *tail)
{
	if (!restoringToDatabase(archive) && !endsWithCopyMarker(tail))
		printRestoreOutput(archive, "%s\\.\n", tail->length > 0 && tail->bytes[tail->length - 1] != '\n' ? "\n" : "");
}

void
failEntryData(ArchiveState *archive, const char *module, const char *fmt, ...)
{
	char		message[2048];
	va_list		ap;

	va_start(ap, fmt);
	vq_vsnprintf(message, sizeof(message), fmt, ap);
	va_end(ap);

	// The first failure of an entry goes through reportArchiveError and later ones are plain
	// messages, so one damaged entry is not reported as several errors. Without a current entry,
	// each failure counts as a first.
	bool		first = archive->dataFailedEntry != archive->currentEntry || archive->currentEntry == nullptr;

	archive->dataFailedEntry = archive->currentEntry;
	if (first)
		reportArchiveError(archive, module, "%s", message);
	else
		reportToolMessage(module, "%s", message);

	if (archive->outputKind == OUTPUT_COPYDATA && archive->inCopy && archive->connection != nullptr)
	{
		/* The server drops the rows it took when the COPY ends with a failure. */
		if (WQputCopyEnd(archive->connection, "the archive's data for this table is damaged") <= 0)
			reportToolFailure(modulename, "error returned by WQputCopyEnd: %s", WQerrorMessage(archive->connection));
		WQresult   *res;

		// Results must be read until none is left before the connection accepts its next command.
		while ((res = WQgetResult(archive->connection)) != nullptr)
			WQclear(res);
		archive->inCopy = false;
	}
	if (archive->outputKind == OUTPUT_OTHERDATA && archive->statementSplitter.statement != nullptr)
	{
		// Drops the half-read statement and its quote state, which would otherwise run into the
		// next entry's first statement.
		WQbufferReset(archive->statementSplitter.statement);
		archive->statementSplitter.state = 0;
		archive->statementSplitter.backslash = false;
	}
}

void
beginRestoreTransaction(ArchiveState *archive)
{
	executeRestoreCommand(archive, "BEGIN", "could not start database transaction");
}

void
commitRestoreTransaction(ArchiveState *archive)
{
	executeRestoreCommand(archive, "COMMIT", "could not commit database transaction");
}
