/*
 * reports_emitted.h
 *	  The count of reports this process has emitted, for code that must
 *	  know whether some step reported anything.
 */
#ifndef VQ_UTILS_REPORTS_EMITTED_H
#define VQ_UTILS_REPORTS_EMITTED_H

#include "c.h"

/* How many reports this process has emitted (to its log, its client or both). */
extern uint64 vq_reports_emitted;

#endif							/* VQ_UTILS_REPORTS_EMITTED_H */
