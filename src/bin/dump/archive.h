/*
 * archive.h
 *	  The archive library that vq_dump, vq_restore and vq_dumpall share:
 *	  messages and the exit path, the archive object with its table of
 *	  contents and header, the custom and plain formats, compression, the
 *	  database connection, the restore driver with its session settings,
 *	  listings and use lists.
 *
 * Invariants the whole library keeps:
 * - Every failure ends the program (or, on a worker thread, only that
 *   thread) through reportToolFailure/exit_nicely with status 1; no routine
 *   returns an error code for a fatal failure.
 * - Everything read from an archive is checked before it sizes an
 *   allocation: integers must fit 32 bits, string lengths must be -1 or
 *   more and, on a seekable file, no longer than what is left of it, and
 *   data chunks are read in pieces into a growing buffer.
 * - Texts stored in a TocItem are copies owned by the entry.
 * - An archive is used by one thread at a time.
 */
#ifndef VQ_DUMP_ARCHIVE_H
#define VQ_DUMP_ARCHIVE_H

#include "c.h"

#include <stdarg.h>
#include <stdio.h>
#include <time.h>

#include "libwq.h"
#include "sql_quoting.h"

/* ---- Messages and exit (tool_messages.cpp) ---- */

extern const char *toolProgramName;

extern void reportToolMessage(const char *module, const char *fmt, ...) vq_attribute_printf(2, 3);
extern void vreportToolMessage(const char *module, const char *fmt, va_list ap) vq_attribute_printf(2, 0);
[[noreturn]] extern void reportToolFailure(const char *module, const char *fmt, ...) vq_attribute_printf(2, 3);

typedef void (*on_exit_nicely_callback) (int code, void *arg);
extern void on_exit_nicely(on_exit_nicely_callback function, void *arg);
[[noreturn]] extern void exit_nicely(int code);

/* Remembers the calling thread as the one whose exit_nicely ends the process. */
extern void init_parallel_support(void);

/* The most parallel jobs vq_dump and vq_restore take. */
constexpr int kMaxJobs = 64;

/*
 * The start that vq_dump and vq_restore share: the terminate handler,
 * unbuffered standard error (progress shows as each step starts), the
 * message catalog, the leading thread and the message prefix.  A first
 * argument --help or -? prints the usage, --version or -V "NAME (Vortaq)
 * VERSION"; either then exits with 0.  Returns the program's name.
 */
extern const char *startArchiveProgram(int argc, char **argv, const char *name,
									   void (*usage) (const char *progname));

/* "Try \"PROGNAME --help\" for more information." and exit with 1. */
[[noreturn]] extern void tryHelp(const char *progname);

/*
 * Runs body on the calling (worker) thread and returns the status that an
 * exit_nicely inside it asked for, or 0 when body returns normally.
 */
extern int	runWorkerBody(void (*body) (void *arg), void *arg);

extern void chooseDumpSection(const char *name, int *mask);

/* ---- Codes ---- */

enum ArchiveKind
{
	archUnknown = 0,
	archCustom = 1,
	archTar = 3,
	archNull = 4,
	archDirectory = 5
};

enum ArchiveAccessMode
{
	archModeAppend = 0,
	archModeWrite = 1,
	archModeRead = 2
};

enum TocSection
{
	SECTION_NONE = 1,
	SECTION_PRE_DATA = 2,
	SECTION_DATA = 3,
	SECTION_POST_DATA = 4
};

/* Wanted parts of an entry. */
constexpr int REQ_SCHEMA = 1;
constexpr int REQ_DATA = 2;
constexpr int REQ_SPECIAL = 4;

/* Offset states. */
constexpr int K_OFFSET_POS_NOT_SET = 1;
constexpr int K_OFFSET_POS_SET = 2;
constexpr int K_OFFSET_NO_DATA = 3;

/* Output kinds of the restore. */
constexpr int OUTPUT_SQLCMDS = 0;
constexpr int OUTPUT_COPYDATA = 1;
constexpr int OUTPUT_OTHERDATA = 2;

/* Worker statuses of an entry's restore. */
constexpr int WORKER_OK = 0;
constexpr int WORKER_CREATE_DONE = 10;
constexpr int WORKER_INHIBIT_DATA = 11;
constexpr int WORKER_IGNORED_ERRORS = 12;

