/*
 * dest.cpp
 *	  The session's output destination.
 *
 * Only the process-wide destination lives here so far; the receivers that
 * route query results to each kind of destination come with the executor.
 */
#include "vortaq.h"

#include "tcop/dest.h"

DestKind	whereToSendOutput = DestDebug;
