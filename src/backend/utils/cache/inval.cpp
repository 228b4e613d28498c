/*
 * inval.cpp
 *	  Applying shared invalidation messages to this process's caches.
 *
 * The caches themselves come with the catalog layer; until then a message
 * has nothing to invalidate and a reset nothing to discard, but the queue
 * is read, so this process never holds the queue back.
 */
#include "vortaq.h"

#include "storage/sinval.h"
#include "utils/inval.h"

static void
LocalExecuteInvalidationMessage(SharedInvalidationMessage *msg)
{
}

static void
InvalidateSystemCaches(void)
{
}

void
AcceptInvalidationMessages(void)
{
	ReceiveSharedInvalidMessages(LocalExecuteInvalidationMessage, InvalidateSystemCaches);
}
