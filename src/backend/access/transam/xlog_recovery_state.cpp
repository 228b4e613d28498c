/*
 * xlog_recovery_state.cpp
 *	  The process-local state of start-up and recovery (access/xlog.h,
 *	  access/xlog_recovery.h): the recovery flags, the settings of
 *	  "recovery.conf", the stop point, the timelines and positions of the
 *	  startup process and the segment it has open for reading.  Kept in one
 *	  place because the start-up sequence, the redo loop, the standby source
 *	  loop, the backup label and the segment readers all read and write it.
 */
#include "vortaq.h"

#include "access/xlog.h"
#include "access/xlog_recovery.h"

/* ---- recovery flags (access/xlog.h) ---- */

bool		InRecovery = false;
bool		ArchiveRecoveryRequested = false;
bool		InArchiveRecovery = false;
bool		StandbyMode = false;
bool		reachedConsistency = false;
int			standbyState = 0;
TimeLineID	recoveryTargetTLI = 0;
TimeLineID	curFileTLI = 0;

/* ---- recovery settings ---- */

char	   *recoveryEndCommand = nullptr;
char	   *archiveCleanupCommand = nullptr;
bool		recoveryPauseAtTarget = true;
RecoveryTargetKind recoveryTarget = RECOVERY_TARGET_UNSET;
TransactionId recoveryTargetXid = 0;
TimestampTz recoveryTargetTime = 0;
char		recoveryTargetName[kRecoveryTargetNameMax + 1] = "";
bool		recoveryTargetInclusive = true;
bool		recoveryTargetIsLatest = false;
bool		StandbyModeRequested = false;
char	   *PrimaryConnInfo = nullptr;
char	   *TriggerFile = nullptr;
bool		fast_promote = false;

TransactionId recoveryStopXid = 0;
TimestampTz recoveryStopTime = 0;
char		recoveryStopName[kRecoveryTargetNameMax + 1] = "";
bool		recoveryStopAfter = false;

/* ---- timelines and positions ---- */

List	   *expectedTLEs = nullptr;
WalPosition RedoStartLSN = 0;
WalPosition EndRecPtr = 0;
WalPosition LastRec = 0;
WalPosition minRecoveryPoint = 0;
TimeLineID	minRecoveryPointTLI = 0;
bool		InRedo = false;

bool		backupEndRequired = false;
bool		backupFromStandby = false;

/* ---- reading segments ---- */

int			readFile = -1;
WalSegmentNumber readSegNo = 0;
uint32		readOff = 0;
uint32		readLen = 0;
int			readSource = 0;
int			currentSource = 0;
bool		lastSourceFailed = false;
int			XLogReceiptSource = 0;
TimestampTz XLogReceiptTime = 0;
WalPosition receivedUpto = 0;
TimeLineID	receiveTLI = 0;
