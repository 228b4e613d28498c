/*
 * storage.h
 *	  Transactional creation and removal of relation files.
 *
 * A file created by a transaction disappears when the transaction aborts;
 * a file dropped by a transaction is removed only when it commits.  The
 * process keeps the list of files to remove at each (sub)transaction end;
 * the transaction manager writes them into its commit, abort and prepare
 * records and calls the routines below at the matching points.  Creation
 * and truncation of permanent relations are WAL-logged (resource manager
 * "Storage") so that recovery repeats them.
 */
#ifndef VQ_CATALOG_STORAGE_H
#define VQ_CATALOG_STORAGE_H

#include "c.h"

#include "access/xlogdefs.h"
#include "common/relpath.h"
#include "utils/relcache.h"

struct WalRecordHeader;

/* Info codes of the storage resource manager's records (high nibble of the info byte). */
constexpr uint8 XLOG_SMGR_CREATE = 0x10;
constexpr uint8 XLOG_SMGR_TRUNCATE = 0x20;
/*
 * The files of transactions running at an online checkpoint, written after
 * its redo position; also, naming one directory, the copy of a database
 * being created or moved (relation number 0) or the directories of a
 * tablespace being created (database and relation number 0).
 */
constexpr uint8 XLOG_SMGR_NEW_FILES = 0x30;
/*
 * The files that a committing (or committed) transaction dropped and that
 * are not removed yet, written by an online checkpoint after its redo
 * position; also, naming one directory, a database being dropped or the
 * old directory of a database being moved.
 */
constexpr uint8 XLOG_SMGR_DROPPED_FILES = 0x40;
/* The files and directories that the end of a recovery removed, for the standbys to remove too. */
constexpr uint8 XLOG_SMGR_REMOVED_FILES = 0x50;

/* Creates the main fork (WAL-logged when permanent) and schedules its removal at abort. */
extern void RelationCreateStorage(RelFileNode rnode, char relpersistence);
/* Writes the create record of one fork; its position. */
extern WalPosition log_smgrcreate(RelFileNode *rnode, ForkId forkNum);
/* Schedules the relation's files for removal at commit and closes its storage handle. */
extern void RelationDropStorage(Relation rel);
/* Cancels the scheduled removals of that file with that flag. */
extern void RelationPreserveStorage(RelFileNode rnode, bool atCommit);
/* Truncates the main fork, the free-space map and the visibility map to nblocks. */
extern void RelationTruncate(Relation rel, BlockNumber nblocks);

/*
 * At wal_level minimal a permanent file created in this transaction may be
 * written without WAL (and synced before commit) only while no record that
 * replay would apply to it has been written in this transaction: replay
 * would put that record's page back over the synced one.  Every writer of
 * such a record marks the file (through RelationNeedsWAL, the buffers of
 * XLogInsert, or the page records); vq_file_logged_in_xact says whether
 * the relation's file is marked.
 */
extern bool vq_file_logged_in_xact(Relation rel);

/* Carries out the removals due at the end of the current (sub)transaction. */
extern void smgrDoPendingDeletes(bool isCommit);
/* The non-temporary files due for removal at commit (or abort); the count, *ptr newly allocated. */
extern int	smgrGetPendingDeletes(bool forCommit, RelFileNode **ptr);
extern void AtSubCommit_smgr(void);
extern void AtSubAbort_smgr(void);
extern void PostPrepare_smgr(void);

/* The shared list of the files that running transactions created (see storage.cpp). */
extern Size NewFileListShmemSize(void);
extern void NewFileListShmemInit(void);
/* At an online checkpoint, after its redo position is fixed: writes the list into the WAL. */
extern void log_running_new_files(void);
/* Before a commit record naming them: the files the transaction dropped until they are removed. */
extern void smgr_list_dropped_files(TransactionId xid, int nrels, const RelFileNode *rels);
/* Before a rollback of a prepared transaction: the files it created, until they are removed. */
extern void smgr_list_created_files(TransactionId xid, int nrels, const RelFileNode *rels);
/* The files listed by this process are settled. */
extern void smgr_unlist_files(void);
/* Whether the file is listed (its number is not free for a new file). */
extern bool smgr_file_listed(RelFileNode rnode);
/* Before CREATE DATABASE or a move copies a directory: lists and logs it (flushed), a file of its transaction. */
extern void smgr_log_database_created(Oid spcNode, Oid dbNode);
/* Before CREATE TABLESPACE makes its link and directories: lists and logs them (flushed). */
extern void smgr_log_tablespace_created(Oid spcNode);
/* Before DROP DATABASE or a move commits: lists and logs a directory to remove once the transaction committed. */
extern void smgr_log_database_dropped(Oid spcNode, Oid dbNode);

/* Replays the create, truncate and file-list records. */
extern void smgr_redo(WalPosition lsn, WalRecordHeader *record);
/*
 * In replay: the transaction (with its subtransactions) committed (at
 * commit_lsn) or aborted (0); its files are settled.
 */
extern void smgr_redo_transaction_ended(TransactionId xid, int nsubxacts, const TransactionId *subxacts,
										WalPosition commit_lsn);
/*
 * At the end of replay: removes the files created by transactions that
 * neither committed nor are prepared (the crash ended them), after a record
 * that makes the standbys remove them too.
 */
extern void smgr_redo_cleanup(void);

#endif							/* VQ_CATALOG_STORAGE_H */
