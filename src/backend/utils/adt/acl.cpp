/*
 * acl.cpp
 *	  Access-control items and lists.
 */
#include "vortaq.h"

#include "utils/acl.h"
