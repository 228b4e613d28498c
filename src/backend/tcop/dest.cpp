/*
 * dest.cpp
 *	  The session's output destination, the receivers of each destination
 *	  kind, and the completion, empty-query and ready-for-query messages.
 *
 * Receivers that keep no state of their own are static records shared by
 * every caller; the others come from the constructors of the subsystems
 * that own them (row printer, tuple store, new tables, COPY, SQL
 * functions).  Only the client kinds send the framing messages.
 */
#include "vortaq.h"

#include "access/printtup.h"
#include "access/xact.h"
#include "commands/copy.h"
#include "commands/createas.h"
#include "commands/matview.h"
#include "executor/functions.h"
#include "executor/spi.h"
#include "executor/tstoreReceiver.h"
#include "executor/tupleslot.h"
#include "libwq/message_format.h"
#include "libwq/session_io.h"
#include "tcop/dest.h"

DestKind	whereToSendOutput = DestDebug;

static void
donothingReceive(TupleTableSlot *slot, DestReceiver *self)
{
	(void) slot;
	(void) self;
}

static void
donothingStartup(DestReceiver *self, int operation, TupleDescData *typeinfo)
{
	(void) self;
	(void) operation;
	(void) typeinfo;
}

static void
donothingCleanup(DestReceiver *self)
{
	(void) self;
}

static DestReceiver donothingDR = {donothingReceive, donothingStartup, donothingCleanup, donothingCleanup,
								   DestNone};
static DestReceiver debugtupDR = {debugtup, debugStartup, donothingCleanup, donothingCleanup, DestDebug};
static DestReceiver spi_printtupDR = {spi_printtup, spi_dest_startup, donothingCleanup, donothingCleanup,
									  DestSPI};

DestReceiver *None_Receiver = &donothingDR;

DestReceiver *
CreateDestReceiver(DestKind dest)
{
	switch (dest)
	{
		case DestRemote:
		case DestRemoteExecute:
			return printtup_create_DR(dest);
		case DestNone:
			return &donothingDR;
		case DestDebug:
			return &debugtupDR;
		case DestSPI:
			return &spi_printtupDR;
		case DestTuplestore:
			return CreateTuplestoreDestReceiver();
		case DestIntoRel:
			return CreateIntoRelDestReceiver(nullptr);
		case DestCopyOut:
			return CreateCopyDestReceiver();
		case DestSQLFunction:
			return CreateSQLFunctionDestReceiver();
		case DestTransientRel:
			return CreateTransientRelDestReceiver(InvalidOid);
	}
	return &donothingDR;
}

static bool
is_client_kind(DestKind dest)
{
	return dest == DestRemote || dest == DestRemoteExecute;
}

static uint32
protocol_major(void)
{
	return VQ_PROTOCOL_MAJOR(ClientProtocolVersion);
}

void
BeginCommand(const char *commandTag, DestKind dest)
{
	(void) commandTag;
	(void) dest;
}

void
EndCommand(const char *commandTag, DestKind dest)
{
	if (is_client_kind(dest))
		(void) wq_putmessage('C', commandTag, strlen(commandTag) + 1);
}

void
NullCommand(DestKind dest)
{
	if (!is_client_kind(dest))
		return;
	/* The old protocols expect a body: one empty string. */
	if (protocol_major() >= 3)
		(void) wq_putmessage('I', "", 0);
	else
		(void) wq_putmessage('I', "", 1);
}

void
ReadyForQuery(DestKind dest)
{
	if (!is_client_kind(dest))
		return;
	if (protocol_major() >= 3)
	{
		StringInfoData buf;

		wq_beginmessage(&buf, 'Z');
		wq_sendbyte(&buf, TransactionBlockStatusCode());
		wq_endmessage(&buf);
	}
	else if (protocol_major() >= 2)
		(void) wq_putmessage('Z', "", 0);
	(void) wq_flush();
}