constexpr int archiveVersionOf(int major, int minor, int revision)
{
	return ((major * 256 + minor) * 256 + revision) * 256;
}

constexpr int K_VERS_1_0 = archiveVersionOf(1, 0, 0);
constexpr int K_VERS_1_2 = archiveVersionOf(1, 2, 0);
constexpr int K_VERS_1_3 = archiveVersionOf(1, 3, 0);
constexpr int K_VERS_1_4 = archiveVersionOf(1, 4, 0);
constexpr int K_VERS_1_5 = archiveVersionOf(1, 5, 0);
constexpr int K_VERS_1_6 = archiveVersionOf(1, 6, 0);
constexpr int K_VERS_1_7 = archiveVersionOf(1, 7, 0);
constexpr int K_VERS_1_8 = archiveVersionOf(1, 8, 0);
constexpr int K_VERS_1_9 = archiveVersionOf(1, 9, 0);
constexpr int K_VERS_1_10 = archiveVersionOf(1, 10, 0);
constexpr int K_VERS_1_11 = archiveVersionOf(1, 11, 0);
constexpr int K_VERS_1_12 = archiveVersionOf(1, 12, 0);
constexpr int K_VERS_MAX = archiveVersionOf(1, 12, 255);

constexpr const char *kDumpProgramVersion = "9.3.12";
constexpr int kProgramServerVersion = 90312;

struct CatalogObjectKey
{
	Oid			tableoid;
	Oid			oid;
};

typedef int DumpObjectId;

struct ArchiveState;
struct TocItem;
struct RestoreSettings;
struct ParallelWorkSet;

typedef void (*DataDumperRoutine) (ArchiveState *archive, void *arg);

/* One entry of the table of contents. */
struct TocItem
{
	TocItem    *prev;
	TocItem    *next;
	CatalogObjectKey catalogKey;
	DumpObjectId dumpId;
	TocSection	section;
	bool		hasDataDumper;
	char	   *tag;
	char	   *namespace_;		/* "namespace" is a C++ keyword */
	char	   *tablespace;
	char	   *owner;
	bool		withOids;
	char	   *description;
	char	   *definition;
	char	   *dropStatement;
	char	   *copyStatement;
	DumpObjectId *dependencies;
	int			dependencyCount;
	DataDumperRoutine dataDumper;
	void	   *dataDumperArgument;
	void	   *formatData;
	int			wantedParts;
	bool		tableCreated;

	/* scheduling state of a parallel restore (archive_schedule.cpp) */
	TocItem    *readyPrev;
	TocItem    *readyNext;
	int			unmetDependencies;
	DumpObjectId *dependents;
	int			dependentCount;
	DumpObjectId *lockTargets;
	int			lockTargetCount;
};

/* The restore settings (restore_driver.cpp). */
struct RestoreSettings
{
	int			createDatabase;
	int			noOwner;
	int			noTablespaces;
	int			disableTriggers;
	int			useSetSessionAuthorization;
	int			noSecurityLabels;
	char	   *superuser;
	char	   *role;
	int			clean;
	char	   *fileName;
	int			dataOnly;
	int			schemaOnly;
	int			sections;
	int			verbose;
	int			skipPrivileges;
	int			listOnly;
	char	   *useListFile;
	int			format;
	char	   *formatName;
	int			selectTypes;
	int			selectIndex;
	int			selectFunction;
	int			selectTrigger;
	int			selectTable;
	char	   *indexName;
	char	   *functionName;
	char	   *schemaName;
	char	   *triggerName;
	StringList	tableNames;
	int			useDatabase;
	char	   *databaseName;
	char	   *port;
	char	   *host;
	char	   *userName;
	int			noDataForFailedTables;
	int			promptPassword;
	int			exitOnError;
	int			compression;
	bool		suppressDumpWarnings;
	bool		singleTransaction;
	bool	   *wantedIds;
};

/* Where restore output goes besides a file: the tar format's "restore.sql". */
typedef size_t (*CustomOutputRoutine) (ArchiveState *archive, const void *bytes, size_t length);

