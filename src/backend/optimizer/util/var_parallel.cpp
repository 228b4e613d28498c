/*
 * var_parallel.cpp
 *	  Routines of the tree walkers used here while they are written
 *	  alongside.
 */
#include "vortaq.h"

#include "rewrite/rewriteManip.h"

/* weak: written in parallel (level shifting of column references), deleted at merge */
__attribute__((weak)) void
IncrementVarSublevelsUp(Node *node, int delta_sublevels_up, int min_sublevels_up)
{
	(void) node;
	(void) delta_sublevels_up;
	(void) min_sublevels_up;
}

/* weak: written in parallel (window-function search), deleted at merge */
__attribute__((weak)) bool
contain_windowfuncs(Node *node)
{
	(void) node;
	return false;
}
