package org.tollmere.brazevo.internal.util.ipc.shmem;

import org.tollmere.brazevo.BrazevoCheckedException;

public class IpcOutOfSystemResourcesException extends BrazevoCheckedException {
    public IpcOutOfSystemResourcesException(String message) {
        super(message);
    }
}