/* The formats' operations, in slot order. */
struct ArchiveFormatOps
{
	void		(*onEntryCreated) (ArchiveState *archive, TocItem *entry);
	void		(*startData) (ArchiveState *archive, TocItem *entry);
	size_t		(*writeData) (ArchiveState *archive, const void *bytes, size_t length);
	void		(*endData) (ArchiveState *archive, TocItem *entry);
	int			(*writeByte) (ArchiveState *archive, int byte);
	int			(*readByte) (ArchiveState *archive);
	size_t		(*writeBuffer) (ArchiveState *archive, const void *bytes, size_t length);
	size_t		(*readBuffer) (ArchiveState *archive, void *bytes, size_t length);
	void		(*closeArchive) (ArchiveState *archive);
	void		(*reopenArchive) (ArchiveState *archive);
	void		(*writeEntryExtra) (ArchiveState *archive, TocItem *entry);
	void		(*readEntryExtra) (ArchiveState *archive, TocItem *entry);
	void		(*printEntryExtra) (ArchiveState *archive, TocItem *entry);
	void		(*printEntryData) (ArchiveState *archive, TocItem *entry);
	void		(*startLargeObjects) (ArchiveState *archive, TocItem *entry);
	void		(*endLargeObjects) (ArchiveState *archive, TocItem *entry);
	void		(*startLargeObject) (ArchiveState *archive, TocItem *entry, Oid oid);
	void		(*endLargeObject) (ArchiveState *archive, TocItem *entry, Oid oid);
	char	   *(*describeJob) (ArchiveState *archive, TocItem *entry);
	int			(*finishJob) (ArchiveState *archive, TocItem *entry, const char *text);
	void		(*setUpWorker) (ArchiveState *archive);
	char	   *(*runDumpJob) (ArchiveState *archive, TocItem *entry);
	char	   *(*runRestoreJob) (ArchiveState *archive, TocItem *entry);
	void		(*cloneFormatData) (ArchiveState *archive);
	void		(*releaseFormatData) (ArchiveState *archive);
	CustomOutputRoutine customOutput;
	/*
	 * Bytes left in the archive file after the current position, or -1 when
	 * the format cannot tell (a pipe); bounds string lengths read from it.
	 */
	int64		(*bytesLeft) (ArchiveState *archive);
};

/* The statement splitter of INSERT data. */
struct StatementSplitter
{
	int			state;			/* 0 scanning, 1 single quotes, 2 double quotes */
	bool		backslash;
	WQbuffer	statement;
};

struct ArchiveState
{
	/* shared with the main programs */
	int			verbose;
	char	   *serverVersionText;
	int			serverVersion;
	int			minServerVersion;
	int			maxServerVersion;
	int			workerCount;
	char	   *syncSnapshotId;
	int			encoding;
	bool		standardStrings;
	bool		exitOnError;
	int			errorCount;

	/* private */
	int			versionMajor;
	int			versionMinor;
	int			versionRevision;
	int			version;
	char	   *archiveServerVersion;
	char	   *archiveDumpVersion;
	int			debugLevel;
	size_t		integerSize;
	size_t		offsetSize;
	ArchiveKind format;
	StatementSplitter statementSplitter;
	time_t		createDate;
	int			headerAlreadyRead;
	char	   *lookahead;
	size_t		lookaheadSize;
	size_t		lookaheadLength;
	size_t		lookaheadPosition;
	ArchiveFormatOps ops;
	char	   *archiveDbName;
	int			promptPassword;
	char	   *savedPassword;
	WQconn	   *connection;
	int			outputKind;
	bool		inCopy;
	int			largeObjectDescriptor;
	int			writingLargeObject;
	int			largeObjectCount;
	char	   *fileSpec;
	FILE	   *fileHandle;
	void	   *output;			/* FILE * or gzFile */
	bool		outputCompressed;
	TocItem    *tocHead;
	int			tocCount;
	DumpObjectId maxDumpId;
	TocItem   **entriesById;
	DumpObjectId *tableDataIdByTableId;
	TocItem    *currentDataEntry;
	int			compression;
	ArchiveAccessMode mode;
	void	   *formatData;
	RestoreSettings *restoreSettings;
	char	   *currentUser;
	char	   *currentSchema;
	char	   *currentTablespace;
	signed char currentWithOids;
	char	   *largeObjectBuffer;
	size_t		largeObjectBufferUsed;
	size_t		largeObjectBufferSize;
	int			noTocComments;
	int			stage;
	int			lastErrorStage;
	TocItem    *currentEntry;
	TocItem    *lastErrorEntry;
	TocItem    *dataFailedEntry;	/* the last entry whose data failEntryData reported */
};

