package org.tollmere.brazevo.internal.util.ipc.shmem;

import org.tollmere.brazevo.BrazevoCheckedException;

public class IpcSharedMemoryOperationTimedoutException extends BrazevoCheckedException {
    public IpcSharedMemoryOperationTimedoutException(String message) {
        super(message);
    }
}
