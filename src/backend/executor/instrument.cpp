/*
 * instrument.cpp
 *	  The process's buffer-usage counters (executor/instrument.h).
 */
#include "vortaq.h"

#include "executor/instrument.h"

BufferUsage vqBufferUsage;
