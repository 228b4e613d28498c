/*
 * globals.cpp
 *	  Definitions of the process-wide variables declared in miscadmin.h.
 *
 * Each server process has its own copy; a child started by the supervisor
 * sets them again for itself.
 */
#include "vortaq.h"

#include "miscadmin.h"

volatile sig_atomic_t InterruptPending = false;
volatile sig_atomic_t QueryCancelPending = false;
volatile sig_atomic_t ProcDiePending = false;
volatile bool ImmediateInterruptOK = false;
volatile uint32 InterruptHoldoffCount = 0;
volatile uint32 QueryCancelHoldoffCount = 0;
volatile uint32 CritSectionCount = 0;
volatile sig_atomic_t ClientConnectionLost = false;

int			MyProcPid;
time_t		MyStartTime;
bool		IsUnderVqmaster = false;
bool		ExitOnAnyError = false;

char	   *DataDir = nullptr;

/* Cost-based vacuum delay: the buffer manager counts, vacuum_delay_point naps and resets. */
bool		VacuumCostActive = false;
int			VacuumCostBalance = 0;
int			VacuumPageHit = 0;
int			VacuumPageMiss = 0;
int			VacuumPageDirty = 0;

const char *ServerProgramName = "vortaq";

char		my_exec_path[MAXVQPATH];
