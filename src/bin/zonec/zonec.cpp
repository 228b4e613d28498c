/*
 * zonec.cpp
 *	  The entry of the time-zone compiler.
 */
#include "zonec.h"

int
main(int argc, char **argv)
{
	return zonec_main(argc, argv);
}