/* Restore stages. */
constexpr int STAGE_NONE = 0;
constexpr int STAGE_INITIALIZING = 1;
constexpr int STAGE_PROCESSING = 2;
constexpr int STAGE_FINALIZING = 3;

extern void logArchiveMessage(ArchiveState *archive, int level, const char *fmt, ...) vq_attribute_printf(3, 4);
extern void reportArchiveError(ArchiveState *archive, const char *module, const char *fmt, ...)
	vq_attribute_printf(3, 4);

/* ---- Table of contents and header (archive_toc.cpp) ---- */

typedef void (*SetUpWorkerRoutine) (ArchiveState *archive);

extern ArchiveState *createArchive(const char *fileSpec, ArchiveKind format, int compression,
								   ArchiveAccessMode mode, SetUpWorkerRoutine setUpWorker);
extern ArchiveState *openArchiveForReading(const char *fileSpec, ArchiveKind format);
extern void finishArchive(ArchiveState *archive);
extern TocItem *addTocEntry(ArchiveState *archive, CatalogObjectKey catalogKey, DumpObjectId dumpId,
							const char *tag, const char *namespace_, const char *tablespace,
							const char *owner, bool withOids, const char *description,
							TocSection section, const char *definition, const char *dropStatement,
							const char *copyStatement, const DumpObjectId *dependencies,
							int dependencyCount, DataDumperRoutine dataDumper, void *dataDumperArgument);
extern void WriteData(ArchiveState *archive, const void *bytes, size_t length);
extern void archivePuts(ArchiveState *archive, const char *text);
extern void archivePrintf(ArchiveState *archive, const char *fmt, ...) vq_attribute_printf(2, 3);
extern int	startArchiveLargeObject(ArchiveState *archive, Oid oid);
extern int	endArchiveLargeObject(ArchiveState *archive, Oid oid);
extern void writeDataChunks(ArchiveState *archive, ParallelWorkSet *workSet);
extern void writeEntryData(ArchiveState *archive, TocItem *entry);
extern void writeArchiveHeader(ArchiveState *archive);
extern void readArchiveHeader(ArchiveState *archive);
extern void writeToc(ArchiveState *archive);
extern void readToc(ArchiveState *archive);
extern size_t writeArchiveInt(ArchiveState *archive, int value);
extern int	readArchiveInt(ArchiveState *archive);
extern size_t writeArchiveString(ArchiveState *archive, const char *text);
extern char *readArchiveString(ArchiveState *archive);
extern size_t writeArchiveOffset(ArchiveState *archive, int64 offset, int state);
extern int	readArchiveOffset(ArchiveState *archive, int64 *offset);
extern void buildTocIndex(ArchiveState *archive);
extern TocItem *findTocEntry(ArchiveState *archive, DumpObjectId id);
extern DumpObjectId tableDataIdOf(ArchiveState *archive, DumpObjectId tableId);
extern int	wantedPartsOfId(ArchiveState *archive, DumpObjectId id);
extern bool canSeek(FILE *stream);

/*
 * Opens the file of a custom or tar archive as its fileHandle: the file
 * spec, else standard output (mode write) or standard input.  A failure
 * ends with namedMessage (spec and system error) or unnamedMessage (system
 * error), of module.
 */
extern FILE *openArchiveFile(ArchiveState *archive, const char *module, const char *namedMessage,
							 const char *unnamedMessage);

/* Restores one entry on a worker and returns its reply "OK RESTORE id status errors". */
extern char *runRestoreJobInWorker(ArchiveState *archive, TocItem *entry);

/* ---- Formats ---- */

extern void initCustomFormat(ArchiveState *archive);
extern void initPlainFormat(ArchiveState *archive);
extern void initDirectoryFormat(ArchiveState *archive);

/*
 * Per-entry data of the directory and tar formats: the entry's file (or
 * member) name, null for none, stored in the table of contents as a string
 * (the empty string for none); the tar format keeps the open member too.
 */
struct NamedEntryData
{
	char	   *fileName;
	void	   *member;
};

extern void nameEntryFile(TocItem *entry, const char *name);
extern const char *entryFileName(TocItem *entry);
extern void writeEntryFileName(ArchiveState *archive, TocItem *entry);
extern void readEntryFileName(ArchiveState *archive, TocItem *entry);
extern void printEntryFileName(ArchiveState *archive, TocItem *entry);

