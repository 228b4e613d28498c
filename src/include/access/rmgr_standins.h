/*
 * rmgr_standins.h
 *	  Replay routines of the resource managers whose subsystems are not
 *	  built yet.  Each subsystem declares its routines in its own header
 *	  when it is built and takes them out of here.
 */
#ifndef VQ_ACCESS_RMGR_STANDINS_H
#define VQ_ACCESS_RMGR_STANDINS_H

#include "access/xlogdefs.h"

struct WalRecordHeader;

extern void standby_redo(WalPosition lsn, WalRecordHeader *record);
extern void spg_redo(WalPosition lsn, WalRecordHeader *record);
extern void spg_xlog_startup(void);
extern void spg_xlog_cleanup(void);

#endif /* VQ_ACCESS_RMGR_STANDINS_H */
