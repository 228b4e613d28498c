package org.tollmere.brazevo.internal.util.ipc.shmem;

import java.nio.ByteBuffer;
import org.tollmere.brazevo.BrazevoCheckedException;

/** The native methods of libshmemjni, declared as their caller declares them. */
public class IpcSharedMemoryUtils {
    static {
        System.loadLibrary("shmemjni");
    }

    public static native long allocateSystemResources(String tokFileName, int size, boolean debug) throws BrazevoCheckedException;
    public static native long attach(int shmemId, boolean debug) throws BrazevoCheckedException;
    public static native void ipcClose(long shmemPtr);
    public static native void freeSystemResources(String tokFileName, long shmemPtr, boolean force);
    public static native void freeSystemResources(String tokFileName, int size);
    public static native void writeSharedMemory(long shmemPtr, byte[] buf, long off, long len, long timeout) throws BrazevoCheckedException;
    public static native void writeSharedMemoryByteBuffer(long shmemPtr, ByteBuffer buf, long off, long len, long timeout) throws BrazevoCheckedException;
    public static native long readSharedMemory(long shmemPtr, byte[] dest, long off, long len, long timeout) throws BrazevoCheckedException;
    public static native long readSharedMemoryByteBuffer(long shmemPtr, ByteBuffer dest, long off, long len, long timeout) throws BrazevoCheckedException;
    public static native int unreadCount(long shmemPtr);
    public static native boolean alive(int pid);
    public static native int sharedMemoryId(long shmemPtr);
    public static native int semaphoreId(long shmemPtr);
}
