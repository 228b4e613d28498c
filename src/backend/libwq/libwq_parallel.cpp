/*
 * libwq_parallel.cpp
 *	  What the socket layer calls of the interrupt handling, which is being
 *	  written at the same time: the least that lets the tree link.
 */
#include "vortaq.h"

#include "miscadmin.h"
#include "tcop/tcopprot.h"

/* weak: written in parallel (the lost-client flag of the interrupt handling), deleted at merge */
__attribute__((weak)) volatile sig_atomic_t ClientConnectionLost = false;

/* weak: written in parallel (the marks around a client read), deleted at merge */
__attribute__((weak)) void
prepare_for_client_read(void)
{
}

/* weak: written in parallel (the marks around a client read), deleted at merge */
__attribute__((weak)) void
client_read_ended(void)
{
}