/*
 * One line of a directory archive's "blobs.toc": the OID and the file name
 * (which must fit nameSize bytes and stay inside the directory).
 */
extern bool parseLargeObjectTocLine(const char *line, Oid *oid, char *name, size_t nameSize);
extern void initTarFormat(ArchiveState *archive);

/* The size of the large-object buffer every format allocates. */
constexpr size_t kLargeObjectBufferSize = 16384;
extern void allocateLargeObjectBuffer(ArchiveState *archive);

/*
 * A 512-byte block is a tar member header: its checksum is right and its
 * magic is that of POSIX ustar or of GNU tar.
 */
extern bool isValidTarHeader(const char *header);

/* ---- Large-object restore (restore_largeobjects.cpp) ---- */

extern void startLargeObjectBatch(ArchiveState *archive);
extern void endLargeObjectBatch(ArchiveState *archive);
extern void startLargeObjectRestore(ArchiveState *archive, Oid oid, bool drop);
extern void endLargeObjectRestore(ArchiveState *archive, Oid oid);
extern void flushLargeObjectBuffer(ArchiveState *archive);
extern void dropLargeObjectIfExists(ArchiveState *archive, Oid oid);

/*
 * The large objects of the table of contents (its "BLOB" entries, tagged
 * with the OID) that are not among the count OIDs given (sorted here): how
 * many, and the first of them in *first.
 */
extern int	largeObjectsMissingFrom(ArchiveState *archive, Oid *oids, size_t count, Oid *first);

/* Collects restore output into the large-object buffer, writing it out whenever it would overflow. */
extern void bufferLargeObjectData(ArchiveState *archive, const void *bytes, size_t length);

/* ---- Compression streams (compress_io.cpp) ---- */

struct DataCompressor;
typedef size_t (*CompressorWriteRoutine) (ArchiveState *archive, const char *bytes, size_t length);
typedef size_t (*CompressorReadRoutine) (ArchiveState *archive, char **buffer, size_t *size);

extern void parseCompressionCode(int code, int *algorithm, int *level);
extern DataCompressor *createCompressor(int code, CompressorWriteRoutine writer);
extern size_t writeCompressedData(ArchiveState *archive, DataCompressor *compressor,
								  const void *bytes, size_t length);
extern void finishCompressor(ArchiveState *archive, DataCompressor *compressor);
extern void readCompressedData(ArchiveState *archive, int code, CompressorReadRoutine reader);

struct CompressedStream;
extern CompressedStream *openStream(const char *path, const char *mode, int code);
extern CompressedStream *openStreamForRead(const char *path, const char *mode);
extern CompressedStream *openStreamForWrite(const char *path, const char *mode, int code);
extern size_t streamRead(void *buffer, size_t length, CompressedStream *stream);
extern size_t streamWrite(const void *buffer, size_t length, CompressedStream *stream);
/*
 * After a stream of path was read until streamRead gave 0: null when it was
 * read to its end, else why not (a read error, a compressed stream that is
 * damaged or cut short, or a ".gz" file that is not gzip data).
 */
extern const char *streamReadFailure(CompressedStream *stream, const char *path);
extern int	streamGetc(CompressedStream *stream);
extern char *streamGets(char *buffer, int size, CompressedStream *stream);
extern bool streamEof(CompressedStream *stream);
extern int	streamClose(CompressedStream *stream);
extern bool endsWith(const char *text, const char *suffix);

/* ---- Database connection (archive_db.cpp) ---- */

/* The longest password read at a prompt: what the protocol carries. */
constexpr int kPasswordMaxLength = 1000;

extern void connectArchiveDatabase(ArchiveState *archive, const char *database, const char *host,
								   const char *port, const char *user, int promptPassword);
extern int	reconnectArchiveDatabase(ArchiveState *archive, const char *database, const char *user);
extern void disconnectArchiveDatabase(ArchiveState *archive);
extern WQconn *archiveConnection(ArchiveState *archive);
extern void checkServerVersion(ArchiveState *archive);
extern void executeStatement(ArchiveState *archive, const char *sql);
extern WQresult *executeQuery(ArchiveState *archive, const char *sql, WQstatusCode status);

