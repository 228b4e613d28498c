/*
 * catversion.h
 *	  The catalog version: changes whenever the system catalogs change in a
 *	  way that makes an older cluster unreadable.  Stored in the control
 *	  file and checked at start-up.
 */
#ifndef VQ_CATALOG_CATVERSION_H
#define VQ_CATALOG_CATVERSION_H

#define CATALOG_VERSION_NO 201306122

/*
 * The directory inside every user tablespace's link that holds the files of
 * this server version and catalog version:
 * "vq_tblspc/<tablespace>/VQ_9.3_<catalog version>/..." (the upgrade tool
 * builds the same name from a cluster's control data).
 */
#define VQ_VERSION_DIRECTORY_TEXT(catversion) "VQ_9.3_" #catversion
#define VQ_VERSION_DIRECTORY_OF(catversion) VQ_VERSION_DIRECTORY_TEXT(catversion)
#define TABLESPACE_VERSION_DIRECTORY VQ_VERSION_DIRECTORY_OF(CATALOG_VERSION_NO)

#endif /* VQ_CATALOG_CATVERSION_H */
