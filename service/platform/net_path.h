/*
 * net_path.h
 *	  Whether a path lies on the network: the test behind the installer's
 *	  checks of directories on shares.
 *
 * A path beginning with "//" (a share named by its server) is a network
 * path; any other is one when the file system holding it, or holding its
 * nearest existing ancestor, is NFS, SMB/CIFS, 9P or FUSE (`statfs`).
 */
#ifndef VQ_NET_PATH_H
#define VQ_NET_PATH_H

#include <string>

extern bool vq_is_network_path(const std::string &path);

#endif							/* VQ_NET_PATH_H */