/* Keeps a result for the rest of the program (records point into it); returns it. */
extern WQresult *keepResultForProgram(WQresult *res);
extern void executeRestoreCommand(ArchiveState *archive, const char *sql, const char *description);
extern void sendToDatabase(ArchiveState *archive, const char *bytes, size_t length);
extern void executeInsertData(ArchiveState *archive, const char *bytes, size_t length);
extern void endCopyToDatabase(ArchiveState *archive, TocItem *entry);

/*
 * The last bytes of the data copied out, enough to see whether COPY data
 * ends with its end marker "\\." (the dump writes it, with two empty
 * lines after it).
 */
struct DataTail
{
	char		bytes[16];
	size_t		length;
};

extern void keepTail(DataTail *tail, const char *bytes, size_t length);
/* The data ends with the line "\\." and nothing but line ends after it. */
extern bool endsWithCopyMarker(const DataTail *tail);
/* A script gets the end of damaged COPY data, so that what follows it is read as commands again. */
extern void endScriptCopyOfDamagedData(ArchiveState *archive, const DataTail *tail);

/*
 * The data of the entry being restored could not be read whole: reports
 * message as an error of that entry (counted, or the end with -e), once per
 * entry; a COPY into the database is ended with a failure, so none of its
 * rows are kept, and the statement being gathered from INSERT data is
 * dropped.
 */
extern void failEntryData(ArchiveState *archive, const char *module, const char *fmt, ...)
	vq_attribute_printf(3, 4);
extern void beginRestoreTransaction(ArchiveState *archive);
extern void commitRestoreTransaction(ArchiveState *archive);

/* ---- Restore driver (restore_driver.cpp) ---- */

struct SavedOutput
{
	void	   *output;
	bool		compressed;
};

extern RestoreSettings *makeRestoreOptions(void);
extern void applyRestoreOptions(ArchiveState *archive, RestoreSettings *settings);
extern int	computeWantedParts(TocItem *entry, TocSection section, RestoreSettings *settings);
extern void restoreArchiveItems(ArchiveState *archive);
extern int	restoreTocEntry(ArchiveState *archive, TocItem *entry, RestoreSettings *settings, bool worker);
extern int	restoreEntryInWorker(ArchiveState *clone, TocItem *entry);
extern void markTableCreated(ArchiveState *archive, TocItem *tableEntry);
extern void suppressDataOfFailedTable(ArchiveState *archive, TocItem *tableEntry);
extern void setRestoreOutput(ArchiveState *archive, const char *name, int compression);
extern SavedOutput saveRestoreOutput(ArchiveState *archive);
extern void resumeRestoreOutput(ArchiveState *archive, SavedOutput saved);
extern size_t writeRestoreOutput(const void *bytes, size_t size, size_t count, ArchiveState *archive);
extern int	printRestoreOutput(ArchiveState *archive, const char *fmt, ...) vq_attribute_printf(2, 3);
extern void closeArchiveAtExit(ArchiveState *archive);

/* ---- Parallel workers (archive_parallel.cpp) ---- */

/* Slot states. */
constexpr int WRKR_TERMINATED = 0;
constexpr int WRKR_IDLE = 1;
constexpr int WRKR_WORKING = 2;
constexpr int WRKR_FINISHED = 3;

/* Job actions. */
constexpr int ACT_DUMP = 0;
constexpr int ACT_RESTORE = 1;

struct WorkerThread;			/* the thread of a slot (archive_parallel.cpp) */
struct WorkerRendezvous;		/* "wait for any worker to end" (archive_parallel.cpp) */

struct WorkerSlot
{
	ArchiveState *jobArchive;	/* the worker's clone, set by the worker itself */
	TocItem    *jobEntry;		/* the current job's entry */
	int			status;
	int			result;
	int			leaderReadSocket;
	int			leaderWriteSocket;
	int			workerReadSocket;
	int			workerWriteSocket;
	WorkerThread *thread;
};

struct ParallelWorkSet
{
	int			workerCount;
	WorkerSlot *slots;			/* null with one worker */
	WorkerRendezvous *rendezvous;
};

