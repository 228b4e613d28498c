/*
 * readfuncs_fuzz.cpp
 *	  libFuzzer target of stringToNode.  Each input is read as a node text;
 *	  a tree that comes back is copied, compared with its copy, written and
 *	  read again.  An ERROR is
 *	  an acceptable answer; a crash, a sanitizer report or a leak is not.
 */
#include "vortaq.h"

#include <stdint.h>
#include <string.h>

#include "nodes/nodes.h"
#include "port/vq_terminate.h"
#include "utils/memutils.h"

static MemoryContext fuzz_context;

extern "C" int
LLVMFuzzerInitialize(int *argc, char ***argv)
{
	vq_install_terminate_handler(EmitTerminateReport);
	MemoryContextInit();
	fuzz_context = AllocSetContextCreate(TopMemoryContext, "fuzz", ALLOCSET_DEFAULT_SIZES);
	return 0;
}

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	MemoryContext saved = SwitchToMemoryContext(fuzz_context);
	char	   *text = (char *) palloc(size + 1);

	memcpy(text, data, size);
	text[size] = '\0';

	VQ_TRY();
	{
		void	   *node = stringToNode(text);
		void	   *copy = copyObject(node);

		(void) equal(node, copy);
		(void) stringToNode(nodeToString(node));
	}
	VQ_CATCH();
	{
		SwitchToMemoryContext(fuzz_context);
		FlushErrorState();
	}
	VQ_END_TRY();

	SwitchToMemoryContext(saved);
	MemoryContextReset(fuzz_context);
	return 0;
}