extern WQbuffer getThreadResultBuffer(void);
extern int	vqpipe(int sockets[2]);
extern ParallelWorkSet *startParallelWorkers(ArchiveState *archive, RestoreSettings *settings);
extern void endParallelWorkers(ArchiveState *archive, ParallelWorkSet *workSet);
extern void dispatchJob(ArchiveState *archive, ParallelWorkSet *workSet, TocItem *entry, int action);
extern char *ListenToWorkers(ParallelWorkSet *workSet, bool wait, int *workerIndex);
extern void handleWorkerReply(ArchiveState *archive, ParallelWorkSet *workSet, bool wait);
extern int	reapWorkerStatus(ParallelWorkSet *workSet, int *result);
extern int	findIdleWorker(ParallelWorkSet *workSet);
extern bool allWorkersIdle(ParallelWorkSet *workSet);
extern bool allWorkersTerminated(ParallelWorkSet *workSet);
extern void waitForIdleWorker(ArchiveState *archive, ParallelWorkSet *workSet);
extern void waitForAllWorkersIdle(ArchiveState *archive, ParallelWorkSet *workSet);
extern void checkWorkerAbort(ArchiveState *archive);
extern ArchiveState *cloneArchive(ArchiveState *archive);
extern void releaseArchiveClone(ArchiveState *clone);
extern WorkerSlot *findMyWorkerSlot(ParallelWorkSet *workSet);

/* Sets the terminate flag of the process: workers stop at their next abort check. */
extern void requestWorkerTermination(void);

/* On a worker once the run is ending: its messages are not printed. */
extern bool workerMessagesSilenced(void);

/*
 * On a worker thread of a registered work set: sends "ERROR " and the
 * formatted message to the leader and returns true (the caller then ends
 * the thread); elsewhere returns false and sends nothing.
 */
extern bool forwardFailureToLeader(const char *fmt, va_list ap) vq_attribute_printf(1, 0);

/* ---- Parallel restore scheduling (archive_schedule.cpp) ---- */

extern void prepareDependencies(ArchiveState *archive);
extern void restoreEarlyEntries(ArchiveState *archive);
extern void restoreEntriesInParallel(ArchiveState *archive, ParallelWorkSet *workSet, TocItem *pending);
extern void restoreRemainingEntries(ArchiveState *archive, TocItem *pending);
extern TocItem *pickNextEntry(ArchiveState *archive, TocItem *ready, ParallelWorkSet *workSet);
extern bool hasLockConflict(const TocItem *a, const TocItem *b);
extern void reduceDependencies(ArchiveState *archive, TocItem *entry, TocItem *ready);
extern void finishRestoreJob(ArchiveState *archive, TocItem *ready, int workerIndex, int status,
							 ParallelWorkSet *workSet);
/* The circular lists of the scheduler: an empty header item linked to itself. */
extern void initReadyList(TocItem *header);
extern void appendToReadyList(TocItem *header, TocItem *entry);
extern void removeFromReadyList(TocItem *entry);

/* ---- Session settings and entry text (restore_session.cpp) ---- */

/* A restore into a database (not a script) with its connection open. */
extern bool restoringToDatabase(ArchiveState *archive);
extern void emitFixedSettings(ArchiveState *archive);
extern void setSessionUser(ArchiveState *archive, const char *user);
extern void setDefaultWithOids(ArchiveState *archive, bool withOids);
extern void reconnectForRestore(ArchiveState *archive, const char *name);
/* The current user, schema, tablespace and with-OIDs become unknown. */
extern void forgetSessionState(ArchiveState *archive);
extern void becomeUser(ArchiveState *archive, const char *user);
extern void becomeOwner(ArchiveState *archive, TocItem *entry);
extern void setWithOidsOf(ArchiveState *archive, TocItem *entry);
extern void selectSchema(ArchiveState *archive, const char *name);
extern void selectTablespace(ArchiveState *archive, const char *name);
extern void printTocEntry(ArchiveState *archive, TocItem *entry, RestoreSettings *settings, bool isData,
						  bool privilegePass);
extern bool isPrivilegeEntry(const TocItem *entry);
extern void describeObjectForOwner(WQbuffer buf, TocItem *entry, ArchiveState *archive);
extern char *replaceLineEndings(const char *text);

/* ---- Listing and use lists (archive_list.cpp) ---- */

extern void listArchiveContents(ArchiveState *archive, RestoreSettings *settings);
extern void orderTocByListFile(ArchiveState *archive, RestoreSettings *settings);

#endif							/* VQ_DUMP_ARCHIVE_H */
